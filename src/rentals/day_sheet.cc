#include "rentals/day_sheet.h"

#include <map>
#include <optional>
#include <string>

#include "base/failure.h"
#include "base/payload.h"
#include "storage/booking_status.h"
#include "storage/business_clock.h"
#include "storage/ledger_rules.h"
#include "storage/settings.h"
#include "storage/transaction.h"

namespace korvel {
namespace {

// A sheet row's columns, for the bookings that meet `condition`; [?1, ?2) is the day. Bookings are
// found by their dates (pick-ups) or by status and end (returns, overdue) through the schema's
// indexes.
std::string sheet_sql(const char* condition) {
  return std::string(
             "SELECT b.id,b.reference,b.customer_id,p.name customer,p.phone,b.start_at,b.end_at,"
             "b.status,") +
         kOutstandingOfBalances +
         " outstanding FROM bookings b JOIN parties p ON p.id=b.customer_id JOIN booking_balances "
         "t ON t.booking_id=b.id WHERE " +
         condition;
}

// ?3: 1 when drafts and quotations are asked for. The statuses are judged on the day's bookings
// (found by date), never by an index of their own: a status may hold most of the bookings.
const std::string kPickupsSql = sheet_sql(
    "b.start_at>=?1 AND b.start_at<?2 AND (+b.status IN " KORVEL_PICKUP_STATUSES
    " OR (?3=1 AND +b.status IN " KORVEL_DRAFT_STATUSES ")) ORDER BY b.start_at,b.reference");

const std::string kReturnsSql =
    sheet_sql("b.status IN " KORVEL_OUT_STATUSES
              " AND b.end_at>=?1 AND b.end_at<?2 ORDER BY b.end_at,b.reference");

// ?3: now.
const std::string kOverdueSql =
    sheet_sql("b.status IN " KORVEL_OUT_STATUSES
              " AND b.end_at<?3 AND NOT (b.end_at>=?1 AND b.end_at<?2) ORDER BY "
              "b.end_at,b.reference");

// ?1: the bookings' ids as a JSON array.
constexpr const char* kItemsSql =
    "SELECT i.booking_id,i.asset_id,i.name,i.quantity,i.returned,a.tag FROM booking_items i LEFT "
    "JOIN assets a ON a.id=i.asset_id WHERE i.booking_id IN (SELECT value FROM json_each(?1)) "
    "ORDER BY i.rowid";

// Gives every row its `items`, read for all rows of the sheet at once.
void attach_items(Database& db, json& rows) {
  json ids = json::array();
  for (const json& row : rows) ids.push_back(row["id"]);
  std::map<std::string, json> items_of;
  for (json& item : db.query_rows(kItemsSql, {to_compact_text(ids)})) {
    json& items = items_of[item.value("booking_id", "")];
    if (items.is_null()) items = json::array();
    item.erase("booking_id");
    items.push_back(std::move(item));
  }
  for (json& row : rows) {
    json& items = items_of[row.value("id", "")];
    row["items"] = items.is_null() ? json::array() : std::move(items);
  }
}

}  // namespace

json booking_day_sheet(Context& ctx, const json& payload) {
  const json text = member_or_null(payload, "date");
  const std::optional<CalendarDate> date =
      text.is_string() ? parse_date(text.get_ref<const std::string&>()) : std::nullopt;
  if (!date) throw Failure("Enter a date as YYYY-MM-DD");
  const bool drafts = member_or_null(payload, "drafts") == json(true);

  // The three lists agree.
  const ReadTransaction snapshot = begin_read(ctx.db);
  const cctz::time_zone zone = business_zone(load_settings(ctx.db));
  const UnixSeconds day_start = local_midnight(zone, *date);
  const UnixSeconds day_end = local_midnight(zone, next_date(*date));

  json sheet = {
      {"date", format_date(*date)},
      {"overdue", ctx.db.query_rows(kOverdueSql, {day_start, day_end, ctx.now()})},
      {"pickups", ctx.db.query_rows(kPickupsSql, {day_start, day_end, int64_t{drafts ? 1 : 0}})},
      {"returns", ctx.db.query_rows(kReturnsSql, {day_start, day_end})}};
  for (const char* list : {"overdue", "pickups", "returns"}) attach_items(ctx.db, sheet[list]);
  return sheet;
}

}  // namespace korvel
