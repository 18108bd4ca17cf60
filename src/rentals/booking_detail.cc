/*
 * Builds the read-only views of bookings. booking_detail runs one query for each part of a booking
 * (the row with its customer, lines, ledger, returns, events and balances) and adds flags derived
 * from the status. customer_history writes a customer's bookings and ledger straight into JSON
 * text, together with summed balances. It returns either the whole history or one page of one
 * part.
 */
#include "rentals/booking_detail.h"

#include <string>

#include "base/failure.h"
#include "base/money.h"
#include "base/payload.h"
#include "rentals/bookings.h"
#include "rentals/ledger.h"
#include "reporting/lists.h"
#include "storage/booking_status.h"
#include "storage/ledger_rules.h"

namespace korvel {

json booking_detail(Database& db, const RecordId& booking_id) {
  // The inner join with parties means a booking whose customer row is gone is also reported as not
  // found.
  const json booking = db.query_rows(
      "SELECT b.*,p.name customer_name,p.email customer_email,p.phone customer_phone,p.address "
      "customer_address FROM bookings b JOIN parties p ON p.id=b.customer_id WHERE b.id=?1",
      {booking_id});
  if (!booking.is_array() || booking.empty()) throw Failure("Booking not found");
  json detail = json::object();
  detail["booking"] = booking[0];
  json& snapshot = detail["booking"]["snapshot"];
  // A stored snapshot whose settings refer to a shared copy is expanded to the full text. It stays
  // a JSON string rather than an object.
  if (snapshot.is_string()) snapshot = full_snapshot(db, snapshot.get<std::string>());
  // rowid order is insertion order.
  detail["items"] = db.query_rows(
      "SELECT i.*,a.tag,a.serial,p.barcode,p.sku FROM booking_items i JOIN products p ON "
      "p.id=i.product_id LEFT JOIN assets a ON a.id=i.asset_id WHERE i.booking_id=?1 ORDER BY "
      "i.rowid",
      {booking_id});
  detail["ledger"] =
      db.query_rows("SELECT * FROM ledger WHERE booking_id=?1 ORDER BY created_at", {booking_id});
  detail["returns"] =
      db.query_rows("SELECT * FROM returns WHERE booking_id=?1 ORDER BY returned_at", {booking_id});
  detail["events"] = db.query_rows(
      "SELECT e.*,u.name employee FROM booking_events e LEFT JOIN users u ON u.id=e.employee_id "
      "WHERE e.booking_id=?1 ORDER BY e.created_at",
      {booking_id});
  // Computed from the same database state as the rows above.
  detail["balances"] = booking_balances(db, booking_id).to_json();
  // What the desk may offer next; each action still decides on the stored status.
  const std::string status = detail["booking"].value("status", "");
  json next = json::array();
  // The desk actions each check the stored status again, so these flags only guide the interface.
  for (std::string_view to : next_statuses(status)) next.push_back(to);
  detail["next_statuses"] = std::move(next);
  detail["can_extend"] = can_extend(status);
  detail["can_return"] = can_return(status);
  detail["can_edit"] = can_edit(status);
  return detail;
}

json booking_detail_action(Context& ctx, const json& payload) {
  return booking_detail(ctx.db, required_text(payload, "id"));
}

namespace {

// Every column but the snapshot: a whole settings copy (logo included) the history never shows.
// `customer` is the statement's parameter for the customer id.
std::string history_bookings_sql(std::string_view customer) {
  // The customer placeholder is spliced in, so the same text serves as ?1 in the full history and
  // as ?3 in the paged statements.
  return "SELECT id,reference,customer_id,start_at,end_at,status,subtotal,discount,tax,total,"
         "deposit,charges,notes,delivery,created_at,created_by FROM bookings WHERE customer_id=" +
         std::string(customer) + " ORDER BY created_at DESC";
}

std::string history_ledger_sql(std::string_view customer) {
  // Ledger rows carry their booking's reference and are selected through the booking's customer.
  return "SELECT l.*,b.reference booking_reference FROM ledger l JOIN bookings b ON "
         "b.id=l.booking_id WHERE b.customer_id=" +
         std::string(customer) + " ORDER BY l.created_at DESC";
}

struct HistorySums {
  int64_t held = 0;
  int64_t outstanding = 0;
};

// The customer's bookings' running balances, summed exactly.
HistorySums history_sums(Database& db, const RecordId& customer_id) {
  HistorySums sums;
  // Built once on first call from the shared balance expressions.
  static const std::string balances_sql = std::string("SELECT ") + kOutstandingOfBalances +
                                          " outstanding," + kHeldOfBalances +
                                          " held FROM booking_balances t JOIN bookings b ON "
                                          "b.id=t.booking_id WHERE b.customer_id=?1";
  const json balances = db.query_rows(balances_sql, {customer_id});
  for (const json& booking : balances) {
    const json& outstanding = booking["outstanding"];
    const json& held = booking["held"];
    // A non-integer balance, of either kind, is reported as "Balance overflow".
    if (!is_integer(outstanding) || !is_integer(held)) throw Failure("Balance overflow");
    // The sums use checked additions, so many large balances fail instead of wrapping.
    sums.outstanding =
        checked_add(sums.outstanding, outstanding.get<int64_t>(), "Balance overflow");
    sums.held = checked_add(sums.held, held.get<int64_t>(), "Balance overflow");
  }
  return sums;
}

}  // namespace

std::string customer_history(Context& ctx, const json& payload) {
  const RecordId customer_id = required_text(payload, "id");
  // The sums come before either branch, so both the full and the paged answers include them.
  const HistorySums sums = history_sums(ctx.db, customer_id);
  const std::string held = std::to_string(sums.held);
  const std::string outstanding = std::to_string(sums.outstanding);
  // Members in name order, the rows written as they are read.
  if (member_or_null(payload, "limit").is_null()) {
    static const std::string bookings_sql = history_bookings_sql("?1");
    static const std::string ledger_sql = history_ledger_sql("?1");
    std::string out = "{\"bookings\":";
    ctx.db.write_rows(bookings_sql, {customer_id}, out);
    out += ",\"held\":" + held + ",\"ledger\":";
    ctx.db.write_rows(ledger_sql, {customer_id}, out);
    return out + ",\"outstanding\":" + outstanding + "}";
  }
  // In the paged statements, the customer is the third parameter.
  static const std::string bookings_page_sql = history_bookings_sql("?3");
  static const std::string ledger_page_sql = history_ledger_sql("?3");
  const std::string part = optional_text(payload, "part");
  // An empty part means bookings.
  if (!part.empty() && part != "bookings" && part != "ledger") {
    throw Failure("Unknown customer history part");
  }
  // held and outstanding come first; append_rows_page then adds its own members before the closing
  // brace.
  std::string out = "{\"held\":" + held + ",\"outstanding\":" + outstanding + ",";
  append_rows_page(ctx.db, (part == "ledger" ? ledger_page_sql : bookings_page_sql).c_str(),
                   {customer_id}, payload, out);
  return out + "}";
}

}  // namespace korvel
