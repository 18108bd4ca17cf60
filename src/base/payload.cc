/*
 * Reads typed fields out of a JSON payload, every reader built on one private lookup that treats a
 * payload that is not an object like an object with no members. The text readers differ in
 * strictness: required_text trims and bounds the text, while optional_text and optional_id take
 * the string as sent. The integer readers share one bounded check, and read_period combines
 * integer_seconds with sent_member so an edit can keep one side of a stored period.
 */
#include "base/payload.h"

#include <utility>

#include "base/money.h"
#include "base/text.h"

namespace korvel {
namespace {

const json* member(const json& payload, std::string_view field) {
  if (!payload.is_object()) return nullptr;
  const auto found = payload.find(field);
  return found == payload.end() ? nullptr : &*found;
}

// An integer between 0 and 10^12 (the money ceiling, far beyond any count or instant we store).
int64_t bounded_integer(const json& payload, std::string_view field) {
  const json* value = member(payload, field);
  if (!value || !is_integer(*value)) throw Failure(std::string(field) + " must be an integer");
  const int64_t number = value->get<int64_t>();
  // Example: -1 or 10^12 + 1 gives "<field> is outside the supported range", while "5" sent as a
  // JSON string has already failed above as not an integer.
  if (number < 0 || number > kMoneyCeiling) {
    throw Failure(std::string(field) + " is outside the supported range");
  }
  return number;
}

}  // namespace

std::string required_text(const json& payload, std::string_view field) {
  const json* value = member(payload, field);
  if (value && value->is_string()) {
    std::string text = trim_unicode(value->get_ref<const std::string&>());
    // The limit is checked after trimming and counts bytes, so a text of only white space fails as
    // empty.
    if (!text.empty() && text.size() <= kMaxTextBytes) return text;
  }
  throw Failure(std::string(field) + " is required (maximum 10000 characters)");
}

std::string optional_text(const json& payload, std::string_view field) {
  const json* value = member(payload, field);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

const json* sent_member(const json& payload, std::string_view field) {
  const json* value = member(payload, field);
  return value && !value->is_null() ? value : nullptr;
}

std::optional<bool> optional_bool(const json& payload, std::string_view field) {
  const json* value = member(payload, field);
  return value && value->is_boolean() ? std::optional(value->get<bool>()) : std::nullopt;
}

bool required_bool(const json& payload, std::string_view field, const char* message) {
  const std::optional<bool> value = optional_bool(payload, field);
  if (!value) throw Failure(message);
  return *value;
}

std::optional<RecordId> optional_id(const json& payload, std::string_view field) {
  std::string text = optional_text(payload, field);
  return text.empty() ? std::nullopt : std::optional(std::move(text));
}

RecordId id_or_new(const json& payload) {
  // An id of only spaces is non-empty here, so it reaches required_text, whose trimming leaves it
  // empty and throws rather than minting a new id.
  return optional_text(payload, "id").empty() ? new_record_id() : required_text(payload, "id");
}

json member_or_null(const json& payload, std::string_view field) {
  const json* value = member(payload, field);
  return value ? *value : json(nullptr);
}

json text_or_null(const json& payload, std::string_view field) {
  const json* value = member(payload, field);
  return value && value->is_string() ? *value : json(nullptr);
}

bool is_integer(const json& value) {
  if (value.is_number_unsigned()) {
    // Unsigned values above INT64_MAX, such as 2^63, are refused, so a caller can get<int64_t>
    // without overflow.
    return value.get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX);
  }
  return value.is_number_integer();
}

Money integer_amount(const json& payload, std::string_view field) {
  return bounded_integer(payload, field);
}

UnixSeconds integer_seconds(const json& payload, std::string_view field) {
  return bounded_integer(payload, field);
}

int64_t integer_count(const json& payload, std::string_view field) {
  return bounded_integer(payload, field);
}

Period read_period(const json& payload, std::string_view start_field, std::string_view end_field,
                   const std::optional<Period>& kept) {
  Period period;
  // Start is read before end, so when both are bad the start field's message is reported; with
  // kept {100, 200} and only end 150 sent the result is {100, 150}, and with end 50 it fails.
  period.start = kept && !sent_member(payload, start_field) ? kept->start
                                                            : integer_seconds(payload, start_field);
  period.end =
      kept && !sent_member(payload, end_field) ? kept->end : integer_seconds(payload, end_field);
  if (period.end <= period.start) throw Failure("End must be after start");
  return period;
}

}  // namespace korvel
