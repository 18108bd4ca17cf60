// Payload readers: the shared field rules of every action, so a missing or malformed field is
// reported with the same words everywhere. Each throws Failure with the field's message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/failure.h"
#include "base/json.h"
#include "base/money.h"
#include "base/record_id.h"

namespace korvel {

constexpr std::size_t kMaxTextBytes = 10000;

// A JSON string, trimmed of Unicode white space, of 1 to 10000 bytes.
// "<field> is required (maximum 10000 characters)" otherwise.
std::string required_text(const json& payload, std::string_view field);

// The field's text when it is a JSON string, otherwise empty. Never fails.
std::string optional_text(const json& payload, std::string_view field);

// The field when it is present and not null (absent and null both mean "not given"), else
// nullptr. Never fails.
const json* sent_member(const json& payload, std::string_view field);

// The field when it is a JSON boolean, else nullopt ("yes", 1 and absence are no answer).
// Never fails.
std::optional<bool> optional_bool(const json& payload, std::string_view field);

// The field when it is a JSON boolean; Failure(message) for anything else.
bool required_bool(const json& payload, std::string_view field, const char* message);

// An optional reference: the field's text when it is a non-empty JSON string, else nullopt.
// Never fails.
std::optional<RecordId> optional_id(const json& payload, std::string_view field);

// The id of a record saved by upsert: `id` read by required_text when it is a non-empty text,
// else a new RecordId.
RecordId id_or_new(const json& payload);

// The field's value as sent, or null when it is absent (or the payload is not an object).
json member_or_null(const json& payload, std::string_view field);

// The field when it is a JSON string, otherwise null. Never fails.
json text_or_null(const json& payload, std::string_view field);

// True when the field is a JSON number written as an integer that fits int64.
bool is_integer(const json& value);

// The three integer readers share one rule, an integer between 0 and 10^12: "<field> must be an
// integer" for anything that is not a JSON integer within int64, "<field> is outside the supported
// range" outside the bounds. Their names say what the number is.

// An amount of money in minor units.
Money integer_amount(const json& payload, std::string_view field);
// An instant in Unix seconds.
UnixSeconds integer_seconds(const json& payload, std::string_view field);
// A count of whole units: items, minutes, basis points, periods.
int64_t integer_count(const json& payload, std::string_view field);

// A window of time [start, end) in Unix seconds.
struct Period {
  UnixSeconds start = 0;
  UnixSeconds end = 0;
};

// The period sent as two instants, each read by integer_seconds, start first: "End must be after
// start" unless end > start. With `kept`, a field that was not sent (sent_member) keeps that side,
// as an edit that moves only one end does.
Period read_period(const json& payload, std::string_view start_field, std::string_view end_field,
                   const std::optional<Period>& kept = std::nullopt);

// The array `items` with 1 to `max_items` entries, each read by `read_item` (which answers
// nullopt for an entry that is not a valid record).
// "items must contain between 1 and <max> items" otherwise.
template <typename ReadItem>
auto item_list(const json& payload, std::size_t max_items, ReadItem read_item)
    -> std::vector<typename decltype(read_item(json()))::value_type> {
  using Item = typename decltype(read_item(json()))::value_type;
  const std::string message =
      "items must contain between 1 and " + std::to_string(max_items) + " items";
  const auto found = payload.is_object() ? payload.find("items") : payload.end();
  if (found == payload.end() || !found->is_array() || found->empty() || found->size() > max_items) {
    throw Failure(message);
  }
  std::vector<Item> items;
  items.reserve(found->size());
  for (const json& entry : *found) {
    std::optional<Item> item = read_item(entry);
    if (!item) throw Failure(message);
    items.push_back(std::move(*item));
  }
  return items;
}

}  // namespace korvel
