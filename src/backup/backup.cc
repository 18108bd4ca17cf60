#include "backup/backup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>

#include "access/access_state.h"
#include "access/signin.h"
#include "backup/automatic.h"
#include "backup/sealed_file.h"
#include "base/failure.h"
#include "base/files.h"
#include "base/memory.h"
#include "base/payload.h"
#include "base/record_id.h"
#include "sharing/sharing.h"
#include "storage/ledger_rules.h"
#include "storage/migrate.h"
#include "storage/schema.h"
#include "storage/settings.h"
#include "storage/transaction.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;

constexpr const char* kExistingDestination =
    "Choose a new backup filename; existing files are never overwritten";
constexpr const char* kNotABackup = "Not an encrypted Korvel backup";
// Never shown: a backup is abandoned only when a failed check has its own message to report.
constexpr const char* kAbandoned = "Backup abandoned";

constexpr std::array kRequiredTables = {
    "settings", "users",  "parties",   "products",         "assets", "bookings", "booking_items",
    "returns",  "ledger", "movements", "maintenance_jobs", "audit",  "backups",  "device",
};

// Both sides of the schema comparison read the catalogue with this one statement. It leaves out
// only what SQLite itself creates, matched exactly: LIKE would read `_` as any character and
// ignore case, so a trigger named "sqlitex_audit_off" could switch off the audit trail unseen.
constexpr const char* kCatalogue =
    "SELECT type,name,tbl_name,sql FROM sqlite_master WHERE NOT ("
    "(type='table' AND (name='sqlite_sequence' OR name GLOB 'sqlite_stat[1-4]')) OR "
    "(type='index' AND name GLOB 'sqlite_autoindex_*' AND sql IS NULL)) "
    "ORDER BY type,name";

constexpr const char* kCodeObjects =
    "SELECT type,name,tbl_name,sql FROM sqlite_master WHERE type IN ('view','trigger')";
constexpr const char* kSchemaMismatch =
    "Backup schema does not match this application version; required columns, indexes or "
    "audit safeguards differ";

// Files written by an earlier schema version, from this one on, still restore: the restored copy
// is migrated.
constexpr int64_t kOldestRestorableVersion = 2;

// What the program's own writes guarantee of the rows, beyond what the schema enforces. Each query
// answers the id of the first row that breaks its rule; the message is completed with that id.
// They run once the catalogue is known to match (every table and column named is there) and
// before the ledger is summed: a sum over amounts no writer produces can overflow, and a booking
// that breaks one of these rules would make the screens and reports that read it fail for good.
struct WrittenRule {
  std::string query;
  const char* message;  // followed by the id and ")"
};

// Amounts are whole minor units of at most 10^12, positive in the ledger; a purchase order's total
// has no ceiling (it sums its lines with an overflow check) but is whole and not negative.
std::string amounts_outside(std::string_view table, std::initializer_list<std::string_view> columns,
                            std::string_view lowest = "0",
                            std::string_view highest = "1000000000000") {
  std::string query = "SELECT id FROM " + std::string(table) + " WHERE ";
  for (const std::string_view column : columns) {
    if (query.back() != ' ') query += " OR ";
    query.append("NOT(typeof(").append(column).append(")='integer' AND ").append(column);
    query.append(" BETWEEN ").append(lowest).append(" AND ").append(highest).append(")");
  }
  return query + " LIMIT 1";
}

// A booking's snapshot names its settings copy as the text "sha256:<hex>" (older ones hold the
// settings whole, as an object).
constexpr const char* kSettingsOfSnapshot = "json_extract(b.snapshot,'$.settings')";

