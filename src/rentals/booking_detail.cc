#include "rentals/booking_detail.h"

#include <string>

#include "base/failure.h"
#include "base/money.h"
#include "base/payload.h"
#include "rentals/bookings.h"
#include "rentals/ledger.h"
#include "storage/booking_status.h"
#include "storage/ledger_rules.h"

namespace korvel {

json booking_detail(Database& db, const RecordId& booking_id) {
  const json booking = db.query_rows(
      "SELECT b.*,p.name customer_name,p.email customer_email,p.phone customer_phone,p.address "
      "customer_address FROM bookings b JOIN parties p ON p.id=b.customer_id WHERE b.id=?1",
      {booking_id});
  if (!booking.is_array() || booking.empty()) throw Failure("Booking not found");
  json detail = json::object();
  detail["booking"] = booking[0];
  json& snapshot = detail["booking"]["snapshot"];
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
  detail["balances"] = booking_balances(db, booking_id).to_json();
  // What the desk may offer next; each action still decides on the stored status.
  const std::string status = detail["booking"].value("status", "");
  json next = json::array();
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

json customer_history(Context& ctx, const json& payload) {
  const RecordId customer_id = required_text(payload, "id");
  // Every column but the snapshot: a whole settings copy (logo included) the history never shows.
  json bookings = ctx.db.query_rows(
      "SELECT id,reference,customer_id,start_at,end_at,status,subtotal,discount,tax,total,"
      "deposit,charges,notes,delivery,created_at,created_by FROM bookings WHERE customer_id=?1 "
      "ORDER BY created_at DESC",
      {customer_id});
  json ledger = ctx.db.query_rows(
      "SELECT l.*,b.reference booking_reference FROM ledger l JOIN bookings b ON "
      "b.id=l.booking_id WHERE b.customer_id=?1 ORDER BY l.created_at DESC",
      {customer_id});
  if (!bookings.is_array()) throw Failure("Invalid booking data");

  // The customer's bookings' running balances, summed exactly.
  int64_t outstanding = 0;
  int64_t held = 0;
  static const std::string balances_sql = std::string("SELECT ") + kOutstandingOfBalances +
                                          " outstanding," + kHeldOfBalances +
                                          " held FROM booking_balances t JOIN bookings b ON "
                                          "b.id=t.booking_id WHERE b.customer_id=?1";
  const json balances = ctx.db.query_rows(balances_sql, {customer_id});
  for (const json& booking : balances) {
    const json& booking_outstanding = booking["outstanding"];
    const json& booking_held = booking["held"];
    if (!is_integer(booking_outstanding) || !is_integer(booking_held)) {
      throw Failure("Balance overflow");
    }
    outstanding = checked_add(outstanding, booking_outstanding.get<int64_t>(), "Balance overflow");
    held = checked_add(held, booking_held.get<int64_t>(), "Balance overflow");
  }
  return {{"bookings", std::move(bookings)},
          {"held", held},
          {"ledger", std::move(ledger)},
          {"outstanding", outstanding}};
}

}  // namespace korvel
