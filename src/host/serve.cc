#include "host/serve.h"

#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <sodium.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "base/failure.h"
#include "base/record_id.h"
#include "host/assets.h"
#include "host/commands.h"

namespace korvel {
namespace {

constexpr const char* kKeyHeader = "X-Korvel-Key";
constexpr std::size_t kMaxBodyBytes = 64 * 1024 * 1024;  // above the 30000000-byte payload limit

bool same_key(const std::string& given, const std::string& key) {
  return given.size() == key.size() && sodium_memcmp(given.data(), key.data(), key.size()) == 0;
}

// Loopback names under which this server may be addressed; anything else is a page of another
// site (DNS rebinding) and is refused.
bool is_own_authority(const std::string& authority, uint16_t port) {
  const std::string suffix = ":" + std::to_string(port);
  return authority == "127.0.0.1" + suffix || authority == "localhost" + suffix;
}

bool is_own_origin(const std::string& origin, uint16_t port) {
  const std::string prefix = "http://";
  return origin.rfind(prefix, 0) == 0 && is_own_authority(origin.substr(prefix.size()), port);
}

// The HTTP library compresses answers whose type is exactly "application/json" or any "text/…"
// with Brotli at its slowest setting whenever the browser accepts it: 1.5 s for the client's
// script and over a minute for a list of a busy shop's bookings. Nothing is gained by compressing
// on the loopback, so answers and scripts carry type spellings the library leaves alone.
constexpr const char* kJsonType = "application/json; charset=utf-8";

std::string uncompressed_type(std::string_view type) {
  if (type.rfind("text/javascript", 0) == 0) return "application/javascript; charset=utf-8";
  return std::string(type);
}

void answer(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(to_compact_text(body), kJsonType);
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
  httplib::Server server;
  server.set_payload_max_length(kMaxBodyBytes);
  const std::string key = random_base64url(32);
  int port = options.port == 0
                 ? server.bind_to_any_port("127.0.0.1")
                 : (server.bind_to_port("127.0.0.1", options.port) ? options.port : -1);
  if (port < 0) throw Failure("Could not listen on 127.0.0.1:" + std::to_string(options.port));
  const std::string csp = content_security_policy("'self'");

  server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    const bool foreign_origin =
        req.has_header("Origin") && !is_own_origin(req.get_header_value("Origin"), port);
    if (!is_own_authority(req.get_header_value("Host"), port) || foreign_origin) {
      res.status = 403;
      return httplib::Server::HandlerResponse::Handled;
    }
    const bool is_ipc = req.path.rfind("/ipc/", 0) == 0;
    const bool allowed_method =
        is_ipc ? req.method == "POST" : (req.method == "GET" || req.method == "HEAD");
    if (!allowed_method) {
      res.status = 405;
      return httplib::Server::HandlerResponse::Handled;
    }
    // Check the key before the body is read: no stranger makes us read a large request.
    if (is_ipc && !same_key(req.get_header_value(kKeyHeader), key)) {
      res.status = 403;
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server.Post(R"(/ipc/([^/]+))", [&](const httplib::Request& req, httplib::Response& res) {
    const json args = json::parse(req.body, nullptr, false);
    if (args.is_discarded() || !args.is_object()) {
      answer(res, 400, {{"ok", false}, {"error", "The request body must be a JSON object"}});
      return;
    }
    // The arguments wrap the payload in one more level.
    if (nested_deeper_than(args, kMaxJsonDepth + 1)) {
      answer(res, 400, {{"ok", false}, {"error", kNestedTooDeeply}});
      return;
    }
    std::optional<Reply> reply = run_command(app, req.matches[1].str(), args);
    if (!reply) {
      answer(res, 404, {{"ok", false}, {"error", "Unknown command"}});
      return;
    }
    res.status = 200;
    // Moved, not copied: a list's answer may be tens of megabytes.
    res.body = reply_text(std::move(*reply));
    res.set_header("Content-Type", kJsonType);
  });

  server.Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
    const Asset* asset = find_asset(req.path);
    if (asset == nullptr) {
      res.status = 404;
      return;
    }
    res.set_header("Content-Security-Policy", csp);
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(std::string(asset->body), uncompressed_type(asset->content_type).c_str());
  });

  // Listen on a thread of its own and announce only once the server runs, so a stop request that
  // follows the announcement cannot arrive before there is anything to stop.
  std::atomic<bool> ended = false;
  std::thread listener([&] {
    server.listen_after_bind();
    ended = true;
  });
  while (!server.is_running() && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (ended) {
    listener.join();
    throw Failure("Could not serve on 127.0.0.1:" + std::to_string(port));
  }
  const int stop_requests = catch_stop_signals();
  announce("Korvel Rental is serving at http://127.0.0.1:" + std::to_string(port) + "/#key=" + key);
  char byte = 0;
  while (read(stop_requests, &byte, 1) < 0 && errno == EINTR) {
  }
  app.request_stop();  // a request still checking a restored file gives up, so the server can stop
  server.stop();
  listener.join();
  return 0;
}

}  // namespace korvel
