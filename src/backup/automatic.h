// Automatic backups: while the program runs, an encrypted backup into a chosen folder every
// `minutes`. The schedule (passphrase included) lives only in AppState, so a restart switches it
// off. Switching on takes the first backup at once and keeps the schedule only if that succeeded.
//
// One background thread (BackupWorker) wakes every 30 seconds and, under the AppState lock, runs
// the backup when it is due. It holds only a weak reference, so it never keeps the state alive.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "app/app_state.h"
#include "app/context.h"
#include "base/json.h"

namespace korvel {

constexpr auto kBackupCheckPeriod = std::chrono::seconds(30);

// Runs the scheduled backup when a schedule exists and its due time has come: the file
// "automatic-<id>.korvel" in the schedule's folder, by the user who switched it on. A failure is
// stored in `last_error` (success clears it); either way the next one is due an interval after
// this one ended. Caller holds the AppState lock.
void run_due_backup(AppState& state);

// Ends the schedule, wiping its passphrase. `last_error` is left as it is. Caller holds the lock.
void switch_off_automatic_backups(AppState& state);

json automatic_backups(Context& ctx, const json& payload);  // backup.automatic
json backup_status(Context& ctx, const json& payload);      // backup.status

// The scheduler thread. Each `period` it takes the AppState lock (skipping a pass while the state
// is unavailable) and calls run_due_backup; it ends when the state is gone or when destroyed.
// The destructor wakes and joins it, so no pass runs after it returns. The thread blocks every
// signal: they are the host's to take.
class BackupWorker {
 public:
  BackupWorker(std::weak_ptr<AppState> state, std::chrono::milliseconds period);
  ~BackupWorker();
  BackupWorker(const BackupWorker&) = delete;
  BackupWorker& operator=(const BackupWorker&) = delete;

 private:
  void run();

  const std::weak_ptr<AppState> state_;
  const std::chrono::milliseconds period_;
  std::mutex mutex_;  // guards stopping_
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;  // started by the constructor body, once everything it reads exists
};

}  // namespace korvel
