#include "host/network_host.h"

#include <ifaddrs.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "base/failure.h"
#include "base/payload.h"
#include "host/commands.h"
#include "host/desk_link.h"
#include "host/discovery.h"
#include "host/http_server.h"
#include "sharing/desks.h"
#include "sharing/host_identity.h"
#include "sharing/request_memory.h"
#include "sharing/sharing.h"

namespace korvel {
namespace {

using namespace http_server;

constexpr std::size_t kMaxPairingBytes = 4096;
constexpr std::size_t kMaxRequestIdLength = 64;
// Desks waiting on the change feed have threads of their own, so the actions' workers never wait
// for news. Beyond this many at once a desk is answered at once and asks again.
constexpr std::size_t kFeedWaiters = 32;
constexpr int64_t kLongestFeedWait = 25000;  // milliseconds
constexpr auto kFeedWaitStep = std::chrono::milliseconds(250);

Response json_reply(const Request& request, http::status status, Reply&& reply) {
  return answer(request, status, reply_text(std::move(reply)));
}

struct HostBridge {
  App& app;
  asio::thread_pool workers{kWorkers};
  asio::thread_pool waiters{kFeedWaiters};
  MemoryBudget memory{kRequestMemory};
  Places places{};  // network thread only
  RequestMemory requests{};
  std::atomic<bool> stopping{false};  // sharing ends: waits on the feed end early

  static bool is_pairing(const http::request_header<>& head) { return head.target() == "/pair"; }
  static bool is_command(const http::request_header<>& head) {
    return head.target() == "/ipc/execute" || head.target() == "/ipc/changes" ||
           head.target() == "/ipc/google";
  }

  std::size_t body_limit(const http::request_header<>& head) const {
    return is_pairing(head) ? kMaxPairingBytes : kMaxBodyBytes;
  }
  bool shows_key(const http::request_header<>& head) const { return is_command(head); }
  asio::thread_pool& pool_for(const Request& request) {
    return request.target() == "/ipc/changes" ? waiters : workers;
  }

  // A desk's key is checked before its body is read; nothing else is offered.
  std::optional<Response> refusal(const Head& head) const {
    // No web page drives the host: desks send no Origin.
    if (head.count(http::field::origin) != 0) return answer(head, http::status::forbidden);
    if (!is_pairing(head) && !is_command(head)) return answer(head, http::status::not_found);
    if (head.method() != http::verb::post) return answer(head, http::status::method_not_allowed);
    if (is_pairing(head)) return std::nullopt;
    switch (app.check_desk(head[kDeskHeader], head[kDeskKeyHeader])) {
      case DeskStanding::Paired:
        return std::nullopt;
      case DeskStanding::Revoked:
        return answer(head, http::status::forbidden,
                      reply_text(Reply::failure(kDeskRevoked, FailureKind::Revoked)));
      case DeskStanding::Unknown:
        break;
    }
    return answer(head, http::status::forbidden);
  }

  Response respond(Request& request, const std::string& peer, Charge& charge) {
    try {
      return respond_to(request, peer, charge);
    } catch (const std::bad_alloc&) {
      return json_reply(request, http::status::service_unavailable,
                        Reply::failure(kNotEnoughMemory));
    }
  }

  Response respond_to(Request& request, const std::string& peer, Charge& charge) {
    std::variant<json, Response> read = read_arguments(request, charge);
    if (Response* refused = std::get_if<Response>(&read)) return std::move(*refused);
    const json& args = std::get<json>(read);

    if (is_pairing(request)) {
      const auto text = [&](const char* name) {
        const auto found = args.find(name);
        return found != args.end() && found->is_string() ? found->get<std::string>() : "";
      };
      return json_reply(request, http::status::ok, app.pair_desk(text("code"), text("name"), peer));
    }
    const std::string desk(request[kDeskHeader]);
    const std::string client = desk_client(desk);
    if (request.target() == "/ipc/changes") return changes(request, args, client);
    if (request.target() == "/ipc/google") {
      return json_reply(request, http::status::ok, google_sign_in(args, client));
    }

    const std::string_view request_id = request[kRequestHeader];
    if (request_id.empty() || request_id.size() > kMaxRequestIdLength) {
      return answer(request, http::status::ok,
                    reply_text(std::move(*run_command(app, "execute", args, client))));
    }
    // A repeat of a write whose answer was lost is answered, not run again.
    return answer(request, http::status::ok, requests.answer(desk, request_id, [&](bool& keep) {
      Reply reply = std::move(*run_command(app, "execute", args, client));
      keep = reply.wrote;
      return reply_text(std::move(reply));
    }));
  }

  // Google sign-in at a desk: its browser brought the code, which is exchanged here, so the
  // gateway, not the desk, says who signed in.
  Reply google_sign_in(const json& args, const std::string& client) {
    GoogleAuthorization authorization;
    try {
      authorization = {required_text(args, "code"), required_text(args, "codeVerifier"),
                       required_text(args, "redirectUri")};
    } catch (const Failure& failure) {
      return Reply::failure(failure);
    }
    return app.finish_google_login(args, authorization, client);
  }

