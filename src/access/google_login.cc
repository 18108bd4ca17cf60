#include "access/google_login.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <variant>

#include "base/failure.h"
#include "base/record_id.h"
#include "base/text.h"
#include "updates/http_client.h"

// Declared so that posix_spawnp can pass this process's environment on to xdg-open.
extern char** environ;

namespace korvel {
namespace {

constexpr const char* kAuthorizationEndpoint = "https://accounts.google.com/o/oauth2/v2/auth";
constexpr const char* kExchangePath = "/api/rental/auth/google/exchange";
// The ports are tried in this order, and the redirect URI carries whichever one binds. Port 0 lets
// the system choose when both fixed ports fail.
constexpr std::array<uint16_t, 3> kLoopbackPorts = {45455, 8080, 0};  // 0: any free port
// Matches the "2 minutes" in the timeout message.
constexpr auto kBrowserLimit = std::chrono::seconds(120);
// The pause between accept attempts on the non-blocking listener, so a full wait makes at most
// about 1200 attempts.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
// A browser sends its request line as soon as it connects; a connection that says nothing for a
// second is dropped, so idle connections cannot hold back the real callback for long.
constexpr long kReceiveTimeoutMs = 1000;
// Only this many bytes of a request are read; only the request line is parsed from them.
constexpr std::size_t kMaxRequestBytes = 4096;

// Sent once a callback arrives with the expected state and a code.
constexpr std::string_view kSuccessPage =
    "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
    "<title>Korvel Rental</title></head>"
    "<body style=\"margin:0;min-height:100vh;display:flex;align-items:center;"
    "justify-content:center;background:#f4f6f8;font-family:system-ui,sans-serif;color:#1f2933\">"
    "<main style=\"text-align:center;max-width:420px;padding:32px\">"
    "<div style=\"font-size:48px;color:#1a7f37\">&#10003;</div>"
    "<h1 style=\"font-size:22px;margin:12px 0\">Return to Korvel Rental</h1>"
    "<p style=\"line-height:1.5\">Continue in <strong>Korvel Rental</strong> to finish signing in."
    "<br>You can close this tab and return to the application.</p>"
    "<footer style=\"margin-top:24px;font-size:12px;color:#7b8794\">"
    "Korvel Rental Operations &middot; Local First</footer>"
    "</main></body></html>";

// Sent for a callback that has the expected state and an error parameter.
constexpr std::string_view kCancelledPage =
    "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
    "<title>Korvel Rental</title></head>"
    "<body style=\"margin:0;min-height:100vh;display:flex;align-items:center;"
    "justify-content:center;background:#f4f6f8;font-family:system-ui,sans-serif;color:#1f2933\">"
    "<main style=\"text-align:center;max-width:420px;padding:32px\">"
    "<h1 style=\"font-size:22px;margin:12px 0\">Authentication Cancelled</h1>"
    "<p style=\"line-height:1.5\">You can return to Korvel Rental.</p>"
    "</main></body></html>";

// Turns an errno value into its text through the generic category, for the failure messages.
std::string error_text(int error) { return std::generic_category().message(error); }

// An owned socket descriptor, closed when the owner goes away.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  // The moved-from socket is set to -1, so only the new owner closes the descriptor.
  Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  // Assignment is deleted, so a Socket keeps one descriptor for its whole life.
  Socket& operator=(Socket&&) = delete;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// A listening socket on 127.0.0.1:`port`, or the errno of the step that failed. Close-on-exec,
// so the browser started next does not inherit the port.
std::variant<Socket, int> listen_on_loopback(uint16_t port) {
  // A failed socket() leaves -1 here, which the destructor skips.
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.fd() < 0) return errno;
  const int reuse = 1;  // a flow that just ended leaves TIME_WAIT connections on the port
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  // Bound to loopback only, so the callback can be reached from this machine alone.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket.fd(), SOMAXCONN) != 0) {
    // Returning here closes the socket through its destructor.
    return errno;
  }
  return socket;
}

struct Listener {
  Socket socket;
  uint16_t port;
};

