// Period reports: read-only tables over the workspace's records, each a JSON array of flat rows.
//
// Revenue contribution of one ledger entry: "payment" and "deposit_deduction" +amount, "refund"
// −amount, a reversal of a payment or deduction −amount, a reversal of a refund +amount, every
// other entry (deposits, deposit refunds and their reversals) 0. The dashboard uses the same rule.
//
// Per-booking balances (the "balances" and "statement" reports, the dashboard's outstanding and
// deposits) come from one grouped pass over the ledger, not one booking_balances call per
// booking; each figure equals what booking_balances gives for that booking.
#pragma once

#include <optional>
#include <string>

#include "base/clock.h"
#include "base/json.h"
#include "base/money.h"
#include "base/record_id.h"
#include "storage/context.h"
#include "storage/database.h"

namespace korvel {

// Revenue of the ledger entries created in [from, to), summed per date in the business time
// zone: rows {day ("%Y-%m-%d"), revenue}, ascending by day; days without entries are absent.
// Fails with the business clock's messages, "Invalid ledger amount" for a non-integer
// contribution and "Report total overflow" when a day's total leaves the 64-bit range.
json revenue_by_day(Database& db, UnixSeconds from, UnixSeconds to);

// One row per booking, newest first — every booking, or only those whose `customer_id` equals
// `customer_id` exactly: {reference, customer, status, total, charges, paid, outstanding,
// held_deposit}, from the running balances the schema keeps. "Balance overflow" when due − paid
// leaves the 64-bit range.
json balance_rows(Database& db, const std::optional<RecordId>& customer_id);

// Over all bookings: the sum of each booking's outstanding with credits counted as 0, the sum of
// the deposits held and of what was paid (all revenue ever). "Balance overflow" when a booking's
// figure is not exact; SQLite's "integer overflow" when a sum leaves the 64-bit range.
struct BalanceTotals {
  Money outstanding = 0;  // money still owed to the business
  Money held = 0;         // security deposits currently held
  Money paid = 0;         // applied towards charges, over every ledger entry
};
BalanceTotals balance_totals(Database& db);

// report -> the array of rows of the chosen kind, written as JSON text as the rows are read.
std::string write_report(Context& ctx, const json& payload);

}  // namespace korvel
