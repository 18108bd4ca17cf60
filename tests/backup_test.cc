/*
 * Tests backups end to end through the application's actions: backup.create seals a validated,
 * encrypted snapshot and records it, backup.restore checks a file fully before replacing the live
 * data, integrity applies the same checks to the live database, and backup.automatic with the
 * scheduler writes files at an interval. BackupTest adds helpers over WorkspaceTest to build
 * requests, decrypt files into the test's own folder, seal doctored copies that validation would
 * refuse, and run one scheduler pass synchronously. Most tests end by checking that no backup- or
 * restore- scratch file or recovery copy was left in the data folder.
 */
#include "backup/backup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "access/signin.h"
#include "backup/automatic.h"
#include "backup/sealed_file.h"
#include "base/failure.h"
#include "storage/schema.h"
#include "test_support.h"

namespace korvel::testing {
namespace {

namespace fs = std::filesystem;

// At least 12 characters, the minimum the short-passphrase cases test against with 11.
constexpr const char* kPassphrase = "harbour hire backups";
constexpr const char* kExisting =
    "Choose a new backup filename; existing files are never overwritten";
constexpr const char* kShortPassphrase = "Backup passphrase must have at least 12 characters";
constexpr const char* kDamaged = "Incorrect passphrase or damaged backup";
constexpr const char* kSessionGone = "Session locked. Sign in to continue.";

// Reads the whole file in binary mode, so byte offsets in the tests match the file.
Bytes read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates or truncates the file and writes the bytes exactly, used both for plain files and for
// sealed backups.
void write_bytes(const fs::path& path, std::span<const unsigned char> bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Names in `folder` that start with `prefix`.
std::vector<std::string> files_starting(const fs::path& folder, std::string_view prefix) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix)) names.push_back(name);
  }
  return names;
}

class BackupTest : public WorkspaceTest {
 protected:
  // A path inside `out_`, the folder that stands for where a user keeps backup files.
  fs::path out(std::string_view name) const { return out_.path() / name; }
  AppState& state() { return app_->state_for_testing(); }

  // Goes through `call`, the helper the tests use when a request should succeed.
  json create(const fs::path& path, std::string_view passphrase = kPassphrase) {
    return call("backup.create", {{"path", path.string()}, {"passphrase", passphrase}});
  }
  // A complete restore request; tests change one field of it to reach each refusal.
  json restore_payload(const fs::path& path, std::string_view passphrase = kPassphrase) {
    return {{"path", path.string()}, {"passphrase", passphrase}, {"confirm", true}};
  }
  // `minutes` is json so tests can send strings, fractions and negatives as well as integers.
  json automatic(const fs::path& directory, json minutes,
                 std::string_view passphrase = kPassphrase) {
    return {{"directory", directory.string()}, {"minutes", minutes}, {"passphrase", passphrase}};
  }

  // The database inside a backup file, decrypted into a file of the test's own folder.
  std::unique_ptr<Database> open_backup_file(const fs::path& file,
                                             std::string_view passphrase = kPassphrase) {
    // Decrypts with the same open_backup the restore uses, then writes the image under `work_`,
    // outside the data folder, so scratch-file checks stay empty; a fresh id keeps several opened
    // copies apart.
    const SecretBytes image = open_backup(read_bytes(file), passphrase);
    const fs::path copy = work_.path() / ("opened-" + new_record_id() + ".db");
    write_bytes(copy, image.view());
    return Database::open_file(copy);
  }

  // A backup of the live database after `doctor_sql` ran on a copy of it, sealed the way a real
  // backup is (create_backup_file would refuse to seal it).
  fs::path doctored_backup(std::string_view doctor_sql) {
    const fs::path copy = work_.path() / ("doctored-" + new_record_id() + ".db");
    // VACUUM INTO copies the live database into a new file without touching the live one.
    db().exec("VACUUM INTO ?1", {copy.string()});
    // The temporary Database closes once the batch has run, so the file is complete before it is
    // read back.
    Database::open_file(copy)->exec_batch(doctor_sql);
    const fs::path file = out("doctored-" + new_record_id() + ".korvel");
    // Sealed directly with seal_backup, skipping the validation create_backup_file would do, so
    // the doctored rows reach restore's own checks.
    write_bytes(file, seal_backup(read_bytes(copy), kPassphrase));
    return file;
  }

  // One pass of the scheduler thread, run here so no test waits for it.
  void run_scheduler_pass() {
    // Holds the application's mutex while running the pass, and builds a Context with an empty
    // argument for it.
    std::lock_guard lock(state().mutex);
    Context ctx = state().context("");
    run_due_backup(ctx);
  }

  std::string device_id() { return db().query_text("SELECT device_id FROM device WHERE id=1"); }
  // The scratch files a backup or restore makes in the data folder; every operation, succeeded or
  // refused, is expected to leave none.
  std::vector<std::string> scratch_files() {
    std::vector<std::string> names = files_starting(dir_.path(), "backup-");
    for (std::string& name : files_starting(dir_.path(), "restore-")) names.push_back(name);
    return names;
  }

  TempDir out_;   // where the user's backup files go
  TempDir work_;  // the test's own files
};

