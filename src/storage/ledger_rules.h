// The ledger's money rules as SQL, the one source of every statement that sums ledger entries or
// judges what a booking owes (balances, revenue, the dashboard, reports and the schema's running
// totals). Each is an expression for one row, to be wrapped in SUM and aliased as noted.
//   paid        = payments − refunds + deposit deductions (reversals undo their entry's effect)
//   held        = deposits − deposit refunds − deposit deductions (likewise)
//   due         = total + charges, or 0 while "draft"/"quotation"/"pending"
// Revenue is the paid rule applied to the entries of a period.
#pragma once

#include <string>

#include "storage/booking_status.h"

namespace korvel {

// One entry `l`'s effect on what was paid, with `o` the entry it reverses
// (FROM ledger l LEFT JOIN ledger o ON o.id=l.reverses).
inline constexpr const char* kPaidOfEntry =
    "CASE WHEN l.kind='payment' THEN l.amount WHEN l.kind='refund' THEN -l.amount WHEN "
    "l.kind='deposit_deduction' THEN l.amount WHEN l.kind='reversal' AND o.kind IN "
    "('payment','deposit_deduction') THEN -l.amount WHEN l.kind='reversal' AND o.kind='refund' "
    "THEN l.amount ELSE 0 END";

// One entry `l`'s effect on the deposit held, `o` as above.
inline constexpr const char* kHeldOfEntry =
    "CASE WHEN l.kind='deposit' THEN l.amount WHEN l.kind IN "
    "('deposit_refund','deposit_deduction') THEN -l.amount WHEN l.kind='reversal' AND "
    "o.kind='deposit' THEN -l.amount WHEN l.kind='reversal' AND o.kind IN "
    "('deposit_refund','deposit_deduction') THEN l.amount ELSE 0 END";

// What booking `b` owes: nothing is due before confirmation.
inline constexpr const char* kDueOfBooking =
    "CASE WHEN b.status IN " KORVEL_UNCONFIRMED_STATUSES " THEN 0 ELSE b.total+b.charges END";

// Every booking's due, paid and held, grouped over one join with the ledger: how the schema's
// running balances are first filled, and what they are checked against.
inline const std::string kBalancesOfBookingsSql =
    std::string("SELECT b.id booking_id,") + kDueOfBooking + " due,COALESCE(SUM(" + kPaidOfEntry +
    "),0) paid,COALESCE(SUM(" + kHeldOfEntry +
    "),0) held FROM bookings b LEFT JOIN ledger l ON l.booking_id=b.id LEFT JOIN ledger o ON "
    "o.id=l.reverses GROUP BY b.id";

// A booking's figures read from its running balances `t` (FROM booking_balances t), as
// booking_balances reads them from the ledger: a figure that is not an integer (a damaged or
// foreign ledger holding a real amount) is truncated the way an integer read truncates it.
inline constexpr const char* kPaidOfBalances = "CAST(t.paid AS INTEGER)";
inline constexpr const char* kHeldOfBalances = "CAST(t.held AS INTEGER)";
inline constexpr const char* kOutstandingOfBalances = "t.due-CAST(t.paid AS INTEGER)";

}  // namespace korvel
