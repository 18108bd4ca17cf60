/*
 * Implements the pricing functions over a settings document. Intervals come from a fixed table,
 * durations are checked in 128-bit arithmetic, and each rule is a basis-point multiplier read from
 * the settings, where 10000 means unchanged. A line's price comes from period_units (billed
 * periods), then price_line (the interval's rate column adjusted by weekend, season and customer
 * rules), then price_at_rate. BookingPricer accumulates the lines, derives the automatic discount
 * from their subtotal, total quantity and longest period count, adds the manual discount, then
 * adds fees and tax. late_fee stands apart and charges per started day past due plus grace.
 */
#include "rentals/pricing.h"

#include <algorithm>

#include "base/failure.h"
#include "base/payload.h"
#include "storage/business_clock.h"

namespace korvel {
namespace {

// "custom" has 0 seconds but is never divided by: period_units takes its period from custom_hours.
// Its rate is read from the daily column.
struct IntervalInfo {
  std::string_view name;
  int64_t seconds;          // period length; 0 for "custom" (from the settings)
  std::string_view column;  // products rate column
};

constexpr IntervalInfo kIntervals[] = {
    {"hourly", 3600, "hourly"},      {"daily", 86400, "daily"}, {"weekly", 604800, "weekly"},
    {"monthly", 2592000, "monthly"}, {"custom", 0, "daily"},
};

// Exact, case-sensitive match on the name; unknown names give nullptr, which callers turn into
// their own messages.
const IntervalInfo* find_interval(std::string_view name) {
  for (const IntervalInfo& info : kIntervals) {
    if (info.name == name) return &info;
  }
  return nullptr;
}

__extension__ typedef __int128 Int128;  // exact sums and differences of two 64-bit values

// end − start when it lies in 1..kMaxRentalSeconds, computed without overflow.
std::optional<int64_t> rental_duration(UnixSeconds start, UnixSeconds end) {
  // Widening before subtracting keeps extreme inputs such as end = INT64_MAX, start = -1 exact,
  // and the range check makes the cast back lossless.
  const Int128 duration = static_cast<Int128>(end) - start;
  if (duration < 1 || duration > kMaxRentalSeconds) return std::nullopt;
  return static_cast<int64_t>(duration);
}

// Ceiling for positive operands, the only ones callers pass: 90000 seconds daily gives 1 + 1 = 2;
// exactly 86400 gives 1 + 0 = 1.
int64_t ceil_div(int64_t value, int64_t divisor) {
  return value / divisor + (value % divisor != 0);
}

// 10000 ± the setting, or nullopt when the setting is absent ("no change").
std::optional<Bps> multiplier(const json& settings, std::string_view key, int sign) {
  const std::optional<int64_t> bps = integer_setting(settings, key);
  if (!bps) return std::nullopt;
  // A setting of 1500 gives 11500 as a surcharge and 8500 as a discount; 128 bits hold any int64
  // setting without overflow.
  const Int128 result = sign > 0 ? Int128{10000} + *bps : Int128{10000} - *bps;
  // An overflowing multiplier is far outside 0..100000; let apply_bps report it.
  return result < INT64_MIN || result > INT64_MAX ? Bps{-1} : static_cast<Bps>(result);
}

// An absent rule leaves the amount as it is; present rules round and fail as apply_bps does.
Money apply_rule(Money amount, const json& settings, std::string_view key, int sign) {
  const std::optional<Bps> factor = multiplier(settings, key, sign);
  return factor ? apply_bps(amount, *factor) : amount;
}

// A threshold that is absent or below 1 disables the rule. With a threshold of 5, a count of 5
// applies it.
bool is_active_threshold(const json& settings, std::string_view key, int64_t count) {
  const std::optional<int64_t> threshold = integer_setting(settings, key);
  return threshold && *threshold >= 1 && count >= *threshold;
}

// Non-object settings or a non-string value give nullopt; otherwise the result is whatever
// parse_date makes of the text.
std::optional<CalendarDate> date_setting(const json& settings, std::string_view key) {
  const auto found = settings.is_object() ? settings.find(key) : settings.end();
  if (found == settings.end() || !found->is_string()) return std::nullopt;
  return parse_date(found->get_ref<const std::string&>());
}

// "Coupon is invalid" for a non-empty coupon that is not `coupon_code` byte for byte; an empty
// coupon always passes.
void check_coupon(std::string_view coupon, const json& settings) {
  if (coupon.empty()) return;
  const auto code = settings.is_object() ? settings.find("coupon_code") : settings.end();
  if (code == settings.end() || !code->is_string() ||
      code->get_ref<const std::string&>() != coupon) {
    throw Failure("Coupon is invalid");
  }
}

}  // namespace

// A non-object settings document yields nullopt for every key, so each caller's fallback applies.
std::optional<int64_t> integer_setting(const json& settings, std::string_view key) {
  if (!settings.is_object()) return std::nullopt;
  const auto found = settings.find(key);
  if (found == settings.end() || !is_integer(*found)) return std::nullopt;
  return found->get<int64_t>();
}

bool is_rental_duration(UnixSeconds start, UnixSeconds end) {
  return rental_duration(start, end).has_value();
}

bool is_rental_interval(std::string_view interval) { return find_interval(interval) != nullptr; }

int64_t period_units(UnixSeconds start, UnixSeconds end, std::string_view interval,
                     const json& settings) {
  int64_t units = 0;
  if (interval == "custom") {
    const std::optional<int64_t> hours = integer_setting(settings, "custom_hours");
    // custom_hours must lie in 1..8760, which also keeps hours × 3600 far from overflow.
    if (!hours || *hours < 1 || *hours > 8760) {
      throw Failure("Configure a custom rental interval first");
    }
    const std::optional<int64_t> duration = rental_duration(start, end);
    if (!duration) throw Failure("Invalid rental duration");
    // custom_hours 24 and a duration of 90000 seconds gives ceil(90000 / 86400) = 2 units.
    units = ceil_div(*duration, *hours * 3600);
  } else {
    const IntervalInfo* info = find_interval(interval);
    if (info == nullptr) throw Failure("Unknown rental interval");
    const std::optional<int64_t> duration = rental_duration(start, end);
    if (!duration) throw Failure("Rental duration must be positive and at most ten years");
    units = ceil_div(*duration, info->seconds);
  }
  // The minimum never drops below 1. With minimum_periods 3, a two-day daily rental bills 3 units.
  const int64_t minimum =
      std::max<int64_t>(1, integer_setting(settings, "minimum_periods").value_or(1));
  return std::max(units, minimum);
}

Money adjusted_rate(Money base_rate, UnixSeconds start, std::string_view customer_id,
                    const json& settings) {
  const CalendarDate date = local_date(start, settings);
  Money rate = base_rate;
  // Values 5 and 6 of weekday's numbering count as the weekend.
  const int day = weekday(date);
  // The rules compound in this order, each rounding. Rate 10000 with weekend 1000, season 500 and
  // customer 1000 gives 11000, then 11550, then 10395.
  if (day == 5 || day == 6) rate = apply_rule(rate, settings, "weekend_surcharge_bps", +1);

  // Both bounds inclusive; an end before the start never matches (no wrap over the new year).
  const std::optional<CalendarDate> season_start = date_setting(settings, "season_start");
  const std::optional<CalendarDate> season_end = date_setting(settings, "season_end");
  if (season_start && season_end && *season_start <= date && date <= *season_end) {
    rate = apply_rule(rate, settings, "season_surcharge_bps", +1);
  }

  // The customer discount needs special_customer_id to be a string equal to customer_id byte for
  // byte.
  const auto special = settings.is_object() ? settings.find("special_customer_id") : settings.end();
  if (special != settings.end() && special->is_string() &&
      special->get_ref<const std::string&>() == customer_id) {
    rate = apply_rule(rate, settings, "customer_discount_bps", -1);
  }
  return rate;
}

Money rule_discount(Money lines_subtotal, int64_t total_quantity, int64_t longest_units,
                    std::string_view coupon, const json& settings) {
  // Discounts compound on the already reduced amount. 100000 with quantity 1000 gives 90000, and a
  // coupon of 500 then gives 85500, so the returned discount is 14500.
  Money amount = lines_subtotal;
  if (is_active_threshold(settings, "quantity_discount_threshold", total_quantity)) {
    amount = apply_rule(amount, settings, "quantity_discount_bps", -1);
  }
  if (is_active_threshold(settings, "long_term_threshold", longest_units)) {
    amount = apply_rule(amount, settings, "long_term_discount_bps", -1);
  }
  if (!coupon.empty()) {
    // An invalid coupon throws before any discount is returned, failing the whole pricing.
    check_coupon(coupon, settings);
    amount = apply_rule(amount, settings, "coupon_discount_bps", -1);
  }
  return lines_subtotal - amount;
}

LinePrice price_at_rate(Money rate, int64_t units, int64_t quantity, Money unit_deposit) {
  LinePrice line;
  line.units = units;
  line.quantity = quantity;
  line.rate = rate;
  // Rate × units is computed first, then × quantity, each step checked by multiply_money.
  line.total = multiply_money(multiply_money(rate, units), quantity);
  line.deposit = multiply_money(unit_deposit, quantity);
  return line;
}

LinePrice price_line(const json& product, std::string_view interval, int64_t units,
                     int64_t quantity, UnixSeconds start, std::string_view customer_id,
                     const json& settings) {
  const IntervalInfo* info = find_interval(interval);
  // A non-object product or unknown interval gives product.end(), so one message covers all three
  // failures below.
  const auto column =
      info == nullptr || !product.is_object() ? product.end() : product.find(info->column);
  if (info == nullptr || column == product.end() || !is_integer(*column)) {
    throw Failure("Unknown rate interval");
  }
  const Money rate = adjusted_rate(column->get<int64_t>(), start, customer_id, settings);
  const auto deposit = product.find("deposit");
  // A missing, non-integer, zero or negative deposit counts as no deposit.
  const Money unit_deposit =
      deposit != product.end() && is_integer(*deposit) && deposit->get<int64_t>() > 0
          ? deposit->get<int64_t>()
          : 0;
  return price_at_rate(rate, units, quantity, unit_deposit);
}

BookingPrice taxed_totals(Money gross, Money discount, Bps tax_bps) {
  BookingPrice price;
  price.discount = discount;
  price.subtotal = gross;
  // Tax is computed from gross and discount together by tax_on; the total then adds it to gross −
  // discount through add_money.
  price.tax = tax_on(gross, discount, tax_bps);
  price.total = add_money(gross - discount, price.tax);
  return price;
}

BookingPrice booking_totals(Money lines_subtotal, Money discount, Money cleaning_fee,
                            Money delivery_fee, Bps tax_bps) {
  // Fees are added to the lines subtotal one at a time, each sum checked.
  BookingPrice price = taxed_totals(
      add_money(add_money(lines_subtotal, cleaning_fee), delivery_fee), discount, tax_bps);
  price.lines_subtotal = lines_subtotal;
  return price;
}

// Running sums in line order, so an overflow fails at the line that causes it.
void BookingPricer::add_line(const LinePrice& line) {
  lines_subtotal_ = add_money(lines_subtotal_, line.total);
  deposit_ = add_money(deposit_, line.deposit);
  total_quantity_ = add_counts(total_quantity_, line.quantity);
  // longest_units_ starts at 1, so a booking without lines is judged as one period by the
  // long-term threshold.
  longest_units_ = std::max(longest_units_, line.units);
}

// Must run before add_manual_discount, which adds rule_. It resets discount_, so calling it
// afterwards would drop the manual part.
void BookingPricer::apply_rule_discount(std::string_view coupon) {
  rule_ = rule_discount(lines_subtotal_, total_quantity_, longest_units_, coupon, settings_);
  discount_ = rule_;
}

// Replaces rather than accumulates: a second call leaves only the latest manual amount plus the
// rule discount.
void BookingPricer::add_manual_discount(Money manual_discount) {
  discount_ = add_money(manual_discount, rule_);
}

BookingPrice BookingPricer::totals(Money delivery_fee, Money cleaning_fee) const {
  BookingPrice price = booking_totals(lines_subtotal_, discount_, cleaning_fee, delivery_fee,
                                      integer_setting(settings_, "tax_bps").value_or(0));
  price.deposit = deposit_;
  price.rule_discount = rule_;
  return price;
}

BookingPrice price_booking(const std::vector<LinePrice>& lines, std::string_view coupon,
                           Money manual_discount, Money delivery_fee, Money cleaning_fee,
                           const json& settings) {
  // The fixed order: all lines, then the rule discount, then the manual discount, then the totals.
  BookingPricer pricer(settings);
  for (const LinePrice& line : lines) pricer.add_line(line);
  pricer.apply_rule_discount(coupon);
  pricer.add_manual_discount(manual_discount);
  return pricer.totals(delivery_fee, cleaning_fee);
}

Money late_fee(UnixSeconds due_at, UnixSeconds returned_at, int64_t grace_seconds, Money daily_fee,
               int64_t quantity) {
  // 128 bits keep extreme timestamps and grace values exact. Returning exactly at due + grace
  // gives overdue 0 and no fee.
  const Int128 overdue = static_cast<Int128>(returned_at) - due_at - grace_seconds;
  if (overdue < 1) return 0;
  // Due 0, grace 3600, returned 90001: overdue is 86401, so 2 started days. At 500 per day for 3
  // units, that is 3000.
  const Int128 days = overdue / 86400 + (overdue % 86400 != 0);
  if (days > INT64_MAX) throw Failure("Amount exceeds supported limits");
  return multiply_money(multiply_money(static_cast<int64_t>(days), daily_fee), quantity);
}

}  // namespace korvel
