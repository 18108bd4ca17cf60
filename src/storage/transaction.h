// Write transactions and the audit trail. Every writing action does all of its writes, its audit
// entry included, inside one transaction: it happens completely or not at all.
#pragma once

#include <string_view>

#include "base/clock.h"
#include "storage/database.h"

namespace korvel {

enum class Mode { Immediate, Deferred };

// An open transaction. Leaving scope without commit() rolls back, but only while the connection is
// still inside a transaction (a failed COMMIT may already have ended it); that rollback's own
// error is ignored. Not copyable; movable so it can be returned from begin_write.
class [[nodiscard]] Transaction {
 public:
  Transaction(Transaction&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  // Executes COMMIT; SQLite's error text on failure, after which the guard rolls back.
  void commit();
  // The connection while the transaction is open; std::logic_error once it is committed or moved
  // from (a write after the commit would escape the transaction).
  Database& db();

 private:
  friend Transaction begin_write(Database& db, Mode mode);
  friend class ReadTransaction;
  explicit Transaction(Database& db) : db_(&db) {}
  Database* db_;  // null once committed or moved from
};

// "BEGIN IMMEDIATE" or "BEGIN DEFERRED".
[[nodiscard]] Transaction begin_write(Database& db, Mode mode);

// A read transaction: every read inside it sees the same state of the database (a page and its
// count agree, every line of a quote sees the same stock). It writes nothing and is never
// committed: leaving scope ends it.
class [[nodiscard]] ReadTransaction {
 private:
  friend ReadTransaction begin_read(Database& db);
  explicit ReadTransaction(Database& db) : tx_(db) {}
  Transaction tx_;
};

// "BEGIN DEFERRED", ended when the guard leaves scope.
[[nodiscard]] ReadTransaction begin_read(Database& db);

// Appends one audit row inside the open transaction `tx`, so it is written with the change it
// records or not at all; fails only with SQLite's error text.
void write_audit(Transaction& tx, std::string_view employee_id, std::string_view action,
                 std::string_view entity_id, std::string_view details, UnixSeconds created_at);

}  // namespace korvel
