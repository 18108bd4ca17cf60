#include "host/serve.h"

// Header values and targets as std::string_view, like the rest of the program.
#define BOOST_BEAST_USE_STD_STRING_VIEW

#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/system/error_code.hpp>
#include <cerrno>
#include <chrono>
#include <functional>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <new>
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
// A connection is judged by its first bytes: a request's line and headers must arrive within
// kHeadDeadline. Only a body its key header has let in may take longer. An answer must be taken
// within kAnswerDeadline; after a last answer, what the client still sends is read and dropped
// for at most kLingerDeadline.
constexpr auto kHeadDeadline = std::chrono::seconds(5);
constexpr auto kBodyDeadline = std::chrono::seconds(60);
constexpr auto kAnswerDeadline = std::chrono::seconds(60);
constexpr auto kLingerDeadline = std::chrono::seconds(10);
constexpr std::size_t kDrainBytes = 16 * 1024;
// Connection places, overall and per peer address. A newcomer takes the place of the oldest
// connection that has not shown the key (or is only being drained): of its own address when that
// address holds its share, else of anyone's. Strangers' connections therefore never keep out a
// client with the key, who shows it in its first bytes; and one address can never take more than
// its share from the others.
constexpr std::size_t kMaxConnections = 512;
constexpr std::size_t kMaxConnectionsPerPeer = 256;
// The memory request bodies and their parsed values may take at once, across every connection and
// worker. A body is let in with room for itself and for a parsed value of its own size; a value
// that parses larger asks for the rest before it is built.
constexpr std::size_t kRequestMemory = std::size_t{512} << 20;
// Actions run on these threads, never on the one that reads and writes the connections.
constexpr std::size_t kWorkers = 8;
constexpr const char* kJsonType = "application/json; charset=utf-8";

