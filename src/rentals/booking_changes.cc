/*
 * Extends and edits existing bookings. read_extension makes every check of an extension, in
 * message order, and computes the new line totals and booking amounts without writing.
 * booking_extend applies those figures and audits them, while booking_extend_quote runs the same
 * function under a read transaction and only reports them. booking_update changes customer, dates,
 * notes and delivery, re-checks stock when the status holds it, and records the previous row
 * through record_edit.
 */
#include "rentals/booking_changes.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/money.h"
#include "base/payload.h"
#include "rentals/availability.h"
#include "rentals/booking_detail.h"
#include "rentals/bookings.h"
#include "rentals/pricing.h"
#include "storage/booking_status.h"
#include "storage/transaction.h"

namespace korvel {

namespace {

// One line of an extension: the line's new periods and total.
struct ExtendedLine {
  RecordId id;
  // The line's period count once extended, never fewer than it had.
  int64_t units = 0;
  // The agreed rate over all `units` and the line quantity.
  Money total = 0;
};

// An extension read, checked against the stock and priced; nothing written.
struct Extension {
  RecordId booking_id;
  UnixSeconds old_end = 0;
  UnixSeconds new_end = 0;
  std::vector<ExtendedLine> lines;
  // The sum, over all lines, of the price of the added periods only.
  Money additional_rent = 0;
  Money subtotal = 0;
  Money tax = 0;
  Money total = 0;
  // Example: outstanding 100 and total 500 becoming 620 give 100 + (620 − 500) = 220.
  Money outstanding = 0;  // the booking's outstanding balance once extended
};

// booking.extend's checks in the order of their messages, inside the caller's transaction.
Extension read_extension(Context& ctx, const json& payload) {
  Extension extension;
  const RecordId booking_id = required_text(payload, "id");
  extension.booking_id = booking_id;
  // An unknown id fails here with "Booking not found", before the status check.
  const json detail = booking_detail(ctx.db, booking_id);
  const json& booking = detail["booking"];
  const std::string status = booking.value("status", "");
  if (!can_extend(status)) throw Failure("This booking cannot be extended");
  extension.old_end = booking.value("end_at", int64_t{0});
  extension.new_end = integer_seconds(payload, "end_at");
  const UnixSeconds new_end = extension.new_end;
  // The new end must be strictly later; an equal end is refused too.
  if (new_end <= extension.old_end) throw Failure("New return date must be later");

  const json snapshot = booking_snapshot(booking);
  const json settings = snapshot.value("settings", json::object());
  const UnixSeconds start = booking.value("start_at", int64_t{0});
  const json& items = detail["items"];
  if (!items.is_array()) throw Failure("Missing items");

  const std::vector<StockLine> lines = stock_lines(items);
  // The window runs from the booking's own start to the new end and excludes this booking, so its
  // current holdings never count against it.
  StockWindow window(ctx.db, start, new_end, booking_id, products_of(lines));
  std::map<RecordId, int64_t> requested;  // running quantity per product
  Money additional_rent = 0;
  // `lines` and `items` share indexes because stock_lines keeps one entry per item, in order.
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const StockLine& stock = lines[index];
    const json& item = items[index];
    int64_t& running = requested[stock.product_id];
    running = add_counts(running, stock.quantity);
    // The same running-total rule as lines_fit_stock, failing with the extension's own message.
    if (window.available(stock.product_id, std::nullopt) < running ||
        (stock.asset_id && window.available(stock.product_id, stock.asset_id) < stock.quantity)) {
      throw Failure("Extension conflicts with another booking");
    }
    // The agreed rate stays; only the number of periods grows. An edit may have shortened the
    // dates without repricing, so the new end can bill fewer periods than were agreed: an
    // extension never lowers the price, it keeps the agreed periods then.
    const Money rate = item.value("rate", int64_t{0});
    const int64_t old_units = item.value("units", int64_t{0});
    // Example: 3 agreed units that become 5 periods over the new range bill 2 extra. If an edit
    // left only 2 periods, units stays 3 and nothing extra is billed.
    const int64_t units =
        std::max(period_units(start, new_end, item.value("interval", ""), settings), old_units);
    // Because of the max above, units − old_units is never negative.
    const LinePrice added = price_at_rate(rate, units - old_units, stock.quantity, 0);
    additional_rent = add_money(additional_rent, added.total);
    extension.lines.push_back(
        {item.value("id", ""), units, price_at_rate(rate, units, stock.quantity, 0).total});
  }

  extension.additional_rent = additional_rent;
  // The agreed discount stays, and the tax rate the booking was made with applies to the new gross.
  const Money gross = add_money(booking.value("subtotal", int64_t{0}), additional_rent);
  const auto tax_bps = snapshot.find("tax_bps");
  // A snapshot without an integer tax_bps throws rather than taxing at zero.
  if (tax_bps == snapshot.end() || !is_integer(*tax_bps)) {
    throw Failure("tax_bps must be an integer");
  }
  const BookingPrice price =
      taxed_totals(gross, booking.value("discount", int64_t{0}), tax_bps->get<int64_t>());
  extension.subtotal = price.subtotal;
  extension.tax = price.tax;
  extension.total = price.total;
  // An extendable booking is confirmed, so it owes its total: the balance moves with the total.
  extension.outstanding = checked_add(
      detail["balances"].value("outstanding", int64_t{0}),
      checked_subtract(extension.total, booking.value("total", int64_t{0}), "Balance overflow"),
      "Balance overflow");
  return extension;
}

}  // namespace

