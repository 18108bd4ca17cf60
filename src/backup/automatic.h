// Automatic backups: while the program runs, an encrypted backup into a chosen folder every
// `minutes`. The schedule (passphrase included) lives only in memory, so a restart switches it
// off. Switching on takes the first backup at once and keeps the schedule only if that succeeded.
//
// One background thread (BackupWorker) wakes every 30 seconds and asks the application, under its
// lock, to run the backup when it is due.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/clock.h"
#include "base/json.h"
#include "base/record_id.h"
#include "storage/context.h"

namespace korvel {

constexpr auto kBackupCheckPeriod = std::chrono::seconds(30);

// Automatic backups, while switched on.
struct BackupSchedule {
  std::filesystem::path directory;  // existing folder that receives the files
  std::string passphrase;           // in memory only, wiped when the schedule ends
  int64_t minutes;                  // interval, 5 to 10080
  RecordId user_id;                 // actor of every scheduled backup
  MonotonicTime next_due;
};

// What backup keeps between calls, guarded by the application's lock.
struct BackupState {
  std::optional<BackupSchedule> schedule;
  std::optional<std::string> last_error;  // of the most recent scheduled backup
};

// Runs the scheduled backup when a schedule exists and its due time has come: the file
// "automatic-<id>.korvel" in the schedule's folder, by the user who switched it on. A failure is
// stored in `last_error` (success clears it); either way the next one is due an interval after
// this one ended. Caller holds the application's lock.
void run_due_backup(Context& ctx);

// Ends the schedule, wiping its passphrase. `last_error` is left as it is. Caller holds the lock.
void switch_off_automatic_backups(BackupState& backup);

json automatic_backups(Context& ctx, const json& payload);  // backup.automatic
json backup_status(Context& ctx, const json& payload);      // backup.status

// The scheduler thread. Each `period` it calls `pass`, which takes the application's lock and runs
// run_due_backup; it ends when `pass` answers false (the application is gone) or when destroyed.
// The destructor wakes and joins it, so no pass runs after it returns.
class BackupWorker {
 public:
  BackupWorker(std::function<bool()> pass, std::chrono::milliseconds period);
  ~BackupWorker();
  BackupWorker(const BackupWorker&) = delete;
  BackupWorker& operator=(const BackupWorker&) = delete;

 private:
  void run();

  const std::function<bool()> pass_;
  const std::chrono::milliseconds period_;
  std::mutex mutex_;  // guards stopping_
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;  // started by the constructor body, once everything it reads exists
};

}  // namespace korvel
