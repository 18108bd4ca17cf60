// Calendar days on the business's wall clock. Stored times are UTC instants; days, months,
// weekends and seasons mean dates in the IANA zone named by the settings' `timezone` (UTC when
// absent or not a string). The full zone table is compiled into the program; no zone file is read.
// Pure functions: any thread may call them.
#pragma once

#include <cctz/time_zone.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/json.h"

namespace korvel {

// A proleptic Gregorian date.
struct CalendarDate {
  int year;
  int month;  // 1-12
  int day;    // 1-31
  friend auto operator<=>(const CalendarDate&, const CalendarDate&) = default;
};

// True when `name` is in the built-in zone table (exact, case-sensitive; link names count).
bool is_zone_name(std::string_view name);

// The zone named by the settings' `timezone`, or UTC.
// "Choose a valid IANA business time zone, such as Asia/Colombo" for an unknown name.
cctz::time_zone business_zone(const json& settings);

// The local date of `instant`; "Invalid timestamp" when that date lies outside years 1-9999.
CalendarDate local_date(UnixSeconds instant, const cctz::time_zone& zone);
CalendarDate local_date(UnixSeconds instant, const json& settings);

// The instant at which `date` (a real date in years 1-9999) begins; the earlier one when midnight
// repeats. "Business midnight does not exist on this date" when the clocks skip midnight.
UnixSeconds local_midnight(const cctz::time_zone& zone, const CalendarDate& date);

CalendarDate next_date(const CalendarDate& date);  // "Date out of range" past the last date
CalendarDate first_of_month(const CalendarDate& date);
std::string format_date(const CalendarDate& date);  // "%Y-%m-%d"
// Parses "YYYY-MM-DD" (a real calendar date); nullopt otherwise.
std::optional<CalendarDate> parse_date(std::string_view text);
// 0 = Monday … 6 = Sunday.
int weekday(const CalendarDate& date);

// `instant` as the desk shows a date and time: "<date> HH:MM" on the wall clock of the settings'
// zone, the date written as the settings' `date_format` says ("DD/MM/YYYY", "MM/DD/YYYY", else
// "YYYY-MM-DD"); 0 shows as "—". Fails as business_zone and local_date do.
std::string display_date_time(UnixSeconds instant, const json& settings);

// The business day and month around one instant. The day is [today_start, tomorrow_start), 23 to
// 25 hours long across daylight-saving changes; the month to date is [month_start, now + 1).
struct DayBounds {
  CalendarDate today;          // local date of `now`
  UnixSeconds today_start;     // local midnight of today
  UnixSeconds tomorrow_start;  // local midnight of the next date
  UnixSeconds month_start;     // local midnight of day 1 of today's month
};

// The bounds of `now` in the settings' zone; fails with the zone message, "Invalid timestamp",
// "Date out of range" or "Business midnight does not exist on this date".
DayBounds standard_bounds(UnixSeconds now, const json& settings);

}  // namespace korvel
