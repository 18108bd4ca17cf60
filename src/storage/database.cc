#include "storage/database.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <new>

#include "base/failure.h"
#include "base/text.h"
#include "storage/text_search.h"

namespace korvel {
namespace {

constexpr int kOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
constexpr int kBusyTimeoutMs = 60000;
constexpr const char* kNoRows = "Query returned no rows";
constexpr int kProgressSteps = 1000;  // virtual-machine steps between two progress checks

// What code may do about an SQLite failure: a busy or locked database is worth waiting for, and an
// interrupted statement was stopped by its progress check. The rest is the user's to read.
FailureKind failure_kind(int code) {
  switch (code & 0xff) {  // the primary code of an extended one
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return FailureKind::Locked;
    case SQLITE_INTERRUPT:
      return FailureKind::Interrupted;
    default:
      return FailureKind::User;
  }
}

sqlite3* open_connection(const std::string& name) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(name.c_str(), &db, kOpenFlags, nullptr);
  if (rc != SQLITE_OK) {
    const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    throw Failure(message);
  }
  sqlite3_extended_result_codes(db, 0);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  try {
    register_text_search(db);
  } catch (const Failure&) {
    sqlite3_close(db);
    throw;
  }
  return db;
}

json column_value(sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
      return sqlite3_column_int64(stmt, column);
    case SQLITE_FLOAT: {
      const double value = sqlite3_column_double(stmt, column);
      return std::isfinite(value) ? json(value) : json(nullptr);
    }
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
      return replace_invalid_utf8(std::string_view(text, sqlite3_column_bytes(stmt, column)));
    }
    default:  // NULL and BLOB
      return nullptr;
  }
}

// Whether `text` needs anything but copying to stand in a JSON string as the serializer writes it
// (quotes, backslashes and control characters are escaped; other bytes are kept as they are).
bool needs_escaping(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
  });
}

// How many rows write_rows writes before it sizes the text for the rows it expects.
constexpr int64_t kSizingRows = 256;

// One column of the current row as column_value gives it, written as compact JSON text. Integers
// and plain valid text, nearly every cell of a large list, are written without building a value.
void write_column(JsonWriter& writer, sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER: {
      std::array<char, 24> digits{};
      const auto end = std::to_chars(digits.data(), digits.data() + digits.size(),
                                     sqlite3_column_int64(stmt, column))
                           .ptr;
      writer.raw(std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
      return;
    }
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
      const std::string_view view(text, sqlite3_column_bytes(stmt, column));
      if (!needs_escaping(view) && is_valid_utf8(view)) {
        writer.raw("\"");
        writer.raw(view);
        writer.raw("\"");
        return;
      }
      break;
    }
    default:
      break;
  }
  writer.value(column_value(stmt, column));
}

json read_row(sqlite3_stmt* stmt) {
  json row = json::object();
  const int columns = sqlite3_column_count(stmt);
  for (int c = 0; c < columns; ++c) row[sqlite3_column_name(stmt, c)] = column_value(stmt, c);
  return row;
}

}  // namespace

std::unique_ptr<Database> Database::open_file(const std::filesystem::path& path) {
  return std::unique_ptr<Database>(new Database(open_connection(path.string())));
}

std::unique_ptr<Database> Database::open_memory() {
  return std::unique_ptr<Database>(new Database(open_connection(":memory:")));
}

Database::~Database() {
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  sqlite3_close(db_);
}

void Database::fail() const {
  throw Failure(sqlite3_errmsg(db_), failure_kind(sqlite3_errcode(db_)));
}

void Database::exec_batch(std::string_view sql) {
  char* error = nullptr;
  const int rc = sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    const std::string message = error ? error : sqlite3_errmsg(db_);
    sqlite3_free(error);
    throw Failure(message, failure_kind(rc));
  }
}

sqlite3_stmt* Database::prepare(std::string_view sql, const SqlParams& params) {
  std::string key(sql);
  auto found = statements_.find(key);
  sqlite3_stmt* stmt;
  if (found != statements_.end()) {
    stmt = found->second;
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
  } else {
    if (sqlite3_prepare_v2(db_, key.c_str(), static_cast<int>(key.size()), &stmt, nullptr) !=
        SQLITE_OK) {
      fail();
    }
    statements_.emplace(std::move(key), stmt);
  }
  for (std::size_t i = 0; i < params.size(); ++i) {
    const int index = static_cast<int>(i) + 1;
    const int rc = std::visit(
        [&](const auto& value) {
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, std::nullptr_t>) {
            return sqlite3_bind_null(stmt, index);
          } else if constexpr (std::is_same_v<T, int64_t>) {
            return sqlite3_bind_int64(stmt, index, value);
          } else if constexpr (std::is_same_v<T, double>) {
            return sqlite3_bind_double(stmt, index, value);
          } else {
            return sqlite3_bind_text(stmt, index, value.data(), static_cast<int>(value.size()),
                                     SQLITE_TRANSIENT);
          }
        },
        params[i]);
    if (rc != SQLITE_OK) fail();
  }
  return stmt;
}

