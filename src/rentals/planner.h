// The availability planner's read: for a page of active products, what each holds over a window
// of days — the booking lines that overlap it, open maintenance, and the units free throughout —
// so the client can draw a calendar of who has what.
#pragma once

#include "base/json.h"
#include "storage/context.h"

namespace korvel {

constexpr int64_t kMaxPlannerDays = 62;
constexpr int64_t kMaxPlannerProducts = 100;

// planner {start_at, end_at, limit, offset?, search?} ->
//   {"allocations": booking lines of the page's products whose booking overlaps [start, end)
//      (any status but "cancelled" and "no_show"), and rentals still out past their end;
//      `held` is what the line holds now (quantity − returned while the booking holds stock),
//    "maintenance": the page's open maintenance jobs,
//    "products": the page (active products by name, then SKU; search in name, SKU and category)
//      with `assets` (serialized products) and `available`, the units free throughout the window
//      by the rule of available_quantity,
//    "total": products matching the search}.
// "End must be after start", "Choose a planner window of at most 62 days", the page messages.
json planner(Context& ctx, const json& payload);

}  // namespace korvel
