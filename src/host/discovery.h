// Finding a host on the shop's network by DNS-SD, through the Avahi daemon: the host announces
// itself, a new installation's first-run screen lists what it finds. Without the daemon nothing is
// announced or found, and a person types the host's address instead.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct AvahiThreadedPoll;
struct AvahiClient;
struct AvahiEntryGroup;

namespace korvel {

constexpr const char* kServiceType = "_korvel-rental._tcp";

// Announces a host named `name` on `port` while it lives (IPv4, every interface).
class Announcement {
 public:
  Announcement(std::string name, uint16_t port);
  ~Announcement();
  Announcement(const Announcement&) = delete;
  Announcement& operator=(const Announcement&) = delete;

  // Why nothing is announced (no daemon, a failure); empty while it is.
  std::string problem() const;

 private:
  static void on_client(AvahiClient* client, int state, void* self);
  void publish(AvahiClient* client);  // on the poll's thread

  std::string name_;
  const uint16_t port_;
  AvahiThreadedPoll* poll_ = nullptr;
  AvahiClient* client_ = nullptr;
  AvahiEntryGroup* group_ = nullptr;
  std::string problem_;
};

struct FoundHost {
  std::string name;
  std::string address;  // "a.b.c.d:port"
};

// The hosts announced on the network, gathered for `limit`. Failure when there is no daemon.
std::vector<FoundHost> discover_hosts(std::chrono::milliseconds limit);

}  // namespace korvel
