/*
 * Records, or quotes, the return of some units of one booking line. read_return loads the booking
 * detail, checks status, line, quantity and damage permission in message order, prices the late
 * fee from the booking's settings snapshot, and works out the new charges, balance, units still
 * out and status without writing. booking_return runs it inside a write transaction. It then
 * inserts the return row, raises the line's returned count, stores the booking's charges and
 * status, either moves the units into maintenance or updates the asset's condition, audits and
 * commits. booking_return_quote runs the same reading under a read snapshot and returns the
 * figures alone.
 */
#include "rentals/returns.h"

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

namespace {

// One return event read, checked and priced against the booking as it stands; nothing written.
struct ReturnEvent {
  RecordId booking_id;
  json line;  // the booking detail's line
  // Units returned by this event: at least 1 and at most what the line still has out.
  int64_t quantity = 0;
  Money damage = 0;
  // Late fee for these units under the booking's snapshot settings.
  Money late = 0;
  UnixSeconds now = 0;
  std::string condition;
  bool to_maintenance = false;
  std::string notes;
  // The booking as the event leaves it.
  Money charges = 0;
  // The booking's outstanding balance once damage and the late fee are added.
  Money outstanding = 0;
  int64_t remaining = 0;  // units still out
  std::string status;     // "partial" or "completed"
};

// booking.return's checks in the order of their messages, inside the caller's transaction.
ReturnEvent read_return(Context& ctx, const json& payload) {
  ReturnEvent event;
  event.booking_id = required_text(payload, "id");
  const json detail = booking_detail(ctx.db, event.booking_id);
  const json& booking = detail["booking"];
  const std::string status = booking.value("status", "");
  if (!is_out(status)) {
    throw Failure("Only checked out rentals can be returned");
  }

  const RecordId item_id = required_text(payload, "item_id");
  // Summed over every line, so `remaining` counts the booking's units out. With lines having 2 and
  // 3 out, returning 2 of the first leaves 3, giving "partial".
  int64_t out = 0;  // units of every line still out
  for (const json& item : detail["items"]) {
    if (item.value("id", "") == item_id) event.line = item;
    out += item.value("quantity", int64_t{0}) - item.value("returned", int64_t{0});
  }
  // `line` stays null only when no item id matched.
  if (event.line.is_null()) throw Failure("Item not in booking");

  event.quantity = integer_count(payload, "quantity");
  const int64_t outstanding =
      event.line.value("quantity", int64_t{0}) - event.line.value("returned", int64_t{0});
  // With quantity 5 and 3 returned, at most 2 can come back now. Zero is refused.
  if (event.quantity == 0 || event.quantity > outstanding) {
    throw Failure("Invalid return quantity");
  }
  event.damage = integer_amount(payload, "damage");
  // Only a positive damage amount needs the money-adjusting permission.
  if (event.damage > 0 && !ctx.may_adjust_money) {
    throw Failure("Manager or accountant approval is required for damage charges");
  }

  // Late fees follow the rules agreed when the booking was made.
  event.now = ctx.now();
  const json snapshot = booking_snapshot(booking);
  // A snapshot without settings falls back to an empty object, so late_daily is 0 and no late fee
  // is charged.
  const json& settings = snapshot.contains("settings") ? snapshot["settings"] : json::object();
  const Money late_daily = integer_setting(settings, "late_daily").value_or(0);
  const int64_t grace_minutes = integer_setting(settings, "grace_minutes").value_or(0);
  // The booking's end_at is the due time. Grace minutes become seconds through multiply_money, so
  // an overflowing grace fails.
  event.late = late_fee(booking.value("end_at", int64_t{0}), event.now,
                        multiply_money(grace_minutes, 60), late_daily, event.quantity);

  event.condition = required_text(payload, "condition");
  // Only a JSON true sends the units to maintenance; 1 or "true" do not.
  event.to_maintenance = payload.contains("maintenance") && payload["maintenance"] == true;
  event.notes = optional_text(payload, "notes");

  const Money added = add_money(event.damage, event.late);
  // Damage and late fee add onto the charges already on the booking.
  event.charges = add_money(added, booking.value("charges", int64_t{0}));
  // An out booking owes its total and charges, so the balance grows by exactly what is added.
  event.outstanding =
      checked_add(detail["balances"].value("outstanding", int64_t{0}), added, "Balance overflow");
  event.remaining = out - event.quantity;
  event.status = event.remaining == 0 ? "completed" : "partial";
  return event;
}

}  // namespace

json booking_return(Context& ctx, const json& payload) {
  // The write transaction opens before read_return, so its checks read the same state the writes
  // below change.
  auto tx = begin_write(ctx.db, Mode::Immediate);
  const ReturnEvent event = read_return(ctx, payload);
  const RecordId& booking_id = event.booking_id;
  const RecordId item_id = event.line.value("id", "");
  const int64_t quantity = event.quantity;
  const std::string& condition = event.condition;
  const UnixSeconds now = event.now;

  // Positional insert; to_maintenance is stored as 0 or 1.
  ctx.db.exec("INSERT INTO returns VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11)",
              {new_record_id(), booking_id, item_id, quantity, now, condition, event.damage,
               event.late, int64_t{event.to_maintenance ? 1 : 0}, event.notes, ctx.user_id});
  // The line's returned count grows by this event's quantity, keeping it within the line quantity
  // checked above.
  ctx.db.exec("UPDATE booking_items SET returned=returned+?1 WHERE id=?2", {quantity, item_id});
  ctx.db.exec("UPDATE bookings SET charges=?1,status=?2 WHERE id=?3",
              {event.charges, event.status, booking_id});

  const json& asset = event.line["asset_id"];
  const std::string product_id = event.line.value("product_id", "");
  // The product's maintenance count grows by the returned units, and units_free subtracts it, so
  // these units stay unavailable until the job is dealt with.
  if (event.to_maintenance) {
    ctx.db.exec("UPDATE products SET maintenance=maintenance+?1 WHERE id=?2",
                {quantity, product_id});
    if (asset.is_string()) {
      ctx.db.exec("UPDATE assets SET status='maintenance',condition=?1 WHERE id=?2",
                  {condition, asset.get<std::string>()});
    }
    // The job opens at cost 0 with the condition as its description. asset_id is NULL when the
    // line has no serialized asset.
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

  // Audited inside the transaction, so the audit entry commits or rolls back with the return.
  ctx.audit(tx, "rental.return", booking_id,
            "quantity=" + std::to_string(quantity) + ", late=" + std::to_string(event.late) +
                ", damage=" + std::to_string(event.damage));
  tx.commit();
  // Read after commit, so the response shows the booking as stored.
  return booking_detail(ctx.db, booking_id);
}

json booking_return_quote(Context& ctx, const json& payload) {
  // The figures the return would write.
  const ReadTransaction snapshot = begin_read(ctx.db);
  const ReturnEvent event = read_return(ctx, payload);
  return {{"charges", event.charges},     {"damage", event.damage},
          {"late", event.late},           {"outstanding", event.outstanding},
          {"remaining", event.remaining}, {"status", event.status}};
}

}  // namespace korvel
