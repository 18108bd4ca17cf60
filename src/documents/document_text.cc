/*
 * Turns amounts, JSON values and stored codes into the text the documents print. format_money
 * builds a US-English ICU formatter with exactly two fraction digits and adds the currency unit
 * when the code is three letters. It passes the amount as a decimal string that decimal_text
 * builds from the integer minor units, so no double rounding is involved. value_text renders JSON
 * recursively and field_text applies it to one member of an object. code_words searches one of
 * three fixed tables and, when the code is not there, falls back to the code with its underscores
 * turned into spaces.
 */
#include "documents/document_text.h"

#include <unicode/currunit.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>

namespace korvel {
namespace {

// The plain decimal of `minor` / 100 ("-1234.56"), so the formatter never sees a binary fraction.
std::string decimal_text(Money minor) {
  // The magnitude as unsigned, which also holds the most negative int64.
  const std::uint64_t magnitude =
      minor < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(minor) : minor;
  // Example: -105 gives a magnitude of 105, so the cents are "5", padded to "05", and the result
  // is "-1.05".
  std::string cents = std::to_string(magnitude % 100);
  if (cents.size() == 1) cents.insert(0, "0");
  return (minor < 0 ? "-" : "") + std::to_string(magnitude / 100) + "." + cents;
}

// What the screens accept as a currency code: three ASCII letters, any case.
bool is_well_formed_code(std::string_view code) {
  if (code.size() != 3) return false;
  for (char c : code) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

std::string formatted(const icu::number::LocalizedNumberFormatter& formatter, Money minor) {
  UErrorCode status = U_ZERO_ERROR;
  const std::string decimal = decimal_text(minor);
  const icu::number::FormattedNumber number =
      formatter.formatDecimal(icu::StringPiece(decimal.data(), decimal.size()), status);
  std::string text;
  number.toString(status).toUTF8String(text);
  // One check covers both calls, because ICU functions do nothing when handed a status that has
  // already failed, so the first failure is still reported here.
  if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
  return text;
}

using Words = std::pair<std::string_view, std::string_view>;  // code, words

// The first entry of each pair is the code as stored and the second is the printed words; a lookup
// scans the table in order.
constexpr std::array kBookingStatusWords = {
    Words{"draft", "Draft"},
    Words{"quotation", "Quotation"},
    Words{"pending", "Pending"},
    Words{"confirmed", "Confirmed"},
    Words{"ready", "Ready for collection"},
    Words{"checked_out", "Checked out"},
    Words{"partial", "Partly returned"},
    Words{"completed", "Completed"},
    Words{"cancelled", "Cancelled"},
    Words{"no_show", "No-show"},
};
constexpr std::array kLedgerKindWords = {
    Words{"payment", "Payment"},
    Words{"deposit", "Deposit"},
    Words{"refund", "Refund"},
    Words{"deposit_refund", "Deposit refund"},
    Words{"deposit_deduction", "Deposit deduction"},
    Words{"reversal", "Reversal"},
};
constexpr std::array kPaymentMethodWords = {
    Words{"cash", "Cash"},
    Words{"bank", "Bank transfer"},
    Words{"card", "Card"},
    Words{"adjustment", "Adjustment"},
};

template <std::size_t N>
std::optional<std::string_view> words_in(const std::array<Words, N>& table, std::string_view code) {
  for (const Words& words : table) {
    if (words.first == code) return words.second;
  }
  return std::nullopt;
}

// A number as the screens print one: integers in full, fractions in their shortest exact form.
std::string number_text(const json& value) {
  // Signed and unsigned integers are dumped as they are, so a large int64 never passes through a
  // double and loses digits.
  if (value.is_number_integer()) return value.dump();
  const double number = value.get<double>();
  char text[32];
  // std::to_chars with no format or precision gives the shortest text that reads back as the same
  // double, so 0.1 prints as "0.1".
  const auto [end, error] = std::to_chars(text, text + sizeof text, number);
  if (error != std::errc()) throw std::runtime_error("number does not fit its text");
  return std::string(text, end);
}

}  // namespace

std::string format_money(Money minor, std::string_view currency) {
  const auto two_decimals = icu::number::NumberFormatter::withLocale(icu::Locale::getUS())
                                .precision(icu::number::Precision::fixedFraction(2));
  if (!is_well_formed_code(currency)) {
    return std::string(currency) + " " + formatted(two_decimals, minor);
  }
  // Both letter cases already passed the check, so only lowercase needs folding; the zero left at
  // index 3 terminates the ISO code for CurrencyUnit.
  char16_t code[4] = {};
  for (std::size_t i = 0; i < 3; ++i) {
    const char c = currency[i];
    code[i] = static_cast<char16_t>(c >= 'a' ? c - 'a' + 'A' : c);
  }
  UErrorCode status = U_ZERO_ERROR;
  const icu::CurrencyUnit unit(code, status);
  if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
  return formatted(two_decimals.unit(unit), minor);
}

std::string value_text(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
    case json::value_t::discarded:
      return "";
    case json::value_t::string:
      return value.get<std::string>();
    case json::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      return number_text(value);
    // Nested arrays flatten: [1,[2,"a"]] gives "1,2,a", the same as JavaScript's String() of an
    // array.
    case json::value_t::array: {
      std::string text;
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (i > 0) text += ",";
        text += value_text(value[i]);
      }
      return text;
    }
    case json::value_t::object:
    case json::value_t::binary:
      // This is the text JavaScript's String() gives for a plain object.
      return "[object Object]";
  }
  return "";
}

std::string field_text(const json& row, std::string_view key) {
  // A row that is not an object gives "" instead of failing, just as a missing member does.
  if (!row.is_object()) return "";
  const auto found = row.find(key);
  return found == row.end() ? "" : value_text(*found);
}

std::string code_words(Vocabulary vocabulary, std::string_view code) {
  std::optional<std::string_view> words;
  switch (vocabulary) {
    case Vocabulary::BookingStatus:
      words = words_in(kBookingStatusWords, code);
      break;
    case Vocabulary::LedgerKind:
      words = words_in(kLedgerKindWords, code);
      break;
    case Vocabulary::PaymentMethod:
      words = words_in(kPaymentMethodWords, code);
      break;
  }
  // Fallback example: "on_hold" reads as "on hold", with its letters left in their original case.
  if (words) return std::string(*words);
  std::string plain(code);
  for (char& c : plain) {
    if (c == '_') c = ' ';
  }
  return plain;
}

}  // namespace korvel
