// Stock availability over a time window: the single guard against double booking. Computed from
// the live tables on every call; nothing is cached. Windows are half-open [start, end): bookings
// that merely touch do not overlap. Bookings in "confirmed", "ready", "checked_out" and
// "partial" hold their outstanding units (quantity − returned); rentals that are out
// ("checked_out", "partial") past their end keep blocking, because the goods are not on the shelf.
//
// The answer is only meaningful inside the caller's immediate transaction, where the check and
// the write that commits the stock happen under one database write lock.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "base/record_id.h"
#include "storage/context.h"
#include "storage/database.h"

namespace korvel {

// Without an asset: units of the active product free throughout [start, end), never negative:
// quantity − maintenance − the peak of units other bookings hold at any one instant.
// With an asset: 1 when that asset (of this product, status "available", on no other holding
// line) can be taken and the product's pool has a free unit, else 0.
// Lines of `excluded_booking` are ignored; an empty id excludes nothing.
// Unknown or inactive product: "Query returned no rows"; end ≤ start: "End must be after start".
int64_t available_quantity(Database& db, const RecordId& product_id,
                           const std::optional<RecordId>& asset_id, UnixSeconds start,
                           UnixSeconds end, const RecordId& excluded_booking);

// Units a booking line holds over its booking's window [start, end). A line that is `out`
// (checked out or partly returned) and past its end holds its units over any later window.
struct Allocation {
  UnixSeconds start = 0;
  UnixSeconds end = 0;
  bool out = false;
  int64_t held = 0;
};

// available_quantity for the lines of one booking: one window, one excluded booking, and each
// product's allocations read once. The products named up front are read together, in one pass
// over the bookings held around the window, instead of one pass per line.
class StockWindow {
 public:
  StockWindow(Database& db, UnixSeconds start, UnixSeconds end, RecordId excluded_booking,
              const std::vector<RecordId>& products);

  // available_quantity(db, product_id, asset_id, start, end, excluded_booking), same failures.
  int64_t available(const RecordId& product_id, const std::optional<RecordId>& asset_id);

 private:
  const std::vector<Allocation>& allocations_of(const RecordId& product_id);
  void read_allocations(const std::vector<RecordId>& products);

  Database& db_;
  const UnixSeconds start_;
  const UnixSeconds end_;
  const RecordId excluded_;
  std::map<RecordId, std::vector<Allocation>> allocations_;  // by product, as read so far
};

// available_quantity without an asset or an excluded booking, for every active product at once:
// product id → units free throughout [start, end). Inactive products are absent.
// end ≤ start: "End must be after start".
std::map<RecordId, int64_t> available_quantities(Database& db, UnixSeconds start, UnixSeconds end);

// The product's entry of available_quantities' answer; an inactive or unknown product fails as
// available_quantity does: "Query returned no rows".
int64_t available_of(const std::map<RecordId, int64_t>& available, const RecordId& product_id);

// quantity − maintenance − the peak of units the allocations hold at any one instant of
// [start, end), never negative. At equal instants releases come before allocations, so
// bookings that merely touch do not add up.
int64_t units_free(int64_t quantity, int64_t maintenance,
                   const std::vector<Allocation>& allocations, UnixSeconds start, UnixSeconds end);

// One line of a booking, as the stock check sees it.
struct StockLine {
  RecordId product_id;
  std::optional<RecordId> asset_id;  // serialized lines only
  int64_t quantity = 0;
};

// The lines of a booking detail's `items` (or `booking_items` rows): `product_id`, `asset_id`
// (a string, or null for none) and `quantity`. The caller checks that `items` is an array.
std::vector<StockLine> stock_lines(const json& items);

// The products of `lines`, in order (repeats included): what a StockWindow reads up front.
std::vector<RecordId> products_of(const std::vector<StockLine>& lines);

// The booking-level rule used when a booking commits or re-commits stock: walking the lines in
// order, each product's running requested total must not exceed its free units, and each asset
// line must find its asset free. True when every line passes; the caller names the shortage.
bool lines_fit_stock(Database& db, const std::vector<StockLine>& lines, UnixSeconds start,
                     UnixSeconds end, const RecordId& excluded_booking);

// availability -> {"available": n}
json availability(Context& ctx, const json& payload);

// availability.now -> {"available": {product id: units free now}} for every active product: the
// stock rule's answer for this second, which the inventory's figures show.
json availability_now(Context& ctx, const json& payload);

}  // namespace korvel
