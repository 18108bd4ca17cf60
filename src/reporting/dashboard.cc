/*
 * Gathers the dashboard from read-only queries: the period comes from the payload, the business
 * day and month bounds from now and the stored settings, and money owed, held and paid from
 * balance_totals. Stock figures add up the inventory list's per-product columns, with free units
 * taken over the one-second window starting now. Revenue figures run one ledger statement over
 * several half-open windows, and booking counts pick status groups from booking_status.
 */
#include "reporting/dashboard.h"

#include <cstdint>
#include <map>
#include <string>

#include "base/failure.h"
#include "base/money.h"
#include "base/payload.h"
#include "rentals/availability.h"
#include "reporting/lists.h"
#include "reporting/reports.h"
#include "storage/booking_status.h"
#include "storage/business_clock.h"
#include "storage/ledger_rules.h"
#include "storage/settings.h"

namespace korvel {
namespace {

// The revenue of the entries created in [?1, ?2).
const std::string kRevenueSql = std::string("SELECT COALESCE(SUM(") + kPaidOfEntry +
                                "),0) FROM ledger l LEFT JOIN ledger o ON o.id=l.reverses WHERE "
                                "l.created_at>=?1 AND l.created_at<?2";

constexpr int64_t kRecentRows = 6;

// Sums of stock units; far beyond any real stock, but a damaged database must not wrap around.
void add_units(int64_t& total, int64_t units) {
  total = checked_add(total, units, "Report total overflow");
}

}  // namespace

json dashboard(Context& ctx, const json& payload) {
  // The period only drives period_revenue and trend; today and this month come from the clock
  // instead.
  const auto [from, to] = read_period(payload, "from", "to");

  Database& db = ctx.db;
  const UnixSeconds now = ctx.now();
  const DayBounds bounds = standard_bounds(now, load_settings(db));

  const BalanceTotals balances = balance_totals(db);

  // The inventory list's figures, without the rest of its columns.
  static const std::string stock_sql =
      std::string("SELECT id,quantity,maintenance,rented FROM (") + list_sql("inventory") + ")";
  const json inventory = db.query_rows(stock_sql);
  // Anything but an array fails the dashboard instead of showing zero stock.
  if (!inventory.is_array()) throw Failure("Invalid inventory");
  int64_t available = 0;
  int64_t rented = 0;
  int64_t maintenance = 0;
  int64_t total_stock = 0;
  // Free units per product id over [now, now+1); a row without an id is looked up as the empty
  // text.
  const std::map<RecordId, int64_t> free_now = available_quantities(db, now, now + 1);
  for (const json& product : inventory) {
    add_units(available, available_of(free_now, product.value("id", "")));
    add_units(rented, integer_count(product, "rented"));
    add_units(maintenance, integer_count(product, "maintenance"));
    add_units(total_stock, integer_count(product, "quantity"));
  }

  json result = json::object();
  // All revenue ever is what every booking's entries paid.
  result["revenue"] = balances.paid;
  result["today_revenue"] = db.query_int(kRevenueSql, {bounds.today_start, bounds.tomorrow_start});
  // The month runs to now+1 so an entry stamped this very second counts: with now=1000, created_at
  // 1000 is inside.
  result["month_revenue"] = db.query_int(kRevenueSql, {bounds.month_start, now + 1});
  result["period_revenue"] = db.query_int(kRevenueSql, {from, to});
  result["active"] =
      db.query_int("SELECT COUNT(*) FROM bookings WHERE status IN " KORVEL_OUT_STATUSES);
  result["upcoming"] =
      db.query_int("SELECT COUNT(*) FROM bookings WHERE status IN " KORVEL_AWAITING_PICKUP_STATUSES
                   " AND start_at>?1",
                   {now});
  // A booking due back earlier today and still out counts both here and in overdue.
  result["returns_today"] =
      db.query_int("SELECT COUNT(*) FROM bookings WHERE status IN " KORVEL_OUT_STATUSES
                   " AND end_at>=?1 AND end_at<?2",
                   {bounds.today_start, bounds.tomorrow_start});
  result["overdue"] = db.query_int(
      "SELECT COUNT(*) FROM bookings WHERE status IN " KORVEL_OUT_STATUSES " AND end_at<?1", {now});

  result["available"] = available;
  result["rented"] = rented;
  result["maintenance"] = maintenance;
  result["total_stock"] = total_stock;
  result["outstanding"] = balances.outstanding;
  // The deposits figure is the held total of the running balances.
  result["deposits"] = balances.held;
  result["recent_bookings"] = newest_bookings(db, kRecentRows);
  result["recent_payments"] = newest_payments(db, kRecentRows);
  result["trend"] = revenue_by_day(db, from, to);
  return result;
}

}  // namespace korvel
