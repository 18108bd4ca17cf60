// The booking statuses and what each means for stock, money and changes: the one vocabulary the
// lifecycle, the stock rule, the ledger and the reports share.
//
//   draft, quotation, pending   not yet confirmed: nothing is due and no money may be posted
//   confirmed, ready            the units are taken for the booking's period
//   checked_out, partial        the goods are out: taken, and still blocking past the end
//   completed, cancelled, no_show   closed
//
// The same sets as SQL lists, for the fixed statements that filter on them. They are macros so a
// statement stays one string literal, exactly as written.
#pragma once

#include <string_view>

#define KORVEL_UNCONFIRMED_STATUSES "('draft','quotation','pending')"
#define KORVEL_HOLDING_STATUSES "('confirmed','ready','checked_out','partial')"
#define KORVEL_OUT_STATUSES "('checked_out','partial')"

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

}  // namespace korvel
