#include "host/serve.h"

// Header values and targets as std::string_view, like the rest of the program.
#define BOOST_BEAST_USE_STD_STRING_VIEW

#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "base/record_id.h"
#include "host/assets.h"
#include "host/commands.h"

namespace korvel {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr const char* kKeyHeader = "X-Korvel-Key";
constexpr std::size_t kMaxBodyBytes = 64 * 1024 * 1024;  // above the 30000000-byte payload limit
constexpr std::size_t kMaxHeaderBytes = 16 * 1024;
// A whole request, its head and its body, must arrive within this time, however it trickles in;
// an answer must be taken within the second. Idle or slow connections cost no thread, only one of
// kMaxConnections places.
constexpr auto kRequestDeadline = std::chrono::seconds(10);
constexpr auto kAnswerDeadline = std::chrono::seconds(60);
constexpr std::size_t kMaxConnections = 512;
// Actions run on these threads, never on the one that reads and writes the connections.
constexpr std::size_t kWorkers = 8;
constexpr const char* kJsonType = "application/json; charset=utf-8";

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

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// What every bridge answer shares: status, keep-alive as the request asked, and a body.
Response answer(const Request& request, http::status status, std::string body = {},
                std::string_view type = kJsonType) {
  Response response{status, request.version()};
  response.keep_alive(request.keep_alive());
  if (!body.empty()) response.set(http::field::content_type, type);
  response.body() = std::move(body);
  response.prepare_payload();
  return response;
}

Response json_answer(const Request& request, http::status status, const json& body) {
  return answer(request, status, to_compact_text(body));
}

// The server's shared parts: who may call, what answers, and where actions run.
struct Bridge {
  App& app;
  std::string key;
  uint16_t port = 0;
  std::string csp;
  asio::thread_pool workers{kWorkers};
  std::atomic<std::size_t> connections = 0;

  // The status that refuses a request from its head alone, before its body is read; nullopt
  // lets it through.
  std::optional<http::status> refusal(const Request& head) const {
    const bool foreign_origin =
        head.count(http::field::origin) != 0 && !is_own_origin(head[http::field::origin], port);
    if (!is_own_authority(head[http::field::host], port) || foreign_origin) {
      return http::status::forbidden;
    }
    const bool is_ipc = head.target().starts_with("/ipc/");
    const bool allowed_method =
        is_ipc ? head.method() == http::verb::post
               : head.method() == http::verb::get || head.method() == http::verb::head;
    if (!allowed_method) return http::status::method_not_allowed;
    // The key is checked before the body is read: no stranger makes us read a large request.
    if (is_ipc && !same_key(head[kKeyHeader], key)) return http::status::forbidden;
    return std::nullopt;
  }

