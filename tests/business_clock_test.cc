/*
 * Tests the business clock, which turns instants into calendar dates in the business zone named by
 * a settings object, finds local midnights and day and month bounds, and does plain calendar
 * arithmetic. `business_zone` resolves the "timezone" setting against a compiled-in zone table and
 * falls back to UTC when the key is missing or not text. `local_date` and `standard_bounds` take
 * the settings directly, while `local_midnight` takes the already-resolved zone. Failures are
 * checked as their exact message text through `failure_of`. One test compares the table with the
 * build machine's `tzdata.zi`, and a death test loads zones in a fresh process with no zone files.
 */
#include "storage/business_clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <string>

#include "storage/zone_table.h"
#include "test_support.h"

namespace korvel {

// Dates print as text in failure messages.
void PrintTo(const CalendarDate& date, std::ostream* out) { *out << format_date(date); }

namespace testing {
namespace {

// Seconds per hour, used to step between instants and to check day lengths of 23, 24 and 25 hours.
constexpr UnixSeconds kHour = 3600;

// Builds the smallest settings object that names a zone; the missing and non-text cases are built
// inline instead.
json in_zone(const std::string& name) { return {{"timezone", name}}; }

TEST(BusinessClock, ColomboDatesAndMidnightsFollowTheZoneOffset) {
  const json colombo = in_zone("Asia/Colombo");
  const UnixSeconds evening_utc = 1772395200;  // 2026-03-01T20:00Z, 01:30 on 2 March in Colombo
  EXPECT_EQ(local_date(evening_utc, colombo), (CalendarDate{2026, 3, 2}));
  EXPECT_EQ(local_midnight(business_zone(colombo), {2026, 3, 2}), 1772389800);  // 18:30Z on 1 March
  // The last second before that midnight still belongs to 1 March.
  EXPECT_EQ(local_date(1772389800 - 1, colombo), (CalendarDate{2026, 3, 1}));

  const DayBounds bounds = standard_bounds(evening_utc, colombo);
  EXPECT_EQ(bounds.today, (CalendarDate{2026, 3, 2}));
  EXPECT_EQ(bounds.today_start, 1772389800);
  EXPECT_EQ(bounds.tomorrow_start, 1772389800 + 24 * kHour);
  // Today is the 2nd, so the month began one local day before `today_start`; Colombo has no clock
  // change there, so that day is exactly 24 hours.
  EXPECT_EQ(bounds.month_start, 1772389800 - 24 * kHour);  // 28 Feb 18:30Z
}

TEST(BusinessClock, AbsentOrNonTextZoneMeansUtc) {
  const UnixSeconds late_evening = 1772395200 + 3 * kHour + 59 * 60;  // 2026-03-01T23:59Z
  // The cases are an object without the key, a number, a null and an array that is not an object
  // at all; each one resolves to UTC.
  for (const json& settings :
       {json::object(), json({{"timezone", 5}}), json({{"timezone", nullptr}}), json::array()}) {
    SCOPED_TRACE(settings.dump());
    EXPECT_EQ(business_zone(settings).name(), "UTC");
    EXPECT_EQ(local_date(late_evening, settings), (CalendarDate{2026, 3, 1}));
    const DayBounds bounds = standard_bounds(late_evening, settings);
    EXPECT_EQ(bounds.today_start, 1772323200);  // 2026-03-01T00:00Z
    EXPECT_EQ(bounds.tomorrow_start, 1772323200 + 24 * kHour);
    // `month_start` equals `today_start` because 1 March is itself the first of the month.
    EXPECT_EQ(bounds.month_start, 1772323200);
  }
}

TEST(BusinessClock, MidnightSkippedBySpringForwardIsAnError) {
  // Both zones move their clocks from 00:00 straight to 01:00 on these dates (zdump -v).
  struct Case {
    const char* zone;
    CalendarDate skipped;
    UnixSeconds noon_utc;  // an instant on the skipped date
  };
  const Case cases[] = {
      {"America/Havana", {2026, 3, 8}, 1772971200},
      {"America/Santiago", {2026, 9, 6}, 1788696000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    const json settings = in_zone(c.zone);
    const cctz::time_zone zone = business_zone(settings);
    // `failure_of` gives an optional message, empty when the call returns normally, so this checks
    // both that it fails and why.
    EXPECT_EQ(failure_of([&] { local_midnight(zone, c.skipped); }),
              "Business midnight does not exist on this date");
    EXPECT_EQ(local_date(c.noon_utc, settings), c.skipped);
    // The dashboard's bounds fail with that message on the day itself and on the day before,
    // whose tomorrow_start is the missing midnight.
    EXPECT_EQ(failure_of([&] { standard_bounds(c.noon_utc, settings); }),
              "Business midnight does not exist on this date");
    // One day earlier is 7 or 5 September, whose `tomorrow_start` would have to be the skipped
    // midnight, so computing that day's bounds fails too.
    EXPECT_EQ(failure_of([&] { standard_bounds(c.noon_utc - 24 * kHour, settings); }),
              "Business midnight does not exist on this date");
    // The day after starts normally.
    EXPECT_NO_THROW(local_midnight(zone, next_date(c.skipped)));
  }
}

TEST(BusinessClock, MidnightRepeatedByFallBackIsTheEarlierInstant) {
  // Havana sets clocks back from 01:00 CDT to 00:00 CST on 2026-11-01: midnight happens at
  // 04:00Z and again at 05:00Z.
  const json havana = in_zone("America/Havana");
  const cctz::time_zone zone = business_zone(havana);
  // When midnight occurs twice, the first occurrence is taken, so the repeated hour falls inside
  // the day.
  EXPECT_EQ(local_midnight(zone, {2026, 11, 1}), 1793505600);  // 04:00Z, not 05:00Z

  const DayBounds bounds = standard_bounds(1793534400, havana);  // 2026-11-01T12:00Z
  EXPECT_EQ(bounds.today, (CalendarDate{2026, 11, 1}));
  EXPECT_EQ(bounds.today_start, 1793505600);
  // 25 hours because the hour after the first midnight is lived again before the day runs on.
  EXPECT_EQ(bounds.tomorrow_start - bounds.today_start, 25 * kHour);
  EXPECT_EQ(bounds.month_start, 1793505600);
  // Both occurrences of that midnight, and the hour between, are 1 November.
  EXPECT_EQ(local_date(1793505600, havana), (CalendarDate{2026, 11, 1}));
  // 1793509200 is 1793505600 + 3600, the second 00:00, and it still maps to 1 November.
  EXPECT_EQ(local_date(1793509200, havana), (CalendarDate{2026, 11, 1}));
  EXPECT_EQ(local_date(1793505600 - 1, havana), (CalendarDate{2026, 10, 31}));
}

TEST(BusinessClock, SpringForwardDayIs23HoursAndItsBoundsCoverItExactly) {
  const json london = in_zone("Europe/London");  // 01:00 GMT -> 02:00 BST on 2026-03-29
  const DayBounds bounds = standard_bounds(1774785600, london);  // 2026-03-29T12:00Z
  EXPECT_EQ(bounds.today, (CalendarDate{2026, 3, 29}));
  EXPECT_EQ(bounds.today_start, 1774742400);     // 00:00 GMT
  EXPECT_EQ(bounds.tomorrow_start, 1774825200);  // 00:00 BST = 23:00Z
  EXPECT_EQ(bounds.tomorrow_start - bounds.today_start, 23 * kHour);
  // The bounds are half-open: `today_start` and `tomorrow_start - 1` lie in the day, while
  // `tomorrow_start` begins the 30th.
  EXPECT_EQ(local_date(bounds.today_start, london), (CalendarDate{2026, 3, 29}));
  EXPECT_EQ(local_date(bounds.tomorrow_start - 1, london), (CalendarDate{2026, 3, 29}));
  EXPECT_EQ(local_date(bounds.tomorrow_start, london), (CalendarDate{2026, 3, 30}));
}

TEST(BusinessClock, LinkNamesResolveToTheirTargetZone) {
  struct Case {
    const char* link;
    const char* target;
  };
  const Case cases[] = {
      {"Asia/Calcutta", "Asia/Kolkata"},
      {"US/Eastern", "America/New_York"},
      {"UTC", "Etc/UTC"},
      {"Europe/Belfast", "Europe/London"},
  };
  // Besides the instants used above, 0 and a pre-1970 value make link and target agree on older
  // rule history too.
  const UnixSeconds instants[] = {1772395200, 1793505600, 1774785600, 0, -2000000000};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    // Link names count as table names, not only canonical zones.
    EXPECT_TRUE(is_zone_name(c.link));
    const cctz::time_zone link = business_zone(in_zone(c.link));
    const cctz::time_zone target = business_zone(in_zone(c.target));
    for (UnixSeconds instant : instants) {
      EXPECT_EQ(local_date(instant, link), local_date(instant, target)) << instant;
      const CalendarDate date = local_date(instant, target);
      EXPECT_EQ(local_midnight(link, date), local_midnight(target, date)) << instant;
    }
  }
  // India: 2026-03-01T20:00Z is 01:30 the next day.
  EXPECT_EQ(local_date(1772395200, in_zone("Asia/Calcutta")), (CalendarDate{2026, 3, 2}));
}

TEST(BusinessClock, OnlyExactTableNamesAreZones) {
  // Case variants, stray whitespace or slashes, fixed offsets, POSIX rule strings, database
  // support files, paths and directory prefixes are all refused; only names that appear exactly in
  // the table pass.
  const char* refused[] = {
      "asia/colombo",
      "ASIA/COLOMBO",
      " Asia/Colombo",
      "Asia/Colombo ",
      "Asia/Colombo/",
      "",
      "Asia",
      "utc",
      "UTC+5",
      "UTC+05:00",
      "Fixed/UTC+05:00",
      "Fixed/UTC",
      "GMT+5",
      "EST5EDT,M3.2.0,M11.1.0",
      "<+0530>-5:30",
      "posixrules",
      "localtime",
      "right/UTC",
      "posix/Asia/Colombo",
      "zone.tab",
      "tzdata.zi",
      "leapseconds",
      "file:UTC",
      "/usr/share/zoneinfo/UTC",
      "Asia/../Asia/Colombo",
      "Asia/Colombo\n",
  };
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(is_zone_name(name));
    EXPECT_EQ(failure_of([&] { business_zone(in_zone(name)); }),
              "Choose a valid IANA business time zone, such as Asia/Colombo");
    // `local_date` rejects a bad name with the same message, so a bad setting cannot reach date
    // lookups by another path.
    EXPECT_EQ(failure_of([&] { local_date(0, in_zone(name)); }),
              "Choose a valid IANA business time zone, such as Asia/Colombo");
  }
  // These names look odd but are real table entries, so they are accepted because they are listed,
  // not because of their form.
  for (const char* name : {"Asia/Colombo", "Etc/GMT+5", "EST5EDT", "Factory", "Zulu"}) {
    SCOPED_TRACE(name);
    EXPECT_NO_THROW(business_zone(in_zone(name)));
  }
}

// The table is the build machine's database: the same names tzdata.zi lists as zones and links.
TEST(BusinessClock, ZoneTableHoldsEveryNameOfTheDatabaseAndEachLoads) {
  std::ifstream compiled_source("/usr/share/zoneinfo/tzdata.zi");
  // The comparison needs the installed database, so the test is skipped rather than failed on
  // machines without it.
  if (!compiled_source) GTEST_SKIP() << "tzdata.zi is not installed";
  std::set<std::string> expected;
  for (std::string line; std::getline(compiled_source, line);) {
    std::istringstream words(line);
    std::string kind, first, second;
    // Each line starts with a kind word; only "Z" lines name a zone after it and only "L" lines
    // give the link name in the second slot, and rule and other lines add nothing.
    words >> kind >> first >> second;
    if (kind == "Z") expected.insert(first);
    if (kind == "L") expected.insert(second);  // L <target> <link name>
  }
  const std::set<std::string> table(zone_table_names().begin(), zone_table_names().end());
  EXPECT_EQ(table, expected);
  // Stops the test passing trivially if both sets were empty or truncated alike.
  EXPECT_GT(table.size(), 500u);

  for (std::string_view name : zone_table_names()) {
    SCOPED_TRACE(name);
    const cctz::time_zone zone = business_zone(in_zone(std::string(name)));
    // Each name, links included, comes back as the name that was asked for rather than its target.
    EXPECT_EQ(zone.name(), name);
  }
}

// Run in a fresh process, so no zone is already cached: with the zone-file folder pointed at
// nothing, zones still load, because they come from the compiled-in table.
TEST(BusinessClockDeathTest, ZonesLoadWithoutAnyZoneFile) {
  // The threadsafe style re-runs the test binary for the child, which supplies the fresh process
  // with no zone cached yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits 0 only if both offsets match and the zone reports the table's version, which
  // ties it to the compiled-in data rather than any file.
  EXPECT_EXIT(
      {
        setenv("TZDIR", "/nonexistent-zoneinfo", 1);
        const cctz::time_zone chatham = business_zone(in_zone("Pacific/Chatham"));
        // Chatham is UTC+12:45 in July and +13:45 in January.
        const auto offset_at = [&](UnixSeconds instant) {
          // Offsets are in seconds: 45900 is 12 h 45 min and 49500 is 13 h 45 min.
          return chatham.lookup(std::chrono::system_clock::from_time_t(instant)).offset;
        };
        const bool ok = offset_at(1783987200) == 45900 && offset_at(1767225600) == 49500 &&
                        chatham.version() == zone_table_version();
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(BusinessClock, InstantsOutsideYears1To9999AreInvalid) {
  struct Case {
    const char* zone;
    UnixSeconds instant;
    // `value_or("")` turns "no failure" into the empty string, so accepted and rejected cases
    // compare the same way.
    const char* expected;  // "" when accepted
  };
  // The limit applies to the local date: Colombo is 19800 s (5 h 30 min) ahead, so its last valid
  // instant is that much earlier, and Havana, behind UTC, is still in year 0 at UTC's first
  // instant.
  const Case cases[] = {
      {"UTC", -62135596800, ""},  // 0001-01-01T00:00:00Z
      {"UTC", -62135596800 - 1, "Invalid timestamp"},
      {"UTC", 253402300799, ""},  // 9999-12-31T23:59:59Z
      {"UTC", 253402300799 + 1, "Invalid timestamp"},
      {"Asia/Colombo", 253402300799 - 19800, ""},  // 23:59:59 local on the last day
      {"Asia/Colombo", 253402300799 - 19800 + 1, "Invalid timestamp"},
      {"America/Havana", -62135596800, "Invalid timestamp"},  // still year 0 in Havana
      {"UTC", INT64_MIN, "Invalid timestamp"},
      {"UTC", INT64_MAX, "Invalid timestamp"},
      {"Pacific/Kiritimati", INT64_MAX, "Invalid timestamp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.instant));
    EXPECT_EQ(failure_of([&] { local_date(c.instant, in_zone(c.zone)); }).value_or(""), c.expected);
  }
  // Settings without a zone mean UTC, so the two UTC limits map to the first and last dates.
  EXPECT_EQ(local_date(253402300799, json::object()), (CalendarDate{9999, 12, 31}));
  EXPECT_EQ(local_date(-62135596800, json::object()), (CalendarDate{1, 1, 1}));
}

TEST(BusinessClock, CalendarStepsCrossMonthYearAndLeapDays) {
  struct Case {
    CalendarDate date;
    CalendarDate next;
    CalendarDate first;
  };
  // Covers month and year ends, leap and non-leap Februaries including the century rule for 1900,
  // and both ends of the supported range.
  const Case cases[] = {
      {{2026, 1, 31}, {2026, 2, 1}, {2026, 1, 1}},
      {{2026, 12, 31}, {2027, 1, 1}, {2026, 12, 1}},
      {{2024, 2, 28}, {2024, 2, 29}, {2024, 2, 1}},
      {{2024, 2, 29}, {2024, 3, 1}, {2024, 2, 1}},
      {{2026, 2, 28}, {2026, 3, 1}, {2026, 2, 1}},
      {{1900, 2, 28}, {1900, 3, 1}, {1900, 2, 1}},  // not a leap year
      {{2026, 3, 1}, {2026, 3, 2}, {2026, 3, 1}},
      {{1, 1, 1}, {1, 1, 2}, {1, 1, 1}},
      {{9999, 12, 30}, {9999, 12, 31}, {9999, 12, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(format_date(c.date));
    EXPECT_EQ(next_date(c.date), c.next);
    EXPECT_EQ(first_of_month(c.date), c.first);
  }
  // Stepping past the last supported date fails, matching the year 9999 limit on instants.
  EXPECT_EQ(failure_of([] { next_date({9999, 12, 31}); }), "Date out of range");
}

TEST(BusinessClock, DatesFormatAndParseOnlyAsFourTwoTwoDigits) {
  EXPECT_EQ(format_date({2026, 11, 20}), "2026-11-20");
  EXPECT_EQ(format_date({1, 1, 1}), "0001-01-01");
  EXPECT_EQ(format_date({9999, 12, 31}), "9999-12-31");

  struct Case {
    const char* text;
    std::optional<CalendarDate> expected;
  };
  // Only four-digit year, two-digit month and day, separated by dashes, with no surrounding text,
  // year at least 1 and a day that exists in that month, parses.
  const Case cases[] = {
      {"2026-11-20", CalendarDate{2026, 11, 20}},
      {"2024-02-29", CalendarDate{2024, 2, 29}},
      {"0001-01-01", CalendarDate{1, 1, 1}},
      {"9999-12-31", CalendarDate{9999, 12, 31}},
      {"2026-02-29", std::nullopt},  // not a leap year
      {"2026-04-31", std::nullopt},
      {"2026-13-01", std::nullopt},
      {"2026-00-10", std::nullopt},
      {"2026-01-00", std::nullopt},
      {"0000-01-01", std::nullopt},
      {"2026-1-05", std::nullopt},
      {"2026/01/05", std::nullopt},
      {"26-01-05", std::nullopt},
      {"2026-01-05 ", std::nullopt},
      {" 2026-01-05", std::nullopt},
      {"2026-01-05T00:00", std::nullopt},
      {"+026-01-05", std::nullopt},
      {"2026-0a-05", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_date(c.text), c.expected);
  }
}

// 0 is Monday and 6 is Sunday.
TEST(BusinessClock, WeekdaysCountFromMonday) {
  EXPECT_EQ(weekday({2026, 1, 1}), 3);    // Thursday
  EXPECT_EQ(weekday({2026, 3, 8}), 6);    // Sunday
  EXPECT_EQ(weekday({2026, 3, 9}), 0);    // Monday
  EXPECT_EQ(weekday({2026, 11, 21}), 5);  // Saturday
  EXPECT_EQ(weekday({1, 1, 1}), 0);       // proleptic Gregorian Monday
}

}  // namespace
}  // namespace testing
}  // namespace korvel
