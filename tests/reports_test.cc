/*
 * Checks the report action against the ShopTest shop and against ledgers built by hand. Each test
 * calls "report" with a kind and a from/to period and compares the rows with figures worked out
 * from the fixture's bookings, lines, returns and ledger entries. Small helpers build payloads,
 * sort rows whose order the report leaves open and keep only chosen columns. The later tests
 * compare the grouped balance figures with booking_balances booking by booking, for non-integer
 * amounts and for a large seeded random ledger. They also check how revenue fails on overflow, on
 * a bad amount and on an unknown time zone.
 */
#include "reporting/reports.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "rentals/ledger.h"
#include "reporting_fixtures.h"

namespace korvel::testing {
namespace {

// Kinds that ignore the period get 0 and 1, which pass the period check.
json report(const std::string& kind, UnixSeconds from, UnixSeconds to) {
  return {{"kind", kind}, {"from", from}, {"to", to}};
}

// The rows ordered by one text column, for reports whose order is unspecified.
json sorted_by(json rows, const std::string& column) {
  std::sort(rows.begin(), rows.end(), [&](const json& a, const json& b) {
    // A row lacking the column sorts as empty text.
    return a.value(column, "") < b.value(column, "");
  });
  return rows;
}

// Only the named members of each row.
json project(const json& rows, const std::vector<std::string>& columns) {
  json result = json::array();
  for (const json& row : rows) {
    json picked = json::object();
    // at throws if a row lacks a column, so a missing member fails the test instead of comparing
    // as null.
    for (const std::string& column : columns) picked[column] = row.at(column);
    result.push_back(picked);
  }
  return result;
}

// One revenue row: a business date and the sum of the entries that fall on it.
json day(const std::string& date, int64_t revenue) { return {{"day", date}, {"revenue", revenue}}; }

using ShopReportsTest = ShopTest;

// Dates are taken in the shop's UTC+05:30 zone. The 500 at utc(0,19) is 00:30 local, so it joins
// RNT-1's 10000 on the next date (10500). The date after nets RNT-1's refund of 2500 against
// RNT-2's 4000, its reversal and 5000, giving 2500. Deposits add nothing, but the deduction of
// 1000 counts.
TEST_F(ShopReportsTest, RevenueGroupsContributionsByBusinessDate) {
  EXPECT_EQ(
      call("report", report("revenue", utc(-5, 0), utc(20, 0))),
      json::array({day("2025-12-31", 1000), day("2026-01-01", 10500), day("2026-01-02", 2500),
                   day("2026-01-03", 1000), day("2026-01-04", 2000), day("2026-01-05", 1000)}));

  // From the refund at 00:10 local (inclusive) to the payment at 23:30 local (exclusive): the
  // refund and the payment share a UTC date but fall on different business dates; a day with
  // only a deposit still has its row, with 0.
  EXPECT_EQ(call("report", report("revenue", utc(1, 18, 40), utc(4, 18))),
            json::array({day("2026-01-02", 2500), day("2026-01-03", 1000), day("2026-01-04", 0)}));
}

TEST_F(ShopReportsTest, RevenueWithoutTimezoneGroupsByUtcDate) {
  patch_settings({{"timezone", nullptr}});  // merge-patch null removes the key
  // By UTC date the 500 at utc(0,19) stays with the 1000 (1500). RNT-1's refund at utc(1,18,40)
  // shares its payment's date (10000 - 2500 = 7500). The payments at utc(4,18) and utc(4,19) share
  // the last date (2000 + 1000).
  EXPECT_EQ(call("report", report("revenue", utc(-5, 0), utc(20, 0))),
            json::array({day("2025-12-31", 1500), day("2026-01-01", 7500), day("2026-01-02", 5000),
                         day("2026-01-03", 1000), day("2026-01-04", 3000)}));
}

TEST_F(ShopReportsTest, BookingReportsListTheirRowsInCreationOrder) {
  // Rows are the bookings created in the period. RNT-5 was created at utc(1,6) though its rental
  // ended earlier, and RNT-3, created at utc(2,5), is outside. The subtotal is the fixture's total
  // minus tax, e.g. 10000 - 900 = 9100.
  EXPECT_EQ(call("report", report("rentals", utc(1, 0), utc(2, 0))), json::parse(R"([
      {"reference":"RNT-5","customer":"Bimal Fernando","status":"completed","start_at":1767081600,
       "end_at":1767168000,"subtotal":1000,"discount":0,"tax":0,"total":1000,"charges":0},
      {"reference":"RNT-1","customer":"Amaya Silva","status":"checked_out","start_at":1767261600,
       "end_at":1767434400,"subtotal":9100,"discount":0,"tax":900,"total":10000,"charges":0},
      {"reference":"RNT-2","customer":"Bimal Fernando","status":"partial","start_at":1767348000,
       "end_at":1767614400,"subtotal":7300,"discount":0,"tax":700,"total":8000,"charges":2000}
    ])"));

  // The quotation is not taxable business.
  EXPECT_EQ(call("report", report("tax", utc(0, 0), utc(10, 0))), json::parse(R"([
      {"reference":"RNT-5","status":"completed","tax":0,"total":1000,"created_at":1767247200},
      {"reference":"RNT-1","status":"checked_out","tax":900,"total":10000,"created_at":1767254400},
      {"reference":"RNT-2","status":"partial","tax":700,"total":8000,"created_at":1767258000},
      {"reference":"RNT-3","status":"confirmed","tax":500,"total":6000,"created_at":1767330000}
    ])"));
}

TEST_F(ShopReportsTest, OverdueIsJudgedAtNowWhateverThePeriod) {
  const json expected = json::parse(R"([{"reference":"RNT-1","customer":"Amaya Silva",
      "phone":"555-0100","end_at":1767434400,"total":10000}])");
  // The period is ignored. RNT-1 is checked out and its end, utc(3,10), is before kNow; RNT-2 ends
  // at utc(5,12).
  EXPECT_EQ(call("report", report("overdue", 0, 1)), expected);
  clock_->set_now(utc(5, 12));  // RNT-2 is due back at this very second: not yet late
  EXPECT_EQ(call("report", report("overdue", 0, 1)), expected);
  clock_->set_now(utc(5, 12) + 1);
  // One second past its end, RNT-2, a partial return, is overdue as well.
  EXPECT_EQ(call("report", report("overdue", 0, 1)).size(), 2u);
}

