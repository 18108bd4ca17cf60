// The desk's day: what goes out, what comes back and what is late on one business day. Days are
// dates on the business's wall clock (storage/business_clock.h), so a day is 23 to 25 hours long
// across daylight-saving changes. Read only.
#pragma once

#include "base/json.h"
#include "storage/context.h"

namespace korvel {

// booking.day_sheet {"date": "YYYY-MM-DD", "drafts"?: true} ->
//   {"date", "overdue", "pickups", "returns"}, each row {"customer", "customer_id", "end_at", "id",
//    "items": [{"asset_id","name","quantity","returned","tag"}], "outstanding", "phone",
//    "reference", "start_at", "status"}:
//   pickups: starting that day, "pending"/"confirmed"/"ready" (and "draft"/"quotation" with
//     `drafts`), by start;
//   returns: out ("checked_out"/"partial") and due back that day, by end;
//   overdue: out and due before now, but not due that day, by end.
// "Enter a date as YYYY-MM-DD"; the business clock's messages.
json booking_day_sheet(Context& ctx, const json& payload);

}  // namespace korvel
