/*
 * Tests the benchmark workspace generator against the application's own queries and commands. The
 * fixture builds a small generated shop on the test database and logs in as admin with the
 * generator's password. Each test then checks part of the result against that setup. The checks
 * cover the row counts the generator reports and a realistic spread of history. Grouped balance
 * and availability queries are compared with their per-booking and per-product forms, and the
 * upgrade from the previous schema is checked. Integrity must catch tampered running balances, and
 * the same seed must give the same workspace.
 */
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "base/failure.h"
#include "bench/generator.h"
#include "rentals/availability.h"
#include "rentals/ledger.h"
#include "reporting/reports.h"
#include "storage/migrate.h"
#include "storage/schema.h"
#include "test_support.h"

namespace korvel::testing {
namespace {

// Used both as the generated admin's password and in every login, so the two must stay equal.
constexpr const char* kPassword = "generated-shop-2026";

// Scale 0.01 gives the sizes asserted below, such as 50 customers and 20 products. The clock is
// fixed at kTestEpoch so the generated history can be checked against it, and seed 7 is the
// default.
bench::GeneratorOptions small_shop(uint64_t seed = 7) {
  bench::GeneratorOptions options;
  options.scale = 0.01;
  options.seed = seed;
  options.now = kTestEpoch;
  options.password = kPassword;
  return options;
}

class GeneratedShopTest : public AppTest {
 protected:
  // made_ is built in the initializer list, so the workspace exists before the body logs in with
  // the password the generator was given.
  GeneratedShopTest() : made_(bench::generate_workspace(db(), small_shop())) {
    token_ =
        ok("login", {{"username", "admin"}, {"password", kPassword}})["token"].get<std::string>();
  }

  int64_t count(const std::string& sql) { return db().query_int(sql); }