namespace {

// Resets the statement when the caller is done with it, so it holds no read lock in between.
class StatementUse {
 public:
  explicit StatementUse(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~StatementUse() { sqlite3_reset(stmt_); }
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;

 private:
  sqlite3_stmt* stmt_;
};

}  // namespace

int64_t Database::exec(std::string_view sql, const SqlParams& params) {
  sqlite3_stmt* stmt = prepare(sql, params);
  StatementUse use(stmt);
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) fail();
  return sqlite3_changes64(db_);
}

json Database::query_rows(std::string_view sql, const SqlParams& params) {
  sqlite3_stmt* stmt = prepare(sql, params);
  StatementUse use(stmt);
  json rows = json::array();
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) rows.push_back(read_row(stmt));
  if (rc != SQLITE_DONE) fail();
  return rows;
}

int64_t Database::write_rows(std::string_view sql, const SqlParams& params, std::string& out,
                             int64_t expected_rows) {
  sqlite3_stmt* stmt = prepare(sql, params);
  StatementUse use(stmt);
  // A row's members in the order a JSON object keeps them: by name, a repeated name holding the
  // last column of that name.
  std::map<std::string, int> members;
  for (int c = 0; c < sqlite3_column_count(stmt); ++c) members[sqlite3_column_name(stmt, c)] = c;
  // Each member's name is written once as the text that precedes its value.
  std::vector<std::pair<std::string, int>> order;
  for (const auto& [name, column] : members) {
    order.emplace_back((order.empty() ? "{" : ",") + to_compact_text(name) + ":", column);
  }

  JsonWriter writer(out);
  writer.raw("[");
  const std::size_t start = out.size();
  int64_t rows = 0;
  int rc;
  for (bool first = true; (rc = sqlite3_step(stmt)) == SQLITE_ROW; first = false) {
    if (!first) writer.raw(",");
    for (const auto& [prefix, column] : order) {
      writer.raw(prefix);
      write_column(writer, stmt, column);
    }
    writer.raw(order.empty() ? "{}" : "}");
    if (out.size() > answer_limit_) throw std::bad_alloc();
    // Once the first rows show their size, room for the rest and an eighth more, within the
    // limit: the text then grows once instead of doubling, each time copying itself into memory
    // never touched before.
    if (++rows == kSizingRows && expected_rows > rows) {
      const std::size_t per_row = (out.size() - start) / static_cast<std::size_t>(rows);
      const std::size_t room = answer_limit_ - out.size();
      const auto rest = static_cast<std::size_t>(expected_rows - rows);
      const std::size_t wanted = per_row != 0 && rest > room / per_row ? room : per_row * rest;
      reserve_text(out, out.size() + wanted + std::min(wanted / 8, room - wanted));
    }
  }
  if (rc != SQLITE_DONE) fail();
  writer.raw("]");
  return rows;
}

std::vector<std::string> Database::column_names(std::string_view sql) {
  sqlite3_stmt* stmt = prepare(sql, {});
  StatementUse use(stmt);
  std::vector<std::string> names;
  for (int c = 0; c < sqlite3_column_count(stmt); ++c)
    names.emplace_back(sqlite3_column_name(stmt, c));
  return names;
}

std::optional<json> Database::query_optional_row(std::string_view sql, const SqlParams& params) {
  sqlite3_stmt* stmt = prepare(sql, params);
  StatementUse use(stmt);
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_DONE) return std::nullopt;
  if (rc != SQLITE_ROW) fail();
  return read_row(stmt);
}

json Database::query_row(std::string_view sql, const SqlParams& params) {
  std::optional<json> row = query_optional_row(sql, params);
  if (!row) throw Failure(kNoRows);
  return std::move(*row);
}

int64_t Database::query_int(std::string_view sql, const SqlParams& params) {
  sqlite3_stmt* stmt = prepare(sql, params);
  StatementUse use(stmt);
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_DONE) throw Failure(kNoRows);
  if (rc != SQLITE_ROW) fail();
  return sqlite3_column_int64(stmt, 0);
}

std::string Database::query_text(std::string_view sql, const SqlParams& params) {
  sqlite3_stmt* stmt = prepare(sql, params);
  StatementUse use(stmt);
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_DONE) throw Failure(kNoRows);
  if (rc != SQLITE_ROW) fail();
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  return text ? std::string(text, sqlite3_column_bytes(stmt, 0)) : std::string();
}

void Database::set_progress_check(std::function<bool()> should_stop) {
  should_stop_ = std::move(should_stop);
  if (!should_stop_) {
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    return;
  }
  sqlite3_progress_handler(
      db_, kProgressSteps,
      [](void* self) { return static_cast<Database*>(self)->should_stop_() ? 1 : 0; }, this);
}

bool Database::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

}  // namespace korvel
