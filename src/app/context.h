// What a handler receives besides its payload. Built by `execute` for one call, under the
// AppState lock.
#pragma once

#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/record_id.h"
#include "storage/database.h"
#include "storage/transaction.h"

namespace korvel {

struct AppState;

struct Context {
  AppState& state;
  Database& db;
  const Clock& clock;
  std::string token;            // as sent; empty when absent
  RecordId user_id;             // the caller; empty for public actions
  bool refund_allowed = false;  // the caller's role holds the `refunds` key

  UnixSeconds now() const { return clock.now(); }

  // One audit row for the caller, stamped now, inside the action's open transaction.
  void audit(Transaction& tx, std::string_view action, std::string_view entity_id,
             std::string_view details = {}) const {
    write_audit(tx, user_id, action, entity_id, details, clock.now());
  }
};

using Handler = json (*)(Context& ctx, const json& payload);
// A handler whose answer may be large (a list, a report): it writes the value as compact JSON
// text while reading its rows, instead of building it as a tree of values.
using Writer = std::string (*)(Context& ctx, const json& payload);

}  // namespace korvel
