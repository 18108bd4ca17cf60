// Booking creation and the status lifecycle.
//
//   draft     -> pending | quotation | confirmed | cancelled
//   quotation -> confirmed | cancelled
//   pending   -> confirmed | cancelled
//   confirmed -> ready | cancelled | no_show
//   ready     -> checked_out | cancelled | no_show
//   checked_out, partial -> partial | completed   (returns only)
//   completed, cancelled, no_show: final
// booking_transition is the only writer of the moves above; returns write the last row.
// Invariants: stock is committed only through "confirmed" and re-checked on every move into
// "confirmed", "ready" or "checked_out"; every status change appends exactly one audit entry.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "storage/context.h"
#include "storage/database.h"

namespace korvel {

// The booking's stored snapshot (`bookings.snapshot` of a booking row) parsed: the prices'
// inputs and a full copy of the settings when it was made. Later rules (late fees, extension)
// read it instead of the live settings. "Booking snapshot is unreadable" when it is not a JSON
// object.
json booking_snapshot(const json& booking_row);

// Bookings keep their settings copy once per distinct document: the text stored in
// `bookings.snapshot` names it by its SHA-256 ("settings": "sha256:<hex>") and `settings_copies`
// holds it. stored_snapshot writes the copy (once) and returns the text to store; full_snapshot
// gives back the whole snapshot text, exactly as it would have been stored whole (and returns a
// snapshot stored whole as it is). "Booking snapshot is unreadable" when the copy is missing.
std::string stored_snapshot(Database& db, json snapshot);
std::string full_snapshot(Database& db, const std::string& stored);

json booking_create(Context& ctx, const json& payload);  // booking.create -> detail
// Records an edit of `booking_id` inside `tx`: the "edited" booking event whose details are
// {"before": the whole row as it was, "changes": what was sent}, and the audit entry
// `audit_action` with the same details.
void record_edit(Context& ctx, Transaction& tx, const RecordId& booking_id, const json& before,
                 const json& changes, std::string_view audit_action);
// booking.quote: booking.create's checks and prices over the same payload, writing nothing. Stock
// never refuses; each line reports its free units instead -> {"deposit","discount","lines",
// "lines_subtotal","rule_discount","subtotal","tax","total"}.
json booking_quote(Context& ctx, const json& payload);
// booking.revise_quote / booking.revise: {"id", and any of booking.create's members but "status"}
// applied over the booking's stored inputs (a member left out keeps its stored value). Only for
// bookings not yet handed over ("Lines and prices can be changed only before handover"). Priced
// as booking.create prices, from the live settings and rates; the booking's own holdings do not
// count against its stock. The quote answers booking.quote's members and "request", the full
// request as it would be applied. The revision replaces the lines, amounts and snapshot, keeps
// the reference, status, creation and ledger, refuses a shortage with booking.create's message
// while the booking holds stock, and records an "edited" event {before, changes} -> detail.
json booking_revise_quote(Context& ctx, const json& payload);
json booking_revise(Context& ctx, const json& payload);
json booking_transition(Context& ctx, const json& payload);  // booking.transition -> detail

}  // namespace korvel