  // Holds the generator's own row counts and the customer_id whose statement is checked.
  bench::GeneratedWorkspace made_;
  std::string token_;
};

TEST_F(GeneratedShopTest, WorkspacePassesIntegrityAndHasTheScaledSizes) {
  EXPECT_EQ(ok("integrity", json::object(), token_), json({{"integrity", "ok"}}));

  struct Case {
    const char* table;
    int64_t reported;
    int64_t low;
    int64_t high;
  };
  // Each table string is a FROM clause, which may carry a WHERE. Fixed sizes use low equal to
  // high, while the derived tables get a range.
  const Case cases[] = {
      {"parties WHERE kind='customer'", made_.customers, 50, 50},
      {"products", made_.products, 20, 20},
      {"assets", made_.assets, 200, 200},
      {"bookings", made_.bookings, 1000, 1000},
      {"booking_items", made_.lines, 2500, 3500},
      {"ledger", made_.ledger, 1500, 2600},
      {"returns", made_.returns, 1000, 4000},
      {"audit WHERE action!='login'", made_.audit, 5000, 12000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    // For example, the first case runs "SELECT COUNT(*) FROM parties WHERE kind='customer'", which
    // must equal made_.customers and be exactly 50.
    const int64_t rows = count(std::string("SELECT COUNT(*) FROM ") + c.table);
    EXPECT_EQ(rows, c.reported);
    EXPECT_GE(rows, c.low);
    EXPECT_LE(rows, c.high);
  }
}

// The history must look like years of real use, or measuring it proves little.
TEST_F(GeneratedShopTest, HistoryCoversEveryStatusCorrectionAndFiveYears) {
  // Every booking status must appear at least once in the generated history.
  for (const char* status : {"draft", "quotation", "pending", "confirmed", "ready", "checked_out",
                             "partial", "completed", "cancelled", "no_show"}) {
    SCOPED_TRACE(status);
    EXPECT_GT(db().query_int("SELECT COUNT(*) FROM bookings WHERE status=?1", {status}), 0);
  }
  for (const char* kind : {"payment", "deposit", "refund", "deposit_refund", "deposit_deduction"}) {
    SCOPED_TRACE(kind);
    EXPECT_GT(db().query_int("SELECT COUNT(*) FROM ledger WHERE kind=?1", {kind}), 0);
  }
  // Self-join through reverses: for each kind, some entry must reverse an entry of that kind.
  for (const char* reversed : {"payment", "refund", "deposit"}) {
    SCOPED_TRACE(reversed);
    EXPECT_GT(db().query_int("SELECT COUNT(*) FROM ledger l JOIN ledger o ON o.id=l.reverses "
                             "WHERE o.kind=?1",
                             {reversed}),
              0);
  }
  // Every line's returned units are the sum of its returns; partial bookings still have some out.
  EXPECT_EQ(count("SELECT COUNT(*) FROM booking_items i WHERE returned != (SELECT "
                  "COALESCE(SUM(quantity),0) FROM returns r WHERE r.item_id=i.id)"),
            0);
  // A completed booking may not keep any line with units still out.
  EXPECT_EQ(count("SELECT COUNT(*) FROM bookings b WHERE status='completed' AND EXISTS(SELECT 1 "
                  "FROM booking_items i WHERE i.booking_id=b.id AND i.returned<i.quantity)"),
            0);
  // A partial booking must keep at least one such line.
  EXPECT_EQ(count("SELECT COUNT(*) FROM bookings b WHERE status='partial' AND NOT EXISTS(SELECT 1 "
                  "FROM booking_items i WHERE i.booking_id=b.id AND i.returned<i.quantity)"),
            0);
  // Windows overlap: some product is booked by two held bookings at once.
  EXPECT_EQ(count("SELECT EXISTS(SELECT 1 FROM booking_items i JOIN bookings b ON "
                  "b.id=i.booking_id JOIN booking_items j ON j.product_id=i.product_id AND "
                  "j.id!=i.id JOIN bookings c ON c.id=j.booking_id WHERE c.start_at<b.end_at AND "
                  "c.end_at>b.start_at)"),
            1);
  // 4 * 365 * 86400 = 126,144,000 seconds between the first and last booking created.
  EXPECT_GE(count("SELECT MAX(created_at)-MIN(created_at) FROM bookings"), 4 * 365 * 86400);
  EXPECT_LE(count("SELECT MAX(created_at) FROM bookings"), kTestEpoch);
}

// The grouped balances (one pass over the ledger) must equal booking_balances booking by booking
// on the generated history, with its reversals, refunds, deductions and unconfirmed bookings.
TEST_F(GeneratedShopTest, GroupedBalancesEqualPerBookingBalances) {
  // One grouped pass with no filter must give exactly one row per booking.
  const json rows = balance_rows(db(), std::nullopt);
  ASSERT_EQ(static_cast<int64_t>(rows.size()), made_.bookings);
  const json ids = db().query_rows("SELECT id,reference,customer_id FROM bookings");
  // Balance rows carry the reference only, so this map recovers the id for booking_balances and
  // the customer for the statement.
  std::map<std::string, std::pair<RecordId, RecordId>> booking_of;  // reference -> id, customer
  for (const json& row : ids) booking_of[row["reference"]] = {row["id"], row["customer_id"]};

  Money outstanding = 0;
  Money held = 0;
  Money paid = 0;
  json statement = json::array();
  for (const json& row : rows) {
    SCOPED_TRACE(row.dump());
    // at() throws on an unknown reference, which fails the test instead of skipping the row.
    const auto& [id, customer] = booking_of.at(row.at("reference"));
    const BookingBalances expected = booking_balances(db(), id);
    EXPECT_EQ(row.at("paid"), expected.paid);
    EXPECT_EQ(row.at("held_deposit"), expected.held);
    EXPECT_EQ(row.at("outstanding"), expected.outstanding);
    EXPECT_GE(expected.paid, 0);
    EXPECT_GE(expected.held, 0);
    // Only positive outstanding amounts add up. For example, bookings at +30 and -10 give 30, and
    // balance_totals must clamp the same way.
    outstanding += std::max<Money>(expected.outstanding, 0);
    held += expected.held;
    paid += expected.paid;
    // The rows are collected in the grouped order, so the report must return the customer's
    // bookings in that same order.
    if (customer == made_.customer_id) statement.push_back(row);
  }
  EXPECT_GT(held, 0);
  EXPECT_GT(outstanding, 0);
  const BalanceTotals totals = balance_totals(db());
  EXPECT_EQ(totals.outstanding, outstanding);
  EXPECT_EQ(totals.held, held);

  // The expected statement is built without regard to from and to, so the report must return every
  // booking of the customer.
  json payload = {
      {"kind", "statement"}, {"from", 0}, {"to", 1}, {"customer_id", made_.customer_id}};
  ASSERT_FALSE(statement.empty());
  EXPECT_EQ(ok("report", payload, token_), statement);
  // The dashboard covers the last 30 days, yet its outstanding, deposits and revenue must equal
  // the totals over the whole history.
  const json dashboard =
      ok("dashboard", {{"from", kTestEpoch - 86400 * 30}, {"to", kTestEpoch}}, token_);
  EXPECT_EQ(dashboard.at("outstanding"), outstanding);
  EXPECT_EQ(dashboard.at("deposits"), held);
  EXPECT_EQ(dashboard.at("revenue"), paid);
}

// A workspace of the previous schema version answers the same after the upgrade: its running
// balances are filled from the ledger it already holds.
TEST_F(GeneratedShopTest, UpgradeFromThePreviousVersionKeepsEveryAnswer) {
  // Captures token_ by reference, so the calls after the upgrade use the token from the fresh
  // login.
  const auto answers = [&] {
    return json::array({
        ok("dashboard", {{"from", kTestEpoch - 86400 * 30}, {"to", kTestEpoch}}, token_),
        ok("report", {{"kind", "balances"}, {"from", 0}, {"to", 1}}, token_),
        ok("report",
           {{"kind", "utilization"}, {"from", kTestEpoch - 86400 * 365}, {"to", kTestEpoch}},
           token_),
        ok("list", {{"kind", "bookings"}}, token_),
        ok("list", {{"kind", "inventory"}}, token_),
    });
  };
  const json before = answers();
  // The downgrade batch puts the workspace back to version 2. After reopen, user_version must read
  // kSchemaVersion again.
  db().exec_batch(kDowngradeToVersion2);
  reopen();
  EXPECT_EQ(db().query_int("PRAGMA user_version"), kSchemaVersion);
  token_ =
      ok("login", {{"username", "admin"}, {"password", kPassword}})["token"].get<std::string>();
  EXPECT_EQ(answers(), before);
  EXPECT_EQ(ok("integrity", json::object(), token_), json({{"integrity", "ok"}}));
}

// Running balances that disagree with the ledger are a damaged workspace.
TEST_F(GeneratedShopTest, IntegrityRefusesBalancesThatDisagreeWithTheLedger) {
  // Three tamperings: paid raised by one, due zeroed on a booking that owes, and one balance row
  // deleted. Each must make integrity fail.
  for (const char* doctor :
       {"UPDATE booking_balances SET paid=paid+1 WHERE booking_id=(SELECT MIN(booking_id) FROM "
        "booking_balances)",
        "UPDATE booking_balances SET due=0 WHERE due>0 AND booking_id=(SELECT MAX(booking_id) "
        "FROM booking_balances WHERE due>0)",
        "DELETE FROM booking_balances WHERE booking_id=(SELECT MAX(booking_id) FROM "
        "booking_balances)"}) {
    SCOPED_TRACE(doctor);
    // The savepoint lets each tampering be rolled back, so the next one starts from the generated
    // state. The final integrity check confirms that the rollbacks restored it.
    db().exec_batch("SAVEPOINT doctor");
    db().exec_batch(doctor);
    EXPECT_EQ(error("integrity", json::object(), token_),
              "Backup balances do not match its ledger");
    db().exec_batch("ROLLBACK TO doctor; RELEASE doctor");
  }
  EXPECT_EQ(ok("integrity", json::object(), token_), json({{"integrity", "ok"}}));
}

TEST_F(GeneratedShopTest, GroupedAvailabilityEqualsPerProductAvailability) {
  const json active =
      db().query_rows("SELECT id,quantity,maintenance FROM products WHERE active=1");
  ASSERT_FALSE(active.empty());
  struct Window {
    const char* name;
    UnixSeconds start;
    UnixSeconds end;
  };
  const UnixSeconds now = kTestEpoch;
  // The one-second window at now mirrors what the dashboard reports as available. The others reach
  // into the future, the past and a whole year.
  const Window windows[] = {
      {"the dashboard's second", now, now + 1},
      {"next week", now + 86400 * 7, now + 86400 * 14},
      {"a past month", now - 86400 * 400, now - 86400 * 370},
      {"a year", now - 86400 * 365, now},
  };
  int64_t held_somewhere = 0;
  int64_t dashboard_available = 0;
  for (const Window& window : windows) {
    SCOPED_TRACE(window.name);
    const std::map<RecordId, int64_t> grouped =
        available_quantities(db(), window.start, window.end);
    // The grouped map must hold an entry for every active product, including those with nothing
    // booked.
    EXPECT_EQ(grouped.size(), active.size());
    for (const json& product : active) {
      const RecordId id = product["id"];
      const int64_t expected =
          available_quantity(db(), id, std::nullopt, window.start, window.end, RecordId());
      EXPECT_EQ(available_of(grouped, id), expected) << id;
      // Counts products with units below quantity minus maintenance, so the comparison is not made
      // only on fully free stock.
      if (expected < product["quantity"].get<int64_t>() - product["maintenance"].get<int64_t>()) {
        ++held_somewhere;
      }
      // Only the window at now feeds the expected dashboard figure.
      if (window.start == now && window.end == now + 1) dashboard_available += expected;
    }
  }
  EXPECT_GT(held_somewhere, 0);  // the windows do meet bookings that hold stock
  EXPECT_EQ(ok("dashboard", {{"from", now - 86400}, {"to", now}}, token_).at("available"),
            dashboard_available);
  // An id absent from the map makes available_of throw Failure rather than report a quantity.
  EXPECT_THROW(available_of(available_quantities(db(), now, now + 1), "retired"), Failure);
}

// The planner reads a page of products with their lines; the units it finds free must be the
// stock rule's, product by product, over every page.
TEST_F(GeneratedShopTest, PlannerPagesEqualPerProductAvailability) {
  const int64_t active = count("SELECT COUNT(*) FROM products WHERE active=1");
  // More than 7 products make at least two pages. For example, 20 products read at offsets 0, 7
  // and 14 give 7, 7 and 6 products.
  ASSERT_GT(active, 7);
  const UnixSeconds now = kTestEpoch;
  const std::pair<UnixSeconds, UnixSeconds> windows[] = {{now - 86400 * 3, now + 86400 * 4},
                                                         {now - 86400 * 40, now + 86400 * 20}};
  int64_t held_somewhere = 0;
  for (const auto& [start, end] : windows) {
    int64_t seen = 0;
    for (int64_t offset = 0; offset < active; offset += 7) {
      const json page =
          ok("planner", {{"start_at", start}, {"end_at", end}, {"limit", 7}, {"offset", offset}},
             token_);
      // Every page reports the full active count, not the size of the page.
      EXPECT_EQ(page["total"], active);
      for (const json& product : page["products"]) {
        const int64_t expected = available_quantity(db(), product["id"].get<std::string>(),
                                                    std::nullopt, start, end, RecordId());
        EXPECT_EQ(product["available"], expected) << product["id"];
        if (expected < product["quantity"].get<int64_t>() - product["maintenance"].get<int64_t>()) {
          ++held_somewhere;
        }
        ++seen;
      }
    }
    // The pages together must yield exactly as many products as are active.
    EXPECT_EQ(seen, active);
  }
  EXPECT_GT(held_somewhere, 0);
}

// The benchmark caches a workspace by seed: the same seed must give the same rows.
TEST(GeneratorTest, SameSeedGivesTheSameWorkspaceAndAnotherSeedDoesNot) {
  // Each run gets its own migrated in-memory database with foreign keys on, and foreign_key_check
  // must return no row.
  const auto generate = [](uint64_t seed) {
    std::unique_ptr<Database> db = open_memory_database();
    db->exec_batch("PRAGMA foreign_keys=ON");
    migrate(*db);
    bench::generate_workspace(*db, small_shop(seed));
    EXPECT_FALSE(db->query_optional_row("PRAGMA foreign_key_check"));
    return db;
  };
  // Per booking, its fields and its concatenated ledger entries, ordered by reference so the rows
  // compare in a stable order.
  const char* kRows =
      "SELECT b.id,b.reference,b.status,b.total,b.charges,b.snapshot,(SELECT "
      "group_concat(id||kind||amount) FROM ledger l WHERE l.booking_id=b.id) entries FROM "
      "bookings b ORDER BY b.reference";
  const auto first = generate(7);
  const auto again = generate(7);
  const auto other = generate(8);
  EXPECT_EQ(first->query_rows(kRows), again->query_rows(kRows));
  EXPECT_NE(first->query_rows(kRows), other->query_rows(kRows));
  // Generating into a database that already holds a workspace throws Failure.
  EXPECT_THROW(bench::generate_workspace(*first, small_shop()), Failure);
}

}  // namespace
}  // namespace korvel::testing
