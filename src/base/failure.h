// The one error type of the core: a message meant for the user, shown unchanged, and its kind.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace korvel {

// What a failure means to code that handles it; the message is only ever shown. The kind travels
// beside the message across the bridge (failure_kind_name), so neither side reads the words.
enum class FailureKind {
  User,             // bad input, a business rule, SQLite's own text: show it
  Session,          // the session is locked or expired: sign the remembered user in again
  Locked,           // another connection holds the database: worth waiting and trying again
  Interrupted,      // a long statement stopped by its progress check
  Cancelled,        // the person cancelled in the browser
  ConfirmPassword,  // a new Google account needs the workspace password once
  Unreachable,      // a desk cannot reach its host: say so, and try again
  Revoked,          // the host no longer knows this desk: its person must be told, and signed out
};

// The kind's name in replies: "user", "session", "locked", "interrupted", "cancelled",
// "confirm_password", "unreachable", "revoked".
constexpr const char* failure_kind_name(FailureKind kind) {
  switch (kind) {
    case FailureKind::User:
      return "user";
    case FailureKind::Session:
      return "session";
    case FailureKind::Locked:
      return "locked";
    case FailureKind::Interrupted:
      return "interrupted";
    case FailureKind::Cancelled:
      return "cancelled";
    case FailureKind::ConfirmPassword:
      return "confirm_password";
    case FailureKind::Unreachable:
      return "unreachable";
    case FailureKind::Revoked:
      return "revoked";
  }
  return "user";
}

// The kind named `name` by failure_kind_name; User for any other name.
inline FailureKind failure_kind_named(std::string_view name) {
  for (const FailureKind kind :
       {FailureKind::Session, FailureKind::Locked, FailureKind::Interrupted, FailureKind::Cancelled,
        FailureKind::ConfirmPassword, FailureKind::Unreachable, FailureKind::Revoked}) {
    if (name == failure_kind_name(kind)) return kind;
  }
  return FailureKind::User;
}

// Thrown by handlers and helpers for every expected failure (bad input, a business rule, an SQLite
// error). `execute` turns it into the reply's message and kind. Anything else that escapes a
// handler is a bug and marks the application state unavailable.
class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& message, FailureKind kind = FailureKind::User)
      : std::runtime_error(message), kind_(kind) {}

  FailureKind kind() const { return kind_; }

 private:
  FailureKind kind_;
};

}  // namespace korvel
