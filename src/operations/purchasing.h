// Purchase orders: stock ordered from a supplier, with its lines and total. Receiving goods is not
// done here; purchasing never changes stock levels.
//
// Invariant: an order's stored `total` is the sum of its stored lines' quantity × unit_cost.
// A re-save of a "draft" order none of whose lines has received anything replaces its lines
// together with the total; otherwise the stored lines and the total both stay as they are and
// only the header (supplier, expected time, notes) changes. `reference`, `status`, `created_at`
// and `employee_id` never change after creation.
#pragma once

#include "base/json.h"
#include "storage/context.h"

namespace korvel {

// purchasing.save -> {id, reference, total}, the stored reference and total. An unknown supplier
// or product, a zero quantity or a reference already in use fails with the storage error.
json purchasing_save(Context& ctx, const json& payload);

}  // namespace korvel
