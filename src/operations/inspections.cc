/*
 * Saves inspection checklists and records inspection outcomes, each in its own transaction.
 * inspection_template_save caps the checklist length and upserts the template, keeping the
 * checklist as compact JSON text. inspection_record inserts one outcome and, when the check fails
 * for a named asset, takes that asset out of service.
 */
#include "operations/inspections.h"

#include <optional>
#include <string>

#include "base/payload.h"
#include "base/record_id.h"
#include "storage/bound_values.h"
#include "storage/transaction.h"

namespace korvel {
namespace {

// The most checklist entries one template may hold.
constexpr std::size_t kMaxChecklistItems = 200;

}  // namespace

json inspection_template_save(Context& ctx, const json& payload) {
  auto tx = begin_write(ctx.db, Mode::Deferred);
  // Checklist entries may be of any JSON type; only their count is checked.
  item_list(payload, kMaxChecklistItems, [](const json& entry) { return std::optional(entry); });
  // Reuses the payload id when present, so a re-save updates the same template.
  const RecordId id = id_or_new(payload);
  const std::string name = required_text(payload, "name");

  // ?5 fills both timestamps on insert; a conflict updates only updated_at, so created_at keeps
  // its first value.
  ctx.db.exec(
      "INSERT INTO inspection_templates(id,name,product_id,items,created_at,updated_at) "
      "VALUES(?1,?2,?3,?4,?5,?5) ON CONFLICT(id) DO UPDATE SET name=excluded.name,"
      "product_id=excluded.product_id,items=excluded.items,updated_at=excluded.updated_at",
      {id, name, optional_reference(payload, "product_id"), to_compact_text(payload["items"]),
       ctx.now()});
  ctx.audit(tx, "inspection.template.save", id);
  tx.commit();
  return {{"id", id}};
}

json inspection_record(Context& ctx, const json& payload) {
  auto tx = begin_write(ctx.db, Mode::Deferred);
  const std::string result = required_text(payload, "result");
  // A non-boolean passed is refused with the given message before anything is written.
  const bool passed = required_bool(payload, "passed", "passed must be boolean");
  const RecordId id = new_record_id();
  const SqlValue asset_id = optional_reference(payload, "asset_id");

  // passed is stored as the integer 1 or 0.
  ctx.db.exec(
      "INSERT INTO inspections(id,booking_id,item_id,asset_id,template_id,stage,result,passed,"
      "created_at,employee_id) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)",
      {id, optional_reference(payload, "booking_id"), optional_reference(payload, "item_id"),
       asset_id, optional_reference(payload, "template_id"), required_text(payload, "stage"),
       result, int64_t{passed ? 1 : 0}, ctx.now(), ctx.user_id});
  // No maintenance job is opened: the asset simply leaves availability until someone changes
  // its status again.
  if (!passed && std::holds_alternative<std::string>(asset_id)) {
    // Runs only when an asset reference was given as text; a failed check without an asset changes
    // nothing else.
    ctx.db.exec("UPDATE assets SET condition='inspection_failed',status='maintenance' WHERE id=?1",
                {asset_id});
  }
  ctx.audit(tx, "inspection.record", id);
  tx.commit();
  // passed is echoed as the boolean that was stored.
  return {{"id", id}, {"passed", passed}};
}

}  // namespace korvel
