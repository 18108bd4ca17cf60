#include "host/serve.h"

#include <sodium.h>

#include <string>
#include <thread>
#include <utility>

#include "base/failure.h"
#include "base/record_id.h"
#include "host/assets.h"
#include "host/commands.h"
#include "host/http_server.h"

namespace korvel {
namespace {

using namespace http_server;

constexpr const char* kKeyHeader = "X-Korvel-Key";

bool same_key(std::string_view given, const std::string& key) {
  return given.size() == key.size() && sodium_memcmp(given.data(), key.data(), key.size()) == 0;
}

// Loopback names under which this server may be addressed; anything else is a page of another
// site (DNS rebinding) and is refused.
bool is_own_authority(std::string_view authority, uint16_t port) {
  const std::string suffix = ":" + std::to_string(port);
  return authority == "127.0.0.1" + suffix || authority == "localhost" + suffix;
}

bool is_own_origin(std::string_view origin, uint16_t port) {
  constexpr std::string_view prefix = "http://";
  return origin.starts_with(prefix) && is_own_authority(origin.substr(prefix.size()), port);
}

// The server's shared parts: who may call, what answers, and where actions run.
struct Bridge {
  Workspace& app;
  std::string key;
  uint16_t port = 0;
  std::string csp;
  asio::thread_pool workers{kWorkers};
  MemoryBudget memory{kRequestMemory};
  Places places{};  // network thread only

  // The status that refuses a request from its head alone, before its body is read; nullopt
  // lets it through.
  static bool is_ipc(const http::request_header<>& head) {
    return head.target().starts_with("/ipc/");
  }
  std::size_t body_limit(const http::request_header<>& head) const {
    return is_ipc(head) ? kMaxBodyBytes : 0;
  }
  bool shows_key(const http::request_header<>& head) const { return is_ipc(head); }
  asio::thread_pool& pool_for(const Request&) { return workers; }

  std::optional<Response> refusal(const Head& head) const {
    const std::optional<http::status> status = refused_status(head);
    if (!status) return std::nullopt;
    return answer(head, *status);
  }

  std::optional<http::status> refused_status(const http::request_header<>& head) const {
    const bool foreign_origin =
        head.count(http::field::origin) != 0 && !is_own_origin(head[http::field::origin], port);
    if (!is_own_authority(head[http::field::host], port) || foreign_origin) {
      return http::status::forbidden;
    }
    const bool allowed_method =
        is_ipc(head) ? head.method() == http::verb::post
                     : head.method() == http::verb::get || head.method() == http::verb::head;
    if (!allowed_method) return http::status::method_not_allowed;
    // The key is checked before the body is read: no stranger makes us read a large request.
    if (is_ipc(head) && !same_key(head[kKeyHeader], key)) return http::status::forbidden;
    return std::nullopt;
  }

  // The answer to a whole request that passed refusal(), from `client`. Its body is let go as
  // soon as it is parsed; `charge` holds its memory meanwhile. Memory that runs out fails this
  // request only.
  Response respond(Request& request, const std::string& client, Charge& charge) {
    try {
      return respond_to(request, client, charge);
    } catch (const std::bad_alloc&) {
      return json_answer(request, http::status::service_unavailable,
                         {{"ok", false}, {"error", kNotEnoughMemory}});
    }
  }

  Response respond_to(Request& request, const std::string& client, Charge& charge) {
    const std::string_view target = request.target();
    if (!target.starts_with("/ipc/")) {
      const Asset* asset = find_asset(std::string(target.substr(0, target.find('?'))));
      if (asset == nullptr) return answer(request, http::status::not_found);
      Response response =
          answer(request, http::status::ok, std::string(asset->body), asset->content_type);
      response.set("Content-Security-Policy", csp);
      response.set("X-Content-Type-Options", "nosniff");
      if (request.method() == http::verb::head) response.body().clear();
      return response;
    }
    std::variant<json, Response> args = read_arguments(request, charge);
    if (Response* refused = std::get_if<Response>(&args)) return std::move(*refused);
    std::optional<Reply> reply = run_command(app, target.substr(5), std::get<json>(args), client);
    if (!reply) {
      return json_answer(request, http::status::not_found,
                         {{"ok", false}, {"error", "Unknown command"}});
    }
    // Moved, not copied: a list's answer may be tens of megabytes.
    return answer(request, http::status::ok, reply_text(std::move(*reply)));
  }
};

}  // namespace

int serve(Workspace& app, const ServeOptions& options,
          const std::function<void(const std::string&)>& announce) {
  // Declared first, so it outlives the connections the io context may still hold when it ends.
  Bridge bridge{app, random_base64url(32), 0, content_security_policy("'self'")};
  asio::io_context io;
  tcp::acceptor acceptor(io);
  beast::error_code error;
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), options.port);
  acceptor.open(endpoint.protocol(), error);
  if (!error) acceptor.set_option(asio::socket_base::reuse_address(true), error);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) throw Failure("Could not listen on 127.0.0.1:" + std::to_string(options.port));

  bridge.port = acceptor.local_endpoint().port();
  const auto plain = [](tcp::socket socket) { return socket; };
  accept_next(acceptor, bridge, plain);
  // One thread reads and writes every connection; actions run on the bridge's workers.
  std::thread network([&io] { run_network(io); });

  const int stop_requests = catch_stop_signals();
  announce("Korvel Rental is serving at http://127.0.0.1:" + std::to_string(bridge.port) +
           "/#key=" + bridge.key);
  wait_for_stop(stop_requests);
  app.request_stop();  // a request still checking a restored file gives up, so the server can stop
  asio::post(io, [&acceptor] { acceptor.close(); });
  bridge.workers.join();  // the actions under way finish
  io.stop();
  network.join();
  return 0;
}

}  // namespace korvel
