/*
 * Converts between stored UTC instants and calendar dates on the business's wall clock, using
 * cctz. A zone name is accepted only when it is in the compiled-in zone table, and a cctz source
 * below serves zone data from that same table. business_zone resolves the settings' zone.
 * local_date, local_midnight, display_date_time and standard_bounds build on it, and the date
 * helpers keep every date within years 1 to 9999. Bad input raises a Failure with one of the fixed
 * messages.
 */
#include "storage/business_clock.h"

#include <cctz/civil_time.h>
#include <cctz/zone_info_source.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>

#include "base/failure.h"
#include "storage/zone_table.h"

namespace korvel {
namespace {

constexpr char kZoneMessage[] = "Choose a valid IANA business time zone, such as Asia/Colombo";
constexpr char kInvalidTimestamp[] = "Invalid timestamp";
constexpr char kDateOutOfRange[] = "Date out of range";

// The year range that is_real_date, local_date and next_date enforce.
constexpr int kFirstYear = 1;
constexpr int kLastYear = 9999;
// 0001-01-01T00:00:00Z and 9999-12-31T23:59:59Z, widened by two days so that no zone's offset
// can carry a date inside the range past them; the exact test is on the local date.
constexpr UnixSeconds kMinInstant = -62135596800 - 2 * 86400;
constexpr UnixSeconds kMaxInstant = 253402300799 + 2 * 86400;

using SecondsPoint = std::chrono::time_point<std::chrono::system_clock, cctz::seconds>;

// The index of `name` in the zone table, or nullopt.
std::optional<std::size_t> zone_index(std::string_view name) {
  // lower_bound needs the table's names in ascending order; the equality test then turns the
  // nearest match into an exact one.
  const std::span<const std::string_view> names = zone_table_names();
  const auto found = std::lower_bound(names.begin(), names.end(), name);
  if (found == names.end() || *found != name) return std::nullopt;
  return static_cast<std::size_t>(found - names.begin());
}

bool is_real_date(const CalendarDate& date) {
  if (date.year < kFirstYear || date.year > kLastYear) return false;
  const cctz::civil_day day(date.year, date.month, date.day);  // normalises an impossible date
  // For example, 2023-02-30 normalises to 2023-03-02, so the month and day differ and the date is
  // rejected.
  return day.month() == date.month && day.day() == date.day;
}

cctz::civil_day to_civil_day(const CalendarDate& date) {
  // Throws instead of building a normalised day, so callers never work on a silently shifted date.
  if (!is_real_date(date)) throw Failure(kDateOutOfRange);
  return cctz::civil_day(date.year, date.month, date.day);
}

CalendarDate from_civil_day(const cctz::civil_day& day) {
  return {static_cast<int>(day.year()), day.month(), day.day()};
}

}  // namespace

bool is_zone_name(std::string_view name) { return zone_index(name).has_value(); }

cctz::time_zone business_zone(const json& settings) {
  // Without a string `timezone`, "UTC" still passes the table check below.
  std::string name = "UTC";
  if (settings.is_object()) {
    const auto found = settings.find("timezone");
    if (found != settings.end() && found->is_string()) name = found->get<std::string>();
  }
  // The table decides what a zone name is; cctz would also take "Fixed/UTC+05:00" on its own.
  if (!is_zone_name(name)) throw Failure(kZoneMessage);
  cctz::time_zone zone;
  // A name in the table that cctz still cannot load gets the same message.
  if (!cctz::load_time_zone(name, &zone)) throw Failure(kZoneMessage);
  return zone;
}

CalendarDate local_date(UnixSeconds instant, const cctz::time_zone& zone) {
  // A coarse bound first, then the exact test on the local year. An instant near kMaxInstant can
  // fall in year 10000 locally and is refused there.
  if (instant < kMinInstant || instant > kMaxInstant) throw Failure(kInvalidTimestamp);
  const cctz::civil_second local = cctz::convert(SecondsPoint(cctz::seconds(instant)), zone);
  if (local.year() < kFirstYear || local.year() > kLastYear) throw Failure(kInvalidTimestamp);
  return from_civil_day(cctz::civil_day(local));
}

CalendarDate local_date(UnixSeconds instant, const json& settings) {
  return local_date(instant, business_zone(settings));
}

UnixSeconds local_midnight(const cctz::time_zone& zone, const CalendarDate& date) {
  const cctz::time_zone::civil_lookup found = zone.lookup(cctz::civil_second(to_civil_day(date)));
  switch (found.kind) {
    case cctz::time_zone::civil_lookup::UNIQUE:
      // A single instant matches, so pre and post are the same.
      return found.pre.time_since_epoch().count();
    case cctz::time_zone::civil_lookup::REPEATED:  // clocks went back across midnight
      // The earlier of the two instants is taken, so the day starts at its first midnight.
      return std::min(found.pre, found.post).time_since_epoch().count();
    case cctz::time_zone::civil_lookup::SKIPPED:  // clocks jumped over midnight
      throw Failure("Business midnight does not exist on this date");
  }
  // Reached only if cctz returns a kind outside the three handled above.
  throw std::logic_error("unknown civil lookup kind");
}

CalendarDate next_date(const CalendarDate& date) {
  // 9999-12-31 is the last date the calendar range holds.
  const cctz::civil_day next = to_civil_day(date) + 1;
  if (next.year() > kLastYear) throw Failure(kDateOutOfRange);
  return from_civil_day(next);
}

// No check here: day 1 of a valid month is always a real date.
CalendarDate first_of_month(const CalendarDate& date) { return {date.year, date.month, 1}; }

std::string format_date(const CalendarDate& date) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
  return text;
}

