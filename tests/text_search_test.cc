// The lists' search function decides exactly what the joined-text rule decides.
#include "storage/text_search.h"

#include <gtest/gtest.h>

#include <string>

#include "storage/database.h"

namespace korvel::testing {
namespace {

// joined is the reference rule: the three values lower-cased and joined with single spaces, NULL
// as empty, searched with instr. korvel_matches must select exactly the same rows for every
// needle.
TEST(TextSearch, MatchesExactlyWhatTheJoinedLowerCaseTextContains) {
  const std::unique_ptr<Database> db = Database::open_memory();
  db->exec_batch(
      "CREATE TABLE t(a,b,c); INSERT INTO t VALUES"
      "('Ada Lovelace','RNT-000012',1500),"
      "(NULL,'ÉCLAIR Hire',-42),"
      "('x',NULL,2.5),"
      "('Quay Road',X'4869',NULL),"
      "('','',0),"
      "(NULL,NULL,NULL)");
  const std::string joined =
      "instr(lower(COALESCE(a,'')||' '||COALESCE(b,'')||' '||COALESCE(c,'')),?1)>0";
  // Columns passed as c, a, b come out sorted as a, b, c and quoted, and the given placeholder
  // number is used for the needle.
  const std::string searched = text_search_condition({"c", "a", "b"}, 1);
  EXPECT_EQ(searched, "korvel_matches(?1,\"a\",\"b\",\"c\")");
  // The needles cover spans across values, runs of spaces, numbers as the reference text renders
  // them, upper-case and accented letters, and needles that match nothing.
  for (const char* needle : {"ada",     "lovelace rnt",
                             "e rnt-0", "rnt-000012 15",
                             "0012",    "1500",
                             "-42",     "hire -4",
                             "é",       "Éclair",
                             "clair",   "2.5",
                             ".5",      "x  2",
                             "x 2",     "y road hi",
                             "hi",      "  ",
                             " ",       "00",
                             "0 0",     "a",
                             "z",       "-",
                             "1500 "}) {
    SCOPED_TRACE(needle);
    // The reference result is computed on the same rows with the same needle, so both sides face
    // identical data.
    const std::string expected =
        db->query_rows("SELECT rowid FROM t WHERE " + joined + " ORDER BY rowid", {needle}).dump();
    EXPECT_EQ(db->query_rows("SELECT rowid FROM t WHERE " + searched + " ORDER BY rowid", {needle})
                  .dump(),
              expected);
  }
  // A match may span values, as the joined text does.
  EXPECT_EQ(db->query_int("SELECT COUNT(*) FROM t WHERE " + searched, {"lovelace rnt"}), 1);
  // The rule holds on every connection the program opens, not only the first.
  EXPECT_EQ(Database::open_memory()->query_int("SELECT korvel_matches('b','A B')"), 1);
}

}  // namespace
}  // namespace korvel::testing
