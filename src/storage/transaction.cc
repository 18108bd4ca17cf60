/*
 * Opens SQLite transactions behind scope guards and appends audit rows through them. begin_write
 * and begin_read issue BEGIN and hand back a guard. commit() clears the guard's pointer only after
 * COMMIT succeeds, so a failed commit still reaches the destructor's rollback. db() refuses use
 * once the pointer is gone.
 */
#include "storage/transaction.h"

#include <stdexcept>
#include <string>

#include "base/failure.h"

namespace korvel {

Transaction begin_write(Database& db, Mode mode) {
  db.exec_batch(mode == Mode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
  return Transaction(db);
}

ReadTransaction begin_read(Database& db) {
  db.exec_batch("BEGIN DEFERRED");
  return ReadTransaction(db);
}

Transaction::~Transaction() {
  if (db_ == nullptr || !db_->in_transaction()) return;
  try {
    db_->exec_batch("ROLLBACK");
  } catch (const Failure&) {  // nothing to report to; the connection ends the transaction anyway
  }
}

void Transaction::commit() {
  db_->exec_batch("COMMIT");
  db_ = nullptr;
}

Database& Transaction::db() {
  if (db_ == nullptr) throw std::logic_error("the transaction is no longer open");
  return *db_;
}

void write_audit(Transaction& tx, std::string_view employee_id, std::string_view action,
                 std::string_view entity_id, std::string_view details, UnixSeconds created_at) {
  tx.db().exec(
      "INSERT INTO audit(employee_id,action,entity_id,details,created_at) VALUES(?1,?2,?3,?4,?5)",
      {std::string(employee_id), std::string(action), std::string(entity_id), std::string(details),
       created_at});
}

}  // namespace korvel
