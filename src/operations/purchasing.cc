#include "operations/purchasing.h"

#include <optional>
#include <string>
#include <vector>

#include "base/money.h"
#include "base/payload.h"
#include "base/record_id.h"
#include "storage/bound_values.h"
#include "storage/transaction.h"

namespace korvel {
namespace {

constexpr std::size_t kMaxOrderLines = 500;
constexpr const char* kTotalOverflow = "Purchase order total overflow";

// Sum of quantity × unit_cost over the lines, in their order. Each amount is at most 10^12 but
// their product need not fit 64 bits, so both steps are checked.
Money order_total(const std::vector<json>& lines) {
  Money total = 0;
  for (const json& line : lines) {
    const int64_t quantity = integer_count(line, "quantity");
    const Money unit_cost = integer_amount(line, "unit_cost");
    total =
        checked_add(total, checked_multiply(quantity, unit_cost, kTotalOverflow), kTotalOverflow);
  }
  return total;
}

// True when the stored lines may be replaced by the payload's: a new order, or a draft whose
// lines have received nothing yet. Received goods must never disappear from an order.
bool lines_replaceable(Database& db, const RecordId& id) {
  const std::optional<json> order =
      db.query_optional_row("SELECT status FROM purchase_orders WHERE id=?1", {id});
  if (!order) return true;
  return (*order)["status"] == "draft" &&
         db.query_int(
             "SELECT COUNT(*) FROM purchase_order_items WHERE purchase_order_id=?1 AND "
             "received>0",
             {id}) == 0;
}

}  // namespace

json purchasing_save(Context& ctx, const json& payload) {
  auto tx = begin_write(ctx.db, Mode::Immediate);
  // Lines are checked field by field below, where the total and the inserts read them.
  const std::vector<json> lines =
      item_list(payload, kMaxOrderLines, [](const json& entry) { return std::optional(entry); });
  const RecordId id = id_or_new(payload);
  const std::string reference = optional_text(payload, "reference").empty()
                                    ? "PO-" + id.substr(0, 8)
                                    : required_text(payload, "reference");
  const Money total = order_total(lines);
  const std::string supplier_id = required_text(payload, "supplier_id");
  const SqlValue expected_at = optional_time(payload, "expected_at");
  const std::string notes = optional_text(payload, "notes");

  // Lines and total change together or not at all, so the total always matches the lines.
  const bool replace_lines = lines_replaceable(ctx.db, id);
  ctx.db.exec(
      "INSERT INTO purchase_orders(id,reference,supplier_id,status,expected_at,notes,total,"
      "created_at,updated_at,employee_id) VALUES(?1,?2,?3,'draft',?4,?5,?6,?7,?7,?8) "
      "ON CONFLICT(id) DO UPDATE SET supplier_id=excluded.supplier_id,"
      "expected_at=excluded.expected_at,notes=excluded.notes,"
      "total=CASE WHEN ?9 THEN excluded.total ELSE purchase_orders.total END,"
      "updated_at=excluded.updated_at",
      {id, reference, supplier_id, expected_at, notes, total, ctx.now(), ctx.user_id,
       int64_t{replace_lines ? 1 : 0}});
  if (replace_lines) {
    ctx.db.exec("DELETE FROM purchase_order_items WHERE purchase_order_id=?1", {id});
    for (const json& line : lines) {
      ctx.db.exec(
          "INSERT INTO purchase_order_items(id,purchase_order_id,product_id,quantity,unit_cost) "
          "VALUES(?1,?2,?3,?4,?5)",
          {new_record_id(), id, required_text(line, "product_id"), integer_count(line, "quantity"),
           integer_amount(line, "unit_cost")});
    }
  }

  const json stored =
      ctx.db.query_row("SELECT reference,total FROM purchase_orders WHERE id=?1", {id});
  ctx.audit(tx, "purchasing.save", id, stored["reference"].get<std::string>());
  tx.commit();
  return {{"id", id}, {"reference", stored["reference"]}, {"total", stored["total"]}};
}

}  // namespace korvel
