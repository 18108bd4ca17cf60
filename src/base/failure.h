// The one error type of the core: a message meant for the user, shown unchanged.
#pragma once

#include <stdexcept>
#include <string>

namespace korvel {

// Thrown by handlers and helpers for every expected failure (bad input, a business rule, an SQLite
// error). `execute` turns it into the reply's message. Anything else that escapes a handler is a
// bug and marks the application state unavailable.
class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace korvel