Listener bind_callback_listener() {
  int last_error = 0;
  for (const uint16_t port : kLoopbackPorts) {
    std::variant<Socket, int> bound = listen_on_loopback(port);
    // A port that fails records its errno, and the next port is tried; only the last error reaches
    // the message.
    if (const int* error = std::get_if<int>(&bound)) {
      last_error = *error;
      continue;
    }
    Socket socket = std::move(std::get<Socket>(bound));
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // getsockname reports the port actually bound, which is needed when port 0 let the system
    // choose.
    if (::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      last_error = errno;
      continue;
    }
    return Listener{std::move(socket), ntohs(address.sin_port)};
  }
  // Reached only when all three attempts fail, the any-port one included.
  throw Failure("Failed to bind local loopback port for Google sign-in: " + error_text(last_error) +
                ". Ensure port 45455 or 8080 is not blocked.");
}

// S256: base64url of the SHA-256 of the verifier's ASCII text.
std::string code_challenge(const std::string& verifier) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest;
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(verifier.data()),
                     verifier.size());
  return base64url(digest.data(), digest.size());
}

// The URL as one argument, no shell: nothing in it can change what runs. xdg-open may wait for
// the browser, so a detached thread reaps it instead of this flow.
void open_in_default_browser(const std::string& url) {
  std::string program = "xdg-open";
  std::string argument = url;
  // argv needs non-const char pointers, hence the local string copies whose data() can be written.
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  // posix_spawnp searches PATH for the program, and it returns the error number instead of setting
  // errno.
  const int error = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (error != 0) throw Failure("Could not open the web browser: " + error_text(error));
  // The thread captures the pid by value and collects the child's exit status, so no zombie
  // process is left.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" becomes its byte; anything else, a malformed escape included, stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The test i + 2 < size makes sure both hex digits exist. For example, "a%2" keeps its '%' and
    // '2' as they are, while "%41" becomes 'A'.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      // Skips the two hex digits that were just consumed.
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The request target of an HTTP request: the second whitespace-separated word of its first line.
std::string request_target(std::string_view request) {
  // Only the first line is examined; when there is no newline, the whole buffer is that line.
  std::string_view line = request.substr(0, request.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  constexpr std::string_view kSpace = " \t";
  const std::size_t method_end = line.find_first_of(kSpace);
  // A line with no space, or with nothing after the method, gives an empty target, which
  // read_callback then drops.
  if (method_end == std::string_view::npos) return {};
  const std::size_t start = line.find_first_not_of(kSpace, method_end);
  if (start == std::string_view::npos) return {};
  const std::size_t end = line.find_first_of(kSpace, start);
  // For example, "GET /callback?code=x HTTP/1.1" gives "/callback?code=x"; when there is no
  // version after the target, the rest of the line is taken.
  return std::string(line.substr(start, end == std::string_view::npos ? end : end - start));
}

// Name -> raw value; a repeated name keeps its last value.
std::map<std::string, std::string, std::less<>> query_parameters(std::string_view query) {
  std::map<std::string, std::string, std::less<>> parameters;
  while (true) {
    // Splits on '&'. A pair without '=' maps its name to an empty value, and an empty query gives
    // a single entry with an empty name.
    const std::size_t end = query.find('&');
    const std::string_view pair = query.substr(0, end);
    const std::size_t equals = pair.find('=');
    // Values stay percent-encoded: the state is compared raw, and only the code is decoded later.
    parameters[std::string(pair.substr(0, equals))] =
        equals == std::string_view::npos ? std::string() : std::string(pair.substr(equals + 1));
    if (end == std::string_view::npos) break;
    query.remove_prefix(end + 1);
  }
  return parameters;
}

void answer_page(const Socket& connection, std::string_view page) {
  // Content-Length and Connection: close let the browser finish the page without waiting for more
  // data.
  const std::string response =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n"
      "Content-Length: " +
      std::to_string(page.size()) + "\r\n\r\n" + std::string(page);
  std::size_t sent = 0;
  while (sent < response.size()) {
    // MSG_NOSIGNAL keeps a closed browser connection from raising SIGPIPE in this process.
    const ssize_t count =
        ::send(connection.fd(), response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
    // A send interrupted by a signal is simply retried.
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;  // the browser went away; the flow's outcome stands
    sent += static_cast<std::size_t>(count);
  }
  ::shutdown(connection.fd(), SHUT_WR);
}

// Reads one request. Returns the percent-decoded code when it is our callback with a code,
// nullopt when the connection is to be dropped unanswered. Fails when it is our callback with an
// error (the user cancelled in the browser).
std::optional<std::string> read_callback(const Socket& connection, const std::string& state) {
  // 1000 ms is split into 1 second and 0 microseconds.
  const timeval timeout{kReceiveTimeoutMs / 1000, (kReceiveTimeoutMs % 1000) * 1000};
  ::setsockopt(connection.fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::array<char, kMaxRequestBytes> buffer;
  // A single recv is made; the request line is expected within the first bytes it returns.
  const ssize_t count = ::recv(connection.fd(), buffer.data(), buffer.size(), 0);
  // A timeout, a closed connection or an error drops the connection without an answer.
  if (count <= 0) return std::nullopt;

  const std::string target = request_target(std::string_view(buffer.data(), count));
  constexpr std::string_view kCallback = "/callback?";
  // Any other target, such as a favicon request, is dropped, and waiting continues.
  if (!target.starts_with(kCallback)) return std::nullopt;
  const auto parameters = query_parameters(std::string_view(target).substr(kCallback.size()));
  const auto sent_state = parameters.find("state");
  // A callback whose state is missing or different is ignored, so only the redirect of this flow
  // is accepted.
  if (sent_state == parameters.end() || sent_state->second != state) return std::nullopt;
  // An error parameter with the right state ends the whole flow; it is checked before the code.
  if (parameters.contains("error")) {
    answer_page(connection, kCancelledPage);
    throw Failure("Google sign-in was cancelled", FailureKind::Cancelled);
  }
  const auto code = parameters.find("code");
  // The right state with neither an error nor a code is dropped, and waiting continues.
  if (code == parameters.end()) return std::nullopt;
  answer_page(connection, kSuccessPage);
  return percent_decode(code->second);
}

// Errors that belong to one connection that died before it was accepted; the next one may be ours.
bool is_connection_error(int error) {
  switch (error) {
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
      return true;
    default:
      return false;
  }
}

// Waits for the browser's redirect and returns its code.
std::string wait_for_code(const Socket& listener, const std::string& state, const Clock& clock) {
  // Non-blocking, so accept returns at once and the time limit is checked on every pass.
  if (::fcntl(listener.fd(), F_SETFL, ::fcntl(listener.fd(), F_GETFL) | O_NONBLOCK) != 0) {
    throw Failure("Error accepting connection: " + error_text(errno));
  }
  const MonotonicTime started = clock.monotonic_now();
  while (true) {
    // Measured on the monotonic clock before each accept, so changes to the wall clock do not
    // shorten or stretch the wait.
    if (clock.monotonic_now() - started >= kBrowserLimit) {
      throw Failure("Google sign-in timed out after 2 minutes. Please try again.");
    }
    // SOCK_CLOEXEC keeps the accepted connection out of any process spawned later.
    const int fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      if (error == EAGAIN || error == EWOULDBLOCK) {
        std::this_thread::sleep_for(kAcceptPause);
      } else if (!is_connection_error(error)) {
        throw Failure("Error accepting connection: " + error_text(error));
      }
      continue;
    }
    // Each connection is closed when this pass ends, whether or not it was answered.
    const Socket connection(fd);
    // Only a recognised code ends the loop; a cancelled callback throws out of it instead.
    if (std::optional<std::string> code = read_callback(connection, state)) return *code;
  }
}

bool has_usable_email(const json& user) {
  const auto email = user.find("email");
  // A missing, non-text or blank e-mail counts as unusable, because the local mapping needs the
  // profile's e-mail.
  return email != user.end() && email->is_string() &&
         !trim_unicode(email->get<std::string>()).empty();
}

}  // namespace

json exchange_google_code(const Config& config, const std::string& installation_id,
                          const GoogleAuthorization& authorization) {
  // Trailing slashes are removed so that the base joins the path with a single slash.
  std::string base = config.signin_gateway_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  // The verifier travels with the code so the gateway can complete the PKCE exchange. The redirect
  // URI is the same one used in the authorization request.
  const json body = {
      {"installationId", installation_id},
      {"appVersion", KORVEL_VERSION},
      {"code", authorization.code},
      {"codeVerifier", authorization.verifier},
      {"redirectUri", authorization.redirect_uri},
      {"clientId", config.google_client_id},
      {"device",
       {{"installationId", installation_id},
        {"appVersion", KORVEL_VERSION},
        {"platform", "windows"},  // the gateway's contract names this desktop kind
        {"mode", "desktop"}}},
  };

  HttpResponse response;
  try {
    // A failure to reach the gateway is rethrown with the gateway wording in front of the original
    // text.
    response = http_post_json(base + kExchangePath, to_compact_text(body), config.http_timeout);
  } catch (const Failure& failure) {
    throw Failure(std::string("Cannot reach the Rental sign-in gateway: ") + failure.what());
  }
  json answer;
  try {
    // The body is parsed before the status is looked at, so a body that is not JSON fails here
    // with the parser's message.
    answer = json::parse(response.body);
  } catch (const json::parse_error& error) {
    throw Failure(std::string("Rental sign-in gateway returned an invalid response (") +
                  error.what() + ")");
  }

  // Success needs all four of these: a 2xx status, success exactly true, product exactly "rental"
  // and an object under user. For example, a 200 with success false falls through to the error
  // branch.
  const bool is_success = response.status >= 200 && response.status < 300;
  if (is_success && answer.is_object() && answer.value("success", json()) == json(true) &&
      answer.value("product", json()) == json("rental") && answer.contains("user") &&
      answer["user"].is_object()) {
    if (!has_usable_email(answer["user"])) {
      throw Failure("Rental sign-in gateway returned no account email");
    }
    return answer["user"];
  }
  // The gateway's error text is used when it is non-empty text. For example, a 401 with error
  // "expired" reads "Rental Google sign-in failed (401): expired".
  const json error = answer.is_object() ? answer.value("error", json()) : json();
  const std::string detail = error.is_string() && !error.get<std::string>().empty()
                                 ? error.get<std::string>()
                                 : "Unexpected gateway response";
  throw Failure("Rental Google sign-in failed (" + std::to_string(response.status) +
                "): " + detail);
}

GoogleAuthorization authorize_in_browser(const Config& config, const Clock& clock) {
  // The state and the verifier are separate random values; the state ties the callback to this
  // flow.
  const std::string state = random_base64url(32);
  GoogleAuthorization authorization;
  authorization.verifier = random_base64url(32);
  // Bound before the browser opens, so the port is known for the URI and the redirect has
  // somewhere to land.
  const Listener listener = bind_callback_listener();
  authorization.redirect_uri = "http://127.0.0.1:" + std::to_string(listener.port) + "/callback";
  // The redirect URI goes in verbatim: the authorization server compares it as registered.
  const std::string url = std::string(kAuthorizationEndpoint) +
                          "?client_id=" + config.google_client_id +
                          "&redirect_uri=" + authorization.redirect_uri +
                          "&response_type=code&scope=openid%20email%20profile"
                          "&code_challenge=" +
                          code_challenge(authorization.verifier) +
                          "&code_challenge_method=S256&state=" + state + "&prompt=select_account";
  // An opener supplied in the config is called instead of spawning xdg-open.
  if (config.open_browser) {
    config.open_browser(url);
  } else {
    open_in_default_browser(url);
  }
  // Blocks until a code arrives, the user cancels, or two minutes pass.
  authorization.code = wait_for_code(listener.socket, state, clock);
  return authorization;  // the listener closes before the exchange
}

}  // namespace korvel
