// The search rule of the paged lists and the agenda: a row matches when its values, each as
// text (NULL as empty), joined by single spaces in member order, contain the search text once
// the values' ASCII letters are folded to lower case. The rule runs as the SQL function
// korvel_matches(search, value, ...), registered on every connection, which decides it value by
// value where it can instead of building each row's joined text.
#pragma once

#include <string>
#include <vector>

struct sqlite3;

namespace korvel {

// Registers korvel_matches on `db`; SQLite's error text on failure.
void register_text_search(sqlite3* db);

// A column name as an SQL identifier (double-quoted).
std::string sql_identifier(const std::string& name);

// The condition "the row of `columns` matches the search text bound as ?<parameter>". The names
// come from a fixed statement's own columns, never from a request.
std::string text_search_condition(std::vector<std::string> columns, std::size_t parameter);

}  // namespace korvel