constexpr const char* kTooLarge = "Request is too large";
constexpr const char* kTooSlow = "The request did not arrive in time";
constexpr const char* kBusy = "Too many large requests at once. Try again in a moment.";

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
template <class Body>
Response answer(const http::request<Body>& request, http::status status, std::string body = {},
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

// The last answer on a connection whose request was not (or not wholly) read.
Response closing_answer(http::status status, const char* message) {
  Response response{status, 11};
  response.keep_alive(false);
  response.set(http::field::content_type, kJsonType);
  if (status == http::status::service_unavailable) response.set(http::field::retry_after, "1");
  response.body() = to_compact_text({{"ok", false}, {"error", message}});
  response.prepare_payload();
  return response;
}

// Memory shared by every request in flight; see kRequestMemory.
class MemoryBudget {
 public:
  explicit MemoryBudget(std::size_t bytes) : free_(bytes) {}
  bool take(std::size_t bytes) {
    std::size_t free = free_.load();
    do {
      if (bytes > free) return false;
    } while (!free_.compare_exchange_weak(free, free - bytes));
    return true;
  }
  void give_back(std::size_t bytes) { free_ += bytes; }

 private:
  std::atomic<std::size_t> free_;
};

// What one request holds of the budget; given back once its body and parsed value are gone.
class Charge {
 public:
  explicit Charge(MemoryBudget& budget) : budget_(budget) {}
  ~Charge() { release(); }
  Charge(const Charge&) = delete;
  Charge& operator=(const Charge&) = delete;
  bool add(std::size_t bytes) {
    if (!budget_.take(bytes)) return false;
    bytes_ += bytes;
    return true;
  }
  void release() {
    budget_.give_back(bytes_);
    bytes_ = 0;
  }

 private:
  MemoryBudget& budget_;
  std::size_t bytes_ = 0;
};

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

class Connection;

// The connection places, kept on the network thread only: counted overall and per peer address,
// with the connections that may be dropped for a newcomer, oldest first.
struct Places {
  std::size_t open = 0;
  std::map<asio::ip::address, std::size_t> per_peer;
  std::list<Connection*> droppable;
};

// The server's shared parts: who may call, what answers, and where actions run.
struct Bridge {
  App& app;
  std::string key;
  uint16_t port = 0;
  std::string csp;
  asio::thread_pool workers{kWorkers};
  MemoryBudget memory{kRequestMemory};
  Places places{};  // network thread only

  // The status that refuses a request from its head alone, before its body is read; nullopt
  // lets it through.
  std::optional<http::status> refusal(const http::request_header<>& head) const {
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
    ParsedSize parsed;
    if (!json::sax_parse(request.body(), &parsed)) {
      return json_answer(request, http::status::bad_request,
                         {{"ok", false}, {"error", "The request body must be a JSON object"}});
    }
    // The body was let in with room for a value of its own size.
    if (parsed.bytes > request.body().size() && !charge.add(parsed.bytes - request.body().size())) {
      return json_answer(request, http::status::service_unavailable,
                         {{"ok", false}, {"error", kBusy}});
    }
    const json args = json::parse(request.body(), nullptr, false);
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
    std::optional<Reply> reply = run_command(app, target.substr(5), args, client);
    if (!reply) {
      return json_answer(request, http::status::not_found,
                         {{"ok", false}, {"error", "Unknown command"}});
    }
    // Moved, not copied: a list's answer may be tens of megabytes.
    return answer(request, http::status::ok, reply_text(std::move(*reply)));
  }
};

// One connection: read a request's head under the short deadline, judge it, read its body under
// the body's deadline, answer it on a worker, write the answer, and go on while the client keeps
// the connection alive. A request that cannot be read whole is answered why (408, 413, 431, 503)
// where the client can still be told. Lives on the network thread; only respond() runs on a
// worker, while nothing else touches the connection.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, Bridge& bridge, asio::ip::address peer)
      : socket_(std::move(socket)),
        timer_(socket_.get_executor()),
        bridge_(bridge),
        peer_(std::move(peer)),
        client_(peer_.to_string()),
        charge_(bridge.memory) {
    ++bridge_.places.open;
    ++bridge_.places.per_peer[peer_];
  }
  ~Connection() { leave(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  const asio::ip::address& peer() const { return peer_; }

  void read_head() {
    body_.reset();  // the previous request's memory goes before the next one arrives
    head_.emplace();
    head_->header_limit(kMaxHeaderBytes);
    head_->body_limit(std::numeric_limits<uint64_t>::max());  // judged with the head, below
    reading_body_ = false;
    if (!keyed_) droppable();
    arm(kHeadDeadline);
    http::async_read_header(socket_, buffer_, *head_,
                            [self = shared_from_this()](beast::error_code error, std::size_t) {
                              if (self->ended_) return;
                              self->not_droppable();
                              if (error) return self->fail(error);
                              self->judge_head();
                            });
  }

  // Ends the connection at once and gives its place back.
  void end() {
    if (ended_) return;
    ended_ = true;
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    timer_.cancel();
    leave();
  }

 private:
  void judge_head() {
    const http::request<http::empty_body>& head = head_->get();
    if (const std::optional<http::status> status = bridge_.refusal(head)) {
      Response refused = answer(head, *status);
      refused.keep_alive(false);  // its body, if any, is never read
      return write(std::move(refused));
    }
    const uint64_t length = head_->content_length().value_or(0);
    if (!head.target().starts_with("/ipc/")) {
      // A page or an asset is asked for without a body; nobody without the key makes us hold one.
      if (length > 0 || head_->chunked()) {
        return write(closing_answer(http::status::payload_too_large, kTooLarge));
      }
    } else {
      keyed_ = true;
    }
    if (length > kMaxBodyBytes) {
      return write(closing_answer(http::status::payload_too_large, kTooLarge));
    }
    if (!charge_.add(2 * length)) {
      return write(closing_answer(http::status::service_unavailable, kBusy));
    }
    body_.emplace(std::move(*head_));
    head_.reset();
    body_->body_limit(kMaxBodyBytes);  // what a chunked body may add up to
    if (body_->chunked()) body_->on_chunk_header(on_chunk_);
    reading_body_ = true;
    arm(kBodyDeadline);
    http::async_read(socket_, buffer_, *body_,
                     [self = shared_from_this()](beast::error_code error, std::size_t) {
                       if (self->ended_) return;
                       if (error) return self->fail(error);
                       self->run();
                     });
  }

  // A request that could not be read whole: answered why while the client can still be told.
  void fail(beast::error_code error) {
    if (error == http::error::body_limit) {
      return write(closing_answer(http::status::payload_too_large, kTooLarge));
    }
    if (error == http::error::header_limit) {
      return write(closing_answer(http::status::request_header_fields_too_large, kTooLarge));
    }
    if (error == kOverBudget) {
      return write(closing_answer(http::status::service_unavailable, kBusy));
    }
    // A connection that went quiet before sending anything is closed without a word.
    const bool begun = reading_body_ || buffer_.size() > 0 || (head_ && head_->got_some());
    if (timed_out_ && begun) {
      return write(closing_answer(http::status::request_timeout, kTooSlow));
    }
    end();
  }

  void run() {
    disarm();  // an action may take long (a backup); the client waits for it
    asio::post(bridge_.workers, [self = shared_from_this()]() mutable {
      Response response = self->bridge_.respond(self->body_->get(), self->client_, self->charge_);
      self->charge_.release();
      const auto executor = self->socket_.get_executor();
      // The connection goes back to the network thread whole, and is let go there.
      asio::post(executor, [self = std::move(self), response = std::move(response)]() mutable {
        if (!self->ended_) self->write(std::move(response));
      });
    });
  }

  void write(Response response) {
    response_ = std::make_unique<Response>(std::move(response));
    arm(kAnswerDeadline);
    http::async_write(socket_, *response_,
                      [self = shared_from_this()](beast::error_code error, std::size_t) {
                        if (self->ended_) return;
                        const bool keep_alive = self->response_->keep_alive();
                        self->response_.reset();
                        if (error) return self->end();
                        if (!keep_alive) return self->linger();
                        self->read_head();
                      });
  }

  // After a last answer: stop sending and drop what the client still sends until it closes.
  // Closing with unread data would reset the connection, and the reset could destroy the answer
  // before the client has read it.
  void linger() {
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    head_.reset();
    body_.reset();
    charge_.release();
    droppable();
    arm(kLingerDeadline);
    drain();
  }

  void drain() {
    socket_.async_read_some(buffer_.prepare(kDrainBytes),
                            [self = shared_from_this()](beast::error_code error, std::size_t) {
                              if (self->ended_) return;
                              if (error) return self->end();
                              self->drain();
                            });
  }

  // From now until `limit` has passed, or the deadline is moved: when it passes, what is under
  // way on the socket is cancelled, and its handler learns why from timed_out_.
  void arm(std::chrono::steady_clock::duration limit) {
    timed_out_ = false;
    const uint64_t deadline = ++deadline_;
    timer_.expires_after(limit);
    timer_.async_wait([weak = weak_from_this(), deadline](beast::error_code error) {
      const std::shared_ptr<Connection> self = weak.lock();
      if (error || !self || self->ended_ || self->deadline_ != deadline) return;
      self->timed_out_ = true;
      beast::error_code ignored;
      self->socket_.cancel(ignored);
    });
  }

  void disarm() {
    ++deadline_;
    timer_.cancel();
  }

  void droppable() {
    if (droppable_) return;
    place_ = bridge_.places.droppable.insert(bridge_.places.droppable.end(), this);
    droppable_ = true;
  }

  void not_droppable() {
    if (!droppable_) return;
    bridge_.places.droppable.erase(place_);
    droppable_ = false;
  }

  void leave() {
    if (left_) return;
    left_ = true;
    not_droppable();
    --bridge_.places.open;
    const auto of_peer = bridge_.places.per_peer.find(peer_);
    if (--of_peer->second == 0) bridge_.places.per_peer.erase(of_peer);
  }

  static inline const beast::error_code kOverBudget =
      boost::system::errc::make_error_code(boost::system::errc::not_enough_memory);

  tcp::socket socket_;
  asio::steady_timer timer_;
  Bridge& bridge_;
  const asio::ip::address peer_;
  const std::string client_;  // the peer address, for the sign-in throttle
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> head_;
  std::optional<http::request_parser<http::string_body>> body_;
  std::unique_ptr<Response> response_;  // alive while it is written
  Charge charge_;
  // Each chunk of a chunked body asks for its room before it is read.
  std::function<void(uint64_t, std::string_view, beast::error_code&)> on_chunk_ =
      [this](uint64_t size, std::string_view, beast::error_code& error) {
        if (!charge_.add(2 * size)) error = kOverBudget;
      };
  bool keyed_ = false;         // a request on it has shown the key
  bool reading_body_ = false;  // the current request's head has been let in
  bool timed_out_ = false;     // the current deadline passed
  bool ended_ = false;
  bool left_ = false;  // its place is given back
  bool droppable_ = false;
  std::list<Connection*>::iterator place_;  // in Places::droppable, while droppable_
  uint64_t deadline_ = 0;                   // which arm() the timer's wait belongs to
};

// Gives a newcomer a place, taking it from the oldest droppable connection when the newcomer's
// address holds its share or every place is taken; without one to drop, the newcomer is closed.
void admit(tcp::socket socket, Bridge& bridge) {
  beast::error_code error;
  const asio::ip::address peer = socket.remote_endpoint(error).address();
  if (error) return;
  Places& places = bridge.places;
  const auto of_peer = places.per_peer.find(peer);
  const bool peer_full =
      of_peer != places.per_peer.end() && of_peer->second >= kMaxConnectionsPerPeer;
  if (peer_full || places.open >= kMaxConnections) {
    const auto oldest =
        std::find_if(places.droppable.begin(), places.droppable.end(),
                     [&](const Connection* c) { return !peer_full || c->peer() == peer; });
    if (oldest == places.droppable.end()) return;
    (*oldest)->end();
  }
  std::make_shared<Connection>(std::move(socket), bridge, peer)->read_head();
}

// Accepts connections for as long as the acceptor is open.
void accept_next(tcp::acceptor& acceptor, Bridge& bridge) {
  acceptor.async_accept([&acceptor, &bridge](beast::error_code error, tcp::socket socket) {
    if (error == asio::error::operation_aborted) return;
    if (!error) admit(std::move(socket), bridge);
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
  // One thread reads and writes every connection; actions run on the bridge's workers. Memory that
  // runs out while a connection is read or written ends that connection, not the server.
  std::thread network([&io] {
    for (;;) {
      try {
        io.run();
        return;
      } catch (const std::bad_alloc&) {
      }
    }
  });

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
