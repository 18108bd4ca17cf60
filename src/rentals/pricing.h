// The rental pricing engine: billing periods, per-line rate rules, automatic discounts, booking
// totals and late fees. Pure functions of their arguments and the settings document they are
// given (the live document at creation, the booking's snapshot copy afterwards); none touches the
// database. Every failure is a Failure with the user's message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "base/money.h"

namespace korvel {

constexpr int64_t kMaxRentalSeconds = 315360000;  // 3650 days

// The settings member `key` when it is a JSON integer within int64, else nullopt (the caller's
// fallback applies).
std::optional<int64_t> integer_setting(const json& settings, std::string_view key);

// True when end − start lies in 1..kMaxRentalSeconds (computed without overflow).
bool is_rental_duration(UnixSeconds start, UnixSeconds end);

// True for "hourly", "daily", "weekly", "monthly" and "custom" (exact, case-sensitive).
bool is_rental_interval(std::string_view interval);

// Billed periods of [start, end) on `interval`: ceil(duration / period), at least
// `minimum_periods`. The interval is checked before the duration.
// "Unknown rental interval"; "Rental duration must be positive and at most ten years";
// for "custom": "Configure a custom rental interval first", "Invalid rental duration".
int64_t period_units(UnixSeconds start, UnixSeconds end, std::string_view interval,
                     const json& settings);

// The base rate after the weekend, season and special-customer rules, each rounding, judged on
// the local date of `start`. apply_bps failures; "Invalid timestamp" and the time-zone message.
Money adjusted_rate(Money base_rate, UnixSeconds start, std::string_view customer_id,
                    const json& settings);

// The automatic discount on the lines subtotal (quantity, long-term and coupon rules, each
// rounding). "Coupon is invalid" for a non-empty coupon that is not `coupon_code` byte for
// byte; an empty coupon skips the coupon rule.
Money rule_discount(Money lines_subtotal, int64_t total_quantity, int64_t longest_units,
                    std::string_view coupon, const json& settings);

// One priced booking line.
struct LinePrice {
  int64_t units = 0;  // billed periods
  Money rate = 0;     // adjusted rate per period: the line's agreed rate
  Money total = 0;    // rate × units × quantity
  Money deposit = 0;  // product deposit × quantity
  int64_t quantity = 0;
};

// A line at a known rate: total = rate × units × quantity, deposit = unit deposit × quantity.
// multiply_money failures. price_line ends here, and so does an extension, which keeps the
// line's agreed rate.
LinePrice price_at_rate(Money rate, int64_t units, int64_t quantity, Money unit_deposit);

// Prices one line whose `units` were already counted: `product` is its `products` row (rate
// columns and `deposit`): price_at_rate of the adjusted rate. "Unknown rate interval" when the
// interval's rate column is missing or not an integer; adjusted_rate and multiply_money failures.
LinePrice price_line(const json& product, std::string_view interval, int64_t units,
                     int64_t quantity, UnixSeconds start, std::string_view customer_id,
                     const json& settings);

// Booking amounts as stored.
struct BookingPrice {
  Money subtotal = 0;  // gross: lines + cleaning fee + delivery fee
  Money discount = 0;  // manual + automatic
  Money tax = 0;
  Money total = 0;          // gross − discount + tax
  Money deposit = 0;        // required security deposit
  Money rule_discount = 0;  // the automatic part of `discount`
  Money lines_subtotal = 0;
};

// subtotal = gross; tax = tax_on(gross, discount, tax_bps); total = gross − discount + tax.
// `discount` is the full discount (manual + automatic). tax_on and add_money failures.
BookingPrice taxed_totals(Money gross, Money discount, Bps tax_bps);

// taxed_totals of gross = lines + cleaning + delivery.
BookingPrice booking_totals(Money lines_subtotal, Money discount, Money cleaning_fee,
                            Money delivery_fee, Bps tax_bps);

// A booking's totals worked out in the order a request reads its amounts, so each step fails
// where the request reaches it: the lines' running sums as each line is read, then the rule and
// manual discounts, then the fees and tax (`tax_bps` of the settings, 0 when absent).
class BookingPricer {
 public:
  explicit BookingPricer(const json& settings) : settings_(settings) {}

  // add_money failures.
  void add_line(const LinePrice& line);
  // rule_discount failures.
  void apply_rule_discount(std::string_view coupon);
  // add_money failures.
  void add_manual_discount(Money manual_discount);
  // booking_totals failures.
  BookingPrice totals(Money delivery_fee, Money cleaning_fee) const;

 private:
  const json& settings_;
  Money lines_subtotal_ = 0;
  Money deposit_ = 0;
  int64_t total_quantity_ = 0;
  int64_t longest_units_ = 1;
  Money rule_ = 0;
  Money discount_ = 0;  // manual + rule
};

// The whole chain over already priced lines (in request order) through one BookingPricer. The one
// path of a booking's totals: creation, its quote, a revision and its quote all take these steps.
BookingPrice price_booking(const std::vector<LinePrice>& lines, std::string_view coupon,
                           Money manual_discount, Money delivery_fee, Money cleaning_fee,
                           const json& settings);

// Late charge for `quantity` units back at `returned_at`: every started day after
// due + grace costs `daily_fee` per unit; nothing up to due + grace.
// "Amount exceeds supported limits".
Money late_fee(UnixSeconds due_at, UnixSeconds returned_at, int64_t grace_seconds, Money daily_fee,
               int64_t quantity);

}  // namespace korvel
