/*
 * Tests the `dashboard` action. `period` builds its from/to payload, and `column` turns a list of
 * rows into one field per row, so the order of the recent lists can be compared directly.
 * `ShopDashboardTest` runs over the bookings and payments seeded by `ShopTest`, while
 * `DashboardTest` runs over an empty reporting workspace.
 */
#include <string>
#include <vector>

#include "reporting_fixtures.h"

namespace korvel::testing {
namespace {

json period(UnixSeconds from, UnixSeconds to) { return {{"from", from}, {"to", to}}; }

// `at` throws when a row lacks the member, so a missing field fails the test instead of being
// skipped.
json column(const json& rows, const std::string& name) {
  json values = json::array();
  for (const json& row : rows) values.push_back(row.at(name));
  return values;
}

using ShopDashboardTest = ShopTest;

// Now is 2026-01-05 11:30 in Colombo; the chosen period is the local days Jan 2 and Jan 3.
TEST_F(ShopDashboardTest, FiguresFollowTheBusinessDayAndMonth) {
  // In Colombo (+05:30), 18:30 UTC on one day is local midnight of the next day, so this window
  // covers exactly the local days Jan 2 and Jan 3.
  json dashboard = call("dashboard", period(utc(1, 18, 30), utc(3, 18, 30)));
  const json recent_bookings = dashboard["recent_bookings"];
  const json recent_payments = dashboard["recent_payments"];
  // The two recent lists are removed before the whole-object comparison and are checked further
  // down, by order and by selected fields.
  dashboard.erase("recent_bookings");
  dashboard.erase("recent_payments");

  // `period_revenue` of 3500 is the sum of the two trend days, 2500 plus 1000, and the trend has
  // one entry for each local day in the period.
  EXPECT_EQ(dashboard, json::parse(R"({
      "revenue": 18000,
      "today_revenue": 1000,
      "month_revenue": 17000,
      "period_revenue": 3500,
      "active": 2,
      "upcoming": 1,
      "returns_today": 1,
      "overdue": 1,
      "available": 7,
      "rented": 3,
      "maintenance": 1,
      "total_stock": 11,
      "outstanding": 9500,
      "deposits": 7000,
      "trend": [{"day": "2026-01-02", "revenue": 2500}, {"day": "2026-01-03", "revenue": 1000}]
    })"));
  // today_revenue holds only the 00:30 local payment, not the one at 23:30 local the evening
  // before; month_revenue starts at local midnight of Jan 1 (Dec 31 18:30 UTC); outstanding
  // counts RNT-5's credit of 500 as 0.

  EXPECT_EQ(column(recent_bookings, "reference"),
            json({"RNT-4", "RNT-3", "RNT-2", "RNT-1", "RNT-5"}));
  EXPECT_EQ(recent_bookings.at(0).at("customer"), "Bimal Fernando");
  // The six payments are listed newest first by `created_at`, each joined to its booking's
  // reference and customer.
  EXPECT_EQ(column(recent_payments, "created_at"),
            json({utc(4, 19), utc(4, 18), utc(4, 3), utc(3, 10), utc(3, 9), utc(3, 7)}));
  EXPECT_EQ(column(recent_payments, "booking_reference"),
            json({"RNT-2", "RNT-3", "RNT-3", "RNT-2", "RNT-2", "RNT-2"}));
  EXPECT_EQ(recent_payments.at(1).at("customer"), "Amaya Silva");
}

TEST_F(ShopDashboardTest, RecentBookingsAreTheSixNewestWithoutSnapshots) {
  // Five pending bookings, RNT-6 to RNT-10, are created at utc(4, 6) to utc(4, 10), which is later
  // than every seeded booking.
  for (int n = 6; n <= 10; ++n) {
    add_booking({amaya_, "RNT-" + std::to_string(n), "pending", utc(12, 8), utc(13, 8), 100, 0, 0,
                 utc(4, n)});
  }
  const json recent = call("dashboard", period(utc(1, 0), utc(2, 0)))["recent_bookings"];
  // Only six rows come back, ordered by creation time with the newest first, so RNT-4 is the only
  // seeded booking still listed. The short period passed in has no effect on this list.
  EXPECT_EQ(column(recent, "reference"),
            json({"RNT-10", "RNT-9", "RNT-8", "RNT-7", "RNT-6", "RNT-4"}));
  for (const json& row : recent) {
    SCOPED_TRACE(row.value("reference", ""));
    EXPECT_FALSE(row.contains("snapshot"));
    EXPECT_TRUE(row.contains("created_by"));
  }
}

TEST_F(ShopDashboardTest, ClockAndPeriodFailuresFailTheDashboard) {
  // From and to must be integers, and to must be strictly later than from: an equal pair is
  // refused, and a missing `from` gets the same message as a non-integer one.
  EXPECT_EQ(fail("dashboard", period(utc(2, 0), utc(2, 0))), "End must be after start");
  EXPECT_EQ(fail("dashboard", {{"to", utc(2, 0)}}), "from must be an integer");
  EXPECT_EQ(fail("dashboard", {{"from", utc(2, 0)}, {"to", "tomorrow"}}), "to must be an integer");

  // Chile moves its clocks from 24:00 straight to 01:00 on 2026-09-06.
  set_timezone("America/Santiago");
  clock_->set_now(1788696000);  // noon on that day
  EXPECT_EQ(fail("dashboard", period(utc(1, 0), utc(2, 0))),
            "Business midnight does not exist on this date");

  // The name with a lowercase "c" is refused, so time zone names are matched case-sensitively.
  set_timezone("Asia/colombo");
  EXPECT_EQ(fail("dashboard", period(utc(1, 0), utc(2, 0))),
            "Choose a valid IANA business time zone, such as Asia/Colombo");
}

using DashboardTest = ReportingTest;

TEST_F(DashboardTest, EmptyWorkspaceShowsZerosAndNoTrend) {
  // With no data, every figure is zero and every list is empty, including the trend, even across a
  // period of many days.
  EXPECT_EQ(call("dashboard", period(utc(1, 0), utc(30, 0))), json::parse(R"({
      "revenue": 0, "today_revenue": 0, "month_revenue": 0, "period_revenue": 0,
      "active": 0, "upcoming": 0, "returns_today": 0, "overdue": 0,
      "available": 0, "rented": 0, "maintenance": 0, "total_stock": 0,
      "outstanding": 0, "deposits": 0,
      "recent_bookings": [], "recent_payments": [], "trend": []
    })"));
}

}  // namespace
}  // namespace korvel::testing
