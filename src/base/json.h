// JSON values of the core. nlohmann::json keeps object members in a std::map, so every object we
// produce or store has its members in lexicographic order.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

using json = nlohmann::json;

// Compact text; invalid UTF-8 in strings is replaced rather than thrown on.
inline std::string to_compact_text(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Writes compact JSON text piece by piece onto the end of a string. Values come out byte for byte
// as to_compact_text writes them, so a large answer can be written as its rows are read instead
// of being built as a tree of values first.
class JsonWriter {
 public:
  explicit JsonWriter(std::string& out)
      : out_(out),
        serializer_(nlohmann::detail::output_adapter<char>(out), ' ',
                    json::error_handler_t::replace) {}

  // Structural text ("[", ",", "{", "}") written as it stands.
  void raw(std::string_view text) { out_.append(text); }
  void value(const json& value) { serializer_.dump(value, false, false, 0); }

 private:
  std::string& out_;
  nlohmann::detail::serializer<json> serializer_;
};

// Requests nest a few levels at most; copying or writing out a value recurses once per level, so
// deeper values are refused before anything recursive touches them.
constexpr std::size_t kMaxJsonDepth = 64;
constexpr const char* kNestedTooDeeply = "Request is nested too deeply";

// Whether arrays and objects in `value` nest more than `limit` levels (a scalar is level 0).
// Walks with a stack of its own: it must not recurse on the very values it is there to refuse.
inline bool nested_deeper_than(const json& value, std::size_t limit) {
  if (!value.is_structured()) return false;
  if (limit == 0) return true;
  // The path from the root to the value being looked at, one entry per level: it never holds more
  // than `limit` entries, however many values a level has.
  struct Level {
    const json* node;
    json::const_iterator next;
  };
  std::vector<Level> path;
  path.reserve(limit);
  path.push_back({&value, value.cbegin()});
  while (!path.empty()) {
    Level& level = path.back();
    if (level.next == level.node->cend()) {
      path.pop_back();
      continue;
    }
    const json& child = *level.next++;
    if (!child.is_structured()) continue;
    if (path.size() + 1 > limit) return true;
    path.push_back({&child, child.cbegin()});
  }
  return false;
}

}  // namespace korvel