const std::array kWrittenRules = {
    WrittenRule{amounts_outside("ledger", {"amount"}, "1"),
                "The backup's ledger holds an amount the program never writes (entry "},
    WrittenRule{
        amounts_outside("bookings", {"subtotal", "discount", "tax", "total", "deposit", "charges"}),
        "The backup's bookings hold an amount the program never writes (booking "},
    WrittenRule{amounts_outside("booking_items", {"rate", "total"}),
                "The backup's booking lines hold an amount the program never writes (line "},
    WrittenRule{amounts_outside("returns", {"damage", "late"}),
                "The backup's returns hold an amount the program never writes (return "},
    WrittenRule{amounts_outside("products", {"hourly", "daily", "weekly", "monthly", "deposit",
                                             "cost", "replacement"}),
                "The backup's products hold an amount the program never writes (product "},
    WrittenRule{amounts_outside("maintenance_jobs", {"cost"}),
                "The backup's maintenance jobs hold an amount the program never writes (job "},
    WrittenRule{amounts_outside("purchase_orders", {"total"}, "0", "9223372036854775807"),
                "The backup's purchase orders hold an amount the program never writes (order "},
    WrittenRule{amounts_outside("purchase_order_items", {"unit_cost"}),
                "The backup's purchase order lines hold an amount the program never writes (line "},
    // A reversal names another entry of its booking that is not itself a reversal, and carries
    // its full amount; no other entry names one.
    WrittenRule{"SELECT l.id FROM ledger l LEFT JOIN ledger o ON o.id=l.reverses WHERE "
                "CASE WHEN l.kind='reversal' THEN o.id IS NULL OR o.kind='reversal' OR "
                "o.booking_id IS NOT l.booking_id OR o.amount IS NOT l.amount "
                "ELSE l.reverses IS NOT NULL END LIMIT 1",
                "The backup's ledger holds a reversal the program never writes (entry "},
    WrittenRule{"SELECT b.id FROM bookings b WHERE NOT EXISTS(SELECT 1 FROM booking_items i "
                "WHERE i.booking_id=b.id) LIMIT 1",
                "The backup holds a booking without lines (booking "},
    // Read in this order: the JSON functions fail on text that is not JSON.
    WrittenRule{
        std::string("SELECT b.id FROM bookings b WHERE CASE WHEN NOT json_valid(b.snapshot) THEN 1 "
                    "WHEN json_type(b.snapshot)!='object' THEN 1 WHEN substr(") +
            kSettingsOfSnapshot +
            ",1,7)='sha256:' THEN NOT EXISTS(SELECT 1 FROM settings_copies c WHERE "
            "c.hash=substr(" +
            kSettingsOfSnapshot + ",8) AND json_valid(c.data)) ELSE 0 END LIMIT 1",
        "The backup holds a booking whose settings copy is missing or unreadable (booking "},
};

// Whether the running balances differ from what the ledger says: one row per booking (the key is
// unique and the foreign keys were checked before), each equal to the grouped recomputation.
const std::string kBalancesDiffer =
    "SELECT (SELECT COUNT(*) FROM booking_balances)!=(SELECT COUNT(*) FROM bookings) OR "
    "EXISTS(SELECT 1 FROM (" +
    kBalancesOfBookingsSql +
    ") r LEFT JOIN booking_balances t ON t.booking_id=r.booking_id WHERE t.booking_id IS NULL OR "
    "t.due IS NOT r.due OR t.paid IS NOT r.paid OR t.held IS NOT r.held)";

constexpr int kPagesPerStep = 100;
constexpr auto kStepPause = std::chrono::milliseconds(5);
constexpr int64_t kCopyCacheKib = 8192;  // the live connection's page cache while a restore runs
// The page cache of each connection that validates a backup's image: the page check walks every
// index against its table, and the other checks group the ledger by booking. 16 MiB: a backup runs
// two of them beside the live connection's full cache, and twice that kept the serving process
// above 400 MB for the backup's length at a busy shop's size, for no measurable gain in time.
constexpr const char* kValidationCache = "PRAGMA cache_size=-16384";

// Whether another step may follow: OK means pages remain, BUSY and LOCKED that a reader outside
// this process holds the source for the moment.
bool copy_continues(int rc) { return rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED; }

// Copies the whole of `source` into `destination` with SQLite's online backup, which reads a
// consistent snapshot and replaces the destination inside one write transaction: a failed copy
// leaves the destination as it was.
void copy_database(Database& source, Database& destination) {
  sqlite3_backup* backup =
      sqlite3_backup_init(destination.handle(), "main", source.handle(), "main");
  if (backup == nullptr) destination.fail();
  int rc;
  while (copy_continues(rc = sqlite3_backup_step(backup, kPagesPerStep))) {
    std::this_thread::sleep_for(kStepPause);
  }
  // finish releases the copy and, when it failed, leaves the error text on the destination.
  const int finished = sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE || finished != SQLITE_OK) destination.fail();
}

