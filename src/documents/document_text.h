// The words and numbers the shop's documents print, each exactly as the desk's screens show the
// same value (in English), so a printed page and the screen it came from agree to the character.
// Pure functions: any thread may call them.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "base/money.h"

namespace korvel {

// `minor` in `currency` as US-English currency text with two decimals: "$1,234.56",
// "LKR 1,234.56" (with a no-break space), "-₹0.05". A code that is not three ASCII letters still
// shows the amount: "<code> 1,234.56". Exact for every int64 amount.
std::string format_money(Money minor, std::string_view currency);

// A value read from a row as text: a string as it is, a number in its shortest form, true/false,
// an array's elements joined by ",", "" for null or a missing member.
std::string value_text(const json& value);
// value_text of `row[key]`; "" when `row` is not an object or lacks the member.
std::string field_text(const json& row, std::string_view key);

// The vocabularies whose stored codes documents print as words.
enum class Vocabulary { BookingStatus, LedgerKind, PaymentMethod };

// The English words for a stored code ("checked_out" -> "Checked out"); a code outside the
// vocabulary reads with its underscores as spaces.
std::string code_words(Vocabulary vocabulary, std::string_view code);

}  // namespace korvel
