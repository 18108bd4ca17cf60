// The complete view of one booking, and the money picture across one customer's bookings.
// Both read only; inside a rental action they read through its open transaction.
#pragma once

#include "base/json.h"
#include "base/record_id.h"
#include "storage/context.h"
#include "storage/database.h"

namespace korvel {

// {balances, booking, events, items, ledger, returns}: the booking row joined with its customer's
// contact data, its lines (in insertion order, with asset tag/serial and product barcode/SKU), its
// ledger and returns (oldest first), its events (oldest first, with the employee's name) and
// booking_balances. "Booking not found" for an unknown id.
json booking_detail(Database& db, const RecordId& booking_id);

json booking_detail_action(Context& ctx, const json& payload);  // booking.detail
// customer.history -> {bookings, held, ledger, outstanding}. The booking rows leave out their
// `snapshot` (a full settings copy each, logo included, which the history never shows).
// With a `limit`, one page of one part, as a page of a list is read (`offset`, `search`, `sort`,
// `descending`): `part` "bookings" (the default) or "ledger" -> {held, outstanding, rows, total};
// "Unknown customer history part" for another part.
std::string customer_history(Context& ctx, const json& payload);

}  // namespace korvel
