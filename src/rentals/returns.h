// Goods coming back from a rental that is out: one call is one return event for one line.
// Each event adds its late fee (from the booking's own snapshot settings, never the live ones)
// and the approved damage charge to `bookings.charges`, moves the booking to "partial" or
// "completed", and updates the asset or sends the goods to maintenance. Collecting the charges is
// a separate ledger posting.
#pragma once

#include "base/json.h"
#include "storage/context.h"

namespace korvel {

json booking_return(Context& ctx, const json& payload);  // booking.return -> booking detail
// booking.return_quote: booking.return's checks over the same payload, in the same order, writing
// nothing -> {"charges","damage","late","outstanding","remaining","status"}: the booking's charges,
// outstanding balance, units still out and status as the return would leave them.
json booking_return_quote(Context& ctx, const json& payload);

}  // namespace korvel
