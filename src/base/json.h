// JSON values of the core. nlohmann::json keeps object members in a std::map, so every object we
// produce or store has its members in lexicographic order.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace korvel {

using json = nlohmann::json;

// Compact text; invalid UTF-8 in strings is replaced rather than thrown on.
inline std::string to_compact_text(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace korvel