// A first backup answers verified, holds this installation's users and device id, passes
// validation, and is recorded with the test clock's time and an audit entry naming the file.
TEST_F(BackupTest, WritesAnEncryptedValidatedSnapshotAndRecordsIt) {
  const fs::path first = out("first.korvel");
  EXPECT_EQ(create(first), json({{"path", first.string()}, {"verified", true}}));

  const std::unique_ptr<Database> inside = open_backup_file(first);
  EXPECT_EQ(inside->query_text("SELECT username FROM users"), "admin");
  EXPECT_EQ(inside->query_text("SELECT device_id FROM device"), device_id());
  EXPECT_NO_THROW(validate_database(*inside));
  EXPECT_EQ(db().query_row("SELECT path,verified,created_at FROM backups"),
            json({{"path", first.string()}, {"verified", 1}, {"created_at", kTestEpoch}}));
  EXPECT_EQ(db().query_row("SELECT employee_id,action,entity_id,details FROM audit "
                           "ORDER BY id DESC LIMIT 1"),
            json({{"employee_id", admin_id_},
                  {"action", "backup.create"},
                  {"entity_id", ""},
                  {"details", first.string()}}));

  const fs::path second = out("second.korvel");
  create(second);
  const Bytes a = read_bytes(first), b = read_bytes(second);
  // Both files start with the same 8 bytes, but everything from byte 8 on differs, so each backup
  // gets its own salt and nonce even for the same data and passphrase.
  EXPECT_TRUE(std::equal(a.begin(), a.begin() + 8, b.begin()));
  EXPECT_NE(Bytes(a.begin() + 8, a.end()), Bytes(b.begin() + 8, b.end()));
  EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM backups"), 2);
  EXPECT_EQ(scratch_files(), std::vector<std::string>{});
}

// An existing file or folder, an 11-character passphrase and a missing parent folder are each
// refused; a path of spaces counts as no path.
TEST_F(BackupTest, RefusedBackupsWriteNoFileAndNoRecord) {
  write_bytes(out("taken.korvel"), Bytes{'k', 'e', 'e', 'p'});
  struct Case {
    const char* name;
    fs::path path;
    const char* passphrase;
    std::string message;
  };
  const Case cases[] = {
      {"existing file", out("taken.korvel"), kPassphrase, kExisting},
      {"existing folder", out_.path(), kPassphrase, kExisting},
      {"short passphrase", out("short.korvel"), "abcdefghijk", kShortPassphrase},
      {"missing folder", out("missing/backup.korvel"), kPassphrase, "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fail("backup.create", {{"path", c.path.string()}, {"passphrase", c.passphrase}}),
              c.message);
  }
  EXPECT_EQ(fail("backup.create", {{"path", "  "}}), "path is required (maximum 10000 characters)");

  // The file that was already there keeps its bytes, and the refused short-passphrase file was
  // never created.
  EXPECT_EQ(read_bytes(out("taken.korvel")), (Bytes{'k', 'e', 'e', 'p'}));
  EXPECT_FALSE(fs::exists(out("short.korvel")));
  EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM backups"), 0);
  EXPECT_EQ(scratch_files(), std::vector<std::string>{});
}