// Holds a connection's page cache to kCopyCacheKib for the guard's life, then gives it its own
// size back. Every page a whole-file copy passes through the live connection would otherwise stay
// in its cache (up to 256 MiB): memory a restore has no use for, as it replaces those pages.
class SmallPageCache {
 public:
  explicit SmallPageCache(Database& db) : db_(db), cache_size_(db.query_int("PRAGMA cache_size")) {
    db_.exec_batch("PRAGMA cache_size=-" + std::to_string(kCopyCacheKib));
    release_free_memory();  // the pages it let go of
  }
  ~SmallPageCache() {
    // A destructor has no one to report to, and only a connection that no longer works refuses.
    try {
      db_.exec_batch("PRAGMA cache_size=" + std::to_string(cache_size_));
    } catch (const Failure&) {
    }
  }
  SmallPageCache(const SmallPageCache&) = delete;
  SmallPageCache& operator=(const SmallPageCache&) = delete;

 private:
  Database& db_;
  int64_t cache_size_;  // as PRAGMA cache_size reads it: pages, or KiB when negative
};

// An SQLite URI for `path`, so that no character of a folder name can be read as URI syntax.
std::string sqlite_uri(const fs::path& path, std::string_view query) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (const unsigned char c : fs::absolute(path).string()) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0x0f];
    }
  }
  if (!query.empty()) uri.append("?").append(query);
  return uri;
}

// The scratch files' names: a backup's snapshot or a restore's decrypted image, a RecordId and
// kScratchSuffix, and SQLite's journal suffixes after that.
constexpr std::string_view kSnapshotPrefix = "backup-";
constexpr std::string_view kRestoreImagePrefix = "restore-";
constexpr std::string_view kScratchSuffix = ".tmp";

// A scratch database file in the data folder, removed with its journal files when the guard ends,
// on success and on failure alike. Connections to it must be closed before the guard ends.
class ScratchFile {
 public:
  ScratchFile(const fs::path& data_folder, std::string_view prefix)
      : path_(data_folder / (std::string(prefix) + new_record_id() + std::string(kScratchSuffix))) {
  }
  ~ScratchFile() {
    std::error_code ignored;  // a destructor has no one to report to
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
      fs::remove(fs::path(path_.string() + suffix), ignored);
    }
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

bool path_exists(const fs::path& path) {
  std::error_code error;
  // symlink_status: a dangling link is something at that path too.
  const fs::file_status status = fs::symlink_status(path, error);
  if (status.type() == fs::file_type::not_found) return false;  // reported with an error code too
  if (error) throw Failure(error.message());
  return true;
}

// A regular file read in pieces, up to the length it had when it was opened: bytes added later
// are not read, and a file cut short meanwhile is reported rather than taken for a shorter one.
// Non-blocking open, so a named pipe at that path cannot stall the action.
class InputFile {
 public:
  explicit InputFile(const fs::path& path)
      : file_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
    if (file_.get() < 0) fail_with_errno(errno);
    struct stat info {};
    if (::fstat(file_.get(), &info) != 0) fail_with_errno(errno);
    if (!S_ISREG(info.st_mode)) throw Failure(kNotABackup);
    remaining_bytes_ = static_cast<uint64_t>(info.st_size);
  }

  // The file as input of seal_backup_stream or open_backup_stream; valid while this lives.
  ReadBytes reader() {
    return [this](std::span<unsigned char> buffer) { return read(buffer); };
  }

 private:
  std::size_t read(std::span<unsigned char> buffer) {
    const auto wanted =
        static_cast<std::size_t>(std::min<uint64_t>(buffer.size(), remaining_bytes_));
    if (wanted == 0) return 0;
    ssize_t n = 0;
    do {
      n = ::read(file_.get(), buffer.data(), wanted);
    } while (n < 0 && errno == EINTR);
    if (n < 0) fail_with_errno(errno);
    if (n == 0) throw Failure("The file became shorter while it was being read");
    remaining_bytes_ -= static_cast<uint64_t>(n);
    return static_cast<std::size_t>(n);
  }

  FileDescriptor file_;
  uint64_t remaining_bytes_ = 0;  // still to be read of the length at opening
};

// The file of the connection `db`, as SQLite names it.
fs::path file_of(Database& db) { return sqlite3_db_filename(db.handle(), "main"); }

