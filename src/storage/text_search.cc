#include "storage/text_search.h"

#include <sqlite3.h>

#include <algorithm>
#include <string_view>

#include "base/failure.h"

namespace korvel {
namespace {

char fold_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view text_of(sqlite3_value* value) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
  return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(value)))
              : std::string_view();
}

// Whether `text` with its ASCII letters folded contains `needle` (compared as it is).
bool contains_folded(std::string_view text, std::string_view needle) {
  if (needle.size() > text.size()) return false;
  const std::size_t last = text.size() - needle.size();
  for (std::size_t at = 0; at <= last; ++at) {
    std::size_t n = 0;
    while (n < needle.size() && fold_ascii(text[at + n]) == needle[n]) ++n;
    if (n == needle.size()) return true;
  }
  return false;
}

// Whether one of the values, each as text, contains `part` (which holds no space): an integer's
// text holds only digits and '-', so it is converted only when `part` could lie in it.
bool some_value_contains(int argc, sqlite3_value** argv, std::string_view part) {
  const bool numeric = part.find_first_not_of("0123456789-") == std::string_view::npos;
  for (int n = 1; n < argc; ++n) {
    const int type = sqlite3_value_type(argv[n]);
    if (type == SQLITE_NULL || (type == SQLITE_INTEGER && !numeric)) continue;
    if (contains_folded(text_of(argv[n]), part)) return true;
  }
  return false;
}

// korvel_matches(search, value, ...): 1 when the values joined by spaces contain the search text.
void matches(sqlite3_context* context, int argc, sqlite3_value** argv) {
  const std::string_view needle = text_of(argv[0]);
  // A part of the search text without spaces lies within one value wherever the text matches, so
  // the longest such part rules out most rows before any joined text is built.
  std::string_view longest;
  for (std::size_t from = 0; from < needle.size();) {
    const std::size_t space = std::min(needle.find(' ', from), needle.size());
    if (space - from > longest.size()) longest = needle.substr(from, space - from);
    from = space + 1;
  }
  if (!longest.empty()) {
    const bool found = some_value_contains(argc, argv, longest);
    if (!found || longest.size() == needle.size()) {
      sqlite3_result_int(context, found ? 1 : 0);
      return;
    }
  }
  std::string joined;
  for (int n = 1; n < argc; ++n) {
    if (n > 1) joined += ' ';
    joined += text_of(argv[n]);
  }
  sqlite3_result_int(context, contains_folded(joined, needle) ? 1 : 0);
}

}  // namespace

void register_text_search(sqlite3* db) {
  if (sqlite3_create_function_v2(db, "korvel_matches", -1,
                                 SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                 matches, nullptr, nullptr, nullptr) != SQLITE_OK) {
    throw Failure(sqlite3_errmsg(db));
  }
}

std::string sql_identifier(const std::string& name) {
  std::string quoted = "\"";
  for (const char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string text_search_condition(std::vector<std::string> columns, std::size_t parameter) {
  // Member order: the answer's objects keep their members sorted by name.
  std::sort(columns.begin(), columns.end());
  std::string condition = "korvel_matches(?" + std::to_string(parameter);
  for (const std::string& column : columns) condition += "," + sql_identifier(column);
  return condition + ")";
}

}  // namespace korvel