// A live database that fails validation is never sealed into a file. The page check runs beside
// the other checks and the sealing, and its message still comes first.
TEST_F(BackupTest, BackupsOfADatabaseThatFailsValidationWriteNoFile) {
  // The stored index definition is swapped for one with its columns reversed, so the index's
  // entries (built on kind,name) no longer match what its definition says; the party row gives the
  // index an entry to disagree about.
  const char* kBrokenIndex = "CREATE INDEX parties_search ON parties(name,kind)";
  const char* kIndex = "CREATE INDEX parties_search ON parties(kind,name)";
  db().exec("INSERT INTO parties(id,kind,name,created_at) VALUES('p','customer','Zed',0)");
  // writable_schema lets sqlite_master be edited directly, which is the only way to make this
  // mismatch.
  const auto set_index = [&](const char* sql) {
    db().exec_batch("PRAGMA writable_schema=ON");
    db().exec("UPDATE sqlite_master SET sql=?1 WHERE name='parties_search'", {std::string(sql)});
    db().exec_batch("PRAGMA writable_schema=OFF");
  };
  struct Step {
    const char* name;
    std::function<void()> change;
    const char* message;
  };
  // The steps build on each other: the second keeps the broken index and also deactivates every
  // user, and the third puts the index back, leaving only the inactive users to fail.
  const Step steps[] = {
      {"pages only", [&] { set_index(kBrokenIndex); }, "Backup failed SQLite integrity validation"},
      {"pages and contents", [&] { db().exec_batch("UPDATE users SET active=0"); },
       "Backup failed SQLite integrity validation"},
      {"contents only", [&] { set_index(kIndex); },
       "Backup must contain an active administrator or owner"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    const fs::path file = out(std::string(step.name) + ".korvel");
    try {
      // Called directly rather than through the action so the Failure's exact message can be
      // compared.
      create_backup_file(db(), file, kPassphrase, dir_.path(), admin_id_, *clock_);
      ADD_FAILURE() << "the backup was written";
    } catch (const Failure& failure) {
      EXPECT_STREQ(failure.what(), step.message);
    }
    EXPECT_FALSE(fs::exists(file));
  }
  EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM backups"), 0);
  EXPECT_EQ(scratch_files(), std::vector<std::string>{});
}

TEST_F(BackupTest, IntegrityChecksTheLiveDatabase) {
  EXPECT_EQ(call("integrity"), json({{"integrity", "ok"}}));
  // ANALYZE adds SQLite's statistics tables, and integrity still answers ok.
  db().exec_batch("ANALYZE");  // SQLite's own statistics tables are not part of the schema
  EXPECT_EQ(call("integrity"), json({{"integrity", "ok"}}));
  // A trigger whose name starts like SQLite's own objects is still an extra object, so the schema
  // no longer matches; once it is dropped, dropping a required table gives the missing-table
  // message instead.
  db().exec_batch(
      "CREATE TRIGGER sqlitex_audit_off BEFORE INSERT ON audit BEGIN SELECT RAISE(IGNORE); END");
  EXPECT_EQ(fail("integrity"),
            "Backup schema does not match this application version; required columns, indexes or "
            "audit safeguards differ");
  db().exec_batch("DROP TRIGGER sqlitex_audit_off; DROP TABLE backups");
  EXPECT_EQ(fail("integrity"), "Backup is missing required table backups");
}

TEST_F(BackupTest, RestoreReplacesTheDataKeepsThisInstallationAndSignsEveryoneOut) {
  // The backup comes from another installation, with its own device_id and accounts.
  TempDir other_dir;
  // A second App with its own data folder and the shared test clock, so its backup carries another
  // device id and other accounts.
  Config config;
  config.data_dir = other_dir.path();
  config.clock = clock_;
  const std::unique_ptr<App> other = App::open(std::move(config));
  AppState& other_state = other->state_for_testing();
  const fs::path file = out("elsewhere.korvel");
  {
    std::lock_guard lock(other_state.mutex);
    Database& other_db = *other_state.db;
    // The fresh database gets a settings row and an active owner account, the latter being what a
    // restorable backup must hold.
    other_db.exec("INSERT INTO settings VALUES(1,?1)", {default_settings().dump()});
    const RecordId owner = new_record_id();
    other_db.exec(
        "INSERT INTO users(id,username,name,password_hash,role) "
        "VALUES(?1,'elsewhere','Owner elsewhere','','owner')",
        {owner});
    create_backup_file(other_db, file, kPassphrase, other_dir.path(), owner, *clock_);
  }

  // Live state the restore must clear: an extra user, a manager's session, an automatic schedule
  // with an error, and a remembered sign-in for this device.
  const std::string this_device = device_id();
  add_user("live-only", "staff");
  const std::string manager_token = sign_in_as("manager");
  call("backup.automatic", automatic(out_.path(), 60));
  state().backup.last_error = "an earlier scheduled failure";
  signin_store_write(dir_.path(), this_device, "remembered", R"({"credential":"","user":"x"})");

  const json result = call("backup.restore", restore_payload(file));

  // Exactly one recovery copy is made in the data folder, and its path is what the restore
  // answers.
  const std::vector<std::string> recoveries = files_starting(dir_.path(), "recovery-");
  ASSERT_EQ(recoveries.size(), 1u);
  const fs::path recovery = dir_.path() / recoveries[0];
  EXPECT_EQ(result, json({{"ok", true}, {"recovery_path", recovery.string()}}));
  // The device id stays this installation's, while the accounts are now the backup's: the other
  // installation's owner is present and the live admin and extra user are gone.
  EXPECT_EQ(device_id(), this_device);
  EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM users WHERE username='elsewhere'"), 1);
  EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM users WHERE username IN ('admin','live-only')"),
            0);
  // The restore's audit entry is written into the restored data, naming the recovery copy.
  EXPECT_EQ(db().query_row("SELECT action,entity_id,details FROM audit ORDER BY id DESC LIMIT 1"),
            json({{"action", "backup.restore"},
                  {"entity_id", ""},
                  {"details", "Recovery copy: " + recovery.string()}}));
  EXPECT_NO_THROW(validate_database(db()));

  // Both sessions, the one that restored and the manager's, are locked out afterwards.
  EXPECT_EQ(error("integrity", json::object(), token_), kSessionGone);
  EXPECT_EQ(error("integrity", json::object(), manager_token), kSessionGone);
  EXPECT_FALSE(state().backup.schedule.has_value());
  EXPECT_FALSE(state().backup.last_error.has_value());
  EXPECT_EQ(signin_store_read(dir_.path(), this_device, "remembered"), std::nullopt);
  EXPECT_EQ(scratch_files(), std::vector<std::string>{});

  // The recovery copy holds the database as it was just before.
  const std::unique_ptr<Database> before = open_backup_file(recovery);
  EXPECT_EQ(before->query_int("SELECT COUNT(*) FROM users WHERE username='live-only'"), 1);
  EXPECT_EQ(before->query_text("SELECT device_id FROM device"), this_device);
}

// With the device row deleted from the backup, the restore still leaves this installation's device
// id in place.
TEST_F(BackupTest, RestoreGivesABackupWithoutADeviceRowThisInstallationsIdentity) {
  const std::string this_device = device_id();
  const fs::path file = doctored_backup("DELETE FROM device;");
  call("backup.restore", restore_payload(file));
  EXPECT_EQ(device_id(), this_device);
}

