// The one piece of process-wide state every command shares: the areas' state held together with
// the connection, the clock and the lock.
//
// Created once by App::open and never replaced; a restore replaces the database contents behind
// the same connection. Every member below `mutex` is guarded by it: `execute` holds the lock for a
// whole action, the automatic-backup worker for each of its checks. Nothing here is written to
// disk except through `db`, so a restart signs everybody out and switches automatic backups off.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "access/access_state.h"
#include "backup/automatic.h"
#include "base/clock.h"
#include "base/config.h"
#include "sharing/sharing_state.h"
#include "storage/context.h"
#include "storage/database.h"

namespace korvel {

struct AppState {
  AppState(Config config, std::shared_ptr<const Clock> clock, std::filesystem::path data_folder,
           std::unique_ptr<Database> db)
      : config(std::move(config)),
        clock_owner(std::move(clock)),
        clock(*clock_owner),
        data_folder(std::move(data_folder)),
        db(std::move(db)) {}

  // A handler's view of this state for one call by the holder of `token` (empty when absent)
  // from `client`. Caller holds the lock.
  Context context(std::string token, std::string client = kLocalClient) {
    return Context{*db,    clock,   config,           data_folder,       closing, access,
                   backup, sharing, std::move(token), std::move(client), {},      false};
  }

  // Fixed at construction.
  const Config config;
  const std::shared_ptr<const Clock> clock_owner;
  const Clock& clock;
  const std::filesystem::path data_folder;
  // Set when the application is closing: long work under the lock (checking a restored file)
  // stops early so the lock is released. Read without the lock.
  std::atomic<bool> closing{false};
  // The paired desks and the change feed lock for themselves: the network host checks a desk
  // without this lock, and a desk's client reads the feed without it.
  SharingState sharing{data_folder};

  std::mutex mutex;       // guards everything below
  bool poisoned = false;  // set when a handler escaped with a bug; every later call is refused
  std::unique_ptr<Database> db;  // the only connection to rental.db
  AccessState access;
  BackupState backup;
};

}  // namespace korvel