// Leaves the plaintext image of the database file `live` in the scratch file and answers a
// connection to it: an online-backup copy, switched to a rollback journal so the image stands alone
// (a copy of a WAL database is marked as WAL and would need its -wal file). The copy reads the file
// through a read-only connection of its own, with SQLite's small default page cache: through the
// live connection, every page would stay in its cache (up to 256 MiB) after each backup. The caller
// holds the application's lock and no transaction is open on the live connection, so both see the
// same data.
std::unique_ptr<Database> snapshot_database(const fs::path& live, const fs::path& scratch_path) {
  create_private_file(scratch_path);  // it holds the whole workspace unencrypted
  const std::unique_ptr<Database> source = Database::open_file(sqlite_uri(live, "mode=ro"));
  std::unique_ptr<Database> snapshot = Database::open_file(sqlite_uri(scratch_path, ""));
  // The copy is thrown away on any failure and sealed to stable storage on success: its own
  // writes need no flushing.
  snapshot->exec_batch("PRAGMA synchronous=OFF");
  copy_database(*source, *snapshot);
  snapshot->exec_batch("PRAGMA journal_mode=DELETE");
  snapshot->exec_batch(kValidationCache);
  return snapshot;
}

// Looks at a chosen backup before anything decrypts it: a regular file that starts like a
// backup, whose decrypted copy fits beside the live database. A sparse file that claims a
// terabyte is refused here rather than decrypted until the disk is full.
void check_backup_file(const fs::path& path, const fs::path& data_folder) {
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) fail_with_errno(errno);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) fail_with_errno(errno);
  if (!S_ISREG(info.st_mode) || static_cast<std::size_t>(info.st_size) < kMinimumBackupBytes) {
    throw Failure(kNotABackup);
  }
  std::array<char, kBackupMagic.size()> magic{};
  if (::pread(file.get(), magic.data(), magic.size(), 0) != static_cast<ssize_t>(magic.size()) ||
      std::string_view(magic.data(), magic.size()) != kBackupMagic) {
    throw Failure(kNotABackup);
  }
  struct statvfs disk {};
  if (::statvfs(data_folder.c_str(), &disk) == 0 &&
      static_cast<uint64_t>(info.st_size) > uint64_t{disk.f_bavail} * disk.f_frsize) {
    throw Failure("Not enough free disk space to restore this backup");
  }
}

}  // namespace

namespace {

// The id of the first row `query` answers, as text whatever the image stored, or nullopt.
std::optional<std::string> first_row_id(Database& db, const std::string& query) {
  const std::optional<json> row =
      db.query_optional_row("SELECT COALESCE(CAST(id AS TEXT),'') FROM (" + query + ")");
  if (!row) return std::nullopt;
  return row->begin()->get<std::string>();
}

// validate_database's first check: SQLite's own, of every page and index entry.
void check_pages(Database& db) {
  if (db.query_text("PRAGMA integrity_check") != "ok") {
    throw Failure("Backup failed SQLite integrity validation");
  }
}

// validate_database's other checks, in their order.
void check_contents(Database& db) {
  const int64_t version = db.query_int("PRAGMA user_version");
  if (version < kOldestRestorableVersion || version > kSchemaVersion) {
    throw Failure("Backup schema version is not supported");
  }
  // The reference catalogue comes from the same schema scripts that built the live file, so
  // every table, index and trigger text has exactly one source.
  const std::unique_ptr<Database> reference = open_memory_database();
  migrate(*reference);
  // Views and triggers run when the checks below read the tables: one this application does not
  // ship (a "users" view over an endless query, say) is refused before any of it can run.
  const json shipped = reference->query_rows(kCodeObjects);
  for (const json& object : db.query_rows(kCodeObjects)) {
    if (std::find(shipped.begin(), shipped.end(), object) == shipped.end()) {
      throw Failure(kSchemaMismatch);
    }
  }
  // An older image is brought to this version the way a workspace is, then judged as one.
  if (version != kSchemaVersion) migrate(db);
  if (db.query_optional_row("PRAGMA foreign_key_check")) {
    throw Failure("Backup has invalid foreign keys");
  }
  if (!db.query_optional_row("SELECT username,password_hash,role FROM users WHERE active=1 AND "
                             "role IN ('administrator','owner')")) {
    throw Failure("Backup must contain an active administrator or owner");
  }
  for (const char* table : kRequiredTables) {
    if (db.query_int("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name=?1",
                     {std::string(table)}) == 0) {
      throw Failure(std::string("Backup is missing required table ") + table);
    }
  }
  validate_settings(load_settings(db));
  if (db.query_rows(kCatalogue) != reference->query_rows(kCatalogue)) {
    throw Failure(kSchemaMismatch);
  }
  for (const WrittenRule& rule : kWrittenRules) {
    if (const std::optional<std::string> id = first_row_id(db, rule.query)) {
      throw Failure(rule.message + *id + ")");
    }
  }
  if (db.query_int(kBalancesDiffer) != 0) throw Failure("Backup balances do not match its ledger");
  // Every posting leaves both balances at 0 or more.
  if (const std::optional<std::string> id = first_row_id(
          db, "SELECT booking_id id FROM booking_balances WHERE paid<0 OR held<0 LIMIT 1")) {
    throw Failure("The backup's ledger leaves a balance the program never writes (booking " + *id +
                  ")");
  }
}

// What the page check has found, as the work running beside it sees it.
class PageVerdict {
 public:
  // True once the page check has failed; never waits.
  bool failed() const { return failed_; }
  // Whether every page passed, waiting for the check to end.
  bool passed() const { return passed_.get(); }
  // Called once, by the page check.
  void settle(bool passed) {
    failed_ = !passed;
    verdict_.set_value(passed);
  }

