// The page a paged read asks for: `limit` rows from `offset`, the shared rule of every paged
// action, so their messages read the same.
#pragma once

#include <cstdint>
#include <string>

#include "base/json.h"

namespace korvel {

struct PageWindow {
  int64_t limit = 0;
  int64_t offset = 0;
};

// `limit`: an integer of 1..max_rows, else "Page size must be between 1 and <max_rows>";
// `offset`: absent or null for 0, else an integer ≥ 0, else "Page offset must not be negative".
PageWindow read_page_window(const json& payload, int64_t max_rows);

// `search` trimmed, with ASCII letters folded to lower case the way SQLite's lower() folds them
// (it leaves other letters as they are); empty when absent or not a text.
std::string search_text(const json& payload);

}  // namespace korvel
