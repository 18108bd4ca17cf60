// What access keeps between calls, in memory only: a restart signs everybody out. Every member is
// guarded by the application's lock.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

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

// Consecutive failed sign-ins for one lower-cased user name.
struct SignInFailures {
  uint32_t failures = 0;
  MonotonicTime last_failure{0};
};

struct AccessState {
  SessionTable sessions;
  std::map<std::string, SignInFailures, std::less<>> sign_in_failures;
  std::optional<PendingGoogle> pending_google;
};

}  // namespace korvel
