// The booking statuses and what each means for stock, money and changes: the one vocabulary the
// lifecycle, the stock rule, the ledger and the reports share.
//
//   draft, quotation, pending   not yet confirmed: nothing is due and no money may be posted
//   confirmed, ready            the units are taken for the booking's period
//   checked_out, partial        the goods are out: taken, and still blocking past the end
//   completed, cancelled, no_show   closed
//
// Moves (booking_transition is their only writer; a return moves an out booking on):
//   draft -> pending | quotation | confirmed | cancelled
//   quotation, pending -> confirmed | cancelled
//   confirmed -> ready | cancelled | no_show
//   ready -> checked_out | cancelled | no_show
//   checked_out, partial -> partial | completed   (booking.return only)
//
// The same sets as SQL lists, for the fixed statements that filter on them. They are macros so a
// statement stays one string literal, exactly as written.
#pragma once

#include <span>
#include <string_view>

#define KORVEL_UNCONFIRMED_STATUSES "('draft','quotation','pending')"
#define KORVEL_HOLDING_STATUSES "('confirmed','ready','checked_out','partial')"
#define KORVEL_OUT_STATUSES "('checked_out','partial')"
// Confirmed and not yet handed over: the goods are still to be picked up.
#define KORVEL_AWAITING_PICKUP_STATUSES "('confirmed','ready')"
// The desk's pickups of a day: waiting for the customer, and drafts and quotations on request.
#define KORVEL_PICKUP_STATUSES "('pending','confirmed','ready')"
#define KORVEL_DRAFT_STATUSES "('draft','quotation')"
// Rented: holding stock now, or completed. What revenue, tax and utilisation count.
#define KORVEL_RENTED_STATUSES "('confirmed','ready','checked_out','partial','completed')"
// Every status but the two that call a booking off (cancelled, no_show): what the planner shows.
#define KORVEL_PLANNED_STATUSES \
  "('draft','quotation','pending','confirmed','ready','checked_out','partial','completed')"

namespace korvel {

// Not yet confirmed: nothing is due and no money may be posted.
inline bool is_unconfirmed(std::string_view status) {
  return status == "draft" || status == "quotation" || status == "pending";
}

// A status a booking may be created in.
inline bool is_initial(std::string_view status) {
  return is_unconfirmed(status) || status == "confirmed";
}

// The goods are with the customer: they keep blocking stock past the booking's end.
inline bool is_out(std::string_view status) {
  return status == "checked_out" || status == "partial";
}

// The booking's units are taken for its period (and, while out, beyond it).
inline bool holds_stock(std::string_view status) {
  return status == "confirmed" || status == "ready" || is_out(status);
}

// Nothing about the booking changes any more.
inline bool is_closed(std::string_view status) {
  return status == "completed" || status == "cancelled" || status == "no_show";
}

// The statuses booking.transition moves `from` to, in the order the desk offers them; empty for a
// status it does not move (out, closed, unknown).
inline std::span<const std::string_view> next_statuses(std::string_view from) {
  static constexpr std::string_view kFromDraft[] = {"quotation", "pending", "confirmed",
                                                    "cancelled"};
  static constexpr std::string_view kFromUnconfirmed[] = {"confirmed", "cancelled"};
  static constexpr std::string_view kFromConfirmed[] = {"ready", "cancelled", "no_show"};
  static constexpr std::string_view kFromReady[] = {"checked_out", "cancelled", "no_show"};
  if (from == "draft") return kFromDraft;
  if (from == "quotation" || from == "pending") return kFromUnconfirmed;
  if (from == "confirmed") return kFromConfirmed;
  if (from == "ready") return kFromReady;
  return {};
}

inline bool is_allowed_transition(std::string_view from, std::string_view to) {
  for (std::string_view next : next_statuses(from)) {
    if (next == to) return true;
  }
  return false;
}

// The goods are due back later than agreed: before or during the rental, not once returns began.
inline bool can_extend(std::string_view status) {
  return status == "confirmed" || status == "ready" || status == "checked_out";
}

// Returned goods can be recorded while some are out.
inline bool can_return(std::string_view status) { return is_out(status); }

// Dates, customer and notes can be edited until the booking is closed.
inline bool can_edit(std::string_view status) { return !is_closed(status); }

// Lines and prices can be revised until the goods are handed over.
inline bool can_revise(std::string_view status) {
  return is_unconfirmed(status) || status == "confirmed" || status == "ready";
}

}  // namespace korvel
