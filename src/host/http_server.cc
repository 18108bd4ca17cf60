#include "host/http_server.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "base/failure.h"

namespace korvel::http_server {
namespace {

// The heap memory json::parse would build from a text, counted generously without building it; the
// text is refused exactly when json::parse refuses it.
class ParsedSize : public nlohmann::json_sax<json> {
 public:
  std::size_t bytes = 0;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t& text) override { return value(kStringBytes + heap(text)); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override { return value(kObjectBytes); }
  bool key(string_t& name) override {
    bytes += kMemberBytes + heap(name);
    return true;
  }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return value(kArrayBytes); }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // A value, with the room the array holding it may have grown; an object's map, a member's node
  // (links, key and value), an array's vector and a string's object, each with its allocation.
  static constexpr std::size_t kValueBytes = 2 * sizeof(json);
  static constexpr std::size_t kObjectBytes = 64;
  static constexpr std::size_t kMemberBytes = 96;
  static constexpr std::size_t kArrayBytes = 48;
  static constexpr std::size_t kStringBytes = 48;

  // A text's own allocation: short texts live inside their string.
  static std::size_t heap(const string_t& text) {
    return text.size() < 16 ? 0 : text.size() + 1 + 16;
  }
  bool value(std::size_t extra = 0) {
    bytes += kValueBytes + extra;
    return true;
  }
};

// The write end of the pipe that turns SIGINT and SIGTERM into a byte for the waiting thread.
int stop_pipe = -1;

extern "C" void request_stop(int) {
  const int saved = errno;
  const char byte = 0;
  [[maybe_unused]] const ssize_t written = write(stop_pipe, &byte, 1);
  errno = saved;
}

}  // namespace

std::variant<json, Response> read_arguments(Request& request, Charge& charge) {
  ParsedSize parsed;
  if (!json::sax_parse(request.body(), &parsed)) {
    return json_answer(request, http::status::bad_request,
                       {{"ok", false}, {"error", "The request body must be a JSON object"}});
  }
  if (parsed.bytes > request.body().size() && !charge.add(parsed.bytes - request.body().size())) {
    return json_answer(request, http::status::service_unavailable,
                       {{"ok", false}, {"error", kBusy}});
  }
  json args = json::parse(request.body(), nullptr, false);
  std::string().swap(request.body());
  if (!args.is_object()) {
    return json_answer(request, http::status::bad_request,
                       {{"ok", false}, {"error", "The request body must be a JSON object"}});
  }
  // The arguments wrap the payload in one more level.
  if (nested_deeper_than(args, kMaxJsonDepth + 1)) {
    return json_answer(request, http::status::bad_request,
                       {{"ok", false}, {"error", kNestedTooDeeply}});
  }
  return args;
}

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

void wait_for_stop(int stop_requests) {
  char byte = 0;
  while (read(stop_requests, &byte, 1) < 0 && errno == EINTR) {
  }
}

void run_network(asio::io_context& io) {
  for (;;) {
    try {
      io.run();
      return;
    } catch (const std::bad_alloc&) {
    }
  }
}

}  // namespace korvel::http_server
