#include "rentals/booking_detail.h"

#include "base/failure.h"
#include "base/payload.h"
#include "rentals/ledger.h"

namespace korvel {

json booking_detail(Database& db, const RecordId& booking_id) {
  const json booking = db.query_rows(
      "SELECT b.*,p.name customer_name,p.email customer_email,p.phone customer_phone,p.address "
      "customer_address FROM bookings b JOIN parties p ON p.id=b.customer_id WHERE b.id=?1",
      {booking_id});
  if (!booking.is_array() || booking.empty()) throw Failure("Booking not found");
  json detail = json::object();
  detail["booking"] = booking[0];
  // booking_items has no index led by booking_id; walking the products (CROSS JOIN keeps them
  // outermost) lets each look up its lines of this booking through (product_id, booking_id)
  // instead of scanning every line of the workspace. rowid order is insertion order.
  detail["items"] = db.query_rows(
      "SELECT i.*,a.tag,a.serial,p.barcode,p.sku FROM products p CROSS JOIN booking_items i ON "
      "i.product_id=p.id AND i.booking_id=?1 LEFT JOIN assets a ON a.id=i.asset_id ORDER BY "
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
  return detail;
}

json booking_detail_action(Context& ctx, const json& payload) {
  return booking_detail(ctx.db, required_text(payload, "id"));
}

json customer_history(Context& ctx, const json& payload) {
  const RecordId customer_id = required_text(payload, "id");
  json bookings = ctx.db.query_rows(
      "SELECT * FROM bookings WHERE customer_id=?1 ORDER BY created_at DESC", {customer_id});
  json ledger = ctx.db.query_rows(
      "SELECT l.*,b.reference booking_reference FROM ledger l JOIN bookings b ON "
      "b.id=l.booking_id WHERE b.customer_id=?1 ORDER BY l.created_at DESC",
      {customer_id});
  if (!bookings.is_array()) throw Failure("Invalid booking data");

  int64_t outstanding = 0;
  int64_t held = 0;
  for (json& booking : bookings) {
    const BookingBalances balances = booking_balances(ctx.db, booking.value("id", ""));
    if (__builtin_add_overflow(outstanding, balances.outstanding, &outstanding) ||
        __builtin_add_overflow(held, balances.held, &held)) {
      throw Failure("Balance overflow");
    }
    // Each snapshot is a whole settings copy (logo included) that the history never shows.
    booking.erase("snapshot");
  }
  return {{"bookings", std::move(bookings)},
          {"held", held},
          {"ledger", std::move(ledger)},
          {"outstanding", outstanding}};
}

}  // namespace korvel
