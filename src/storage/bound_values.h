// Optional payload members as values to bind to nullable columns: the member when it has the
// column's type, else SQL NULL. Never fails.
#pragma once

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

// An optional instant: the member when it is a JSON integer within int64, else NULL.
inline SqlValue optional_time(const json& payload, std::string_view field) {
  const json value = member_or_null(payload, field);
  return is_integer(value) ? SqlValue(value.get<int64_t>()) : SqlValue(nullptr);
}

}  // namespace korvel
