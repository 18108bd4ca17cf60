// The booking ledger and the balances derived from it.
//
// Every amount of money that moves for a booking is one immutable `ledger` row; the table's
// triggers refuse UPDATE and DELETE, so a wrong entry is corrected by a "reversal" that names it
// (each entry can be reversed once, a reversal never). payment_post is the only writer.
// One booking's balances are recomputed from its entries on every read, by the rules of
// storage/ledger_rules.h; the schema's triggers keep every booking's running balances for the
// totals over all bookings:
//   outstanding = due − paid; negative when the customer holds a credit.
// After every posting paid ≥ 0 and held ≥ 0.
#pragma once

#include "base/json.h"
#include "base/money.h"
#include "base/record_id.h"
#include "storage/context.h"
#include "storage/database.h"

namespace korvel {

struct BookingBalances {
  Money paid = 0;         // applied towards the booking's charges
  Money held = 0;         // security deposit currently held
  Money outstanding = 0;  // due − paid

  // {"held", "outstanding", "paid"}
  json to_json() const;
};

// The three balances of one booking from its ledger entries and its row. A booking id with no
// `bookings` row fails with "Query returned no rows"; SQLite errors pass through. Reads only; call
// it inside the caller's transaction to see that transaction's writes.
BookingBalances booking_balances(Database& db, const RecordId& booking_id);

json payment_post(Context& ctx, const json& payload);  // payment.post -> booking detail

}  // namespace korvel
