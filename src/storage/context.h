// What a handler receives besides its payload: the connection, the clock, the caller and the
// state the areas keep between calls. Built by the application for one call, under its lock.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/config.h"
#include "base/record_id.h"
#include "storage/database.h"
#include "storage/transaction.h"

namespace korvel {

// The areas' own state, completed by their headers and held together by the application.
struct AccessState;   // access/access_state.h: sessions, the sign-in throttle, a pending Google
                      // identity
struct BackupState;   // backup/automatic.h: the automatic-backup schedule and its last error
struct SharingState;  // sharing/sharing_state.h: the paired desks and the change feed (own locks)

// The client of this computer's own window, and of callers inside the process.
constexpr const char* kLocalClient = "local";

struct Context {
  Database& db;
  const Clock& clock;
  const Config& config;
  const std::filesystem::path& data_folder;
  // Set when the application is closing: long work (checking a restored file) stops early.
  const std::atomic<bool>& closing;
  AccessState& access;
  BackupState& backup;
  SharingState& sharing;
  std::string token;   // as sent; empty when absent
  std::string client;  // who sent it: kLocalClient, the serve bridge's peer address, or a desk
  RecordId user_id;    // the caller; empty for public actions
  bool may_adjust_money = false;  // the role holds `refunds`: refunds, adjustments, damage charges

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
