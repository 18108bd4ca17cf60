// The one piece of process-wide state every command shares.
//
// Created once by App::open and never replaced; a restore replaces the database contents behind
// the same connection. Every member below `mutex` is guarded by it: `execute` holds the lock for a
// whole action, the automatic-backup worker for each of its checks. Nothing here is written to
// disk except through `db`, so a restart signs everybody out and switches automatic backups off.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "access/sessions.h"
#include "app/config.h"
#include "base/clock.h"
#include "base/json.h"
#include "storage/database.h"

namespace korvel {

// A Google identity waiting for setup.google or google.confirm.
struct PendingGoogle {
  RecordId ticket;
  json profile;           // the gateway's user object
  MonotonicTime created;  // when the slot was filled
};

// Automatic backups, while switched on.
struct BackupSchedule {
  std::filesystem::path directory;  // existing folder that receives the files
  std::string passphrase;           // in memory only, wiped when the schedule ends
  int64_t minutes;                  // interval, 5 to 10080
  RecordId user_id;                 // actor of every scheduled backup
  MonotonicTime next_due;
};

// Consecutive failed sign-ins for one lower-cased user name.
struct SignInFailures {
  uint32_t failures = 0;
  MonotonicTime last_failure{0};
};

struct AppState {
  AppState(Config config, std::shared_ptr<const Clock> clock, std::filesystem::path data_folder,
           std::unique_ptr<Database> db)
      : config(std::move(config)),
        clock_owner(std::move(clock)),
        clock(*clock_owner),
        data_folder(std::move(data_folder)),
        db(std::move(db)) {}

  // Fixed at construction.
  const Config config;
  const std::shared_ptr<const Clock> clock_owner;
  const Clock& clock;
  const std::filesystem::path data_folder;
  // Set when the application is closing: long work under the lock (checking a restored file)
  // stops early so the lock is released. Read without the lock.
  std::atomic<bool> closing{false};

  std::mutex mutex;       // guards everything below
  bool poisoned = false;  // set when a handler escaped with a bug; every later call is refused
  std::optional<PendingGoogle> pending_google;
  std::optional<BackupSchedule> backup_schedule;
  std::optional<std::string> last_error;  // of the most recent scheduled backup
  std::unique_ptr<Database> db;           // the only connection to rental.db
  SessionTable sessions;
  std::map<std::string, SignInFailures, std::less<>> sign_in_failures;
};

}  // namespace korvel
