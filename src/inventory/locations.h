// Named stock locations, stock per location, and the lifecycle history of serialized assets.
//
// Locations are never deleted and every saved location is active. Stock per location is kept by
// hand and is not tied to the product's own quantity. Asset events are append-only; each one sets
// the asset's status from the table in status_after_event (whatever the status was before), may
// replace its condition, and with a `to_location` moves the asset's current location.
#pragma once

#include <optional>
#include <string_view>

#include "base/json.h"
#include "base/record_id.h"
#include "storage/context.h"
#include "storage/database.h"

namespace korvel {

// The asset status an event of `kind` leaves behind: "available" for acquired, transferred,
// found and condition; "lost" for lost; "retired" for retired and disposed. Nullopt for any other
// kind (compared exactly).
std::optional<std::string_view> status_after_event(std::string_view kind);

// The location the asset was last moved to by an event, or nullopt when it never was (also for
// an asset id that names no asset). Reads only.
std::optional<RecordId> asset_location(Database& db, const RecordId& asset_id);

json location_save(Context& ctx, const json& payload);   // location.save -> {id}
json location_stock(Context& ctx, const json& payload);  // location.stock -> {ok}
json asset_event(Context& ctx, const json& payload);     // asset.event -> {condition, ok, status}

}  // namespace korvel
