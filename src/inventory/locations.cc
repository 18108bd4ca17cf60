/*
 * Records stock locations, stock counts per location and asset lifecycle events, each write inside
 * its own transaction with an audit entry before commit. status_after_event maps an event kind to
 * the status it leaves. asset_event writes that status over whatever the asset had, appends the
 * event and, given a to_location, moves the asset's current location, which asset_location reads
 * back. A Failure thrown before commit skips the commit and the audit.
 */
#include "inventory/locations.h"

#include <array>
#include <string>
#include <utility>

#include "base/failure.h"
#include "base/payload.h"
#include "storage/bound_values.h"
#include "storage/transaction.h"

namespace korvel {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kStatusAfterEvent = {{
    {"acquired", "available"},
    {"transferred", "available"},
    {"lost", "lost"},
    {"found", "available"},
    {"retired", "retired"},
    {"disposed", "retired"},
    {"condition", "available"},
}};

}  // namespace

std::optional<std::string_view> status_after_event(std::string_view kind) {
  // Linear exact scan: "disposed" matches the sixth entry and yields "retired", while "Lost"
  // matches nothing, so the caller gets nullopt.
  for (const auto& [event, status] : kStatusAfterEvent) {
    if (event == kind) return status;
  }
  return std::nullopt;
}

std::optional<RecordId> asset_location(Database& db, const RecordId& asset_id) {
  const std::optional<json> row = db.query_optional_row(
      "SELECT location_id FROM asset_locations WHERE asset_id=?1", {asset_id});
  // No row means no event with a to_location ever placed this asset.
  if (!row) return std::nullopt;
  return (*row)["location_id"].get<std::string>();
}

json location_save(Context& ctx, const json& payload) {
  // Deferred, unlike the other two writers here: nothing is read before the single upsert.
  auto tx = begin_write(ctx.db, Mode::Deferred);
  RecordId id = optional_text(payload, "id");
  // An absent or empty id makes a new location, while a given id that names no row is inserted
  // under that id.
  if (id.empty()) id = new_record_id();
  const std::string name = required_text(payload, "name");
  const std::string code = required_text(payload, "code");
  const std::string address = optional_text(payload, "address");
  // Saving always reactivates; created_at stays as first written.
  ctx.db.exec(
      "INSERT INTO locations(id,name,code,address,active,created_at) VALUES(?1,?2,?3,?4,1,?5) "
      "ON CONFLICT(id) DO UPDATE SET name=excluded.name,code=excluded.code,"
      "address=excluded.address,active=1",
      {id, name, code, address, ctx.now()});
  ctx.audit(tx, "location.save", id);
  tx.commit();
  return {{"id", id}};
}

json location_stock(Context& ctx, const json& payload) {
  // Immediate, so the existence checks below are read in the same write transaction as the upsert
  // that relies on them.
  auto tx = begin_write(ctx.db, Mode::Immediate);
  const std::string product_id = required_text(payload, "product_id");
  const std::string location_id = required_text(payload, "location_id");
  const int64_t quantity = integer_count(payload, "quantity");
  const int64_t maintenance = integer_count(payload, "maintenance");
  // Refuses, for example, quantity 3 with maintenance 5, an unknown product, or a location that is
  // absent or inactive.
  if (quantity < maintenance ||
      ctx.db.query_int("SELECT COUNT(*) FROM products WHERE id=?1", {product_id}) != 1 ||
      ctx.db.query_int("SELECT COUNT(*) FROM locations WHERE id=?1 AND active=1", {location_id}) !=
          1) {
    throw Failure("Invalid product, location, or maintenance quantity");
  }
  ctx.db.exec(
      "INSERT INTO product_locations(product_id,location_id,quantity,maintenance) "
      "VALUES(?1,?2,?3,?4) ON CONFLICT(product_id,location_id) DO UPDATE SET "
      "quantity=excluded.quantity,maintenance=excluded.maintenance",
      {product_id, location_id, quantity, maintenance});
  ctx.audit(tx, "location.stock", product_id, "location=" + location_id);
  tx.commit();
  return {{"ok", true}};
}

json asset_event(Context& ctx, const json& payload) {
  auto tx = begin_write(ctx.db, Mode::Immediate);
  const std::string asset_id = required_text(payload, "asset_id");
  const std::string kind = required_text(payload, "kind");
  const std::optional<std::string_view> status = status_after_event(kind);
  if (!status) throw Failure("Invalid asset lifecycle event");

  const json current =
      ctx.db.query_row("SELECT status,condition FROM assets WHERE id=?1", {asset_id});
  // An absent or empty condition keeps the asset's current one; the reply returns whichever
  // condition was written.
  std::string condition = optional_text(payload, "condition");
  if (condition.empty()) condition = current["condition"].get<std::string>();

  ctx.db.exec("UPDATE assets SET status=?1,condition=?2 WHERE id=?3",
              {std::string(*status), condition, asset_id});
  // Both locations are logged as given, but only to_location changes where the asset is.
  ctx.db.exec(
      "INSERT INTO asset_events(id,asset_id,kind,from_location,to_location,condition,notes,"
      "created_at,employee_id) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9)",
      {new_record_id(), asset_id, kind, optional_reference(payload, "from_location"),
       optional_reference(payload, "to_location"), condition, optional_text(payload, "notes"),
       ctx.now(), ctx.user_id});
  // The location must exist: asset_locations references locations, so an unknown one fails here.
  const std::string to_location = optional_text(payload, "to_location");
  // Without a to_location the asset keeps its earlier place, and asset_location still reports it.
  if (!to_location.empty()) {
    ctx.db.exec(
        "INSERT INTO asset_locations(asset_id,location_id) VALUES(?1,?2) "
        "ON CONFLICT(asset_id) DO UPDATE SET location_id=excluded.location_id",
        {asset_id, to_location});
  }
  ctx.audit(tx, "asset.lifecycle", asset_id, kind);
  tx.commit();
  return {{"condition", condition}, {"ok", true}, {"status", std::string(*status)}};
}

}  // namespace korvel