 private:
  std::atomic<bool> failed_ = false;
  std::promise<bool> verdict_;
  std::shared_future<bool> passed_ = verdict_.get_future().share();
};

// SQLite's page check is most of validation's time: it runs on `db` while `beside` (the other
// checks, and whatever may follow them) runs on a thread of its own with a second connection. The
// first failure in validation's order is the one reported: the page check's before anything
// `beside` met.
void check_pages_beside(Database& db, const std::function<void(const PageVerdict&)>& beside) {
  PageVerdict verdict;
  std::future<void> other = std::async(std::launch::async, [&] { beside(verdict); });
  try {
    check_pages(db);
  } catch (...) {
    verdict.settle(false);
    other.wait();  // whatever it met comes after the page check's failure
    throw;
  }
  verdict.settle(true);
  other.get();
}

// A second, read-only connection to a database file, for the checks that run beside the page check.
// Only a database of this schema version can be judged this way: an older one is migrated while it
// is checked.
std::unique_ptr<Database> open_reader(const fs::path& file) {
  std::unique_ptr<Database> reader = Database::open_file(sqlite_uri(file, "mode=ro"));
  reader->exec_batch(kValidationCache);
  return reader;
}

// validate_database of one database file of this schema version (nothing to migrate) through two
// connections to it: the page check on `pages`, the other checks beside it on `contents`.
void validate_side_by_side(Database& pages, Database& contents) {
  check_pages_beside(pages, [&](const PageVerdict&) { check_contents(contents); });
}

// Steps 1-6 of writing a backup: a validated, sealed snapshot of the database file `live` at
// `destination`, nothing recorded yet. Gives up with kAbandoned as soon as `stop` is set.
void write_backup_file(const fs::path& live, const fs::path& destination,
                       std::string_view passphrase, const fs::path& data_folder,
                       const std::atomic<bool>& stop) {
  if (path_exists(destination)) throw Failure(kExistingDestination);
  check_backup_passphrase(passphrase);  // before a snapshot is taken for nothing
  const ScratchFile scratch(data_folder, kSnapshotPrefix);
  const std::unique_ptr<Database> snapshot = snapshot_database(live, scratch.path());
  if (stop) throw Failure(kAbandoned);
  // The other checks and then the sealing run beside the page check, on a second connection to the
  // image (a copy of the live file, so of this version: nothing needs migrating) and a file reader;
  // all of them only read it. The sealed file is kept only once every check has passed.
  const std::unique_ptr<Database> reader = open_reader(scratch.path());
  InputFile image(scratch.path());
  check_pages_beside(*snapshot, [&](const PageVerdict& pages) {
    check_contents(*reader);
    const auto seal = [&](const WriteBytes& write) {
      const auto write_unless_abandoned = [&](std::span<const unsigned char> bytes) {
        if (pages.failed() || stop) throw Failure(kAbandoned);
        write(bytes);
      };
      seal_backup_stream(image.reader(), write_unless_abandoned, passphrase);
      // Failing here, write_new_file removes what it wrote.
      if (!pages.passed()) throw Failure(kAbandoned);
    };
    write_new_file(destination, 0600, seal, kExistingDestination);
  });
}

// Steps 7-8: the `backups` row and the audit entry of a backup file written.
void record_backup(Database& db, const std::string& path_text, std::string_view user_id,
                   const Clock& clock) {
  auto tx = begin_write(db, Mode::Deferred);
  db.exec("INSERT INTO backups VALUES(?1,?2,?3,1)", {new_record_id(), path_text, clock.now()});
  write_audit(tx, user_id, "backup.create", "", path_text, clock.now());
  tx.commit();
}

// Decrypts the backup at `path` into the scratch file and judges the image there, leaving it in the
// live file's page size; answers a writable connection to it. Checks that run past the configured
// limit, or while the application closes, give up.
std::unique_ptr<Database> open_restored_image(Context& ctx, const fs::path& path,
                                              std::string_view passphrase,
                                              const fs::path& scratch_path, int64_t page_size) {
  {
    // Decrypted in one pass, the tag computed over the very bytes being decrypted: a file changed
    // while it is read fails its own tag. (Verifying first and decrypting in a second pass would
    // decrypt bytes the check never saw.) The unverified plaintext goes only to the new private
    // scratch file, which nothing opens before open_backup_stream has returned, and which any
    // failure removes.
    InputFile file(path);
    write_new_file(
        scratch_path, 0600,
        [&](const WriteBytes& write) { open_backup_stream(file.reader(), write, passphrase); },
        kExistingDestination);
  }
  std::unique_ptr<Database> restored = Database::open_file(sqlite_uri(scratch_path, ""));
  // The image is outside input until it has passed validation: its schema may not run functions.
  // Writable, so an image of the previous schema version can be migrated before it is judged.
  restored->exec_batch("PRAGMA trusted_schema=OFF");
  // A crafted file can make its checks run for ever while the lock is held: they give up at a
  // fixed limit, or as soon as the application is closing.
  const auto deadline = std::chrono::steady_clock::now() + ctx.config.restore_check_limit;
  const auto give_up = [&closing = ctx.closing, deadline] {
    return closing || std::chrono::steady_clock::now() >= deadline;
  };
  restored->set_progress_check(give_up);
  try {
    if (restored->query_int("PRAGMA user_version") == kSchemaVersion) {
      const std::unique_ptr<Database> reader = open_reader(scratch_path);
      reader->exec_batch("PRAGMA trusted_schema=OFF");
      reader->set_progress_check(give_up);
      validate_side_by_side(*restored, *reader);
    } else {
      validate_database(*restored);  // migrated on the way, so one check after the other
    }
    // The online copy cannot change the page size of a database in WAL mode, as the live one is:
    // an image of another page size (a valid database all the same) is rebuilt in the live one's
    // before anything else is written, rather than failing the copy after the recovery copy.
    if (restored->query_int("PRAGMA page_size") != page_size) {
      restored->exec_batch(
          "PRAGMA journal_mode=DELETE; PRAGMA page_size=" + std::to_string(page_size) + "; VACUUM");
    }
  } catch (const Failure& failure) {
    if (failure.kind() == FailureKind::Interrupted) {
      throw Failure(
          "Checking the backup was stopped: it ran too long or the application is closing");
    }
    throw;
  }
  restored->set_progress_check(nullptr);
  return restored;
}

}  // namespace