TEST_F(ShopReportsTest, DamageListsReturnsInThePeriod) {
  // The return at utc(4,9) lies inside. Moving the start one second past it empties the list, so
  // the start bound is inclusive.
  EXPECT_EQ(call("report", report("damage", utc(4, 0), utc(5, 0))), json::parse(R"([
      {"reference":"RNT-2","name":"Tile cutter","quantity":1,"condition":"damaged","damage":1500,
       "late":500,"notes":"Cracked blade","returned_at":1767517200}])"));
  EXPECT_EQ(call("report", report("damage", utc(4, 9) + 1, utc(6, 0))), json::array());
}

TEST_F(ShopReportsTest, PaymentsListEveryEntryAndDepositsOnlyDepositMovesAndReversals) {
  // The period holds only RNT-2's entries: RNT-1's refund at utc(1,18,40) is before it and RNT-3's
  // deposit at utc(4,3) is after its end.
  const json payments = call("report", report("payments", utc(2, 0), utc(4, 0)));
  EXPECT_EQ(project(payments, {"booking", "kind", "amount", "created_at"}), json::parse(R"([
      {"booking":"RNT-2","kind":"payment","amount":4000,"created_at":1767348000},
      {"booking":"RNT-2","kind":"reversal","amount":4000,"created_at":1767351600},
      {"booking":"RNT-2","kind":"payment","amount":5000,"created_at":1767355200},
      {"booking":"RNT-2","kind":"refund","amount":500,"created_at":1767420000},
      {"booking":"RNT-2","kind":"reversal","amount":500,"created_at":1767423600},
      {"booking":"RNT-2","kind":"deposit","amount":3000,"created_at":1767430800},
      {"booking":"RNT-2","kind":"deposit_deduction","amount":1000,"created_at":1767434400}])"));
  // Every row carries the entry's own columns; a reversal names the entry it cancels.
  const json& reversal = payments.at(1);
  // Each row has 8 members, of which the projection above compares only four.
  EXPECT_EQ(reversal.size(), 8u);
  EXPECT_EQ(reversal.at("method"), "cash");
  EXPECT_EQ(reversal.at("reference"), "");
  EXPECT_EQ(reversal.at("reverses"), payments.at(0).at("id"));
  EXPECT_TRUE(payments.at(0).at("reverses").is_null());

  // Deposits keep every reversal, the reversed payment's included.
  EXPECT_EQ(project(call("report", report("deposits", utc(2, 0), utc(4, 0))), {"kind", "amount"}),
            json::parse(R"([{"kind":"reversal","amount":4000},{"kind":"reversal","amount":500},
                            {"kind":"deposit","amount":3000},
                            {"kind":"deposit_deduction","amount":1000}])"));
}