TEST_F(BackupTest, RefusedRestoreRequestsChangeNothing) {
  const fs::path good = out("good.korvel");
  create(good);
  write_bytes(out("plain.txt"), Bytes(100, 'x'));
  call("backup.automatic", automatic(out_.path(), 60));
  add_user("after-backup", "staff");

  // Only the boolean true confirms; the string "true" is refused like no confirmation at all.
  json text_confirm = restore_payload(good);
  text_confirm["confirm"] = "true";
  struct Case {
    const char* name;
    json payload;
    std::string message;
  };
  // An empty request reports the missing confirmation, not the missing path, so confirmation is
  // checked first.
  const Case cases[] = {
      {"no confirmation, no path", json::object(), "Explicit restore confirmation is required"},
      {"confirmation as text", text_confirm, "Explicit restore confirmation is required"},
      {"wrong passphrase", restore_payload(good, "not the passphrase"), kDamaged},
      {"short passphrase", restore_payload(good, "abcdefghijk"), kShortPassphrase},
      {"not a backup", restore_payload(out("plain.txt")), "Not an encrypted Korvel backup"},
      {"missing file", restore_payload(out("missing.korvel")), "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fail("backup.restore", c.payload), c.message);
  }

  // None of the refusals touched the live data, the session or the schedule, or made a recovery
  // copy.
  EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM users WHERE username='after-backup'"), 1);
  EXPECT_EQ(call("backup.status")["enabled"], true);  // the session still works too
  EXPECT_EQ(files_starting(dir_.path(), "recovery-"), std::vector<std::string>{});
  EXPECT_EQ(scratch_files(), std::vector<std::string>{});
}

// The tag covers the whole file and is checked before the decrypted copy is opened: a change or a
// cut anywhere in a file of several chunks is refused, and no decrypted copy stays behind.
TEST_F(BackupTest, RestoreRefusesAlteredOrCutFilesAndLeavesNoPlaintextBehind) {
  // Each row carries 400000 random bytes written as 800000 hex characters, so the image is large
  // enough for the assert below to find more than two chunks.
  for (int i = 0; i < 3; ++i) {  // random notes that make the image span three chunks
    db().exec(
        "INSERT INTO parties(id,kind,name,notes,created_at) "
        "VALUES(?1,'customer','Bulky',hex(randomblob(400000)),0)",
        {new_record_id()});
  }
  const fs::path good = out("several-chunks.korvel");
  create(good);
  const Bytes file = read_bytes(good);
  const std::size_t size = file.size();
  ASSERT_GT(size, 2 * kBackupChunkBytes + kMinimumBackupBytes);
  add_user("after-backup", "staff");

  struct Case {
    const char* name;
    std::optional<std::size_t> flipped;  // the byte changed, if any
    std::size_t length;                  // of the altered file
  };
  // The offsets follow the file's layout as these cases name it: the salt from byte 8, the nonce
  // up to byte 47, the first chunk from byte 48 and a 16-byte tag at the end, so size-17 is the
  // last chunk's last byte.
  const Case cases[] = {
      {"salt", 8, size},
      {"nonce, subkey half", 24, size},
      {"nonce, stream half", 47, size},
      {"first chunk", 48, size},
      {"second chunk's first byte", 48 + kBackupChunkBytes, size},
      {"last chunk's last byte", size - 17, size},
      {"tag", size - 1, size},
      {"cut inside the tag", std::nullopt, size - 1},
      {"cut after the first chunk and 16 bytes", std::nullopt, 48 + kBackupChunkBytes + 16},
      {"a byte appended", std::nullopt, size + 1},
  };
  // Sorted so the before and after lists compare regardless of the order the folder is read in.
  const auto data_folder_files = [&] {
    std::vector<std::string> names = files_starting(dir_.path(), "");
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> files_before = data_folder_files();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes altered = file;
    altered.resize(c.length);
    // Flipping the lowest bit of one byte is the smallest change that must still be refused.
    if (c.flipped) altered[*c.flipped] ^= 0x01;
    const fs::path path = out(std::string("altered-") + c.name);
    write_bytes(path, altered);

    // Every alteration, whether a flipped byte, a cut or an extra byte, gets the same message as a
    // wrong passphrase.
    EXPECT_EQ(fail("backup.restore", restore_payload(path)), kDamaged);
    EXPECT_EQ(data_folder_files(), files_before);  // no scratch copy, no recovery file
    EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM users WHERE username='after-backup'"), 1);
  }

  // The file as written restores: the refusals above came from the alterations alone.
  call("backup.restore", restore_payload(good));
  EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM users WHERE username='after-backup'"), 0);
  EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM parties WHERE name='Bulky'"), 3);
}

// A file written by the previous schema version restores: the restored copy is brought to this
// version, running balances included, and then judged like any other.
TEST_F(BackupTest, RestoresAFileOfThePreviousSchemaVersion) {
  // kDowngradeToVersion2 turns the copy back into the previous schema version before it is sealed.
  const fs::path file = doctored_backup(kDowngradeToVersion2);
  add_user("after-backup", "staff");

  call("backup.restore", restore_payload(file));
  // After restore the database is at this version and has the booking_balances object that the
  // upgrade adds.
  EXPECT_EQ(db().query_int("PRAGMA user_version"), kSchemaVersion);
  EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM users WHERE username='after-backup'"), 0);
  EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM sqlite_master WHERE name='booking_balances'"), 1);
  // The restore signed everyone out, so a new session is opened before calling integrity.
  token_ = open_session(admin_id_, "administrator");
  EXPECT_EQ(call("integrity"), json({{"integrity", "ok"}}));
}

TEST_F(BackupTest, RestoreRefusesDatabasesThatFailValidationAndKeepsTheLiveData) {
  // 10001 basis points is just over the 10000 that make 100%.
  json bad_settings = default_settings();
  bad_settings["tax_bps"] = 10001;
  struct Case {
    std::string doctor_sql;
    std::string message;
  };
  const Case cases[] = {
      // An index whose entries no longer match its declared columns.
      {"INSERT INTO parties(id,kind,name,created_at) VALUES('p','customer','Zed',0);"
       "PRAGMA writable_schema=ON;"
       "UPDATE sqlite_master SET sql='CREATE INDEX parties_search ON parties(name,kind)' "
       "WHERE name='parties_search';",
       "Backup failed SQLite integrity validation"},
      {"PRAGMA user_version=1;", "Backup schema version is not supported"},
      {"PRAGMA user_version=6;", "Backup schema version is not supported"},
      {"PRAGMA foreign_keys=OFF; INSERT INTO assets(id,product_id,tag) VALUES('a','none','T1');",
       "Backup has invalid foreign keys"},
      {"UPDATE users SET role='manager';", "Backup must contain an active administrator or owner"},
      {"UPDATE users SET active=0;", "Backup must contain an active administrator or owner"},
      {"DROP TABLE backups;", "Backup is missing required table backups"},
      {"UPDATE settings SET data='" + bad_settings.dump() + "';", "Tax cannot exceed 100%"},
      {"DROP TRIGGER audit_no_delete;",
       "Backup schema does not match this application version; required columns, indexes or "
       "audit safeguards differ"},
      {"CREATE INDEX backups_path ON backups(path);",
       "Backup schema does not match this application version; required columns, indexes or "
       "audit safeguards differ"},
      // A view standing in for a table is refused before any check reads through it.
      {"ALTER TABLE users RENAME TO users_kept; CREATE VIEW users AS SELECT * FROM users_kept "
       "WHERE 0;",
       "Backup schema does not match this application version; required columns, indexes or "
       "audit safeguards differ"},
      // Names that only look like SQLite's own objects are compared like any other.
      {"CREATE TRIGGER sqlitex_audit_off BEFORE INSERT ON audit BEGIN SELECT RAISE(IGNORE); END;",
       "Backup schema does not match this application version; required columns, indexes or "
       "audit safeguards differ"},
      {"CREATE TRIGGER SQLITE1audit_off BEFORE INSERT ON audit BEGIN SELECT RAISE(IGNORE); END;",
       "Backup schema does not match this application version; required columns, indexes or "
       "audit safeguards differ"},
  };
  const std::string this_device = device_id();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doctor_sql);
    const fs::path file = doctored_backup(c.doctor_sql);
    // Added after the copy is made, so a restore that went through would drop this user and the
    // count check below would catch it.
    add_user("live-" + new_record_id(), "staff");  // changes nothing in the doctored copy
    const int64_t users = db().query_int("SELECT COUNT(*) FROM users");

    EXPECT_EQ(fail("backup.restore", restore_payload(file)), c.message);

    EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM users"), users);
    EXPECT_EQ(device_id(), this_device);
    EXPECT_EQ(files_starting(dir_.path(), "recovery-"), std::vector<std::string>{});
    EXPECT_EQ(scratch_files(), std::vector<std::string>{});
  }
  EXPECT_EQ(call("integrity"), json({{"integrity", "ok"}}));
}