  // The feed: at once when there is news (or the desk asked not to wait), else after the first
  // change or the desk's `wait`.
  Response changes(const Request& request, const json& args, const std::string& client) {
    Reply reply = std::move(*run_command(app, "changes", args, client));
    const auto wait = args.find("wait");
    const int64_t wait_ms =
        wait != args.end() && wait->is_number_integer() ? wait->get<int64_t>() : 0;
    if (reply.ok && wait_ms > 0 && reply.value["changes"].empty() && !reply.value["reset"]) {
      // In short steps, so that sharing can end without waiting for every desk's wait.
      const uint64_t sequence = reply.value["sequence"].get<uint64_t>();
      const auto until = std::chrono::steady_clock::now() +
                         std::chrono::milliseconds(std::min(wait_ms, kLongestFeedWait));
      while (!stopping && std::chrono::steady_clock::now() < until &&
             app.feed_sequence() == sequence) {
        app.wait_for_changes(sequence, kFeedWaitStep);
      }
      reply = std::move(*run_command(app, "changes", args, client));
    }
    return json_reply(request, http::status::ok, std::move(reply));
  }
};

// The address desks are told to join: the listening one, or for every interface this computer's
// first network address.
std::string shown_address(const tcp::endpoint& listening) {
  std::string host = listening.address().to_string();
  if (listening.address().is_unspecified()) {
    host.clear();
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) == 0) {
      for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        const asio::ip::address_v4 address(ntohl(ipv4->sin_addr.s_addr));
        if (!address.is_loopback()) {
          host = address.to_string();
          break;
        }
      }
      freeifaddrs(interfaces);
    }
    if (host.empty()) host = "127.0.0.1";
  }
  if (listening.address().is_v6()) host = "[" + host + "]";
  return host + ":" + std::to_string(listening.port());
}

tcp::endpoint listening_endpoint(const std::string& listen) {
  const std::size_t colon = listen.rfind(':');
  beast::error_code error;
  if (colon != std::string::npos) {
    std::string host = listen.substr(0, colon);
    if (host.size() > 1 && host.front() == '[' && host.back() == ']') {
      host = host.substr(1, host.size() - 2);
    }
    const asio::ip::address address = asio::ip::make_address(host, error);
    char* end = nullptr;
    const long port = std::strtol(listen.c_str() + colon + 1, &end, 10);
    if (!error && *end == '\0' && colon + 1 < listen.size() && port >= 0 && port <= 65535) {
      return {address, static_cast<uint16_t>(port)};
    }
  }
  throw Failure("--listen must be ADDRESS:PORT, such as 0.0.0.0:" +
                std::to_string(kDefaultHostPort));
}

}  // namespace

// Everything that serves while the workspace is shared; members in the order they must be made
// and, backwards, let go.
struct NetworkHost::Running {
  Running(App& app, const tcp::endpoint& endpoint, const HostIdentity& identity)
      : tls(asio::ssl::context::tls_server), bridge{app}, acceptor(io) {
    tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                    asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                    asio::ssl::context::no_tlsv1_1);
    beast::error_code error;
    tls.use_certificate_chain_file(identity.certificate_file.string(), error);
    if (!error) {
      tls.use_private_key_file(identity.key_file.string(), asio::ssl::context::pem, error);
    }
    if (error) throw Failure("Could not load this computer's network certificate");
    acceptor.open(endpoint.protocol(), error);
    if (!error) acceptor.set_option(asio::socket_base::reuse_address(true), error);
    if (!error) acceptor.bind(endpoint, error);
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
      throw Failure("Could not listen on " + endpoint.address().to_string() + ":" +
                    std::to_string(endpoint.port()) + ": " + error.message());
    }
    accept_next(acceptor, bridge, tls_stream);
    network = std::thread([this] { run_network(io); });
  }

  ~Running() {
    bridge.stopping = true;  // desks waiting on the feed are answered
    asio::post(io, [this] { acceptor.close(); });
    bridge.workers.join();  // the actions under way finish
    bridge.waiters.join();
    io.stop();
    network.join();
  }

  asio::ssl::context tls;
  std::function<asio::ssl::stream<tcp::socket>(tcp::socket)> tls_stream =
      [this](tcp::socket socket) { return asio::ssl::stream<tcp::socket>(std::move(socket), tls); };
  // Before the io context, so it outlives the connections the context may still hold.
  HostBridge bridge;
  asio::io_context io;
  tcp::acceptor acceptor;
  std::thread network;
  std::optional<Announcement> announcement;
};

NetworkHost::NetworkHost(App& app, const HostOptions& options) : app_(app) {
  const tcp::endpoint endpoint = listening_endpoint(options.listen);
  const HostIdentity identity = load_or_create_host_identity(app.data_folder());
  running_ = std::make_unique<Running>(app, endpoint, identity);
  const uint16_t port = running_->acceptor.local_endpoint().port();
  address_ = shown_address(running_->acceptor.local_endpoint());
  fingerprint_ = identity.facts.fingerprint;
  app.set_shared_at(SharedAt{address_, fingerprint_});
  // Desks on this computer's own loopback need no announcement.
  if (!endpoint.address().is_loopback()) {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    running_->announcement.emplace("Korvel Rental on " + std::string(name), port);
  }
}

NetworkHost::~NetworkHost() {
  app_.set_shared_at(std::nullopt);
  running_.reset();
}

std::string NetworkHost::announcement_problem() const {
  return running_->announcement ? running_->announcement->problem() : "";
}

int host(App& app, const HostOptions& options,
         const std::function<void(const std::string&)>& announce) {
  const int stop_requests = catch_stop_signals();
  {
    const NetworkHost shared(app, options);
    announce("Korvel Rental is hosting this workspace at " + shared.address());
    announce("Certificate fingerprint (SHA-256): " + shared.fingerprint());
    if (const std::string problem = shared.announcement_problem(); !problem.empty()) {
      announce("Not announced on the network: " + problem);
    }
    wait_for_stop(stop_requests);
    app.request_stop();  // long checks give up, so the actions under way end soon
  }
  return 0;
}

}  // namespace korvel
