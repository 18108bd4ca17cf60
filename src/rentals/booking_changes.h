// Changing an existing booking's dates. An extension moves the return later and charges the
// extra periods at each line's agreed rate (the snapshot's settings count the periods; nothing
// is repriced from the live settings or products). An edit changes customer, dates, notes and
// delivery without repricing and records the whole row as it was in an "edited" event.
// Both re-check stock when the booking holds it.
#pragma once

#include "base/json.h"
#include "storage/context.h"

namespace korvel {

json booking_extend(Context& ctx, const json& payload);  // booking.extend -> booking detail
// booking.extend_quote: booking.extend's checks over the same payload (stock included), in the
// same order, writing nothing -> {"additional","end_at","outstanding","subtotal","tax","total"}:
// the extra rent and the booking's amounts and outstanding balance as the extension would leave
// them.
json booking_extend_quote(Context& ctx, const json& payload);
json booking_update(Context& ctx, const json& payload);  // booking.update -> booking detail

}  // namespace korvel
