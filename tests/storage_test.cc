/*
 * Tests the storage layer directly: data-folder permissions, schema migration across versions,
 * rules the schema enforces itself, transactions, failure kinds, row reading and writing, and
 * record ids. Most tests call open_database on a TempDir. Some reopen the raw file with
 * Database::open_file to plant or inspect state that open_database would otherwise change.
 * SchemaRules seeds one related row per table (user, customer, serialized product, asset, booking,
 * ledger entry, audit entry), so its tests can provoke constraint failures against known rows and
 * count what survives.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <regex>
#include <vector>

#include "access/signin.h"
#include "base/failure.h"
#include "storage/migrate.h"
#include "storage/schema.h"
#include "storage/transaction.h"
#include "test_support.h"

namespace korvel::testing {
namespace {

// Counts only user tables, leaving out SQLite's internal sqlite_ tables, so migrated and fresh
// schemas can be compared by number.
int64_t table_count(Database& db) {
  return db.query_int(
      "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'");
}

// A file at schema version 1 with one customer in it, as an older release left it.
std::string make_version_1_file(const std::filesystem::path& folder) {
  // Opened with open_file rather than open_database, so the file stays at version 1 for a later
  // open_database to upgrade.
  auto db = Database::open_file(folder / "rental.db");
  db->exec_batch(kSchemaVersion1);
  const std::string device_id = new_record_id();
  // The device row has id 1, which the upgrade test reads back by that id.
  db->exec("INSERT INTO device(id,device_id) VALUES(1,?1)", {device_id});
  // One row whose survival across the upgrade is checked.
  db->exec("INSERT INTO parties(id,kind,name,created_at) VALUES('p1','customer','Nimal',1)");
  return device_id;
}

// Customers, the ledger and the remembered sign-in are nobody else's business on a shared
// computer: the folder and every file in it belong to this account alone, also where an earlier
// version left them readable.
TEST(DataFolder, OnlyThisAccountCanReadTheWorkspace) {
  namespace fs = std::filesystem;
  // The folder and a stale file are first made readable by group and others. This shows that
  // opening tightens permissions that already exist, including on a file the program did not
  // create.
  TempDir dir;
  const fs::perms everyone_reads = fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec;
  // Replaces the folder's permission bits outright, rather than adding to them.
  fs::permissions(dir.path(), everyone_reads, fs::perm_options::replace);
  std::ofstream(dir.path() / "recovery-old.korvel") << "sealed";
  fs::permissions(dir.path() / "recovery-old.korvel",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                      fs::perms::others_read,
                  fs::perm_options::replace);

  // The expected listing below includes the database's -wal and -shm files beside rental.db.
  auto db = open_database(dir.path());
  db->exec("INSERT INTO parties(id,kind,name,created_at) VALUES('p1','customer','Nimal',1)");
  // The sign-in store adds signin.db, which must get the same owner-only permissions.
  open_signin_store(dir.path());

  // The folder ends up owner-only, with no group or others bits left.
  EXPECT_EQ(fs::status(dir.path()).permissions(), fs::perms::owner_all);
  std::vector<std::string> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir.path())) {
    files.push_back(entry.path().filename().string());
    // Every file, old or new, must be owner read and write only; the filename is printed on a
    // mismatch.
    EXPECT_EQ(entry.status().permissions(), fs::perms::owner_read | fs::perms::owner_write)
        << files.back();
  }
  // Sorted because directory_iterator yields entries in no set order.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"recovery-old.korvel", "rental.db", "rental.db-shm",
                                             "rental.db-wal", "signin.db"}));
}

// A fresh folder gets version 5, 36 tables, 49 allowed role permissions, exactly one device row
// and no settings.
TEST(Migration, NewFileGetsTheWholeSchemaAndOneDevice) {
  TempDir dir;
  auto db = open_database(dir.path());
  EXPECT_EQ(db->query_int("PRAGMA user_version"), 5);
  EXPECT_EQ(table_count(*db), 36);
  EXPECT_EQ(db->query_int("SELECT COUNT(*) FROM role_permissions WHERE allowed=1"), 49);
  EXPECT_EQ(db->query_int("SELECT COUNT(*) FROM device"), 1);
  // The device id has the 36-character length of a record id, whose form RecordIds checks.
  EXPECT_EQ(db->query_text("SELECT device_id FROM device").size(), 36u);
  EXPECT_EQ(db->query_int("SELECT COUNT(*) FROM settings"), 0);
  // open_database leaves the connection in WAL mode with foreign keys enforced.
  EXPECT_EQ(db->query_text("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(db->query_int("PRAGMA foreign_keys"), 1);
}

// Upgrading from version 1 must reach kSchemaVersion with the same table count as a fresh file,
// keeping the device id and existing rows.
TEST(Migration, Version1FileIsUpgradedKeepingRowsAndDevice) {
  TempDir dir;
  const std::string device_id = make_version_1_file(dir.path());
  auto db = open_database(dir.path());
  EXPECT_EQ(db->query_int("PRAGMA user_version"), kSchemaVersion);
  EXPECT_EQ(table_count(*db), 36);
  EXPECT_EQ(db->query_text("SELECT device_id FROM device WHERE id=1"), device_id);
  EXPECT_EQ(db->query_text("SELECT name FROM parties WHERE id='p1'"), "Nimal");
}

TEST(Migration, CurrentFileIsOpenedWithoutSchemaStatements) {
  TempDir dir;
  open_database(dir.path());
  {
    // A marker object that a re-run of either script would collide with.
    auto db = Database::open_file(dir.path() / "rental.db");
    db->exec_batch("DROP INDEX customer_tokens_lookup");
  }
  // Reopening a current file must not run any creation script.
  auto db = open_database(dir.path());
  // The dropped index is still absent, which shows no creation script ran again.
  EXPECT_EQ(db->query_int("SELECT COUNT(*) FROM sqlite_master WHERE name='customer_tokens_lookup'"),
            0);
  // Still one device row, so opening did not add another.
  EXPECT_EQ(db->query_int("SELECT COUNT(*) FROM device"), 1);
}

TEST(Migration, NewerFileIsRefusedAndLeftUntouched) {
  TempDir dir;
  {
    auto db = Database::open_file(dir.path() / "rental.db");
    // A raw file that claims version 6 and holds a single table.
    db->exec_batch("CREATE TABLE future(x); PRAGMA user_version = 6;");
  }
  try {
    open_database(dir.path());
    // Reached only if open_database returns instead of throwing.
    FAIL() << "a version-6 file was opened";
  } catch (const Failure& failure) {
    EXPECT_STREQ(failure.what(), "This database requires a newer version of Korvel Rental");
  }
  auto db = Database::open_file(dir.path() / "rental.db");
  // The refused file still reports version 6 with its one table.
  EXPECT_EQ(db->query_int("PRAGMA user_version"), 6);
  EXPECT_EQ(table_count(*db), 1);
}

// A failing upgrade step must leave the file exactly at the version it had.
TEST(Migration, FailingVersion2ScriptLeavesVersion1) {
  TempDir dir;
  make_version_1_file(dir.path());
  {
    auto db = Database::open_file(dir.path() / "rental.db");
    db->exec_batch("CREATE TABLE dispatch_jobs(x)");  // the version-2 script creates it again
  }
  // The duplicate table makes the version-2 script fail, and the failure reaches the caller.
  EXPECT_THROW(open_database(dir.path()), Failure);
  auto db = Database::open_file(dir.path() / "rental.db");
  // The version stays 1, and locations, which a later script creates, does not exist.
  EXPECT_EQ(db->query_int("PRAGMA user_version"), 1);
  EXPECT_EQ(db->query_int("SELECT COUNT(*) FROM sqlite_master WHERE name='locations'"), 0);
}

// base is the preferred folder and legacy the older sibling.
TEST(DataFolder, LegacySiblingIsUsedOnlyWhenItAloneHoldsADatabase) {
  TempDir dir;
  const auto base = dir.path() / "app.korvel.rental";
  const auto legacy = dir.path() / "com.korvel.rental";
  EXPECT_EQ(resolve_data_folder(base), base);  // neither holds one

  std::filesystem::create_directories(legacy);
  open_database(legacy);
  // Legacy is chosen once it holds a database and base does not.
  EXPECT_EQ(resolve_data_folder(base), legacy);

  open_database(base);
  // Once base holds a database too, base wins again, even though legacy still has one.
  EXPECT_EQ(resolve_data_folder(base), base);
}

class SchemaRules : public ::testing::Test {
 protected:
  // dir_ is declared before db_, so the folder exists when open_database runs in this initializer.
  // Rows are inserted in the order their foreign keys require: user, customer, product, asset,
  // booking, then ledger.
  SchemaRules() : db_(open_database(dir_.path())) {
    db_->exec(
        "INSERT INTO users(id,username,name,password_hash,role) "
        "VALUES('u1','Admin','A','h','administrator')");
    db_->exec("INSERT INTO parties(id,kind,name,created_at) VALUES('c1','customer','C',1)");
    db_->exec(
        "INSERT INTO products(id,sku,name,tracking,quantity,hourly,daily,weekly,monthly,deposit) "
        "VALUES('p1','SKU-1','Drill','serialized',2,0,0,0,0,0)");
    db_->exec("INSERT INTO assets(id,product_id,tag) VALUES('a1','p1','T1')");
    db_->exec(
        "INSERT INTO bookings(id,reference,customer_id,start_at,end_at,status,subtotal,"
        "discount,tax,total,deposit,snapshot,created_at,created_by) "
        "VALUES('b1','R1','c1',1,2,'confirmed',0,0,0,0,0,'{}',1,'u1')");
    db_->exec(
        "INSERT INTO ledger(id,booking_id,kind,amount,method,created_at,employee_id) "
        "VALUES('l1','b1','payment',100,'cash',1,'u1')");
    // The audit row goes through write_audit inside a committed write transaction, as the program
    // writes it.
    auto tx = begin_write(*db_, Mode::Deferred);
    write_audit(tx, "u1", "test", "", "", 1);
    tx.commit();
  }

  // Returns the failure text, or "(no error)" when the statement succeeds. A missing rule then
  // shows up as a mismatched message instead of a thrown test.
  std::string error_of(const std::string& sql) {
    try {
      db_->exec(sql);
    } catch (const Failure& failure) {
      return failure.what();
    }
    return "(no error)";
  }

  TempDir dir_;
  std::unique_ptr<Database> db_;
};

// Schema triggers refuse every delete and update on ledger and audit, and the seeded row of each
// is still there afterwards.
TEST_F(SchemaRules, LedgerAndAuditAreAppendOnly) {
  struct Case {
    const char* sql;
    const char* message;
  };
  const Case cases[] = {
      {"DELETE FROM ledger", "Posted ledger entries cannot be deleted"},
      {"UPDATE ledger SET amount=5", "Posted ledger entries cannot be edited"},
      {"DELETE FROM audit", "Audit entries cannot be deleted"},
      {"UPDATE audit SET details='x'", "Audit entries cannot be edited"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(error_of(c.sql), c.message);
  }
  // Each blocked statement left its table unchanged.
  EXPECT_EQ(db_->query_int("SELECT COUNT(*) FROM ledger"), 1);
  EXPECT_EQ(db_->query_int("SELECT COUNT(*) FROM audit"), 1);
}

// 'ADMIN' against 'Admin' and 'sku-1' against 'SKU-1' show that usernames and SKUs are unique
// regardless of letter case. A maintenance of 2 on a quantity of 1 breaks the check. A ledger
// entry for a missing booking breaks the foreign key.
TEST_F(SchemaRules, UniquenessAndChecksHoldInTheDatabase) {
  struct Case {
    const char* sql;
    const char* message;
  };
  const Case cases[] = {
      {"INSERT INTO users(id,username,name,password_hash,role) "
       "VALUES('u2','ADMIN','B','h','staff')",
       "UNIQUE constraint failed: users.username"},
      {"INSERT INTO products(id,sku,name,tracking,quantity,hourly,daily,weekly,monthly,deposit) "
       "VALUES('p2','sku-1','Saw','quantity',1,0,0,0,0,0)",
       "UNIQUE constraint failed: products.sku"},
      {"INSERT INTO products(id,sku,name,tracking,quantity,maintenance,hourly,daily,weekly,"
       "monthly,deposit) VALUES('p3','SKU-3','Saw','quantity',1,2,0,0,0,0,0)",
       "CHECK constraint failed: maintenance>=0 AND maintenance<=quantity"},
      {"INSERT INTO booking_items(id,booking_id,product_id,asset_id,name,quantity,interval,rate,"
       "units,total) VALUES('i2','b1','p1','a1','Drill',1,'daily',0,1,0)",
       "UNIQUE constraint failed: booking_items.booking_id, booking_items.asset_id"},
      {"INSERT INTO ledger(id,booking_id,kind,amount,method,created_at,employee_id) "
       "VALUES('l2','nobody','payment',1,'cash',1,'u1')",
       "FOREIGN KEY constraint failed"},
  };
  // i1 is inserted first, so the repeated-asset case has a line to collide with.
  db_->exec(
      "INSERT INTO booking_items(id,booking_id,product_id,asset_id,name,quantity,interval,"
      "rate,units,total) VALUES('i1','b1','p1','a1','Drill',1,'daily',0,1,0)");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(error_of(c.sql), c.message);
  }
  // Lines without an asset are not limited.
  for (const char* id : {"n1", "n2"}) {
    // Two lines on the same booking without an asset both insert, because the asset uniqueness
    // does not count missing assets against each other.
    db_->exec(
        "INSERT INTO booking_items(id,booking_id,product_id,name,quantity,interval,rate,"
        "units,total) VALUES(?1,'b1','p1','Drill',1,'daily',0,1,0)",
        {std::string(id)});
  }
}

// Location names and codes are unique regardless of letter case.
TEST_F(SchemaRules, LocationNamesAndCodesIgnoreLetterCase) {
  db_->exec("INSERT INTO locations(id,name,code,created_at) VALUES('l1','Main Yard','MY',1)");
  EXPECT_EQ(error_of("INSERT INTO locations(id,name,code,created_at) "
                     "VALUES('l2','main yard','M2',1)"),
            "UNIQUE constraint failed: locations.name");
  EXPECT_EQ(error_of("INSERT INTO locations(id,name,code,created_at) "
                     "VALUES('l3','Other','my',1)"),
            "UNIQUE constraint failed: locations.code");
}

// The write transaction goes out of scope without commit, so both the insert and the audit row are
// rolled back. The audit count stays at the constructor's single row.
TEST_F(SchemaRules, AbandonedTransactionLeavesNothing) {
  {
    auto tx = begin_write(*db_, Mode::Immediate);
    db_->exec("INSERT INTO parties(id,kind,name,created_at) VALUES('c2','customer','D',1)");
    write_audit(tx, "u1", "contact.save", "c2", "", 1);
  }
  // No transaction stays open after the uncommitted one is destroyed.
  EXPECT_FALSE(db_->in_transaction());
  EXPECT_EQ(db_->query_int("SELECT COUNT(*) FROM parties WHERE id='c2'"), 0);
  EXPECT_EQ(db_->query_int("SELECT COUNT(*) FROM audit"), 1);

  // A later committed transaction on the same connection works normally.
  auto tx = begin_write(*db_, Mode::Deferred);
  db_->exec("INSERT INTO parties(id,kind,name,created_at) VALUES('c3','customer','E',1)");
  tx.commit();
  EXPECT_EQ(db_->query_int("SELECT COUNT(*) FROM parties WHERE id='c3'"), 1);
}

// Code that acts on an SQLite failure reads its kind; the user still reads SQLite's own words.
TEST_F(SchemaRules, SqliteFailuresCarryTheirKindBesideTheirText) {
  // Returns a copy of the thrown Failure, so its kind and text can be read after the catch.
  const auto failure_in = [&](const std::string& sql) -> std::optional<Failure> {
    try {
      db_->query_int(sql);
    } catch (const Failure& failure) {
      return failure;
    }
    return std::nullopt;
  };
  const std::optional<Failure> duplicate =
      failure_in("INSERT INTO parties(id,kind,name,created_at) VALUES('c1','customer','C',1)");
  ASSERT_TRUE(duplicate);
  EXPECT_STREQ(duplicate->what(), "UNIQUE constraint failed: parties.id");
  // A constraint failure keeps SQLite's own text but is marked as a User failure.
  EXPECT_EQ(duplicate->kind(), FailureKind::User);

  // A progress check that always answers true stops the statement. The recursive count runs long
  // enough to reach the check. Clearing it afterwards lets later statements run to the end.
  db_->set_progress_check([] { return true; });
  const std::optional<Failure> stopped = failure_in(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<1000000) "
      "SELECT COUNT(*) FROM n");
  db_->set_progress_check(nullptr);
  ASSERT_TRUE(stopped);
  EXPECT_STREQ(stopped->what(), "interrupted");
  // A stopped statement reports "interrupted" with the Interrupted kind.
  EXPECT_EQ(stopped->kind(), FailureKind::Interrupted);

  {
    // Holding a read transaction marks the connection as in a transaction until the object is
    // destroyed.
    const ReadTransaction snapshot = begin_read(*db_);
    EXPECT_TRUE(db_->in_transaction());
  }
  EXPECT_FALSE(db_->in_transaction());
}

// Integers and reals map to JSON numbers. NULL, blobs and an overflowing real map to null.
TEST_F(SchemaRules, RowReaderMapsEachStorageClass) {
  const json row = db_->query_row(
      "SELECT 7 AS i, 1.5 AS r, 9e999 AS inf, 'a' || char(255) AS t, NULL AS n, x'00ff' AS b, "
      "CAST(x'61ff62' AS TEXT) AS bad");
  EXPECT_EQ(row["i"], 7);
  EXPECT_EQ(row["r"], 1.5);
  // 9e999 overflows to infinity, which JSON cannot hold, so it reads as null.
  EXPECT_TRUE(row["inf"].is_null());
  // char(255) yields the character with code point 255, read back as its UTF-8 text.
  EXPECT_EQ(row["t"], "a\xc3\xbf");
  EXPECT_TRUE(row["n"].is_null());
  EXPECT_TRUE(row["b"].is_null());
  // Text that is not valid UTF-8 is still returned as text, with the invalid byte replaced instead
  // of the value being dropped.
  EXPECT_EQ(row["bad"],
            "a\xef\xbf\xbd"
            "b");
  try {
    // query_row throws when the statement yields no row at all.
    db_->query_row("SELECT 1 WHERE 0");
    FAIL();
  } catch (const Failure& failure) {
    EXPECT_STREQ(failure.what(), "Query returned no rows");
  }
}

TEST(RecordIds, AreVersion4UuidsInLowerCase) {
  // Version 4 form: a '4' starts the third group, the fourth group starts with 8, 9, a or b, and
  // all hex digits are lowercase.
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  const RecordId first = new_record_id();
  EXPECT_TRUE(std::regex_match(first, form)) << first;
  // Two calls must not return the same id.
  EXPECT_NE(first, new_record_id());
}

}  // namespace
}  // namespace korvel::testing

namespace korvel::testing {
namespace {

// Written rows are byte for byte the compact text of the rows read as values, whatever they hold.
TEST(RowWriter, WritesWhatTheRowReaderReadsWithoutHoldingTheRows) {
  // write_rows must append the same text that to_compact_text makes of query_rows, keeping
  // whatever the string already held. The table mixes extreme integers, blobs, infinity, text that
  // is not valid UTF-8, control characters, empty text and negative zero.
  auto db = open_memory_database();
  db->exec_batch(
      "CREATE TABLE t(b,a,c); INSERT INTO t VALUES(1,'quote \" and \\\\ and\ttab',2.5),"
      "(-9223372036854775808,x'ff00',1e300),(NULL,'Ω ශ්‍රී',9e999),(0,CAST(x'61ff62' AS "
      "TEXT),"
      "0.1),(9223372036854775807,CAST(x'01611f7f0a' AS TEXT),''),('text','',-0.0)");
  // The last query yields no rows, so an empty result must also write the same text as the value
  // form.
  const std::string queries[] = {
      "SELECT * FROM t",
      "SELECT b x,a x,c FROM t",  // a repeated name keeps its last column, as a value would
      "SELECT * FROM t WHERE 0",
  };
  for (const std::string& sql : queries) {
    SCOPED_TRACE(sql);
    std::string written = "prefix ";
    // {} binds no parameters; the written text goes after "prefix ".
    db->write_rows(sql, {}, written);
    EXPECT_EQ(written, "prefix " + to_compact_text(db->query_rows(sql)));
  }
  // column_names reports each column's alias where one is given and its own name otherwise.
  EXPECT_EQ(db->column_names("SELECT b x,a,c y FROM t"), (std::vector<std::string>{"x", "a", "y"}));
}

// Sizing the text from the first rows changes nothing written, whether the rows grow later or the
// expected count is wrong either way.
TEST(RowWriter, WritesTheSameTextWhateverRowCountItExpects) {
  // 3000 rows whose text grows with n (n/10 characters), so later rows are longer than the first
  // ones.
  auto db = open_memory_database();
  db->exec_batch(
      "CREATE TABLE t(n,s); WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM r WHERE "
      "n<3000) INSERT INTO t SELECT n,printf('%.*c',n/10,'x') FROM r");
  const std::string sql = "SELECT * FROM t ORDER BY n";
  const std::string expected = "[" + to_compact_text(db->query_rows(sql)) + "]";
  // Expected counts from zero, through values near the first rows, to well past the real 3000
  // rows.
  for (const int64_t expected_rows : {0, 1, 256, 257, 1000, 3000, 1000000}) {
    SCOPED_TRACE(expected_rows);
    // The brackets around the written rows show that write_rows only appends, leaving earlier and
    // later text alone.
    std::string written = "[";
    db->write_rows(sql, {}, written, expected_rows);
    written += "]";
    EXPECT_EQ(written, expected);
  }
}

}  // namespace
}  // namespace korvel::testing
