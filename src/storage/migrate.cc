/*
 * Chooses the per-user workspace folder, makes it and rental.db private to this account, and
 * opens, configures and migrates the database. open_database runs the steps in a fixed order:
 * restrict_to_owner, create_private_file, Database::open_file, configure, migrate, then the cache
 * size. That order means the file already has mode 0600 when SQLite opens it, and migration runs
 * with foreign keys and WAL on. configure and migrate both retry a Locked failure up to 120 times,
 * 100 ms apart, about 12 seconds in all.
 */
#include "storage/migrate.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "base/failure.h"
#include "base/record_id.h"
#include "storage/schema.h"
#include "storage/transaction.h"

namespace korvel {
namespace {

constexpr const char* kApplicationId = "app.korvel.rental";
constexpr const char* kLegacyFolderName = "com.korvel.rental";
constexpr const char* kDatabaseFileName = "rental.db";
constexpr int kConfigureAttempts = 120;
constexpr auto kLockedPause = std::chrono::milliseconds(100);

bool holds_database(const std::filesystem::path& folder) {
  std::error_code error;
  const bool exists = std::filesystem::exists(folder / kDatabaseFileName, error);
  // A missing file answers false. Any other error, such as a folder that may not be read, is
  // raised with the file system's text.
  if (error && error != std::errc::no_such_file_or_directory) throw Failure(error.message());
  return exists;
}

void configure(Database& db) {
  for (int attempt = 1;; ++attempt) {
    try {
      db.exec_batch("PRAGMA foreign_keys=ON; PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;");
      return;
    } catch (const Failure& failure) {
      if (failure.kind() != FailureKind::Locked) throw;
      if (attempt == kConfigureAttempts) {
        throw Failure("Database remained locked during configuration");
      }
    }
    std::this_thread::sleep_for(kLockedPause);
  }
}

}  // namespace

// The legacy sibling is chosen only when base lacks rental.db and the sibling has it. When both
// hold one, base wins and the sibling is never touched.
std::filesystem::path resolve_data_folder(const std::filesystem::path& base) {
  const std::filesystem::path legacy = base.parent_path() / kLegacyFolderName;
  const std::filesystem::path folder =
      !holds_database(base) && holds_database(legacy) ? legacy : base;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw Failure(error.message());
  return folder;
}

std::filesystem::path data_folder_for(const Config& config) {
  return config.data_dir.empty() ? resolve_data_folder() : config.data_dir;
}

// XDG_DATA_HOME counts only when set and non-empty; an empty value falls back to HOME, and an
// empty HOME is treated as unset.
std::filesystem::path resolve_data_folder() {
  std::filesystem::path root;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    root = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    root = std::filesystem::path(home) / ".local" / "share";
  } else {
    throw Failure("The per-user data folder could not be determined (HOME is not set)");
  }
  return resolve_data_folder(root / kApplicationId);
}

// perm_options::replace sets exactly these bits, removing any group and other access. Subfolders
// are skipped, not entered. A folder that cannot be listed gives an empty loop, and the check
// after it raises that error.
void restrict_to_owner(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
  if (error) throw Failure(error.message());
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    if (!entry.is_regular_file(error)) continue;
    fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace, error);
    if (error) throw Failure(error.message());
  }
  if (error) throw Failure(error.message());
}

// Without O_TRUNC an existing database keeps its contents and mode; 0600, narrowed further by the
// umask, applies only to a new file. Only the file's existence and mode matter, so the descriptor
// is closed at once.
void create_private_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw Failure(std::error_code(errno, std::generic_category()).message());
  ::close(fd);
}

std::unique_ptr<Database> open_database(const std::filesystem::path& folder) {
  restrict_to_owner(folder);
  create_private_file(folder / kDatabaseFileName);
  std::unique_ptr<Database> db = Database::open_file(folder / kDatabaseFileName);
  configure(*db);
  migrate(*db);
  // SQLite's default 2 MiB page cache makes every read of a years-old workspace a system call;
  // up to 256 MiB holds what a busy shop's lookups and scans keep coming back to (it grows only
  // as pages are read, so a small workspace uses little).
  db->exec_batch("PRAGMA cache_size=-262144;");
  return db;
}

std::unique_ptr<Database> open_memory_database() { return Database::open_memory(); }

// Steps fall through by version: a version-2 file runs batches 3, 4 and 5 in order, and a new file
// (version 0) runs all five and records a fresh device id. A throw from any step leaves commit
// unreached.
void migrate(Database& db) {
  std::optional<Transaction> tx;
  // Another process may hold the write lock for a moment; wait for it, but not forever.
  for (int attempt = 1; !tx; ++attempt) {
    try {
      tx.emplace(begin_write(db, Mode::Immediate));
    } catch (const Failure& failure) {
      // Only Locked failures are retried. After the last attempt the Locked failure itself is
      // rethrown, not a message of its own as in configure.
      if (failure.kind() != FailureKind::Locked || attempt == kConfigureAttempts) throw;
      std::this_thread::sleep_for(kLockedPause);
    }
  }
  const int64_t version = db.query_int("PRAGMA user_version");
  if (version > kSchemaVersion) {
    throw Failure("This database requires a newer version of Korvel Rental");
  }
  if (version == 0) {
    db.exec_batch(kSchemaVersion1);
    db.exec("INSERT INTO device(id,device_id) VALUES(1,?1)", {new_record_id()});
  }
  if (version <= 1) db.exec_batch(kSchemaVersion2);
  if (version <= 2) db.exec_batch(kSchemaVersion3);
  if (version <= 3) db.exec_batch(kSchemaVersion4);
  if (version <= 4) db.exec_batch(kSchemaVersion5);
  tx->commit();
}

}  // namespace korvel
