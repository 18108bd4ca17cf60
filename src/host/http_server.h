// The bridges' HTTP server: connection places, deadlines and the memory budget shared by the
// loopback serve bridge and the network host, over a plain or a TLS stream. Each bridge supplies
// who may call and what answers (see serve.cc and network_host.cc):
//
//   Places places; MemoryBudget memory;
//   std::optional<Response> refusal(const Head& head)   judged before the body
//   std::size_t body_limit(const http::request_header<>& head)   0: no body may come
//   bool shows_key(const http::request_header<>& head)   the head carries the caller's key
//   asio::thread_pool& pool_for(const Request& request)   where respond() runs
//   Response respond(Request& request, const std::string& peer, Charge& charge)
#pragma once

// Header values and targets as std::string_view, like the rest of the program.
#define BOOST_BEAST_USE_STD_STRING_VIEW

// clang-format off
#include <utility>  // before Boost.Asio, which uses std::exchange without including it
// clang-format on

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/system/error_code.hpp>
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
#include <type_traits>
#include <variant>

#include "base/json.h"

namespace korvel::http_server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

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

using Head = http::request<http::empty_body>;  // a request whose body is not read yet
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

inline Response json_answer(const Request& request, http::status status, const json& body) {
  return answer(request, status, to_compact_text(body));
}

// The last answer on a connection whose request was not (or not wholly) read.
inline Response closing_answer(http::status status, const char* message) {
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

// The named arguments of a command request (a JSON object), its body let go once parsed; or the
// answer that refuses it (400 not an object or nested too deeply, 503 over the memory budget).
// The body was let in with room for a value of its own size; a larger value asks `charge` first.
std::variant<json, Response> read_arguments(Request& request, Charge& charge);

// What the places know of a connection, whatever its stream.
class Connectable {
 public:
  virtual ~Connectable() = default;
  virtual const asio::ip::address& peer() const = 0;
  // Ends the connection at once and gives its place back.
  virtual void end() = 0;
};

// The connection places, kept on the network thread only: counted overall and per peer address,
// with the connections that may be dropped for a newcomer, oldest first.
struct Places {
  std::size_t open = 0;
  std::map<asio::ip::address, std::size_t> per_peer;
  std::list<Connectable*> droppable;
};

// One connection: (for TLS, complete the handshake under the head's deadline,) read a request's
// head under the short deadline, judge it, read its body under the body's deadline, answer it on
// a worker, write the answer, and go on while the client keeps the connection alive. A request that
// cannot be read whole is answered why (408, 413, 431, 503) where the client can still be told.
// Lives on the network thread; only respond() runs on a worker, while nothing else touches the
// connection.
template <class Bridge, class Stream>
class Connection : public Connectable,
                   public std::enable_shared_from_this<Connection<Bridge, Stream>> {
  static constexpr bool kTls = !std::is_same_v<Stream, tcp::socket>;
  using std::enable_shared_from_this<Connection>::shared_from_this;
  using std::enable_shared_from_this<Connection>::weak_from_this;

 public:
  Connection(Stream stream, Bridge& bridge, asio::ip::address peer)
      : socket_(std::move(stream)),
        timer_(socket_.get_executor()),
        bridge_(bridge),
        peer_(std::move(peer)),
        client_(peer_.to_string()),
        charge_(bridge.memory) {
    ++bridge_.places.open;
    ++bridge_.places.per_peer[peer_];
  }
  ~Connection() override { leave(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  const asio::ip::address& peer() const override { return peer_; }

  void start() {
    if constexpr (kTls) {
      droppable();
      arm(kHeadDeadline);
      socket_.async_handshake(asio::ssl::stream_base::server,
                              [self = shared_from_this()](beast::error_code error) {
                                if (self->ended_) return;
                                if (error) return self->end();
                                self->read_head();
                              });
    } else {
      read_head();
    }
  }

 private:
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

  tcp::socket& tcp_socket() { return beast::get_lowest_layer(socket_); }

 public:
  void end() override {
    if (ended_) return;
    ended_ = true;
    beast::error_code ignored;
    tcp_socket().shutdown(tcp::socket::shutdown_both, ignored);
    tcp_socket().close(ignored);
    timer_.cancel();
    leave();
  }

 private:
  void judge_head() {
    const http::request<http::empty_body>& head = head_->get();
    if (std::optional<Response> refused = bridge_.refusal(head)) {
      refused->keep_alive(false);  // its body, if any, is never read
      return write(std::move(*refused));
    }
    const uint64_t length = head_->content_length().value_or(0);
    // A page or an asset is asked for without a body; nobody without the key makes us hold one.
    const std::size_t body_limit = bridge_.body_limit(head);
    if (body_limit == 0 && (length > 0 || head_->chunked())) {
      return write(closing_answer(http::status::payload_too_large, kTooLarge));
    }
    keyed_ = keyed_ || bridge_.shows_key(head);
    if (length > body_limit) {
      return write(closing_answer(http::status::payload_too_large, kTooLarge));
    }
    if (!charge_.add(2 * length)) {
      return write(closing_answer(http::status::service_unavailable, kBusy));
    }
    body_.emplace(std::move(*head_));
    head_.reset();
    body_->body_limit(body_limit);  // what a chunked body may add up to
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
    asio::post(bridge_.pool_for(body_->get()), [self = shared_from_this()]() mutable {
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
    tcp_socket().shutdown(tcp::socket::shutdown_send, ignored);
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
      self->tcp_socket().cancel(ignored);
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

  Stream socket_;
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
  std::list<Connectable*>::iterator place_;  // in Places::droppable, while droppable_
  uint64_t deadline_ = 0;                    // which arm() the timer's wait belongs to
};

// Gives a newcomer a place, taking it from the oldest droppable connection when the newcomer's
// address holds its share or every place is taken; without one to drop, the newcomer is closed.
// `make_stream` wraps the socket (in TLS for the network host).
template <class Bridge, class MakeStream>
void admit(tcp::socket socket, Bridge& bridge, const MakeStream& make_stream) {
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
                     [&](const Connectable* c) { return !peer_full || c->peer() == peer; });
    if (oldest == places.droppable.end()) return;
    (*oldest)->end();
  }
  using Made = decltype(make_stream(std::move(socket)));
  std::make_shared<Connection<Bridge, Made>>(make_stream(std::move(socket)), bridge, peer)->start();
}

// Accepts connections for as long as the acceptor is open.
template <class Bridge, class MakeStream>
void accept_next(tcp::acceptor& acceptor, Bridge& bridge, const MakeStream& make_stream) {
  acceptor.async_accept(
      [&acceptor, &bridge, &make_stream](beast::error_code error, tcp::socket socket) {
        if (error == asio::error::operation_aborted) return;
        if (!error) admit(std::move(socket), bridge, make_stream);
        accept_next(acceptor, bridge, make_stream);
      });
}

// Installs the handler that turns SIGINT and SIGTERM into a stop request; returns the descriptor
// to wait on. A handler rather than a blocked mask and sigwait: libraries start threads of their
// own (the web engine's, before main runs) whose masks this program does not control, and the
// kernel may hand a process-wide signal to any of them.
int catch_stop_signals();
// Waits until a stop is requested through the descriptor catch_stop_signals returned.
void wait_for_stop(int stop_requests);

// Runs `io` until it stops. Memory that runs out while a connection is read or written ends that
// connection, not the server.
void run_network(asio::io_context& io);

}  // namespace korvel::http_server
