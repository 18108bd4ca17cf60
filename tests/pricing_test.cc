/*
 * Checks the rental pricing functions against fixed tables of cases, each expecting either a
 * number or, through failure_of, the exact message of a refusal. The tables follow a booking's
 * price in order: periods billed for a duration, a rate adjusted by weekend, season and customer
 * rules, quantity, long-term and coupon discounts, a line and then a whole booking priced and
 * taxed, and the late fee on a return. Most tables share one rule set and apply a per-case merge
 * patch, so each case states only what it changes. Edge cases pin down rounding, the order of
 * checks and extreme int64 instants.
 */
#include "rentals/pricing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/failure.h"
#include "rental_fixtures.h"

namespace korvel::testing {
namespace {

constexpr UnixSeconds kHour = 3600;
constexpr UnixSeconds kDay = 86400;
// 2026-01-03 00:00 UTC, a Saturday. 2026-01-02 is a Friday, 2026-01-05 a Monday.
constexpr UnixSeconds kSaturday = 1767398400;
constexpr UnixSeconds kFriday = kSaturday - kDay;
constexpr UnixSeconds kMonday = kSaturday + 2 * kDay;

// Expected counts are started periods: kDay + 1 gives 2, 90 minutes hourly gives 2, and monthly
// counts 30-day months, so 31 days gives 2. The longest accepted duration, 315360000 s, is 3650
// days and gives 3650; one second more is refused.
TEST(PeriodUnits, CountsStartedPeriodsOnEachInterval) {
  struct Case {
    const char* interval;
    int64_t seconds;
    json settings;
    // nullopt expects the call to fail with `message` instead.
    std::optional<int64_t> units;
    const char* message;
  };
  const json none = json::object();
  // minimum_periods raises the count only as a positive integer: 3 lifts 2 hours to 3, 4 hours
  // stays 4, and 0, -4 and 3.0 leave 2. custom_hours is accepted from 1 to 8760; missing, 0 or
  // 8761 fail, custom durations fail with their own message, and the interval name is checked
  // before the duration.
  const Case cases[] = {
      {"daily", kDay, none, 1, nullptr},
      {"daily", kDay + 1, none, 2, nullptr},
      {"daily", 25 * kHour, none, 2, nullptr},
      {"hourly", 90 * 60, none, 2, nullptr},
      {"hourly", 1, none, 1, nullptr},
      {"weekly", 8 * kDay, none, 2, nullptr},
      {"monthly", 31 * kDay, none, 2, nullptr},
      {"monthly", 30 * kDay, none, 1, nullptr},
      {"hourly", 2 * kHour, {{"minimum_periods", 3}}, 3, nullptr},
      {"hourly", 2 * kHour, {{"minimum_periods", 0}}, 2, nullptr},
      {"hourly", 2 * kHour, {{"minimum_periods", -4}}, 2, nullptr},
      {"hourly", 2 * kHour, {{"minimum_periods", 3.0}}, 2, nullptr},  // not an integer
      {"hourly", 4 * kHour, {{"minimum_periods", 3}}, 4, nullptr},
      {"daily", 315360000, none, 3650, nullptr},
      {"daily", 315360001, none, std::nullopt,
       "Rental duration must be positive and at most ten years"},
      {"daily", 0, none, std::nullopt, "Rental duration must be positive and at most ten years"},
      {"daily", -kDay, none, std::nullopt,
       "Rental duration must be positive and at most ten years"},
      {"Daily", kDay, none, std::nullopt, "Unknown rental interval"},
      {"yearly", 0, none, std::nullopt, "Unknown rental interval"},  // name before duration
      {"custom", 25 * kHour, {{"custom_hours", 24}}, 2, nullptr},
      {"custom", 24 * kHour, {{"custom_hours", 24}}, 1, nullptr},
      {"custom", kHour, {{"custom_hours", 8760}}, 1, nullptr},
      {"custom",
       kDay,
       {{"custom_hours", 0}},
       std::nullopt,
       "Configure a custom rental interval first"},
      {"custom",
       kDay,
       {{"custom_hours", 8761}},
       std::nullopt,
       "Configure a custom rental interval first"},
      {"custom", kDay, none, std::nullopt, "Configure a custom rental interval first"},
      // custom_hours is checked before the duration.
      {"custom", 0, none, std::nullopt, "Configure a custom rental interval first"},
      {"custom", 0, {{"custom_hours", 24}}, std::nullopt, "Invalid rental duration"},
      {"custom", 315360001, {{"custom_hours", 24}}, std::nullopt, "Invalid rental duration"},
      {"custom", 2 * kHour, {{"custom_hours", 1}, {"minimum_periods", 5}}, 5, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.interval) + " " + std::to_string(c.seconds) + "s " +
                 c.settings.dump());
    // Every case starts at kTestEpoch, so seconds alone is the duration.
    const UnixSeconds start = kTestEpoch;
    if (c.units) {
      EXPECT_EQ(period_units(start, start + c.seconds, c.interval, c.settings), *c.units);
    } else {
      EXPECT_EQ(failure_of([&] { period_units(start, start + c.seconds, c.interval, c.settings); }),
                c.message);
    }
  }
}

// INT64_MAX - INT64_MIN does not fit in int64; these expect the range refusals rather than a
// wrapped count.
TEST(PeriodUnits, ExtremeInstantsDoNotOverflow) {
  EXPECT_EQ(failure_of([] { period_units(INT64_MIN, INT64_MAX, "daily", json::object()); }),
            "Rental duration must be positive and at most ten years");
  EXPECT_EQ(failure_of([] {
              period_units(INT64_MAX, INT64_MIN, "custom", json{{"custom_hours", 1}});
            }),
            "Invalid rental duration");
}

// Worked example: 1000 plus 15% on a Saturday is 1150, plus 10% in season is 1265, less the 5%
// customer discount is 1201.75, which comes out as the whole amount 1202.
TEST(AdjustedRate, AppliesWeekendSeasonAndCustomerRulesInTurnEachRounding) {
  const json rules = {{"weekend_surcharge_bps", 1500}, {"season_surcharge_bps", 1000},
                      {"season_start", "2026-01-01"},  {"season_end", "2026-01-31"},
                      {"special_customer_id", "vip"},  {"customer_discount_bps", 500}};
  struct Case {
    const char* name;
    UnixSeconds start;
    const char* customer;
    json changes;  // merged over `rules`
    int64_t rate;
  };
  // Sunday 23:30 UTC still takes weekend and season, 1265, while Friday 23:30 takes only the
  // season, 1100; season dates are inclusive, a season ending before it starts or with a malformed
  // date is ignored, and the special customer must match exactly as a string.
  const Case cases[] = {
      {"worked example 1000 -> 1150 -> 1265 -> 1202", kSaturday, "vip", json::object(), 1202},
      {"Sunday night is still weekend", kSaturday + kDay + 23 * kHour + 30 * 60, "other",
       json::object(), 1265},
      {"Friday late is not weekend", kFriday + 23 * kHour + 30 * 60, "other", json::object(), 1100},
      {"Monday, ordinary customer, season only", kMonday, "other", json::object(), 1100},
      {"customer id compared byte for byte", kMonday, "VIP", json::object(), 1100},
      {"out of season", kMonday, "other", {{"season_end", "2026-01-04"}}, 1000},
      {"season end day included",
       kMonday,
       "other",
       {{"season_start", "2026-01-05"}, {"season_end", "2026-01-05"}},
       1100},
      {"end before start never applies",
       kMonday,
       "other",
       {{"season_start", "2026-12-01"}, {"season_end", "2026-01-31"}},
       1000},
      {"season over the new year",
       kMonday,
       "other",
       {{"season_start", "2025-12-01"}, {"season_end", "2026-01-31"}},
       1100},
      {"malformed date disables the season",
       kMonday,
       "other",
       {{"season_start", "2026-1-1"}},
       1000},
      {"absent surcharge means no change",
       kSaturday,
       "other",
       {{"weekend_surcharge_bps", nullptr}},
       1100},
      {"special customer not a string", kMonday, "vip", {{"special_customer_id", 7}}, 1100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json settings = rules;
    // Under JSON merge patch a null value removes the key, which is how cases drop a rule.
    settings.merge_patch(c.changes);
    EXPECT_EQ(adjusted_rate(1000, c.start, c.customer, settings), c.rate);
  }
}

TEST(AdjustedRate, JudgesTheWeekendOnTheBusinessCalendar) {
  // Friday 18:40 UTC is already Saturday 00:10 in Colombo (UTC+05:30).
  const UnixSeconds instant = kFriday + 18 * kHour + 40 * 60;
  const json utc = {{"weekend_surcharge_bps", 1000}};
  json colombo = utc;
  colombo["timezone"] = "Asia/Colombo";
  // Without a timezone the weekend is judged in UTC, where this instant is still Friday.
  EXPECT_EQ(adjusted_rate(1000, instant, "", utc), 1000);
  EXPECT_EQ(adjusted_rate(1000, instant, "", colombo), 1100);
  colombo["timezone"] = "Mars/Olympus";
  // An unknown zone name is refused rather than falling back to UTC.
  EXPECT_EQ(failure_of([&] { adjusted_rate(1000, instant, "", colombo); }),
            "Choose a valid IANA business time zone, such as Asia/Colombo");
}

// Read as 10000 basis points plus a surcharge or minus a discount, 90001 gives 100001 and 10001
// gives -1, each just outside the range in the message; INT64_MAX is expected to be refused the
// same way.
TEST(AdjustedRate, RejectsOutOfRangeMultipliers) {
  EXPECT_EQ(failure_of([] {
              adjusted_rate(1000, kSaturday, "", json{{"weekend_surcharge_bps", 90001}});
            }),
            "Pricing multiplier must be between 0 and 100000 basis points");
  EXPECT_EQ(failure_of([] {
              adjusted_rate(1000, kSaturday, "", json{{"weekend_surcharge_bps", INT64_MAX}});
            }),
            "Pricing multiplier must be between 0 and 100000 basis points");
  json customer = {{"special_customer_id", "c"}, {"customer_discount_bps", 10001}};
  EXPECT_EQ(failure_of([&] { adjusted_rate(1000, kMonday, "c", customer); }),
            "Pricing multiplier must be between 0 and 100000 basis points");
}

// Worked example: 10000 less 10% for quantity 3 (threshold 3) is 9000, less 5% for 7 periods
// (threshold 7) is 8550, less 2.5% for the coupon is 8336.25, so the discount is 10000 - 8336 =
// 1664.
TEST(RuleDiscount, AppliesQuantityLongTermAndCouponInTurn) {
  const json rules = {{"quantity_discount_threshold", 3}, {"quantity_discount_bps", 1000},
                      {"long_term_threshold", 7},         {"long_term_discount_bps", 500},
                      {"coupon_code", "SPRING"},          {"coupon_discount_bps", 250}};
  struct Case {
    const char* name;
    int64_t quantity;
    int64_t units;
    const char* coupon;
    json changes;
    std::optional<int64_t> discount;
    const char* message;
  };
  // A coupon must equal coupon_code exactly, case and spaces included; an empty coupon is never
  // refused, any other is refused when no code is set, and a matching coupon without a rate
  // discounts 0.
  const Case cases[] = {
      {"worked example 10000 -> 9000 -> 8550 -> 8336", 3, 7, "SPRING", json::object(), 1664,
       nullptr},
      {"no rule met", 2, 6, "", json::object(), 0, nullptr},
      {"quantity rule alone", 3, 1, "", json::object(), 1000, nullptr},
      {"long-term rule alone", 1, 30, "", json::object(), 500, nullptr},
      {"coupon alone", 1, 1, "SPRING", json::object(), 250, nullptr},
      {"threshold 0 switches a rule off",
       50,
       50,
       "",
       {{"quantity_discount_threshold", 0}, {"long_term_threshold", 0}},
       0,
       nullptr},
      {"coupon is case-sensitive", 1, 1, "spring", json::object(), std::nullopt,
       "Coupon is invalid"},
      {"coupon is not trimmed", 1, 1, "SPRING ", json::object(), std::nullopt, "Coupon is invalid"},
      {"empty coupon never fails", 1, 1, "", {{"coupon_code", nullptr}}, 0, nullptr},
      {"any coupon fails without a code",
       1,
       1,
       "SPRING",
       {{"coupon_code", nullptr}},
       std::nullopt,
       "Coupon is invalid"},
      {"coupon without a rate discounts nothing",
       1,
       1,
       "SPRING",
       {{"coupon_discount_bps", nullptr}},
       0,
       nullptr},
      {"a discount over 100% is refused",
       3,
       1,
       "",
       {{"quantity_discount_bps", 10001}},
       std::nullopt,
       "Pricing multiplier must be between 0 and 100000 basis points"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json settings = rules;
    settings.merge_patch(c.changes);
    if (c.discount) {
      EXPECT_EQ(rule_discount(10000, c.quantity, c.units, c.coupon, settings), *c.discount);
    } else {
      EXPECT_EQ(failure_of([&] { rule_discount(10000, c.quantity, c.units, c.coupon, settings); }),
                c.message);
    }
  }
}

// The daily total is 1000 × 3 × 2 = 6000, and the deposit scales by the fourth argument only: 2500
// × 2 = 5000; the custom interval is priced from the daily column.
TEST(PriceLine, UsesTheIntervalsRateColumnAndTheDeposit) {
  const json product = {
      {"hourly", 150}, {"daily", 1000}, {"weekly", 5000}, {"monthly", 15000}, {"deposit", 2500}};
  const json settings = json::object();
  const LinePrice daily = price_line(product, "daily", 3, 2, kMonday, "c", settings);
  EXPECT_EQ(daily.rate, 1000);
  EXPECT_EQ(daily.total, 6000);
  EXPECT_EQ(daily.deposit, 5000);
  EXPECT_EQ(price_line(product, "custom", 2, 1, kMonday, "c", settings).rate, 1000);
  EXPECT_EQ(price_line(product, "weekly", 1, 1, kMonday, "c", settings).total, 5000);

  // A negative deposit counts as 0, while a missing or non-numeric rate column is refused.
  json broken = product;
  broken["deposit"] = -5;
  EXPECT_EQ(price_line(broken, "hourly", 1, 1, kMonday, "c", settings).deposit, 0);
  broken.erase("monthly");
  EXPECT_EQ(failure_of([&] { price_line(broken, "monthly", 1, 1, kMonday, "c", settings); }),
            "Unknown rate interval");
  broken["weekly"] = "5000";
  EXPECT_EQ(failure_of([&] { price_line(broken, "weekly", 1, 1, kMonday, "c", settings); }),
            "Unknown rate interval");
  // 1000000000 × 1001, about 1.0e12, still fits easily in int64, so this refusal marks the
  // program's own amount limit.
  json dear = product;
  dear["daily"] = 1000000000;
  EXPECT_EQ(failure_of([&] { price_line(dear, "daily", 1001, 1, kMonday, "c", settings); }),
            "Amount exceeds supported limits");
}

TEST(PriceBooking, WorkedExampleGivesGross11500Tax1445Total11081) {
  const json settings = {{"quantity_discount_threshold", 3},
                         {"quantity_discount_bps", 1000},
                         {"long_term_threshold", 7},
                         {"long_term_discount_bps", 500},
                         {"coupon_code", "SPRING"},
                         {"coupon_discount_bps", 250},
                         {"tax_bps", 1500}};
  // Two lines worth 10000 together, three units, the longest line 7 periods.
  const std::vector<LinePrice> lines = {{7, 1000, 7000, 3000, 1}, {2, 750, 3000, 500, 2}};
  const BookingPrice price = price_booking(lines, "SPRING", 200, 1000, 500, settings);
  EXPECT_EQ(price.lines_subtotal, 10000);
  EXPECT_EQ(price.rule_discount, 1664);
  EXPECT_EQ(price.discount, 1864);
  EXPECT_EQ(price.subtotal, 11500);
  EXPECT_EQ(price.tax, 1445);
  EXPECT_EQ(price.total, 11081);
  EXPECT_EQ(price.deposit, 3500);
}

TEST(PriceBooking, RejectsDiscountsAboveTheGrossAndNegativeTaxRates) {
  const std::vector<LinePrice> lines = {{1, 1000, 1000, 0, 1}};
  // A discount equal to the gross 1000 + 300 + 200 = 1500 leaves nothing to tax; one unit more is
  // refused.
  const BookingPrice exact = price_booking(lines, "", 1500, 300, 200, {{"tax_bps", 1500}});
  EXPECT_EQ(exact.tax, 0);
  EXPECT_EQ(exact.total, 0);
  EXPECT_EQ(failure_of([&] {
              price_booking(lines, "", 1501, 300, 200, {{"tax_bps", 0}});
            }),
            "Invalid discount or tax rate");
  EXPECT_EQ(failure_of([&] {
              price_booking(lines, "", 0, 0, 0, {{"tax_bps", -1}});
            }),
            "Invalid discount or tax rate");
  // A 100% tax doubles the 1000.
  EXPECT_EQ(price_booking(lines, "", 0, 0, 0, {{"tax_bps", 10000}}).total, 2000);
  EXPECT_EQ(price_booking(lines, "", 0, 0, 0, {{"tax_bps", "1500"}}).tax, 0);  // fallback 0
}

// Fees are 1000 per started day per unit after due time plus grace: one second late charges a
// whole day, 2 × 1000 = 2000; exactly 24 hours is still one day, and a day and a second makes two,
// 4000.
TEST(LateFee, ChargesEveryStartedDayAfterDueTimeAndGrace) {
  constexpr UnixSeconds due = kTestEpoch;
  constexpr int64_t grace = 30 * 60;
  struct Case {
    const char* name;
    UnixSeconds returned_at;
    int64_t quantity;
    int64_t fee;
  };
  const Case cases[] = {
      {"early", due - kDay, 2, 0},
      {"at due time", due, 2, 0},
      {"at the end of grace", due + grace, 2, 0},
      {"one second late", due + grace + 1, 2, 2000},
      {"exactly one day late", due + grace + kDay, 2, 2000},
      {"a day and a second late", due + grace + kDay + 1, 2, 4000},
      {"25 hours and a second late", due + grace + 25 * kHour + 1, 2, 4000},
      {"one unit ten days late", due + grace + 10 * kDay, 1, 10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(late_fee(due, c.returned_at, grace, 1000, c.quantity), c.fee);
  }
  // A zero daily rate charges nothing however late.
  EXPECT_EQ(late_fee(due, due + 5 * kDay, 0, 0, 3), 0);
  // About 1.07e14 started days at 1000000 each cannot be stored, so the fee is refused.
  EXPECT_EQ(failure_of([] { late_fee(0, INT64_MAX, 0, 1000000, 1); }),
            "Amount exceeds supported limits");
  // due + grace would overflow here; a return long before the due time must still give 0.
  EXPECT_EQ(late_fee(INT64_MAX, INT64_MIN, INT64_MAX, 1000, 1), 0);  // no wrap-around
}

}  // namespace
}  // namespace korvel::testing