TEST_F(ShopReportsTest, BalancesShowEveryBookingNewestFirstAndStatementOneCustomer) {
  // RNT-2 has paid 5000 + 1000 plus the deduction of 1000, giving 7000, with both reversed entries
  // excluded. It owes 8000 + 2000 - 7000 = 3000 and holds 3000 - 1000. RNT-5's overpayment shows
  // as -500, and the quotation owes nothing though its total is 3000. Rows run by created_at,
  // newest first.
  const json balances = json::parse(R"([
      {"reference":"RNT-4","customer":"Bimal Fernando","status":"quotation","total":3000,
       "charges":0,"paid":0,"outstanding":0,"held_deposit":0},
      {"reference":"RNT-3","customer":"Amaya Silva","status":"confirmed","total":6000,
       "charges":0,"paid":2000,"outstanding":4000,"held_deposit":5000},
      {"reference":"RNT-2","customer":"Bimal Fernando","status":"partial","total":8000,
       "charges":2000,"paid":7000,"outstanding":3000,"held_deposit":2000},
      {"reference":"RNT-1","customer":"Amaya Silva","status":"checked_out","total":10000,
       "charges":0,"paid":7500,"outstanding":2500,"held_deposit":0},
      {"reference":"RNT-5","customer":"Bimal Fernando","status":"completed","total":1000,
       "charges":0,"paid":1500,"outstanding":-500,"held_deposit":0}])");
  EXPECT_EQ(call("report", report("balances", 0, 1)), balances);

  json statement = report("statement", 0, 1);
  statement["customer_id"] = amaya_;
  // Same rows and order as balances, limited to Amaya's bookings RNT-3 and RNT-1.
  EXPECT_EQ(call("report", statement), json::array({balances[1], balances[3]}));

  struct Case {
    const char* name;
    json customer_id;
  };
  // The id is compared exactly, so padding, upper case or a number match no booking. A missing id
  // also yields an empty list rather than every booking.
  const Case no_match[] = {
      {"absent", nullptr},
      {"not trimmed", " " + amaya_},
      {"other letter case",
       [&] {
         std::string upper = amaya_;
         std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
         return json(upper);
       }()},
      {"not text", 5},
  };
  for (const Case& c : no_match) {
    SCOPED_TRACE(c.name);
    json payload = report("statement", 0, 1);
    // A null customer_id stands for leaving the key out.
    if (!c.customer_id.is_null()) payload["customer_id"] = c.customer_id;
    EXPECT_EQ(call("report", payload), json::array());
  }
}

