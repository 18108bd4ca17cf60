/*
 * Posts money entries against a booking and derives its balances from the ledger. booking_balances
 * sums paid and held money over the booking's entries and subtracts paid from the booking's due
 * amount. payment_post runs in one immediate write transaction: it validates the kind, permission
 * and amount against balances read before the insert, inserts the entry, and re-reads the balances
 * to refuse negatives. It then queues a mail for incoming money, audits, commits and returns the
 * booking detail.
 */
#include "rentals/ledger.h"

#include <string>

#include "base/failure.h"
#include "base/money.h"
#include "base/payload.h"
#include "outbox/messages.h"
#include "rentals/booking_detail.h"
#include "storage/booking_status.h"
#include "storage/bound_values.h"
#include "storage/ledger_rules.h"
#include "storage/transaction.h"

namespace korvel {
namespace {

// The self-join gives each entry the entry it reverses as `o`, so the per-entry expression can
// read the original. COALESCE yields 0 for a booking with no entries.
const std::string kPaidSql = std::string("SELECT COALESCE(SUM(") + kPaidOfEntry +
                             "),0) FROM ledger l LEFT JOIN ledger o ON o.id=l.reverses WHERE "
                             "l.booking_id=?1";

const std::string kHeldSql = std::string("SELECT COALESCE(SUM(") + kHeldOfEntry +
                             "),0) FROM ledger l LEFT JOIN ledger o ON o.id=l.reverses WHERE "
                             "l.booking_id=?1";

const std::string kDueSql =
    std::string("SELECT ") + kDueOfBooking + " FROM bookings b WHERE b.id=?1";

constexpr const char* kUnreversedEntry = "Select an unreversed entry and reverse its full amount";

// Kinds that give money back or move it between balances need the refunds permission.
bool is_adjustment(const std::string& kind) {
  return kind == "refund" || kind == "reversal" || kind == "deposit_refund" ||
         kind == "deposit_deduction";
}

bool is_method(const std::string& method) {
  return method == "cash" || method == "bank" || method == "card" || method == "adjustment";
}

}  // namespace

json BookingBalances::to_json() const {
  return {{"held", held}, {"outstanding", outstanding}, {"paid", paid}};
}

// Outstanding is due minus paid, and held deposits are not subtracted. For example, due 10000 and
// paid 4000 give 6000. An overflow throws "Balance overflow".
BookingBalances booking_balances(Database& db, const RecordId& booking_id) {
  BookingBalances balances;
  balances.paid = db.query_int(kPaidSql, {booking_id});
  balances.held = db.query_int(kHeldSql, {booking_id});
  const Money due = db.query_int(kDueSql, {booking_id});
  balances.outstanding = checked_subtract(due, balances.paid, "Balance overflow");
  return balances;
}

json payment_post(Context& ctx, const json& payload) {
  // Immediate mode takes the write lock before the reads below, so the balances checked cannot
  // change before the insert.
  auto tx = begin_write(ctx.db, Mode::Immediate);
  const RecordId booking_id = required_text(payload, "booking_id");
  const std::string kind = required_text(payload, "kind");
  const Money amount = integer_amount(payload, "amount");
  if (amount == 0) throw Failure("Amount must be positive");

  const std::string status =
      ctx.db.query_text("SELECT status FROM bookings WHERE id=?1", {booking_id});
  if (is_unconfirmed(status)) {
    throw Failure("Confirm the reservation before posting financial transactions");
  }
  if (is_adjustment(kind)) {
    if (!ctx.may_adjust_money) throw Failure("Refund and adjustment permission required");
  } else if (kind != "payment" && kind != "deposit") {
    throw Failure("Invalid ledger type");
  }

  // Limits are judged on the balances before this entry. A deduction must fit both held and
  // outstanding: with held 5000 and outstanding 3000, a deduction of 4000 is refused.
  const BookingBalances before = booking_balances(ctx.db, booking_id);
  std::optional<RecordId> reverses;
  if (kind == "refund") {
    if (amount > before.paid) throw Failure("Refund exceeds payments received");
  } else if (kind == "deposit_refund") {
    if (amount > before.held) throw Failure("Amount exceeds the held deposit");
  } else if (kind == "deposit_deduction") {
    if (amount > before.held) throw Failure("Amount exceeds the held deposit");
    if (amount > before.outstanding) throw Failure("Deduction exceeds outstanding charges");
  } else if (kind == "reversal") {
    // A reversal must name an entry of the same booking that is not itself a reversal, has not
    // been reversed yet, and has exactly this amount.
    reverses = required_text(payload, "reverses");
    const std::optional<json> original = ctx.db.query_optional_row(
        "SELECT * FROM ledger WHERE id=?1 AND booking_id=?2 AND kind!='reversal' AND NOT "
        "EXISTS(SELECT 1 FROM ledger x WHERE x.reverses=ledger.id)",
        {*reverses, booking_id});
    if (!original || original->value("amount", int64_t{0}) != amount) {
      throw Failure(kUnreversedEntry);
    }
    const std::string original_kind = original->value("kind", "");
    // The original may already be consumed by refunds or deductions. For example, a 5000 deposit
    // with only 2000 still held cannot be reversed.
    if (original_kind == "deposit" && amount > before.held) {
      throw Failure("Deposit has already been settled");
    }
    if (original_kind == "payment" && amount > before.paid) {
      throw Failure("Payment has already been refunded");
    }
  }

  const std::string method = required_text(payload, "method");
  if (!is_method(method)) throw Failure("Invalid payment method");
  // Money going back or moving between balances always carries a reason.
  const std::string notes =
      is_adjustment(kind) ? required_text(payload, "notes") : optional_text(payload, "notes");
  const std::string reference = optional_text(payload, "reference");

  const RecordId entry_id = new_record_id();
  ctx.db.exec("INSERT INTO ledger VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)",
              {entry_id, booking_id, kind, amount, method, reference, notes, nullable(reverses),
               ctx.now(), ctx.user_id});

  // This re-check on the balances after the insert refuses any combination the per-kind checks let
  // through. The throw leaves the transaction uncommitted.
  const BookingBalances after = booking_balances(ctx.db, booking_id);
  if (after.held < 0 || after.paid < 0) {
    throw Failure("Adjustment would create an invalid balance");
  }
  // Only money coming in is announced to the customer.
  if (kind == "payment" || kind == "deposit") {
    queue_booking_mail(ctx, MailKind::PaymentReceived, booking_id, amount);
  }
  ctx.audit(tx, "ledger.post", entry_id, kind + ": " + std::to_string(amount));
  tx.commit();
  return booking_detail(ctx.db, booking_id);
}

}  // namespace korvel
