#include "rentals/returns.h"

#include <optional>
#include <string>

#include "base/failure.h"
#include "base/money.h"
#include "base/payload.h"
#include "rentals/booking_detail.h"
#include "rentals/bookings.h"
#include "rentals/pricing.h"
#include "storage/booking_status.h"
#include "storage/transaction.h"

namespace korvel {

json booking_return(Context& ctx, const json& payload) {
  auto tx = begin_write(ctx.db, Mode::Immediate);
  const RecordId booking_id = required_text(payload, "id");
  const json detail = booking_detail(ctx.db, booking_id);
  const json& booking = detail["booking"];
  const std::string status = booking.value("status", "");
  if (!is_out(status)) {
    throw Failure("Only checked out rentals can be returned");
  }

  const RecordId item_id = required_text(payload, "item_id");
  std::optional<json> line;
  for (const json& item : detail["items"]) {
    if (item.value("id", "") == item_id) line = item;
  }
  if (!line) throw Failure("Item not in booking");

  const int64_t quantity = integer_amount(payload, "quantity");
  const int64_t outstanding =
      line->value("quantity", int64_t{0}) - line->value("returned", int64_t{0});
  if (quantity == 0 || quantity > outstanding) throw Failure("Invalid return quantity");
  const Money damage = integer_amount(payload, "damage");
  if (damage > 0 && !ctx.refund_allowed) {
    throw Failure("Manager or accountant approval is required for damage charges");
  }

  // Late fees follow the rules agreed when the booking was made.
  const UnixSeconds now = ctx.now();
  const json snapshot = booking_snapshot(booking);
  const json& settings = snapshot.contains("settings") ? snapshot["settings"] : json::object();
  const Money late_daily = integer_setting(settings, "late_daily").value_or(0);
  const int64_t grace_minutes = integer_setting(settings, "grace_minutes").value_or(0);
  const Money late = late_fee(booking.value("end_at", int64_t{0}), now,
                              multiply_money(grace_minutes, 60), late_daily, quantity);

  const std::string condition = required_text(payload, "condition");
  const bool to_maintenance = payload.contains("maintenance") && payload["maintenance"] == true;
  const std::string notes = optional_text(payload, "notes");

  ctx.db.exec("INSERT INTO returns VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11)",
              {new_record_id(), booking_id, item_id, quantity, now, condition, damage, late,
               int64_t{to_maintenance ? 1 : 0}, notes, ctx.user_id});
  ctx.db.exec("UPDATE booking_items SET returned=returned+?1 WHERE id=?2", {quantity, item_id});
  const int64_t remaining = ctx.db.query_int(
      "SELECT SUM(quantity-returned) FROM booking_items WHERE booking_id=?1", {booking_id});
  const Money charges = add_money(add_money(damage, late), booking.value("charges", int64_t{0}));
  ctx.db.exec("UPDATE bookings SET charges=?1,status=?2 WHERE id=?3",
              {charges, std::string(remaining == 0 ? "completed" : "partial"), booking_id});

  const json& asset = (*line)["asset_id"];
  const std::string product_id = line->value("product_id", "");
  if (to_maintenance) {
    ctx.db.exec("UPDATE products SET maintenance=maintenance+?1 WHERE id=?2",
                {quantity, product_id});
    if (asset.is_string()) {
      ctx.db.exec("UPDATE assets SET status='maintenance',condition=?1 WHERE id=?2",
                  {condition, asset.get<std::string>()});
    }
    ctx.db.exec(
        "INSERT INTO maintenance_jobs(id,product_id,asset_id,quantity,description,cost,status,"
        "opened_at) VALUES(?1,?2,?3,?4,?5,0,'open',?6)",
        {new_record_id(), product_id,
         asset.is_string() ? SqlValue(asset.get<std::string>()) : SqlValue(nullptr), quantity,
         condition, now});
  } else if (asset.is_string()) {
    ctx.db.exec("UPDATE assets SET condition=?1 WHERE id=?2",
                {condition, asset.get<std::string>()});
  }

  ctx.audit(tx, "rental.return", booking_id,
            "quantity=" + std::to_string(quantity) + ", late=" + std::to_string(late) +
                ", damage=" + std::to_string(damage));
  tx.commit();
  return booking_detail(ctx.db, booking_id);
}

}  // namespace korvel
