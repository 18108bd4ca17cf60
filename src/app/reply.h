// The answer to one command of the client.
#pragma once

#include <string>

#include "base/failure.h"
#include "base/json.h"

namespace korvel {

// The answer to a command: one JSON value, or one message for the user.
struct Reply {
  bool ok = false;
  json value;           // when ok and `written` is empty
  std::string error;    // when not ok
  std::string written;  // when ok: the value as compact JSON text, for large answers
  FailureKind kind = FailureKind::User;  // when not ok: what the error means to the client
  bool wrote = false;                    // the action committed a change to the workspace

  static Reply success(json value) {
    return Reply{true, std::move(value), {}, {}, FailureKind::User, false};
  }
  static Reply failure(std::string message, FailureKind kind = FailureKind::User) {
    return Reply{false, nullptr, std::move(message), {}, kind, false};
  }
  static Reply failure(const Failure& failure) {
    return Reply::failure(failure.what(), failure.kind());
  }
  // What `step` returns, or the message of the Failure it throws.
  template <typename Step>
  static Reply of(Step&& step) {
    try {
      return Reply::success(step());
    } catch (const Failure& thrown) {
      return Reply::failure(thrown);
    }
  }
};

constexpr const char* kNotEnoughMemory = "Not enough memory to answer this request";

}  // namespace korvel