  // The answer to a whole request that passed refusal().
  Response respond(const Request& request) {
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
    const json args = json::parse(request.body(), nullptr, false);
    if (args.is_discarded() || !args.is_object()) {
      return json_answer(request, http::status::bad_request,
                         {{"ok", false}, {"error", "The request body must be a JSON object"}});
    }
    // The arguments wrap the payload in one more level.
    if (nested_deeper_than(args, kMaxJsonDepth + 1)) {
      return json_answer(request, http::status::bad_request,
                         {{"ok", false}, {"error", kNestedTooDeeply}});
    }
    std::optional<Reply> reply = run_command(app, target.substr(5), args);
    if (!reply) {
      return json_answer(request, http::status::not_found,
                         {{"ok", false}, {"error", "Unknown command"}});
    }
    // Moved, not copied: a list's answer may be tens of megabytes.
    return answer(request, http::status::ok, reply_text(std::move(*reply)));
  }
};

// One connection: read a request's head under the deadline, judge it, read its body under the
// same deadline, answer it on a worker, write the answer, and go on while the client keeps the
// connection alive.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, Bridge& bridge) : stream_(std::move(socket)), bridge_(bridge) {
    ++bridge_.connections;
  }
  ~Connection() { --bridge_.connections; }

  void read_request() {
    parser_.emplace();
    parser_->header_limit(kMaxHeaderBytes);
    parser_->body_limit(kMaxBodyBytes);
    stream_.expires_after(kRequestDeadline);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code error, std::size_t) {
                              if (!error) self->judge_head();
                            });
  }

 private:
  void judge_head() {
    const Request& head = parser_->get();
    if (const std::optional<http::status> status = bridge_.refusal(head)) {
      Response refused = answer(head, *status);
      refused.keep_alive(false);  // its body, if any, is never read
      write(std::move(refused));
      return;
    }
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code error, std::size_t) {
                       if (error == http::error::body_limit) {
                         Response refused =
                             answer(self->parser_->get(), http::status::payload_too_large);
                         refused.keep_alive(false);
                         self->write(std::move(refused));
                       } else if (!error) {
                         self->run();
                       }
                     });
  }

  void run() {
    stream_.expires_never();  // an action may take long (a backup); the client waits for it
    asio::post(bridge_.workers, [self = shared_from_this()] {
      Response response = self->bridge_.respond(self->parser_->get());
      asio::post(self->stream_.get_executor(), [self, response = std::move(response)]() mutable {
        self->write(std::move(response));
      });
    });
  }

  void write(Response response) {
    response_ = std::make_unique<Response>(std::move(response));
    stream_.expires_after(kAnswerDeadline);
    http::async_write(stream_, *response_,
                      [self = shared_from_this()](beast::error_code error, std::size_t) {
                        const bool keep_alive = self->response_->keep_alive();
                        self->response_.reset();
                        if (error || !keep_alive) {
                          beast::error_code ignored;
                          self->stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
                          return;
                        }
                        self->read_request();
                      });
  }

  beast::tcp_stream stream_;
  Bridge& bridge_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::unique_ptr<Response> response_;  // alive while it is written
};

// Accepts connections for as long as the acceptor is open; beyond kMaxConnections a newcomer is
// closed at once.
void accept_next(tcp::acceptor& acceptor, Bridge& bridge) {
  acceptor.async_accept([&acceptor, &bridge](beast::error_code error, tcp::socket socket) {
    if (error == asio::error::operation_aborted) return;
    if (!error && bridge.connections < kMaxConnections) {
      std::make_shared<Connection>(std::move(socket), bridge)->read_request();
    }
    accept_next(acceptor, bridge);
  });
}

// The write end of the pipe that turns SIGINT and SIGTERM into a byte for the serve loop.
int stop_pipe = -1;

extern "C" void request_stop(int) {
  const int saved = errno;
  const char byte = 0;
  [[maybe_unused]] const ssize_t written = write(stop_pipe, &byte, 1);
  errno = saved;
}

// Installs the stop handler; returns the descriptor that becomes readable on a stop request.
// A handler rather than a blocked mask and sigwait: libraries start threads of their own (the
// web engine's, before main runs) whose masks this program does not control, and the kernel may
// hand a process-wide signal to any of them.
int catch_stop_signals() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw Failure("Could not create the stop pipe");
  stop_pipe = ends[1];
  struct sigaction action {};
  action.sa_handler = request_stop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  return ends[0];
}

}  // namespace

int serve(App& app, const ServeOptions& options,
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
  accept_next(acceptor, bridge);
  // One thread reads and writes every connection; actions run on the bridge's workers.
  std::thread network([&io] { io.run(); });

  const int stop_requests = catch_stop_signals();
  announce("Korvel Rental is serving at http://127.0.0.1:" + std::to_string(bridge.port) +
           "/#key=" + bridge.key);
  char byte = 0;
  while (read(stop_requests, &byte, 1) < 0 && errno == EINTR) {
  }
  app.request_stop();  // a request still checking a restored file gives up, so the server can stop
  asio::post(io, [&acceptor] { acceptor.close(); });
  bridge.workers.join();  // the actions under way finish
  io.stop();
  network.join();
  return 0;
}

}  // namespace korvel