void validate_database(Database& db) {
  check_pages(db);
  check_contents(db);
}

void remove_interrupted_files(const fs::path& data_folder) {
  constexpr auto kUntouchedFor = std::chrono::hours(1);
  const auto is_scratch = [](std::string_view name) {
    return (name.starts_with(kSnapshotPrefix) || name.starts_with(kRestoreImagePrefix)) &&
           name.find(kScratchSuffix) != std::string_view::npos;
  };
  std::error_code error;
  const auto before = fs::file_time_type::clock::now() - kUntouchedFor;
  for (const fs::directory_entry& entry : fs::directory_iterator(data_folder, error)) {
    const std::string name = entry.path().filename().string();
    if (!is_scratch(name) && !is_partial_file_name(name)) continue;
    std::error_code ignored;  // a file that stays is removed at a later start
    if (entry.is_regular_file(ignored) && entry.last_write_time(ignored) < before) {
      fs::remove(entry.path(), ignored);
    }
  }
}

std::string create_backup_file(Database& db, const fs::path& destination,
                               std::string_view passphrase, const fs::path& data_folder,
                               std::string_view user_id, const Clock& clock) {
  const std::atomic<bool> never_stopped = false;
  write_backup_file(file_of(db), destination, passphrase, data_folder, never_stopped);
  const std::string path_text = destination.string();
  record_backup(db, path_text, user_id, clock);
  release_free_memory();  // the checks' page caches, freed on their own threads
  return path_text;
}