json booking_extend(Context& ctx, const json& payload) {
  // The immediate mode takes the write lock before any read, so the stock check and the updates
  // see the same state.
  auto tx = begin_write(ctx.db, Mode::Immediate);
  const Extension extension = read_extension(ctx, payload);
  // Each line's units and total are written before the booking's end and amounts.
  for (const ExtendedLine& line : extension.lines) {
    ctx.db.exec("UPDATE booking_items SET units=?1,total=?2 WHERE id=?3",
                {line.units, line.total, line.id});
  }
  ctx.db.exec("UPDATE bookings SET end_at=?1,subtotal=?2,tax=?3,total=?4 WHERE id=?5",
              {extension.new_end, extension.subtotal, extension.tax, extension.total,
               extension.booking_id});
  ctx.audit(tx, "booking.extend", extension.booking_id,
            std::to_string(extension.old_end) + " \u2192 " + std::to_string(extension.new_end) +
                "; additional rent " + std::to_string(extension.additional_rent));
  tx.commit();
  return booking_detail(ctx.db, extension.booking_id);
}

json booking_extend_quote(Context& ctx, const json& payload) {
  // The figures the extension would write.
  const ReadTransaction snapshot = begin_read(ctx.db);
  const Extension extension = read_extension(ctx, payload);
  return {{"additional", extension.additional_rent},
          {"end_at", extension.new_end},
          {"outstanding", extension.outstanding},
          {"subtotal", extension.subtotal},
          {"tax", extension.tax},
          {"total", extension.total}};
}

json booking_update(Context& ctx, const json& payload) {
  auto tx = begin_write(ctx.db, Mode::Immediate);
  const RecordId booking_id = required_text(payload, "id");
  const std::optional<json> before =
      ctx.db.query_optional_row("SELECT * FROM bookings WHERE id=?1", {booking_id});
  if (!before) throw Failure("Booking not found");
  const std::string status = before->value("status", "");
  if (!can_edit(status)) throw Failure("Completed or cancelled bookings cannot be edited");

  // A date that is not sent falls back to the stored one.
  const auto [start, end] = read_period(
      payload, "start_at", "end_at",
      Period{before->value("start_at", int64_t{0}), before->value("end_at", int64_t{0})});

  const json* customer = sent_member(payload, "customer_id");
  // A customer sent as non-empty text replaces the stored one; anything else keeps it. Either way,
  // the result must be an active customer, even when unchanged.
  const RecordId customer_id =
      customer && customer->is_string() && !customer->get_ref<const std::string&>().empty()
          ? required_text(payload, "customer_id")
          : before->value("customer_id", "");
  if (ctx.db.query_int("SELECT COUNT(*) FROM parties WHERE id=?1 AND kind='customer' AND "
                       "status='active'",
                       {customer_id}) != 1) {
    throw Failure("Choose an active customer");
  }

  // Only stock-holding statuses re-check. The booking's stored lines are tested against the new
  // dates, with the booking itself excluded.
  if (holds_stock(status)) {
    const json items = ctx.db.query_rows(
        "SELECT product_id,asset_id,quantity FROM booking_items WHERE booking_id=?1", {booking_id});
    if (!items.is_array()) throw Failure("Invalid booking items");
    if (!lines_fit_stock(ctx.db, stock_lines(items), start, end, booking_id)) {
      throw Failure("Updated dates conflict with inventory or another reservation");
    }
  }

  json changes = json::object();
  // The changes keep the sent members exactly as sent, for the edit event.
  for (const char* key : {"customer_id", "start_at", "end_at", "notes", "delivery"}) {
    if (const json* value = sent_member(payload, key)) changes[key] = *value;
  }
  // An absent member keeps the stored text; a sent non-string, such as null, clears it to empty
  // text.
  const auto text_or_stored = [&](const char* key) {
    const json* value = sent_member(payload, key);
    if (!value) return before->value(key, "");
    return value->is_string() ? value->get<std::string>() : std::string();
  };
  ctx.db.exec(
      "UPDATE bookings SET customer_id=?1,start_at=?2,end_at=?3,notes=?4,delivery=?5 WHERE id=?6",
      {customer_id, start, end, text_or_stored("notes"), text_or_stored("delivery"), booking_id});

  // The edit event and the audit entry both carry the whole previous row and the sent changes.
  record_edit(ctx, tx, booking_id, *before, changes, "booking.edit");
  tx.commit();
  return booking_detail(ctx.db, booking_id);
}

}  // namespace korvel