// Rows the program never writes are refused by restore and by integrity alike, with the rule they
// break and the row that breaks it: each would otherwise make the dashboard, the reports or the
// booking itself fail for good, in an append-only ledger that cannot be corrected.
TEST_F(BackupTest, RestoreRefusesRowsTheProgramNeverWrites) {
  // A customer, a product written straight into the table, one confirmed daily booking and a
  // payment of 400 give every table the cases below alter a row to break.
  const RecordId customer = new_record_id(), product = new_record_id();
  db().exec("INSERT INTO parties(id,kind,name,created_at) VALUES(?1,'customer','Ann',0)",
            {customer});
  db().exec(
      "INSERT INTO products(id,sku,name,tracking,quantity,hourly,daily,weekly,monthly,"
      "deposit) VALUES(?1,'GEN','Generator','quantity',3,100,1000,5000,15000,0)",
      {product});
  const std::string booking =
      call("booking.create", {{"customer_id", customer},
                              {"start_at", kTestEpoch + 86400},
                              {"end_at", kTestEpoch + 2 * 86400},
                              {"status", "confirmed"},
                              {"items", json::array({{{"product_id", product},
                                                      {"quantity", 1},
                                                      {"interval", "daily"},
                                                      {"asset_id", nullptr}}})},
                              {"discount", 0},
                              {"delivery_fee", 0}})["booking"]["id"];
  call("payment.post",
       {{"booking_id", booking}, {"kind", "payment"}, {"amount", 400}, {"method", "cash"}});
  // The payment is the only ledger row at this point, so this reads its id.
  const std::string payment = db().query_text("SELECT id FROM ledger");
  // Builds a raw ledger row for the booking in the table's column order; `reverses` is SQL text,
  // NULL unless a case names an entry.
  const auto entry = [&](const std::string& id, const std::string& kind, const std::string& amount,
                         const std::string& reverses = "NULL") {
    return "INSERT INTO ledger VALUES('" + id + "','" + booking + "','" + kind + "'," + amount +
           ",'cash','','r'," + reverses + ",0,'" + admin_id_ + "');";
  };
  const std::string ledger_amount = "The backup's ledger holds an amount the program never writes";
  struct Case {
    std::string doctor_sql;
    std::string message;
  };
  // Every message ends with the id of the row that breaks the rule; the reversal cases are one
  // that reverses only 399 of the 400, one that reverses nothing, and a payment that names an
  // entry as a reversal would.
  const Case cases[] = {
      {entry("max", "payment", "9223372036854775807"), ledger_amount + " (entry max)"},
      {entry("min", "payment", "(-9223372036854775807-1)"), ledger_amount + " (entry min)"},
      {entry("half", "deposit", "1000.5"), ledger_amount + " (entry half)"},
      {entry("text", "deposit", "'five'"), ledger_amount + " (entry text)"},
      {entry("above", "payment", "1000000000001"), ledger_amount + " (entry above)"},
      {"UPDATE bookings SET charges=1000000000001;",
       "The backup's bookings hold an amount the program never writes (booking " + booking + ")"},
      {"UPDATE booking_items SET rate=2.5 WHERE booking_id='" + booking + "';",
       "The backup's booking lines hold an amount the program never writes (line " +
           db().query_text("SELECT id FROM booking_items") + ")"},
      {"UPDATE products SET daily=10.5;",
       "The backup's products hold an amount the program never writes (product " + product + ")"},
      {entry("short", "reversal", "399", "'" + payment + "'"),
       "The backup's ledger holds a reversal the program never writes (entry short)"},
      {entry("nothing", "reversal", "400"),
       "The backup's ledger holds a reversal the program never writes (entry nothing)"},
      {entry("aimed", "payment", "400", "'" + payment + "'"),
       "The backup's ledger holds a reversal the program never writes (entry aimed)"},
      {"DELETE FROM booking_items;",
       "The backup holds a booking without lines (booking " + booking + ")"},
      {"DELETE FROM settings_copies;",
       "The backup holds a booking whose settings copy is missing or unreadable (booking " +
           booking + ")"},
      {"UPDATE bookings SET snapshot='{\"settings\":';",
       "The backup holds a booking whose settings copy is missing or unreadable (booking " +
           booking + ")"},
      {entry("over", "refund", "401"),
       "The backup's ledger leaves a balance the program never writes (booking " + booking + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doctor_sql);
    const fs::path file = doctored_backup(c.doctor_sql);
    EXPECT_EQ(fail("backup.restore", restore_payload(file)), c.message);
    EXPECT_EQ(files_starting(dir_.path(), "recovery-"), std::vector<std::string>{});
    EXPECT_EQ(scratch_files(), std::vector<std::string>{});
  }
  // The live workspace was never touched: it still opens, and restores from a file of its own.
  EXPECT_EQ(call("integrity"), json({{"integrity", "ok"}}));
  const fs::path good = out("good.korvel");
  create(good);
  call("backup.restore", restore_payload(good));
  token_ = open_session(admin_id_, "administrator");
  EXPECT_EQ(call("booking.detail", {{"id", booking}})["balances"]["paid"], 400);

  // The live database is judged by the same rules.
  db().exec_batch(entry("live", "payment", "9223372036854775807"));
  EXPECT_EQ(fail("integrity"), ledger_amount + " (entry live)");
}

