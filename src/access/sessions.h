// Signed-in sessions: in memory only, keyed by a random token, ended after 1800 idle seconds.
// The tables live in AccessState; every function here expects the caller to hold the
// application's lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/record_id.h"

namespace korvel {

constexpr auto kIdleLimit = std::chrono::seconds(1800);
constexpr const char* kSessionLocked = "Session locked. Sign in to continue.";
constexpr const char* kSessionExpired = "Session expired. Sign in to continue.";

struct Session {
  RecordId user_id;
  std::string role;         // copied at sign-in, refreshed by the gateway on every action
  MonotonicTime last_seen;  // sign-in or the last successful authorisation
};

// Token -> session. No size bound and no sweeper: an expired session stays but authorises nothing.
using SessionTable = std::map<std::string, Session, std::less<>>;

// Checks the token's session and its role against `key` and renews its idle timer.
// Fails with kSessionLocked, kSessionExpired or the role message; a refusal renews nothing.
Session& authorize(SessionTable& sessions, const Clock& clock, std::string_view token,
                   std::string_view key);

// Checks that the token's session is open without renewing its idle timer: a client watching the
// change feed is not a person at work. Fails with kSessionLocked or kSessionExpired.
void check_session(const SessionTable& sessions, const Clock& clock, std::string_view token);

// Session table maintenance after account changes and restores.
void end_sessions_of_user(SessionTable& sessions, std::string_view user_id);
void end_sessions_of_user_except(SessionTable& sessions, std::string_view user_id,
                                 std::string_view kept_token);

}  // namespace korvel