TEST_F(ShopReportsTest, StockReportsValueUseAndAvailability) {
  // valuation is quantity × cost and replacement_value is quantity × replacement, e.g. 5 × 20000 =
  // 100000. Below, utilization sums RNT-1's 2 and RNT-3's 1 generators, with values 10000 + 6000.
  EXPECT_EQ(sorted_by(call("report", report("valuation", 0, 1)), "sku"), json::parse(R"([
      {"sku":"SKU-Generator","name":"Generator","quantity":5,"cost":20000,"valuation":100000,
       "replacement":50000,"replacement_value":250000},
      {"sku":"SKU-Ladder","name":"Ladder","quantity":3,"cost":3000,"valuation":9000,
       "replacement":8000,"replacement_value":24000},
      {"sku":"SKU-Pressure washer","name":"Pressure washer","quantity":1,"cost":9000,
       "valuation":9000,"replacement":12000,"replacement_value":12000},
      {"sku":"SKU-Tile cutter","name":"Tile cutter","quantity":2,"cost":15000,"valuation":30000,
       "replacement":40000,"replacement_value":80000}])"));

  // RNT-5 ended before the period, RNT-4 is only a quotation: neither counts.
  EXPECT_EQ(sorted_by(call("report", report("utilization", utc(1, 0), utc(10, 0))), "sku"),
            json::parse(R"([
      {"sku":"SKU-Generator","name":"Generator","quantity":5,"booked_units":3,
       "rental_value":16000},
      {"sku":"SKU-Ladder","name":"Ladder","quantity":3,"booked_units":0,"rental_value":0},
      {"sku":"SKU-Pressure washer","name":"Pressure washer","quantity":1,"booked_units":0,
       "rental_value":0},
      {"sku":"SKU-Tile cutter","name":"Tile cutter","quantity":2,"booked_units":2,
       "rental_value":8000}])"));

  // The open job, opened at utc(3,12), is listed; the completed one, opened before the period, is
  // not.
  EXPECT_EQ(call("report", report("maintenance", utc(1, 0), utc(10, 0))), json::parse(R"([
      {"name":"Generator","description":"Service engine","quantity":1,"cost":4500,
       "status":"open","opened_at":1767441600,"completed_at":null}])"));

  // On Jan 8: the overdue generators and cutter are still out, RNT-3 takes one more generator,
  // and one generator is in maintenance.
  const json availability = call("report", report("availability", utc(8, 0), utc(9, 0)));
  // rented is the 2 generators still out, so available also leaves aside RNT-3's unit and the one
  // in maintenance: 5 - 2 - 1 - 1 = 1. For the cutters, 2 - 1 is left out after one returned.
  EXPECT_EQ(project(availability, {"name", "quantity", "rented", "available"}), json::parse(R"([
      {"name":"Generator","quantity":5,"rented":2,"available":1},
      {"name":"Ladder","quantity":3,"rented":0,"available":3},
      {"name":"Pressure washer","quantity":1,"rented":0,"available":1},
      {"name":"Tile cutter","quantity":2,"rented":1,"available":1}])"));
  // Beside the projected columns, each row carries the product's id and sku.
  EXPECT_EQ(availability.at(0).at("id"), generator_);
  EXPECT_EQ(availability.at(0).at("sku"), "SKU-Generator");
}

TEST_F(ShopReportsTest, PeriodIsCheckedBeforeTheKind) {
  const char* kinds[] = {"revenue",  "rentals",   "availability", "valuation",   "overdue",
                         "balances", "statement", "deposits",     "maintenance", "damage",
                         "payments", "tax",       "utilization",  "sales"};
  // Every kind, even the unknown "sales", fails on an empty or reversed period, so the period is
  // checked first.
  for (const char* kind : kinds) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(fail("report", report(kind, utc(2, 0), utc(2, 0))), "End must be after start");
    EXPECT_EQ(fail("report", report(kind, utc(2, 0), utc(1, 0))), "End must be after start");
  }

  struct Case {
    const char* payload;
    const char* message;
  };
  // from and to must be JSON integers, not text or 0.0, within 0..1000000000000, and from is
  // checked first. The kind must be text and is matched with exact letter case.
  const Case cases[] = {
      {R"({"kind":"revenue","to":10})", "from must be an integer"},
      {R"({"kind":"revenue","from":"0","to":10})", "from must be an integer"},
      {R"({"kind":"revenue","from":0.0,"to":10})", "from must be an integer"},
      {R"({"kind":"revenue","from":-1,"to":10})", "from is outside the supported range"},
      {R"({"kind":"revenue","from":0})", "to must be an integer"},
      {R"({"kind":"revenue","from":0,"to":1000000000001})", "to is outside the supported range"},
      {R"({"kind":"sales","from":0,"to":10})", "Unknown report"},
      {R"({"kind":"Revenue","from":0,"to":10})", "Unknown report"},
      {R"({"kind":7,"from":0,"to":10})", "Unknown report"},
      {R"({"from":0,"to":10})", "Unknown report"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    EXPECT_EQ(fail("report", json::parse(c.payload)), c.message);
  }
  // The upper bound itself is accepted, and all six revenue dates of the shop come back.
  EXPECT_EQ(call("report", report("revenue", 0, 1000000000000)).size(), 6u);
}

using ReportsTest = ReportingTest;