json create_backup(Context& ctx, const json& payload) {
  const std::string path = backup_file_for(ctx, required_text(payload, "path"));
  const std::string passphrase = optional_text(payload, "passphrase");
  const std::string written =
      create_backup_file(ctx.db, path, passphrase, ctx.data_folder, ctx.user_id, ctx.clock);
  return {{"path", written}, {"verified", true}};
}

json restore_backup(Context& ctx, const json& payload) {
  if (optional_bool(payload, "confirm") != true) {
    throw Failure("Explicit restore confirmation is required");
  }
  const std::string path = backup_file_for(ctx, required_text(payload, "path"));
  const std::string passphrase = optional_text(payload, "passphrase");
  const fs::path& data_folder = ctx.data_folder;

  // Everything up to the copy leaves the live database as it was.
  check_backup_file(path, data_folder);
  const fs::path live = file_of(ctx.db);
  const int64_t page_size = ctx.db.query_int("PRAGMA page_size");
  // The live connection's pages are about to be replaced: its cache gives way to the connections
  // that check and copy the two files.
  const SmallPageCache small_cache(ctx.db);
  const ScratchFile scratch(data_folder, kRestoreImagePrefix);
  // The recovery copy is written while the backup is decrypted and judged: the two read different
  // files, and the live connection itself is not used until both have ended. It counts only once
  // the backup has passed: a refused backup stops it and removes what it wrote, and its own failure
  // is reported only after the backup's.
  const fs::path recovery = data_folder / ("recovery-" + new_record_id() + ".korvel");
  std::atomic<bool> stop_recovery = false;
  std::future<void> recovery_written = std::async(std::launch::async, [&] {
    write_backup_file(live, recovery, passphrase, data_folder, stop_recovery);
  });
  std::unique_ptr<Database> restored;
  try {
    restored = open_restored_image(ctx, path, passphrase, scratch.path(), page_size);
  } catch (...) {
    stop_recovery = true;
    try {
      recovery_written.get();
      std::error_code ignored;  // the backup's own failure is the one to report
      fs::remove(recovery, ignored);
    } catch (...) {
      // It stopped, or failed on its own: nothing of it is left behind either way.
    }
    throw;
  }
  recovery_written.get();
  record_backup(ctx.db, recovery.string(), ctx.user_id, ctx.clock);
  // The installation's identity never travels with a backup.
  const std::string device_id = ctx.db.query_text("SELECT device_id FROM device WHERE id=1");
  copy_database(*restored, ctx.db);
  if (ctx.db.exec("UPDATE device SET device_id=?1 WHERE id=1", {device_id}) == 0) {
    // A backup without its device row would leave this installation without an identity, and
    // the sign-in store keyed by it unreachable.
    ctx.db.exec("INSERT INTO device(id,device_id) VALUES(1,?1)", {device_id});
  }
  // The live connection's cache is small until the restore ends: the page check reads the restored
  // file through a connection with a validation's cache.
  validate_side_by_side(*open_reader(live), ctx.db);
  auto tx = begin_write(ctx.db, Mode::Deferred);
  ctx.audit(tx, "backup.restore", "", "Recovery copy: " + recovery.string());
  tx.commit();

  // Everyone signs in again against the restored accounts. The in-memory state goes first so a
  // sign-in store that cannot be opened does not leave sessions or the schedule behind.
  ctx.access.sessions.clear();
  switch_off_automatic_backups(ctx.backup);
  ctx.backup.last_error.reset();
  forget_remembered_sign_in(ctx);
  release_free_memory();  // the checks' and the copy's page caches
  return {{"ok", true}, {"recovery_path", recovery.string()}};
}

json check_integrity(Context& ctx, const json&) {
  // A second connection sees only what is committed: inside a transaction (a caller's own, never an
  // action's) every check reads this one.
  if (sqlite3_get_autocommit(ctx.db.handle()) == 0) {
    validate_database(ctx.db);
  } else {
    validate_side_by_side(ctx.db, *open_reader(file_of(ctx.db)));
  }
  release_free_memory();  // the page check's cache, freed on its own thread
  return {{"integrity", "ok"}};
}

}  // namespace korvel
