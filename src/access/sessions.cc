/*
 * Looks up sessions by token and enforces the idle limit. Both authorize and check_session go
 * through open_session, which fails when the token is unknown or the session has been idle too
 * long. Only authorize renews last_seen, and it does so after the role check passes. The
 * end_sessions functions erase entries by user.
 */
#include "access/sessions.h"

#include "access/roles.h"
#include "base/failure.h"

namespace korvel {

namespace {

// The open session of `token`, const or not as the table is.
template <class Table>
auto& open_session(Table& sessions, MonotonicTime now, std::string_view token) {
  const auto found = sessions.find(token);
  if (found == sessions.end()) throw Failure(kSessionLocked, FailureKind::Session);
  auto& session = found->second;
  // The comparison is strict, so a session idle for exactly 1800 seconds is still open.
  if (now - session.last_seen > kIdleLimit) throw Failure(kSessionExpired, FailureKind::Session);
  return session;
}

}  // namespace

void check_session(const SessionTable& sessions, const Clock& clock, std::string_view token) {
  open_session(sessions, clock.monotonic_now(), token);
}

Session& authorize(SessionTable& sessions, const Clock& clock, std::string_view token,
                   std::string_view key) {
  const MonotonicTime now = clock.monotonic_now();
  Session& session = open_session(sessions, now, token);
  // A refusal throws before last_seen is updated, so a refused action does not keep the session
  // alive.
  if (!role_allows(session.role, key)) throw Failure(kRoleRefused);
  session.last_seen = now;
  return session;
}

void end_sessions_of_user(SessionTable& sessions, std::string_view user_id) {
  std::erase_if(sessions, [&](const auto& entry) { return entry.second.user_id == user_id; });
}

void end_sessions_of_user_except(SessionTable& sessions, std::string_view user_id,
                                 std::string_view kept_token) {
  std::erase_if(sessions, [&](const auto& entry) {
    return entry.second.user_id == user_id && entry.first != kept_token;
  });
}

}  // namespace korvel