TEST_F(ReportsTest, RevenueFailsWholeOnBadLedgerDataOrZone) {
  const RecordId customer = add_party("Chathura Perera");
  const RecordId booking = add_booking({customer, "RNT-1", "confirmed"});
  // The two large amounts sit on different dates, so no single day's sum leaves the 64-bit range.
  add_entry(booking, "payment", int64_t{5000000000000000000}, utc(2, 10));
  add_entry(booking, "payment", int64_t{4000000000000000000}, utc(3, 10));
  // A day's total one past the 64-bit range fails; the same amounts on two days do not.
  EXPECT_EQ(call("report", report("revenue", 0, utc(20, 0))),
            json::array(
                {day("2026-01-02", 5000000000000000000), day("2026-01-03", 4000000000000000000)}));
  // This brings that date to 4000000000000000000 + 5223372036854775807 = INT64_MAX exactly. The
  // booking's whole ledger now passes the 64-bit range, the case RentalTest::TearDown allows for.
  add_entry(booking, "payment", int64_t{5223372036854775807}, utc(3, 11));
  EXPECT_EQ(call("report", report("revenue", utc(3, 0), utc(4, 0))),
            json::array({day("2026-01-03", INT64_MAX)}));
  // One more unit takes the day past INT64_MAX, and the whole report fails instead of returning a
  // partial list.
  add_entry(booking, "payment", int64_t{1}, utc(3, 12));
  EXPECT_EQ(fail("report", report("revenue", utc(3, 0), utc(4, 0))), "Report total overflow");

  add_entry(booking, "payment", 2.5, utc(6, 10));  // kept as a real by the column's affinity
  // Only the 2.5 entry lies in this period, so the failure comes from it alone.
  EXPECT_EQ(fail("report", report("revenue", utc(6, 0), utc(7, 0))), "Invalid ledger amount");

  // The zone is needed only to date entries. This period holds the first large payment, so it
  // fails.
  set_timezone("Mars/Olympus");
  EXPECT_EQ(fail("report", report("revenue", utc(2, 0), utc(3, 0))),
            "Choose a valid IANA business time zone, such as Asia/Colombo");
  // Without entries nothing needs a date.
  EXPECT_EQ(call("report", report("revenue", utc(10, 0), utc(11, 0))), json::array());
}

// A ledger amount that is not an integer (a damaged or foreign file) counts in the grouped figures
// as booking_balances counts it for the booking detail, instead of failing them.
TEST_F(ReportsTest, GroupedFiguresReadNonIntegerAmountsAsTheBookingDetailDoes) {
  const RecordId customer = add_party("Chathura Perera");
  const RecordId booking =
      add_booking({customer, "RNT-1", "confirmed", utc(10, 8), utc(11, 8), 10000});
  add_entry(booking, "payment", int64_t{1000}, utc(2, 10));
  add_entry(booking, "payment", 2.5, utc(2, 11));
  add_entry(booking, "deposit", 7.5, utc(2, 12));
  // booking_balances supplies the expected figures. The report, dashboard and booking detail must
  // each agree with it.
  const BookingBalances expected = booking_balances(db(), booking);

  const json row = call("report", report("balances", 0, 1)).at(0);
  EXPECT_EQ(row.at("paid"), expected.paid);
  EXPECT_EQ(row.at("held_deposit"), expected.held);
  EXPECT_EQ(row.at("outstanding"), expected.outstanding);
  // (The revenue trend of a period holding such an entry fails on its own rule; this one holds
  // none.)
  const json dashboard = call("dashboard", {{"from", utc(5, 0)}, {"to", utc(6, 0)}});
  // With one booking, the dashboard's totals are that booking's own outstanding and held figures.
  EXPECT_EQ(dashboard.at("outstanding"), expected.outstanding);
  EXPECT_EQ(dashboard.at("deposits"), expected.held);
  EXPECT_EQ(call("booking.detail", {{"id", booking}}).at("balances"), expected.to_json());
}

