/*
 * Keeps one in-memory backup schedule in BackupState, plus a periodic worker that drives it.
 * automatic_backups checks the request, takes a first backup at once, and only then swaps in the
 * new schedule. run_due_backup runs under the application's lock from the worker's pass; it writes
 * a backup once the due time has passed and records or clears the error. BackupWorker's thread
 * waits one period between passes and ends on the destructor's signal or when a pass answers
 * false.
 */
#include "backup/automatic.h"

#include <sodium.h>

#include <filesystem>
#include <string>

#include "backup/backup.h"
#include "base/failure.h"
#include "base/payload.h"
#include "base/record_id.h"
#include "sharing/sharing.h"

namespace korvel {
namespace {

constexpr int64_t kMinimumMinutes = 5;
constexpr int64_t kMaximumMinutes = 10080;  // one week

// A fresh record id per file keeps scheduled backups from colliding, since writing a backup
// refuses an existing destination.
std::filesystem::path automatic_backup_path(const std::filesystem::path& directory) {
  return directory / ("automatic-" + new_record_id() + ".korvel");
}

MonotonicTime due_after(const Clock& clock, int64_t minutes) {
  return clock.monotonic_now() + std::chrono::minutes(minutes);
}

// With the error_code overload, a missing or unreadable path answers false instead of throwing.
bool is_existing_directory(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

// Only the boolean false switches off; anything else, the text "false" included, asks to switch on.
bool asks_to_switch_off(const json& payload) { return optional_bool(payload, "enabled") == false; }

}  // namespace

void run_due_backup(Context& ctx) {
  BackupState& backup = ctx.backup;
  if (!backup.schedule) return;
  BackupSchedule& schedule = *backup.schedule;
  if (ctx.clock.monotonic_now() < schedule.next_due) return;
  try {
    create_backup_file(ctx.db, automatic_backup_path(schedule.directory), schedule.passphrase,
                       ctx.data_folder, schedule.user_id, ctx.clock);
    backup.last_error.reset();
  } catch (const Failure& failure) {  // nobody is waiting for this backup; the status shows it
    backup.last_error = failure.what();
  }
  // Counted from the end of this attempt; a failure is not retried early.
  schedule.next_due = due_after(ctx.clock, schedule.minutes);
}

void switch_off_automatic_backups(BackupState& backup) {
  if (!backup.schedule) return;
  std::string& passphrase = backup.schedule->passphrase;
  // The passphrase is zeroed in place before the schedule is dropped, so its text does not stay in
  // released memory.
  sodium_memzero(passphrase.data(), passphrase.size());
  backup.schedule.reset();
}

json automatic_backups(Context& ctx, const json& payload) {
  if (asks_to_switch_off(payload)) {
    switch_off_automatic_backups(ctx.backup);
    return {{"enabled", false}};
  }
  const std::filesystem::path directory =
      backup_folder_for(ctx, required_text(payload, "directory"));
  if (!is_existing_directory(directory)) throw Failure("Choose an existing backup directory");
  const int64_t minutes = integer_count(payload, "minutes");
  if (minutes < kMinimumMinutes || minutes > kMaximumMinutes) {
    throw Failure("Choose an interval between 5 and 10080 minutes");
  }
  // Trimmed, unlike backup.create: the same text must open every file the schedule writes.
  std::string passphrase = required_text(payload, "passphrase");
  create_backup_file(ctx.db, automatic_backup_path(directory), passphrase, ctx.data_folder,
                     ctx.user_id, ctx.clock);

  // Only a schedule whose first backup succeeded replaces the old one.
  switch_off_automatic_backups(ctx.backup);
  ctx.backup.schedule = BackupSchedule{directory, std::move(passphrase), minutes, ctx.user_id,
                                       due_after(ctx.clock, minutes)};
  ctx.backup.last_error.reset();
  return {{"enabled", true}};
}

json backup_status(Context& ctx, const json&) {
  const std::optional<BackupSchedule>& schedule = ctx.backup.schedule;
  const std::optional<std::string>& error = ctx.backup.last_error;
  return {{"enabled", schedule.has_value()},
          {"directory", schedule ? json(schedule->directory.string()) : json(nullptr)},
          {"minutes", schedule ? json(schedule->minutes) : json(nullptr)},
          {"error", error ? json(*error) : json(nullptr)}};
}

BackupWorker::BackupWorker(std::function<bool()> pass, std::chrono::milliseconds period)
    : pass_(std::move(pass)), period_(period) {
  thread_ = std::thread([this] { run(); });
}

BackupWorker::~BackupWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void BackupWorker::run() {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      // The predicate form returns true only once stopping_ is set, even after a spurious wakeup
      // or a notify sent before the wait began. A timeout leads to a pass that runs outside the
      // lock, so the destructor can still set stopping_ meanwhile.
      if (wake_.wait_for(lock, period_, [this] { return stopping_; })) return;
    }
    if (!pass_()) return;
  }
}

}  // namespace korvel
