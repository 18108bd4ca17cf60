// What access keeps between calls, in memory only: a restart signs everybody out. Every member is
// guarded by the application's lock.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "access/sessions.h"
#include "base/clock.h"
#include "base/json.h"
#include "base/record_id.h"

namespace korvel {

// A Google identity waiting for setup.google or google.confirm.
struct PendingGoogle {
  RecordId ticket;
  json profile;           // the gateway's user object
  MonotonicTime created;  // when the slot was filled
};

// Consecutive failed sign-ins, each within 300 seconds of the one before.
struct SignInFailures {
  uint32_t failures = 0;
  MonotonicTime last_failure{0};
};

// Failed sign-ins counted per (lower-cased user name, client) and per client, so that one
// client's wrong guesses block that name only from that client (see access/signin.h).
struct SignInThrottle {
  std::map<std::pair<std::string, std::string>, SignInFailures> by_name_and_client;
  std::map<std::string, SignInFailures, std::less<>> by_client;

  void clear() {
    by_name_and_client.clear();
    by_client.clear();
  }
};

struct AccessState {
  SessionTable sessions;
  SignInThrottle sign_in_failures;
  std::optional<PendingGoogle> pending_google;
};

}  // namespace korvel