// An image with pages of another size than the live database's restores like any other: the
// copy into the live file (which keeps its page size) would otherwise fail after the recovery copy.
TEST_F(BackupTest, RestoresAnImageOfAnotherPageSize) {
  // SQLite changes the page size only when VACUUM rebuilds the file and not in WAL mode, hence the
  // journal mode switch before it.
  const fs::path file = doctored_backup(
      "PRAGMA journal_mode=DELETE; PRAGMA page_size=512; VACUUM; "
      "INSERT INTO parties(id,kind,name,created_at) VALUES('p','customer','Zed',0);");
  const int64_t page_size = db().query_int("PRAGMA page_size");
  ASSERT_NE(page_size, 512);
  add_user("after-backup", "staff");

  call("backup.restore", restore_payload(file));
  EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM parties WHERE name='Zed'"), 1);
  EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM users WHERE username='after-backup'"), 0);
  // The restored data comes in, but the live file keeps its own page size.
  EXPECT_EQ(db().query_int("PRAGMA page_size"), page_size);
  EXPECT_EQ(files_starting(dir_.path(), "recovery-").size(), 1u);
  EXPECT_EQ(scratch_files(), std::vector<std::string>{});
  token_ = open_session(admin_id_, "administrator");
  EXPECT_EQ(call("integrity"), json({{"integrity", "ok"}}));
  // Reopening shows the restored file opens again as the workspace, not only while the application
  // that restored it runs.
  reopen();  // and the restored file opens again as the workspace
  token_ = open_session(admin_id_, "administrator");
  EXPECT_EQ(call("integrity"), json({{"integrity", "ok"}}));
}

// The recovery copy is written while the backup is checked. When the backup passes but the recovery
// copy cannot be written (here the live database fails its own checks), the recovery copy's
// message is the answer and nothing changes; when both fail, the backup's message comes first.
TEST_F(BackupTest, RestoreReportsAFailedRecoveryCopyAndChangesNothing) {
  const fs::path good = out("good.korvel");
  create(good);
  // A backup whose own check fails, for the case where both the backup and the recovery copy fail.
  const fs::path bad = doctored_backup("UPDATE users SET active=0;");
  // Leaves the live database with a dangling asset, so the recovery copy of it fails the foreign
  // key check.
  db().exec_batch(
      "PRAGMA foreign_keys=OFF; INSERT INTO assets(id,product_id,tag) "
      "VALUES('a','none','T1'); PRAGMA foreign_keys=ON;");
  const int64_t backups = db().query_int("SELECT COUNT(*) FROM backups");

  // The good backup passes, so the recovery copy's failure is the answer; with the bad backup, its
  // own message comes first.
  EXPECT_EQ(fail("backup.restore", restore_payload(good)), "Backup has invalid foreign keys");
  EXPECT_EQ(fail("backup.restore", restore_payload(bad)),
            "Backup must contain an active administrator or owner");

  EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM assets WHERE id='a'"), 1);
  EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM backups"), backups);
  EXPECT_EQ(files_starting(dir_.path(), "recovery-"), std::vector<std::string>{});
  // No file starting with a dot, the form a recovery copy takes before it is given its name, as in
  // the next test.
  EXPECT_EQ(files_starting(dir_.path(), "."), std::vector<std::string>{});  // no partial file
  EXPECT_EQ(scratch_files(), std::vector<std::string>{});
}

