/*
 * Changes stock of products that already exist. product_adjust moves the counted quantity of a
 * quantity-tracked product and journals the delta, and maintenance_save either opens or completes
 * a maintenance job. Every path runs in its own immediate write transaction, checks what bookings
 * or jobs already hold before writing, and audits before committing. The products.maintenance
 * counter is the state they share: opening a job adds its quantity, completing subtracts the
 * quantity stored on the job, and an adjustment treats those units as unavailable.
 */
#include "inventory/stock.h"

#include <optional>
#include <string>

#include "base/failure.h"
#include "base/payload.h"
#include "rentals/availability.h"
#include "rentals/pricing.h"
#include "storage/booking_status.h"
#include "storage/bound_values.h"
#include "storage/transaction.h"

namespace korvel {
namespace {

// Bounds the delta on both sides, so one adjustment moves at most a million units in or out.
constexpr int64_t kMaxAdjustment = 1000000;
// Shared by a zero-unit job and a shortage, so the caller sees one message for both.
constexpr const char* kStockUnavailable = "Stock is reserved or unavailable";

void open_maintenance_job(Context& ctx, const json& payload) {
  auto tx = begin_write(ctx.db, Mode::Immediate);
  const RecordId product_id = required_text(payload, "product_id");
  const int64_t quantity = integer_count(payload, "quantity");
  const std::optional<RecordId> asset_id = optional_id(payload, "asset_id");
  const std::string tracking =
      ctx.db.query_text("SELECT tracking FROM products WHERE id=?1", {product_id});
  // A serialized job must name its asset and take exactly one unit.
  if (tracking == "serialized") {
    if (quantity != 1 || !asset_id) throw Failure("Select one serialized asset");
  } else if (quantity == 0) {
    throw Failure(kStockUnavailable);
  }
  // Any current or future reservation, checkout or other job keeps its units.
  const UnixSeconds now = ctx.now();
  // The window runs from now to the longest rental length, so a booking that starts later still
  // counts against the job.
  if (available_quantity(ctx.db, product_id, asset_id, now, now + kMaxRentalSeconds, "") <
      quantity) {
    throw Failure(kStockUnavailable);
  }
  // Raising the counter takes the units out of the amount an adjustment may remove.
  ctx.db.exec("UPDATE products SET maintenance=maintenance+?1 WHERE id=?2", {quantity, product_id});
  if (asset_id) ctx.db.exec("UPDATE assets SET status='maintenance' WHERE id=?1", {*asset_id});
  // Read after the counter and asset updates; a missing description still throws before commit.
  const std::string description = required_text(payload, "description");
  const int64_t cost = integer_amount(payload, "cost");
  const RecordId job_id = new_record_id();
  // supplier_id is optional and stored as NULL when absent, like asset_id.
  ctx.db.exec(
      "INSERT INTO maintenance_jobs(id,product_id,asset_id,quantity,description,cost,status,"
      "opened_at,supplier_id) VALUES(?1,?2,?3,?4,?5,?6,'open',?7,?8)",
      {job_id, product_id, nullable(asset_id), quantity, description, cost, now,
       nullable(optional_id(payload, "supplier_id"))});
  ctx.audit(tx, "maintenance.open", job_id);
  tx.commit();
}

void complete_maintenance_job(Context& ctx, const json& payload) {
  auto tx = begin_write(ctx.db, Mode::Immediate);
  const RecordId job_id = required_text(payload, "id");
  // The status filter makes a second completion of the same job fail as not found.
  const std::optional<json> job = ctx.db.query_optional_row(
      "SELECT * FROM maintenance_jobs WHERE id=?1 AND status='open'", {job_id});
  if (!job) throw Failure("Open maintenance job not found");
  // Subtracts the quantity stored on the job, not anything in the payload, so the counter returns
  // to its value before the job opened.
  ctx.db.exec("UPDATE products SET maintenance=maintenance-?1 WHERE id=?2",
              {job->value("quantity", int64_t{0}), job->value("product_id", "")});
  // NULL for quantity jobs; a string only for jobs opened on one asset.
  const json& asset = (*job)["asset_id"];
  if (asset.is_string()) {
    // Only asset jobs need a condition, which is written when the asset returns to service.
    const std::string condition = required_text(payload, "condition");
    ctx.db.exec("UPDATE assets SET status='available',condition=?1 WHERE id=?2",
                {condition, asset.get<std::string>()});
  }
  const int64_t cost = integer_amount(payload, "cost");
  // The cost given at completion replaces the one recorded when the job opened.
  ctx.db.exec("UPDATE maintenance_jobs SET status='completed',cost=?1,completed_at=?2 WHERE id=?3",
              {cost, ctx.now(), job_id});
  ctx.audit(tx, "maintenance.complete", job_id);
  tx.commit();
}

}  // namespace

json product_adjust(Context& ctx, const json& payload) {
  auto tx = begin_write(ctx.db, Mode::Immediate);
  const RecordId product_id = required_text(payload, "id");
  const auto delta_value = payload.find("delta");
  // Rejects a missing, non-integer or zero delta and anything beyond ±1,000,000: -5 passes,
  // 1,000,001 fails.
  if (delta_value == payload.end() || !is_integer(*delta_value) ||
      delta_value->get<int64_t>() == 0 || delta_value->get<int64_t>() < -kMaxAdjustment ||
      delta_value->get<int64_t>() > kMaxAdjustment) {
    throw Failure("Adjustment must be a nonzero integer within one million");
  }
  const int64_t delta = delta_value->get<int64_t>();
  const std::string reason = required_text(payload, "reason");
  const std::optional<json> product =
      ctx.db.query_optional_row("SELECT * FROM products WHERE id=?1", {product_id});
  // An unknown product and a serialized one get the same refusal.
  if (!product || product->value("tracking", "") != "quantity") {
    throw Failure("Quantity adjustment is only for interchangeable stock");
  }
  // For example, a stored quantity of 10 with delta -4 gives 6.
  const int64_t quantity = product->value("quantity", int64_t{0}) + delta;
  // Units still out or reserved: each item's quantity minus what has returned, summed over
  // bookings in holding statuses.
  const int64_t allocated = ctx.db.query_int(
      "SELECT COALESCE(SUM(i.quantity-i.returned),0) FROM booking_items i JOIN bookings b ON "
      "b.id=i.booking_id WHERE i.product_id=?1 AND b.status IN " KORVEL_HOLDING_STATUSES,
      {product_id});
  // With 3 allocated and 2 in maintenance, a product of 10 accepts delta -5 (leaving 5) but
  // refuses -6 (leaving 4).
  if (quantity < allocated + product->value("maintenance", int64_t{0})) {
    throw Failure("Adjustment would remove inventory allocated to reservations or maintenance");
  }
  ctx.db.exec("UPDATE products SET quantity=?1 WHERE id=?2", {quantity, product_id});
  // The journal records the delta with its reason, not the new total.
  ctx.db.exec("INSERT INTO movements VALUES(?1,?2,?3,?4,?5,?6)",
              {new_record_id(), product_id, delta, reason, ctx.now(), ctx.user_id});
  ctx.audit(tx, "inventory.adjust", product_id, reason);
  tx.commit();
  return {{"ok", true}};
}

json maintenance_save(Context& ctx, const json& payload) {
  // Only the exact text "complete" closes a job; an absent or other action opens one.
  if (optional_text(payload, "action") == "complete") {
    complete_maintenance_job(ctx, payload);
  } else {
    open_maintenance_job(ctx, payload);
  }
  return {{"ok", true}};
}

}  // namespace korvel
