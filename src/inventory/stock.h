// Stock changes after a product exists: adjustments of interchangeable stock (with a reason in
// the movement journal) and maintenance jobs that take units or one asset out of service.
// Invariant kept by both: a product's `quantity` ≥ units allocated to holding bookings +
// `maintenance`; neither touches units a reservation or another job relies on.
//
// The one place inventory looks up to rentals: which units are free is the stock rule of
// rentals/availability, and a maintenance job must not take what a reservation holds.
#pragma once

#include "base/json.h"
#include "storage/context.h"

namespace korvel {

// product.adjust -> {"ok": true}; audited as "inventory.adjust".
json product_adjust(Context& ctx, const json& payload);

// maintenance.save -> {"ok": true}. `action` "complete" closes an open job (audited
// "maintenance.complete"); anything else opens one (audited "maintenance.open").
json maintenance_save(Context& ctx, const json& payload);

}  // namespace korvel