// What a backup or a restore cut short leaves in the data folder (a snapshot or a decrypted image
// with its journal, a file never given its name) goes at the next start once it has been untouched
// for an hour; anything younger may be another program's work in progress, and other files stay.
TEST_F(BackupTest, StartingRemovesWhatAnInterruptedBackupLeftBehind) {
  // Two hours old, past the hour after which leftovers are removed.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
  const std::vector<std::string> left = {"backup-0193a6b2.tmp", "backup-0193a6b2.tmp-journal",
                                         "restore-0193a6b3.tmp",
                                         ".recovery-0193a6b4.korvel.0193a6b5.partial"};
  const std::vector<std::string> kept = {"recovery-0193a6b4.korvel", "notes.tmp", "mail-password",
                                         ".hidden"};
  for (const std::string& name : left) write_bytes(dir_.path() / name, Bytes(10, 'x'));
  for (const std::string& name : kept) write_bytes(dir_.path() / name, Bytes(10, 'x'));
  // Times are set after writing, since writing a file would make it new again.
  for (const std::string& name : left) fs::last_write_time(dir_.path() / name, old);
  for (const std::string& name : kept) fs::last_write_time(dir_.path() / name, old);
  // A leftover written just now is younger than an hour and must survive the restart.
  const std::string fresh = "backup-0193a6b6.tmp";
  write_bytes(dir_.path() / fresh, Bytes(10, 'x'));

  // reopen starts the application again over the same data folder, which is when the cleanup runs.
  reopen();
  for (const std::string& name : left) EXPECT_FALSE(fs::exists(dir_.path() / name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(dir_.path() / name)) << name;
  EXPECT_TRUE(fs::exists(dir_.path() / fresh));
}

// The checks of a restored file run under a time limit: a file crafted to keep them busy for ever
// is given up with a message, and the live data, the session and the folder stay as they were.
TEST_F(BackupTest, RestoreGivesUpChecksThatRunPastTheirLimit) {
  const fs::path file = out("good.korvel");
  create(file);
  // A zero limit stops the checks at once; reopen makes the application read the changed config,
  // and a new session is needed after it.
  config_.restore_check_limit = std::chrono::seconds(0);
  reopen();
  token_ = open_session(admin_id_, "administrator");
  add_user("after-backup", "staff");

  // The message covers both a check that ran too long and one stopped because the application is
  // closing.
  EXPECT_EQ(fail("backup.restore", restore_payload(file)),
            "Checking the backup was stopped: it ran too long or the application is closing");
  EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM users WHERE username='after-backup'"), 1);
  EXPECT_EQ(files_starting(dir_.path(), "recovery-"), std::vector<std::string>{});
  EXPECT_EQ(scratch_files(), std::vector<std::string>{});
  EXPECT_EQ(call("integrity"), json({{"integrity", "ok"}}));
}

// A restore looks at a file before reading it: a sparse terabyte is refused by its size or its
// first bytes, never allocated, and the application goes on answering.
TEST_F(BackupTest, RestoreRefusesHugeFilesBeforeReadingThem) {
  struct Case {
    const char* name;
    std::string start;
    std::string message;
  };
  const Case cases[] = {
      {"sparse.korvel", "KORVEL01", "Not enough free disk space to restore this backup"},
      {"sparse-other.korvel", "SQLite f", "Not an encrypted Korvel backup"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = out(c.name);
    // Writes only the first bytes; resize_file then makes a terabyte file of holes that takes no
    // real space.
    std::ofstream(file, std::ios::binary) << c.start;
    fs::resize_file(file, uintmax_t{1} << 40);  // a terabyte of holes
    // A file with the backup header is refused for lack of disk space, one with another header as
    // not a backup, both without reading the terabyte.
    EXPECT_EQ(fail("backup.restore", restore_payload(file)), c.message);
    // The status action answering shows the application still serves requests after the refusal.
    EXPECT_EQ(call("status"), json({{"setup", false}}));
    EXPECT_EQ(scratch_files(), std::vector<std::string>{});
  }
}

TEST_F(BackupTest, AutomaticIntervalLiesBetweenFiveMinutesAndOneWeek) {
  struct Case {
    json minutes;
    std::string message;  // empty: accepted
  };
  // 5 and 10080 are the inclusive bounds; a negative number fails the range check first, and a
  // string or a fraction fails as not an integer.
  const Case cases[] = {
      {4, "Choose an interval between 5 and 10080 minutes"},
      {10081, "Choose an interval between 5 and 10080 minutes"},
      {-1, "minutes is outside the supported range"},
      {"5", "minutes must be an integer"},
      {5.0, "minutes must be an integer"},
      {5, ""},
      {10080, ""},
  };
  std::size_t written = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minutes.dump());
    // Each accepted switch-on writes one automatic backup at once, so the file count rises only on
    // accepted cases.
    if (c.message.empty()) {
      EXPECT_EQ(call("backup.automatic", automatic(out_.path(), c.minutes)),
                json({{"enabled", true}}));
      EXPECT_EQ(call("backup.status")["minutes"], c.minutes);
      ++written;
    } else {
      EXPECT_EQ(fail("backup.automatic", automatic(out_.path(), c.minutes)), c.message);
    }
    EXPECT_EQ(files_starting(out_.path(), "automatic-").size(), written);
  }
}

