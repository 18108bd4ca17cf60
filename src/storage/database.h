// The SQLite connection and the row reader. sqlite3* and sqlite3_stmt* never leave storage/.
// Every SQLite error becomes Failure(sqlite3_errmsg), so the user sees SQLite's own text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/json.h"

struct sqlite3;
struct sqlite3_stmt;

namespace korvel {

// A bound statement parameter: NULL, an integer, a real or a text.
using SqlValue = std::variant<std::nullptr_t, int64_t, double, std::string>;
using SqlParams = std::vector<SqlValue>;

// One connection. Not thread-safe: the application's lock serialises every use of the process's
// connection (the connection is opened without SQLite's own mutex). Not copyable.
class Database {
 public:
  // Opens (creating if missing) a file read-write with URI names allowed and no connection mutex,
  // and sets the 60-second busy timeout. Configuration and migration are separate steps.
  static std::unique_ptr<Database> open_file(const std::filesystem::path& path);
  // ":memory:" with the same flags.
  static std::unique_ptr<Database> open_memory();

  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs a batch of statements without parameters.
  void exec_batch(std::string_view sql);
  // Runs one statement with parameters, discarding any rows; returns the rows changed.
  int64_t exec(std::string_view sql, const SqlParams& params = {});

  // Every row as a JSON object named by result column: INTEGER as integer, REAL as number (null
  // when not finite), TEXT as string (invalid UTF-8 replaced), NULL and BLOB as null.
  json query_rows(std::string_view sql, const SqlParams& params = {});
  // query_rows written as compact JSON text onto the end of `out` while the rows are read: the
  // text to_compact_text(query_rows(sql, params)) gives, without holding the rows as values.
  // `expected_rows`, when known, lets the text be sized once from its first rows. Past the answer
  // limit `out` is not grown: std::bad_alloc, as when memory runs out. Returns the rows written.
  int64_t write_rows(std::string_view sql, const SqlParams& params, std::string& out,
                     int64_t expected_rows = 0);
  // The names of the result columns of `sql`, in order.
  std::vector<std::string> column_names(std::string_view sql);
  // The first row; "Query returned no rows" when there is none.
  json query_row(std::string_view sql, const SqlParams& params = {});
  // The first row, or nullopt.
  std::optional<json> query_optional_row(std::string_view sql, const SqlParams& params = {});
  // The first column of the first row as an integer / text; "Query returned no rows" when none.
  int64_t query_int(std::string_view sql, const SqlParams& params = {});
  std::string query_text(std::string_view sql, const SqlParams& params = {});

  // The most text write_rows lets one answer hold (unlimited until set).
  void set_answer_limit(std::size_t bytes) { answer_limit_ = bytes; }

  // Asks `should_stop` every few thousand steps of any statement on this connection; when it
  // answers true the statement fails with SQLite's "interrupted". Null: no check.
  void set_progress_check(std::function<bool()> should_stop);

  bool in_transaction() const;
  // The raw handle, for storage/ and backup/ code that needs SQLite's own interfaces.
  sqlite3* handle() { return db_; }
  // Throws Failure with the connection's current error text.
  [[noreturn]] void fail() const;

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  sqlite3_stmt* prepare(std::string_view sql, const SqlParams& params);

  sqlite3* db_;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;  // cached, keyed by SQL text
  std::function<bool()> should_stop_;
  std::size_t answer_limit_ = std::numeric_limits<std::size_t>::max();
};

}  // namespace korvel
