/*
 * Produces the report texts and the figures the dashboard reuses. write_report picks one fixed
 * statement by kind and streams its rows, with the payload's half-open period [from, to) bound as
 * ?1 and ?2; revenue and availability are assembled as JSON first. Balance figures come from the
 * per-booking running balances through the ledger_rules expressions, and each balance reader first
 * counts rows whose outstanding figure isn't an integer, failing with "Balance overflow" rather
 * than showing inexact numbers. revenue_by_day groups revenue by the business zone's calendar day.
 */
#include "reporting/reports.h"

#include <map>
#include <string>

#include "base/failure.h"
#include "base/money.h"
#include "base/payload.h"
#include "rentals/availability.h"
#include "reporting/lists.h"
#include "storage/booking_status.h"
#include "storage/business_clock.h"
#include "storage/ledger_rules.h"
#include "storage/settings.h"

namespace korvel {
namespace {

// Each entry in the window with its revenue as kPaidOfEntry works it out, o being the entry it
// reverses, if any.
const std::string kRevenueEntriesSql =
    std::string("SELECT l.created_at,") + kPaidOfEntry +
    " revenue FROM ledger l LEFT JOIN ledger o ON o.id=l.reverses WHERE l.created_at>=?1 AND "
    "l.created_at<?2";

// Bookings created in the period, oldest first, whatever their status.
constexpr const char* kRentalsSql =
    "SELECT b.reference,p.name customer,b.status,b.start_at,b.end_at,b.subtotal,b.discount,b.tax,"
    "b.total,b.charges FROM bookings b JOIN parties p ON p.id=b.customer_id WHERE "
    "b.created_at>=?1 AND b.created_at<?2 ORDER BY b.created_at";

// Tax counts only rented-status bookings, chosen by creation time rather than rental dates.
constexpr const char* kTaxSql =
    "SELECT reference,status,tax,total,created_at FROM bookings WHERE created_at>=?1 AND "
    "created_at<?2 AND status IN " KORVEL_RENTED_STATUSES " ORDER BY created_at";

// Out bookings whose end is before now; the total adds the charges their returns have added.
constexpr const char* kOverdueSql =
    "SELECT b.reference,p.name customer,p.phone,b.end_at,b.total+b.charges total FROM bookings b "
    "JOIN parties p ON p.id=b.customer_id WHERE b.status IN " KORVEL_OUT_STATUSES
    " AND b.end_at<?1";

constexpr const char* kDamageSql =
    "SELECT b.reference,i.name,r.quantity,r.condition,r.damage,r.late,r.notes,r.returned_at FROM "
    "returns r JOIN bookings b ON b.id=r.booking_id JOIN booking_items i ON i.id=r.item_id WHERE "
    "r.returned_at>=?1 AND r.returned_at<?2";

// ?3 is the report kind: "payments" lists every entry, "deposits" only the deposit kinds and every
// reversal.
constexpr const char* kLedgerEntriesSql =
    "SELECT l.id,b.reference booking,l.kind,l.amount,l.method,l.reference,l.created_at,l.reverses "
    "FROM ledger l JOIN bookings b ON b.id=l.booking_id WHERE l.created_at>=?1 AND "
    "l.created_at<?2 AND (?3='payments' OR l.kind IN "
    "('deposit','deposit_refund','deposit_deduction','reversal')) ORDER BY l.created_at";

// No period: current stock valued at cost and at replacement price.
constexpr const char* kValuationSql =
    "SELECT sku,name,quantity,cost,quantity*cost valuation,replacement,quantity*replacement "
    "replacement_value FROM products";

// Units and rent of the lines of the bookings held in the window, per product; a product without
// any shows 0.
constexpr const char* kUtilizationSql =
    "SELECT p.sku,p.name,p.quantity,COALESCE(u.booked_units,0) booked_units,"
    "COALESCE(u.rental_value,0) rental_value FROM products p LEFT JOIN (SELECT i.product_id,"
    "SUM(i.quantity) booked_units,SUM(i.total) rental_value FROM bookings b JOIN booking_items i "
    "ON i.booking_id=b.id WHERE b.status IN " KORVEL_RENTED_STATUSES
    " AND b.start_at<?2 AND b.end_at>?1 GROUP BY i.product_id) u ON "
    "u.product_id=p.id ORDER BY p.id";

// Jobs are picked by opening time, so one opened before the period but completed in it is not
// listed.
constexpr const char* kMaintenanceSql =
    "SELECT p.name,m.description,m.quantity,m.cost,m.status,m.opened_at,m.completed_at FROM "
    "maintenance_jobs m JOIN products p ON p.id=m.product_id WHERE opened_at>=?1 AND opened_at<?2";

// Each booking with its figures from the running balances the schema keeps, newest first.
const std::string kBalanceRowsSelect =
    std::string("SELECT b.reference,p.name customer,b.status,b.total,b.charges,") +
    kPaidOfBalances + " paid," + kHeldOfBalances + " held_deposit," + kOutstandingOfBalances +
    " outstanding";
// Inner joins: a booking without a booking_balances row is left out.
constexpr const char* kBalanceRowsFrom =
    " FROM bookings b JOIN parties p ON p.id=b.customer_id JOIN booking_balances t ON "
    "t.booking_id=b.id";
const std::string kBalancesSql =
    kBalanceRowsSelect + kBalanceRowsFrom + " ORDER BY b.created_at DESC";
const std::string kStatementSql =
    kBalanceRowsSelect + kBalanceRowsFrom + " WHERE b.customer_id=?1 ORDER BY b.created_at DESC";
// Rows whose due − paid SQLite could only give as a real (a figure out of the 64-bit range).
const std::string kInexactBalancesSql = std::string("SELECT COUNT(*)") + kBalanceRowsFrom +
                                        " WHERE typeof(" + kOutstandingOfBalances + ")!='integer'";
// The customer condition is added to that WHERE, so ?1 is the customer here too.
const std::string kInexactStatementSql = kInexactBalancesSql + " AND b.customer_id=?1";

// Over the running balances the schema's triggers keep per booking. `inexact` counts bookings
// whose figures SQLite could only give as a real (64-bit overflow).
const std::string kBalanceTotalsSql =
    std::string(
        "SELECT COALESCE(SUM(CASE WHEN outstanding>0 THEN outstanding ELSE 0 END),0) "
        "outstanding,COALESCE(SUM(held),0) held,COALESCE(SUM(paid),0) paid,"
        "COALESCE(SUM(typeof(outstanding)!='integer'),0) inexact FROM (SELECT ") +
    kOutstandingOfBalances + " outstanding," + kHeldOfBalances + " held," + kPaidOfBalances +
    " paid FROM booking_balances t)";

constexpr const char* kBalanceOverflow = "Balance overflow";

// Reads an integer column, failing with the caller's message when it is absent or not an integer,
// as with a real from overflow.
int64_t integer_member(const json& row, const char* column, const char* message) {
  const auto found = row.find(column);
  if (found == row.end() || !is_integer(*found)) throw Failure(message);
  return found->get<int64_t>();
}

// Adds each product's units free over [from, to) to the inventory rows.
json availability_rows(Database& db, UnixSeconds from, UnixSeconds to) {
  // The inventory rows, each given its free units over [from, to) by product id.
  json rows = list_rows(db, "inventory");
  const std::map<RecordId, int64_t> available = available_quantities(db, from, to);
  for (json& row : rows) row["available"] = available_of(available, row.value("id", ""));
  return rows;
}

}  // namespace

json revenue_by_day(Database& db, UnixSeconds from, UnixSeconds to) {
  const json entries = db.query_rows(kRevenueEntriesSql, {from, to});
  if (!entries.is_array()) throw Failure("Invalid ledger data");
  const json settings = load_settings(db);

  // Keyed by the day's text: "%Y-%m-%d" of years 1-9999 sorts in calendar order.
  std::map<std::string, Money> totals;
  // Resolved at the first entry: a period without entries needs no date, so no zone.
  std::optional<cctz::time_zone> zone;
  for (const json& entry : entries) {
    const UnixSeconds created_at = integer_seconds(entry, "created_at");
    // The zone is looked up once, at the first entry, so a bad zone setting fails only periods
    // with entries.
    if (!zone) zone = business_zone(settings);
    const std::string day = format_date(local_date(created_at, *zone));
    const Money revenue = integer_member(entry, "revenue", "Invalid ledger amount");
    // A new day starts at zero; the map keeps days in text order, so two entries on one day add
    // into one row.
    Money& total = totals[day];
    total = checked_add(total, revenue, "Report total overflow");
  }

  json rows = json::array();
  // Only days with entries appear; days without revenue leave gaps.
  for (const auto& [day, revenue] : totals) rows.push_back({{"day", day}, {"revenue", revenue}});
  return rows;
}

namespace {

// The statement of balance_rows and its parameters, once its figures are known to be exact.
std::pair<const std::string&, SqlParams> balance_query(Database& db,
                                                       const std::optional<RecordId>& customer_id) {
  // The returned pair refers to a namespace-level statement, so it outlives this call; the
  // overflow check comes before any row is read.
  if (customer_id) {
    if (db.query_int(kInexactStatementSql, {*customer_id}) != 0) throw Failure(kBalanceOverflow);
    return {kStatementSql, {*customer_id}};
  }
  if (db.query_int(kInexactBalancesSql) != 0) throw Failure(kBalanceOverflow);
  return {kBalancesSql, {}};
}

}  // namespace

json balance_rows(Database& db, const std::optional<RecordId>& customer_id) {
  const auto [sql, params] = balance_query(db, customer_id);
  return db.query_rows(sql, params);
}

BalanceTotals balance_totals(Database& db) {
  const json row = db.query_row(kBalanceTotalsSql);
  // The inexact count is checked first, so no figure built from an overflowed real is returned.
  if (integer_member(row, "inexact", kBalanceOverflow) != 0) throw Failure(kBalanceOverflow);
  // Outstanding sums only positive balances, so a booking paid ahead lowers no one else's debt in
  // the total.
  return {integer_member(row, "outstanding", kBalanceOverflow),
          integer_member(row, "held", kBalanceOverflow),
          integer_member(row, "paid", kBalanceOverflow)};
}

std::string write_report(Context& ctx, const json& payload) {
  // The period is read before the kind, so every report, even valuation or overdue, needs a valid
  // from and to.
  const auto [from, to] = read_period(payload, "from", "to");

  const std::string kind = optional_text(payload, "kind");
  Database& db = ctx.db;
  std::string out;
  // Writes the rows into out and moves them out as the answer; each branch calls this at most
  // once.
  const auto rows = [&](const std::string& sql, const SqlParams& params) {
    db.write_rows(sql, params, out);
    return std::move(out);
  };
  if (kind == "revenue") return to_compact_text(revenue_by_day(db, from, to));
  if (kind == "rentals") return rows(kRentalsSql, {from, to});
  if (kind == "tax") return rows(kTaxSql, {from, to});
  // Overdue ignores the period and measures against now.
  if (kind == "overdue") return rows(kOverdueSql, {ctx.now()});
  if (kind == "damage") return rows(kDamageSql, {from, to});
  if (kind == "payments" || kind == "deposits") return rows(kLedgerEntriesSql, {from, to, kind});
  if (kind == "balances" || kind == "statement") {
    // An absent customer is the empty id, which no booking has.
    const auto [sql, params] = balance_query(
        db, kind == "balances" ? std::nullopt
                               : std::optional<RecordId>(optional_text(payload, "customer_id")));
    return rows(sql, params);
  }
  if (kind == "valuation") return rows(kValuationSql, {});
  if (kind == "utilization") return rows(kUtilizationSql, {from, to});
  if (kind == "maintenance") return rows(kMaintenanceSql, {from, to});
  if (kind == "availability") return to_compact_text(availability_rows(db, from, to));
  throw Failure("Unknown report");
}

}  // namespace korvel
