// Optional values to bind to nullable columns: a payload member when it has the column's type, or
// an optional text, else SQL NULL. Never fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/payload.h"
#include "storage/database.h"

namespace korvel {

// A reference or other optional text: the member's text when it is a JSON string, else NULL.
inline SqlValue optional_reference(const json& payload, std::string_view field) {
  const json value = text_or_null(payload, field);
  return value.is_string() ? SqlValue(value.get<std::string>()) : SqlValue(nullptr);
}

// An optional text (an id, a hash) as a value: the text, or NULL without one.
inline SqlValue nullable(const std::optional<std::string>& value) {
  return value ? SqlValue(*value) : SqlValue(nullptr);
}

// An optional instant: the member when it is a JSON integer within int64, else NULL.
inline SqlValue optional_time(const json& payload, std::string_view field) {
  const json value = member_or_null(payload, field);
  return is_integer(value) ? SqlValue(value.get<int64_t>()) : SqlValue(nullptr);
}

}  // namespace korvel