std::string display_date_time(UnixSeconds instant, const json& settings) {
  // The instant 0 means no time recorded.
  if (instant == 0) return "—";
  const cctz::time_zone zone = business_zone(settings);
  const CalendarDate date = local_date(instant, zone);
  // A second convert gives the hour and minute; local_date has already checked the range.
  const cctz::civil_second local = cctz::convert(SecondsPoint(cctz::seconds(instant)), zone);
  std::string format = "YYYY-MM-DD";
  if (settings.is_object()) {
    const auto found = settings.find("date_format");
    if (found != settings.end() && found->is_string()) format = found->get<std::string>();
  }
  char text[40];
  // Any other or missing `date_format` falls through to YYYY-MM-DD.
  if (format == "DD/MM/YYYY") {
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", date.day, date.month, date.year);
  } else if (format == "MM/DD/YYYY") {
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", date.month, date.day, date.year);
  } else {
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
  }
  char time[16];
  std::snprintf(time, sizeof time, " %02d:%02d", local.hour(), local.minute());
  return std::string(text) + time;
}

std::optional<CalendarDate> parse_date(std::string_view text) {
  // Shape is checked first: "2024-2-01" fails on its length, and "2024/02/01" fails on the dashes.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto number = [&](std::size_t from, std::size_t length) -> std::optional<int> {
    int value = 0;
    for (std::size_t i = from; i < from + length; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  const std::optional<int> year = number(0, 4);
  const std::optional<int> month = number(5, 2);
  const std::optional<int> day = number(8, 2);
  if (!year || !month || !day) return std::nullopt;
  const CalendarDate date{*year, *month, *day};
  // is_real_date also rejects year 0000 and 2023-02-29, since 2023 is not a leap year.
  if (date.month < 1 || date.month > 12 || date.day < 1 || !is_real_date(date)) return std::nullopt;
  return date;
}

// cctz weekdays are mapped to a Monday-first index, so Saturday is 5 and Sunday is 6.
int weekday(const CalendarDate& date) {
  switch (cctz::get_weekday(to_civil_day(date))) {
    case cctz::weekday::monday:
      return 0;
    case cctz::weekday::tuesday:
      return 1;
    case cctz::weekday::wednesday:
      return 2;
    case cctz::weekday::thursday:
      return 3;
    case cctz::weekday::friday:
      return 4;
    case cctz::weekday::saturday:
      return 5;
    case cctz::weekday::sunday:
      return 6;
  }
  throw std::logic_error("unknown weekday");
}

// Each bound is a separate local_midnight. On a daylight-saving change, tomorrow_start minus
// today_start is 23 or 25 hours instead of 86400 seconds. Any midnight that is skipped throws.
DayBounds standard_bounds(UnixSeconds now, const json& settings) {
  const cctz::time_zone zone = business_zone(settings);
  DayBounds bounds{};
  bounds.today = local_date(now, zone);
  bounds.today_start = local_midnight(zone, bounds.today);
  bounds.tomorrow_start = local_midnight(zone, next_date(bounds.today));
  bounds.month_start = local_midnight(zone, first_of_month(bounds.today));
  return bounds;
}

}  // namespace korvel

// cctz reads every zone through this hook, from the compiled-in table only: a name outside the
// table finds nothing, and the fallback that would read zone files is never called.
namespace cctz_extension {
namespace {

// A read cursor over a view of one zone's bytes in the table. It holds the view, not a copy.
class EmbeddedZone final : public cctz::ZoneInfoSource {
 public:
  explicit EmbeddedZone(std::string_view bytes) : rest_(bytes) {}

  // Returns a short count near the end and 0 once every byte has been read.
  std::size_t Read(void* ptr, std::size_t size) override {
    const std::size_t count = std::min(size, rest_.size());
    std::memcpy(ptr, rest_.data(), count);
    rest_.remove_prefix(count);
    return count;
  }
  // Skipping past the end returns -1 and leaves the position where it was.
  int Skip(std::size_t offset) override {
    if (offset > rest_.size()) return -1;
    rest_.remove_prefix(offset);
    return 0;
  }
  std::string Version() const override { return std::string(korvel::zone_table_version()); }

 private:
  std::string_view rest_;  // the bytes not yet read
};

// An unknown name returns nullptr, so cctz's load fails and business_zone reports the zone
// message.
std::unique_ptr<cctz::ZoneInfoSource> embedded_zone_source(
    const std::string& name,
    const std::function<std::unique_ptr<cctz::ZoneInfoSource>(const std::string&)>&) {
  const std::optional<std::size_t> index = korvel::zone_index(name);
  if (!index) return nullptr;
  return std::make_unique<EmbeddedZone>(korvel::zone_table_data(*index));
}

}  // namespace

// cctz calls this factory for every zone it loads.
ZoneInfoSourceFactory zone_info_source_factory = embedded_zone_source;

}  // namespace cctz_extension