// Balances computed with one grouped pass must equal booking_balances booking by booking, on a
// ledger with every kind of entry, reversals of every kind, credits and unconfirmed bookings.
TEST_F(ReportsTest, GroupedBalancesEqualPerBookingBalances) {
  // A fixed seed produces the same ledger on every run, so a failure can be repeated.
  std::mt19937 random(20260105);
  const auto pick = [&](int64_t low, int64_t high) {
    return std::uniform_int_distribution<int64_t>(low, high)(random);
  };
  const std::vector<std::string> statuses = {"draft",     "quotation",   "pending", "confirmed",
                                             "ready",     "checked_out", "partial", "completed",
                                             "cancelled", "no_show"};
  const std::vector<std::string> kinds = {"payment", "deposit", "refund", "deposit_refund",
                                          "deposit_deduction"};
  const std::vector<RecordId> customers = {add_party("Amaya Silva"), add_party("Bimal Fernando"),
                                           add_party("Chathura Perera")};

  std::map<std::string, RecordId> booking_of;  // reference -> id
  db().exec("BEGIN");                          // one commit for the whole data set
  for (int n = 0; n < 300; ++n) {
    BookingSpec spec;
    spec.customer_id = customers[pick(0, 2)];
    spec.reference = "RNT-" + std::to_string(n);
    spec.status = statuses[pick(0, 9)];
    spec.total = pick(0, 50000);
    // About one booking in four gets charges.
    spec.charges = pick(0, 3) == 0 ? pick(0, 5000) : 0;
    // created_at is spread over about a million seconds, so the newest-first order is tested, and
    // ties are possible.
    spec.created_at = utc(1, 0) + pick(0, 1000000);
    const RecordId id = add_booking(spec);
    booking_of[spec.reference] = id;

    std::vector<RecordId> entries;
    const int64_t count = pick(0, 8);
    for (int64_t e = 0; e < count; ++e) {
      const int64_t amount = pick(1, 20000);
      // Entries are one second apart. About one in three gets a reversal 100 seconds later, so
      // every reversal follows its entry.
      const RecordId entry = add_entry(id, kinds[pick(0, 4)], amount, spec.created_at + e);
      if (pick(0, 2) == 0) add_entry(id, "reversal", amount, spec.created_at + 100 + e, entry);
    }
  }

  db().exec("COMMIT");

  const json rows = balance_rows(db(), std::nullopt);
  ASSERT_EQ(rows.size(), 300u);
  Money outstanding = 0;
  Money held = 0;
  // Starting at INT64_MAX lets the first row pass the order check.
  UnixSeconds previous = INT64_MAX;
  for (const json& row : rows) {
    const RecordId id = booking_of.at(row.at("reference"));
    SCOPED_TRACE(row.dump());
    const BookingBalances expected = booking_balances(db(), id);
    EXPECT_EQ(row.at("paid"), expected.paid);
    EXPECT_EQ(row.at("held_deposit"), expected.held);
    EXPECT_EQ(row.at("outstanding"), expected.outstanding);
    const UnixSeconds created_at =
        db().query_int("SELECT created_at FROM bookings WHERE id=?1", {id});
    // EXPECT_LE rather than EXPECT_LT, since two bookings may share a created_at.
    EXPECT_LE(created_at, previous);  // newest first
    previous = created_at;
    // Only positive outstanding counts toward the expected total, so credits do not reduce it;
    // every held deposit counts.
    outstanding += std::max<Money>(expected.outstanding, 0);
    held += expected.held;
  }
  // The generated ledger must exercise credits and reversals, or the comparison proves little.
  EXPECT_GT(db().query_int("SELECT COUNT(*) FROM ledger WHERE kind='reversal'"), 100);
  EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                          [](const json& row) { return row.at("outstanding") < 0; }));

  const BalanceTotals totals = balance_totals(db());
  EXPECT_EQ(totals.outstanding, outstanding);
  EXPECT_EQ(totals.held, held);

  // The report with no customer returns exactly balance_rows' rows.
  EXPECT_EQ(call("report", report("balances", 0, 1)), rows);
  json statement = report("statement", 0, 1);
  statement["customer_id"] = customers[1];
  json expected_statement = json::array();
  for (const json& row : rows) {
    // customers[1] is Bimal Fernando, so the statement is the balances rows for that name, in the
    // same order.
    if (row.at("customer") == "Bimal Fernando") expected_statement.push_back(row);
  }
  EXPECT_EQ(call("report", statement), expected_statement);
}

}  // namespace
}  // namespace korvel::testing
