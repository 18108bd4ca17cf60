/*
 * Announces this host through the Avahi daemon and browses for others. Announcement runs its
 * client on a threaded poll, and the client's state callback drives everything else. Once the
 * daemon runs, one IPv4 service is published through an entry group and renamed on collision.
 * While the client is connecting or has failed, kNoDaemon is recorded. problem() reads that shared
 * problem_ under the poll's lock. discover_hosts instead drives a simple poll on the caller's
 * thread for a fixed time, resolving each new service into a Search and then dropping loopback
 * duplicates.
 */
#include "host/discovery.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/simple-watch.h>
#include <avahi-common/thread-watch.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "base/failure.h"

namespace korvel {
namespace {

constexpr const char* kNoDaemon =
    "No network announcement service (Avahi) runs on this computer; type the host's address.";

// The daemon's absence gets the message that asks for a typed address; any other code gets Avahi's
// own text.
std::string avahi_problem(int error) {
  return error == AVAHI_ERR_NO_DAEMON ? kNoDaemon : avahi_strerror(error);
}

}  // namespace

Announcement::Announcement(std::string name, uint16_t port) : name_(std::move(name)), port_(port) {
  poll_ = avahi_threaded_poll_new();
  if (poll_ == nullptr) {
    problem_ = "Could not start announcing this host";
    return;
  }
  int error = 0;
  // AVAHI_CLIENT_NO_FAIL keeps the client alive without a daemon, waiting in the connecting state,
  // so on_client can publish once one appears. The capture-less lambda becomes a C function
  // pointer, and `this` comes back as `self`.
  client_ = avahi_client_new(
      avahi_threaded_poll_get(poll_), AVAHI_CLIENT_NO_FAIL,
      [](AvahiClient* client, AvahiClientState state, void* self) {
        on_client(client, state, self);
      },
      this, &error);
  if (client_ == nullptr) {
    problem_ = avahi_problem(error);
    return;
  }
  // From here on, callbacks run on the poll's thread and touch name_, group_ and problem_.
  avahi_threaded_poll_start(poll_);
}

Announcement::~Announcement() {
  // The thread is stopped first so that no callback runs while the client and its group are freed.
  if (poll_ != nullptr) avahi_threaded_poll_stop(poll_);
  if (client_ != nullptr) avahi_client_free(client_);  // frees the entry group with it
  if (poll_ != nullptr) avahi_threaded_poll_free(poll_);
}

std::string Announcement::problem() const {
  // The poll's thread runs only when both exist; after an early return from the constructor, there
  // is no thread to lock against.
  if (poll_ != nullptr && client_ != nullptr) avahi_threaded_poll_lock(poll_);
  std::string problem = problem_;
  if (poll_ != nullptr && client_ != nullptr) avahi_threaded_poll_unlock(poll_);
  return problem;
}

void Announcement::on_client(AvahiClient* client, int state, void* self) {
  auto& announcement = *static_cast<Announcement*>(self);
  if (state == AVAHI_CLIENT_S_RUNNING) {
    announcement.publish(client);
  } else if (state == AVAHI_CLIENT_CONNECTING || state == AVAHI_CLIENT_FAILURE) {
    // Resetting empties the group, so the next RUNNING state passes publish's emptiness check and
    // adds the service again.
    announcement.problem_ = kNoDaemon;
    if (announcement.group_ != nullptr) avahi_entry_group_reset(announcement.group_);
  }
}

void Announcement::publish(AvahiClient* client) {
  if (group_ == nullptr) {
    group_ = avahi_entry_group_new(
        client,
        [](AvahiEntryGroup* group, AvahiEntryGroupState state, void* self) {
          auto& announcement = *static_cast<Announcement*>(self);
          // Only collisions are handled; other group states leave problem_ unchanged.
          if (state != AVAHI_ENTRY_GROUP_COLLISION) return;
          // Another computer took the name: announce under the next free one.
          char* other = avahi_alternative_service_name(announcement.name_.c_str());
          announcement.name_ = other;
          avahi_free(other);
          avahi_entry_group_reset(group);
          announcement.publish(avahi_entry_group_get_client(group));
        },
        this);
    if (group_ == nullptr) {
      problem_ = avahi_problem(avahi_client_errno(client));
      return;
    }
  }
  // A non-empty group already holds the service, so a repeated RUNNING state does not add it
  // twice.
  if (!avahi_entry_group_is_empty(group_)) return;
  const int error = avahi_entry_group_add_service(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET,
                                                  static_cast<AvahiPublishFlags>(0), name_.c_str(),
                                                  kServiceType, nullptr, nullptr, port_, nullptr);
  if (error < 0 || avahi_entry_group_commit(group_) < 0) {
    // When the add succeeded but the commit failed, error is not negative, so the client's last
    // error explains the failure.
    problem_ = avahi_problem(error < 0 ? error : avahi_client_errno(client));
    return;
  }
  // Success clears an earlier problem such as kNoDaemon.
  problem_.clear();
}

namespace {

// Shared by the browser and resolver callbacks through their data pointer; client lets on_browsed
// start resolvers.
struct Search {
  AvahiClient* client = nullptr;
  std::vector<FoundHost> found;
};

void on_resolved(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol,
                 AvahiResolverEvent event, const char* name, const char*, const char*, const char*,
                 const AvahiAddress* address, uint16_t port, AvahiStringList*,
                 AvahiLookupResultFlags, void* data) {
  // The same service heard on several interfaces resolves to one address:port, which is kept once
  // under the first name. Found or not, each resolver frees itself after its one result.
  if (event == AVAHI_RESOLVER_FOUND && address != nullptr) {
    char text[AVAHI_ADDRESS_STR_MAX];
    avahi_address_snprint(text, sizeof text, address);
    auto& found = static_cast<Search*>(data)->found;
    const std::string where = std::string(text) + ":" + std::to_string(port);
    bool known = false;
    for (const FoundHost& host : found) known = known || host.address == where;
    if (!known) found.push_back({name, where});
  }
  avahi_service_resolver_free(resolver);
}

void on_browsed(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol,
                AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                AvahiLookupResultFlags, void* data) {
  // Removals and other browser events are ignored, so the list only grows during the limit.
  if (event != AVAHI_BROWSER_NEW) return;
  avahi_service_resolver_new(static_cast<Search*>(data)->client, interface, protocol, name, type,
                             domain, AVAHI_PROTO_INET, static_cast<AvahiLookupFlags>(0),
                             on_resolved, data);
}

}  // namespace

std::vector<FoundHost> discover_hosts(std::chrono::milliseconds limit) {
  std::unique_ptr<AvahiSimplePoll, decltype(&avahi_simple_poll_free)> poll(avahi_simple_poll_new(),
                                                                           avahi_simple_poll_free);
  if (!poll) throw Failure("Could not look for hosts on the network");
  Search search;
  int error = 0;
  // Without NO_FAIL, a missing daemon makes creation fail at once with AVAHI_ERR_NO_DAEMON, which
  // becomes the kNoDaemon Failure.
  std::unique_ptr<AvahiClient, decltype(&avahi_client_free)> client(
      avahi_client_new(avahi_simple_poll_get(poll.get()), static_cast<AvahiClientFlags>(0), nullptr,
                       nullptr, &error),
      avahi_client_free);
  if (!client) throw Failure(avahi_problem(error));
  search.client = client.get();
  if (avahi_service_browser_new(client.get(), AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, kServiceType,
                                nullptr, static_cast<AvahiLookupFlags>(0), on_browsed,
                                &search) == nullptr) {
    throw Failure(avahi_problem(avahi_client_errno(client.get())));
  }
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    // The added 1 ms keeps a sub-millisecond remainder, truncated to 0, from turning the wait into
    // a busy spin. A nonzero return (quit or error) ends the search early.
    if (avahi_simple_poll_iterate(poll.get(), static_cast<int>(left.count()) + 1) != 0) break;
  }
  // A host on this computer is also heard on loopback; its network address is the one to show.
  std::vector<FoundHost> found;
  for (const FoundHost& host : search.found) {
    const bool loopback = host.address.starts_with("127.");
    const bool elsewhere_too = std::any_of(
        search.found.begin(), search.found.end(),
        [&](auto& other) { return other.name == host.name && !other.address.starts_with("127."); });
    if (!loopback || !elsewhere_too) found.push_back(host);
  }
  // client was declared after poll, so it is freed first, while the poll it runs on still exists.
  return found;  // the browser and resolvers go with the client
}

}  // namespace korvel