TEST_F(BackupTest, FailedSwitchOnKeepsTheEarlierSchedule) {
  TempDir other_folder;
  // A plain file, for the case that names a file where a folder is expected.
  write_bytes(out("a-file"), Bytes{1});
  call("backup.automatic", automatic(out_.path(), 15));

  struct Case {
    const char* name;
    json payload;
    std::string message;
  };
  // An "enabled" of text does not switch the schedule off: the request is read as a switch-on and
  // fails on the missing directory.
  const Case cases[] = {
      {"short passphrase", automatic(other_folder.path(), 5, "abcdefghijk"), kShortPassphrase},
      {"missing folder", automatic(out("missing"), 5), "Choose an existing backup directory"},
      {"file as folder", automatic(out("a-file"), 5), "Choose an existing backup directory"},
      {"enabled as text",
       {{"enabled", "false"}},
       "directory is required (maximum 10000 characters)"},
      {"no passphrase",
       {{"directory", other_folder.path().string()}, {"minutes", 5}},
       "passphrase is required (maximum 10000 characters)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fail("backup.automatic", c.payload), c.message);
  }

  // After the refusals the first schedule is unchanged, with no error, and the other folder got no
  // file.
  EXPECT_EQ(call("backup.status"), json({{"enabled", true},
                                         {"directory", out_.path().string()},
                                         {"minutes", 15},
                                         {"error", nullptr}}));
  EXPECT_EQ(files_starting(out_.path(), "automatic-").size(), 1u);
  EXPECT_TRUE(fs::is_empty(other_folder.path()));
}

TEST_F(BackupTest, SchedulerWritesTheNextBackupOnceTheIntervalHasPassed) {
  const fs::path folder = out_.path() / "scheduled";
  fs::create_directory(folder);
  // The passphrase is trimmed for automatic backups: the files open without the spaces.
  call("backup.automatic", automatic(folder, 5, "  " + std::string(kPassphrase) + " "));
  ASSERT_EQ(files_starting(folder, "automatic-").size(), 1u);

  // At 299 seconds the 5-minute interval has not passed; at 300 it has.
  clock_->advance(std::chrono::seconds(299));
  run_scheduler_pass();
  EXPECT_EQ(files_starting(folder, "automatic-").size(), 1u);

  clock_->advance(std::chrono::seconds(1));
  run_scheduler_pass();
  // The second pass at the same instant writes nothing, because the next backup is due a full
  // interval after the last.
  run_scheduler_pass();  // the next one is due an interval later, not now
  const std::vector<std::string> files = files_starting(folder, "automatic-");
  ASSERT_EQ(files.size(), 2u);
  for (const std::string& name : files) {
    EXPECT_EQ(open_backup_file(folder / name)->query_text("SELECT username FROM users"), "admin");
  }
  // Scheduled backups are audited as backup.create under the administrator, two so far.
  EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM audit WHERE action='backup.create' AND "
                           "employee_id=?1",
                           {admin_id_}),
            2);

  // A vanished folder fails quietly into the status; the schedule stays on.
  fs::remove_all(folder);
  // The pass fails into the status's error and the schedule stays on.
  clock_->advance(std::chrono::seconds(300));
  run_scheduler_pass();
  const json status = call("backup.status");
  EXPECT_EQ(status["enabled"], true);
  EXPECT_EQ(status["error"], "No such file or directory");

  fs::create_directory(folder);
  // After a failure the next try still waits a full interval, then succeeds and clears the error.
  clock_->advance(std::chrono::seconds(299));
  run_scheduler_pass();
  EXPECT_TRUE(fs::is_empty(folder));  // not retried early
  clock_->advance(std::chrono::seconds(1));
  run_scheduler_pass();
  EXPECT_EQ(files_starting(folder, "automatic-").size(), 1u);
  EXPECT_EQ(call("backup.status")["error"], nullptr);
  // Three rows: the two earlier files and this one; the failed pass recorded none.
  EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM backups"), 3);
}

TEST_F(BackupTest, SwitchingOffKeepsTheLastErrorAndARestartForgetsTheSchedule) {
  const fs::path folder = out_.path() / "scheduled";
  fs::create_directory(folder);
  call("backup.automatic", automatic(folder, 5));
  fs::remove_all(folder);
  clock_->advance(std::chrono::minutes(5));
  run_scheduler_pass();

  // Switching off clears the folder and interval but keeps the last error in the status.
  EXPECT_EQ(call("backup.automatic", {{"enabled", false}}), json({{"enabled", false}}));
  EXPECT_EQ(call("backup.status"), json({{"enabled", false},
                                         {"directory", nullptr},
                                         {"minutes", nullptr},
                                         {"error", "No such file or directory"}}));

  fs::create_directory(folder);
  call("backup.automatic", automatic(folder, 5));
  // The schedule is held only in memory: after a restart it is off and the error is gone.
  reopen();
  token_ = open_session(admin_id_, "administrator");
  EXPECT_EQ(
      call("backup.status"),
      json({{"enabled", false}, {"directory", nullptr}, {"minutes", nullptr}, {"error", nullptr}}));
}

}  // namespace
}  // namespace korvel::testing
