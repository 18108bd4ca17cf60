/*
 * Works out how many units of a product are free throughout a half-open window. It loads the
 * booking lines that hold stock around that window, turns each one into an Allocation, and sweeps
 * their start and end events to find the most units held at any one instant. StockWindow binds one
 * window and one excluded booking. It caches each product's allocations in a map, filled up front
 * for a batch of products or lazily per product, and available() adds the optional asset checks on
 * top. available_quantities runs the same sweep for every active product from a single query, and
 * the two action handlers wrap these answers in JSON.
 */
#include "rentals/availability.h"

#include <algorithm>
#include <map>
#include <utility>

#include "base/failure.h"
#include "base/money.h"
#include "base/payload.h"
#include "storage/booking_status.h"

namespace korvel {
namespace {

// The allocations of the products in the JSON list ?1. A held line blocks the window when it
// overlaps it, or when it is out and overdue. Each of the few bookings held around the window
// (found by status and end) is read once, and its lines are filtered by product, not every line
// the products ever had.
constexpr const char* kAllocationsSql =
    "SELECT i.product_id,b.start_at,b.end_at,b.status,i.quantity-i.returned remaining FROM "
    "bookings b JOIN booking_items i INDEXED BY booking_item_booking ON i.booking_id=b.id WHERE "
    "+i.product_id IN (SELECT value FROM json_each(?1)) AND b.id!=?2 AND b.status "
    "IN " KORVEL_HOLDING_STATUSES
    " AND ((b.start_at<?4 AND b.end_at>?3) OR (b.status IN " KORVEL_OUT_STATUSES
    " AND b.end_at<=?3))";

// Counts the other holding lines on one asset that still have unreturned units and either overlap
// [?3, ?4) or are out and overdue. Any nonzero count makes the asset unavailable.
constexpr const char* kAssetBusySql =
    "SELECT COUNT(*) FROM booking_items i JOIN bookings b ON b.id=i.booking_id WHERE "
    "i.asset_id=?1 AND b.id!=?2 AND i.returned<i.quantity AND b.status IN " KORVEL_HOLDING_STATUSES
    " AND ((b.start_at<?4 AND b.end_at>?3) OR "
    "(b.status IN " KORVEL_OUT_STATUSES " AND b.end_at<=?3))";

// kAllocationsSql for every product at once, excluding no booking: the lines of the few bookings
// that hold stock in the window, instead of one index walk per product.
constexpr const char* kAllAllocationsSql =
    "SELECT i.product_id,b.start_at,b.end_at,b.status,i.quantity-i.returned remaining FROM "
    "bookings b JOIN booking_items i ON b.id=i.booking_id WHERE b.id IN (SELECT id FROM bookings "
    "WHERE status IN " KORVEL_HOLDING_STATUSES
    " AND ((start_at<?2 AND end_at>?1) OR (status IN " KORVEL_OUT_STATUSES " AND end_at<=?1)))";

// Reads a required integer column from a query row or payload item. A missing column or a
// non-integer value throws and names the column, so no caller silently works with a zero.
int64_t row_integer(const json& row, const char* column) {
  const auto found = row.find(column);
  if (found == row.end() || !is_integer(*found)) {
    throw Failure(std::string(column) + " must be an integer");
  }
  return found->get<int64_t>();
}

// An allocation row of kAllocationsSql's columns.
Allocation allocation_of(const json& row) {
  // The status column alone decides `out`; a row without a status reads as the empty string.
  return {row_integer(row, "start_at"), row_integer(row, "end_at"), is_out(row.value("status", "")),
          row_integer(row, "remaining")};
}

}  // namespace

// Each allocation becomes a +held event at its clipped start and a −held event at its clipped end.
// Pairs sort by instant and then by change, so a negative change comes first at a shared instant.
// Example: quantity 5, maintenance 1, A holds 2 over [10,20), B holds 3 over [20,30), window
// [0,40). The events (10,+2),(20,−2),(20,+3),(30,−3) give running totals 2,0,3,0 and a peak of 3,
// so the result is 5−(1+3)=1.
int64_t units_free(int64_t quantity, int64_t maintenance,
                   const std::vector<Allocation>& allocations, UnixSeconds start, UnixSeconds end) {
  std::vector<std::pair<UnixSeconds, int64_t>> events;  // (instant, change in held units)
  events.reserve(allocations.size() * 2);
  for (const Allocation& line : allocations) {
    // An overdue line counts over the whole window, whatever its own start was.
    if (line.out && line.end <= start) {  // overdue: blocks the whole window
      events.emplace_back(start, line.held);
      events.emplace_back(end, -line.held);
    } else {
      // Clipping to the window means a line's units count only over the part of the window it
      // covers.
      events.emplace_back(std::max(line.start, start), line.held);
      events.emplace_back(std::min(line.end, end), -line.held);
    }
  }
  // At equal instants releases sort before allocations, so touching bookings never add up.
  std::sort(events.begin(), events.end());
  // Both start at 0, so an empty allocation list answers quantity − maintenance.
  int64_t held = 0;
  int64_t peak = 0;
  for (const auto& [instant, change] : events) {
    held += change;
    peak = std::max(peak, held);
  }
  // When maintenance plus peak exceeds quantity, the answer is 0 rather than a negative count.
  return std::max<int64_t>(0, quantity - (maintenance + peak));
}

// The excluded id is moved in. With no products named, nothing is read here, and each product is
// read on its first available() call.
StockWindow::StockWindow(Database& db, UnixSeconds start, UnixSeconds end,
                         RecordId excluded_booking, const std::vector<RecordId>& products)
    : db_(db), start_(start), end_(end), excluded_(std::move(excluded_booking)) {
  // An empty window fails when a product is asked about, after the product's own check.
  if (end > start && !products.empty()) read_allocations(products);
}

// An empty vector is seeded for every requested product first, which marks it as read. A product
// with no holding lines is then never queried again. The whole list goes to the query as one JSON
// array for json_each, so a repeated product is simply matched once.
void StockWindow::read_allocations(const std::vector<RecordId>& products) {
  for (const RecordId& product : products) allocations_[product];  // read, even when none hold
  const json rows =
      db_.query_rows(kAllocationsSql, {to_compact_text(products), excluded_, start_, end_});
  if (!rows.is_array()) throw Failure("Invalid allocations");
  for (const json& row : rows) {
    allocations_[row.value("product_id", "")].push_back(allocation_of(row));
  }
}

// Reads a single product on first use. at() always finds the key, because read_allocations seeds
// it even when no rows come back.
const std::vector<Allocation>& StockWindow::allocations_of(const RecordId& product_id) {
  if (!allocations_.contains(product_id)) read_allocations({product_id});
  return allocations_.at(product_id);
}

// The product row is fetched before the window check, so an unknown or inactive product fails
// ahead of an empty window.
int64_t StockWindow::available(const RecordId& product_id,
                               const std::optional<RecordId>& asset_id) {
  const json product = db_.query_row(
      "SELECT quantity,maintenance FROM products WHERE id=?1 AND active=1", {product_id});
  if (end_ <= start_) throw Failure("End must be after start");
  const int64_t units =
      units_free(row_integer(product, "quantity"), row_integer(product, "maintenance"),
                 allocations_of(product_id), start_, end_);
  // With an asset, the answer is 0 or 1. The asset must belong to the product with status
  // "available", must sit on no other holding line in the window, and the product's pool must
  // still have a free unit.
  if (!asset_id) return units;
  if (db_.query_int("SELECT COUNT(*) FROM assets WHERE id=?1 AND product_id=?2 AND "
                    "status='available'",
                    {*asset_id, product_id}) != 1) {
    return 0;
  }
  if (db_.query_int(kAssetBusySql, {*asset_id, excluded_, start_, end_}) != 0) return 0;
  return units > 0 ? 1 : 0;
}

// The throwaway window names no products up front, so available() reads the one product lazily.
int64_t available_quantity(Database& db, const RecordId& product_id,
                           const std::optional<RecordId>& asset_id, UnixSeconds start,
                           UnixSeconds end, const RecordId& excluded_booking) {
  return StockWindow(db, start, end, excluded_booking, {}).available(product_id, asset_id);
}

// Uses two queries in all, active products and every holding line in the window, instead of one
// per product.
std::map<RecordId, int64_t> available_quantities(Database& db, UnixSeconds start, UnixSeconds end) {
  if (end <= start) throw Failure("End must be after start");
  const json products =
      db.query_rows("SELECT id,quantity,maintenance FROM products WHERE active=1");
  const json rows = db.query_rows(kAllAllocationsSql, {start, end});
  if (!products.is_array() || !rows.is_array()) throw Failure("Invalid allocations");
  std::map<RecordId, std::vector<Allocation>> by_product;
  // Rows of inactive products are grouped too but never looked up below.
  for (const json& row : rows)
    by_product[row.value("product_id", "")].push_back(allocation_of(row));

  std::map<RecordId, int64_t> available;
  for (const json& product : products) {
    // Indexing by_product inserts an empty list for a product without holdings, which answers
    // quantity − maintenance.
    const RecordId id = product.value("id", "");
    available[id] = units_free(row_integer(product, "quantity"),
                               row_integer(product, "maintenance"), by_product[id], start, end);
  }
  return available;
}

// A product missing from the map fails with the same message that an unknown product gives
// available_quantity.
int64_t available_of(const std::map<RecordId, int64_t>& available, const RecordId& product_id) {
  const auto found = available.find(product_id);
  if (found == available.end()) throw Failure("Query returned no rows");
  return found->second;
}

// An asset id is taken only when it is a string; null or absent leaves none. A non-integer
// quantity throws.
std::vector<StockLine> stock_lines(const json& items) {
  std::vector<StockLine> lines;
  for (const json& item : items) {
    StockLine line;
    line.product_id = item.value("product_id", "");
    const auto asset = item.find("asset_id");
    if (asset != item.end() && asset->is_string()) line.asset_id = asset->get<std::string>();
    line.quantity = row_integer(item, "quantity");
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<RecordId> products_of(const std::vector<StockLine>& lines) {
  std::vector<RecordId> products;
  for (const StockLine& line : lines) products.push_back(line.product_id);
  return products;
}

// Totals are kept per product, so lines of the same product must fit together. With 3 free and two
// lines of 2, the first passes (2 ≤ 3) and the second fails (4 > 3). The walk stops at the first
// failing line.
bool lines_fit_stock(Database& db, const std::vector<StockLine>& lines, UnixSeconds start,
                     UnixSeconds end, const RecordId& excluded_booking) {
  StockWindow window(db, start, end, excluded_booking, products_of(lines));
  std::map<RecordId, int64_t> requested;  // running total per product
  for (const StockLine& line : lines) {
    int64_t& running = requested[line.product_id];
    running = add_counts(running, line.quantity);
    if (window.available(line.product_id, std::nullopt) < running) return false;
    if (line.asset_id && window.available(line.product_id, line.asset_id) < line.quantity) {
      return false;
    }
  }
  return true;
}

// asset_id counts only when it is a string. An absent `exclude` reads as empty text, which
// excludes nothing.
json availability(Context& ctx, const json& payload) {
  const RecordId product_id = required_text(payload, "product_id");
  std::optional<RecordId> asset_id;
  if (payload.contains("asset_id") && payload["asset_id"].is_string()) {
    asset_id = payload["asset_id"].get<std::string>();
  }
  const UnixSeconds start = integer_seconds(payload, "start_at");
  const UnixSeconds end = integer_seconds(payload, "end_at");
  const RecordId excluded = optional_text(payload, "exclude");
  return {{"available", available_quantity(ctx.db, product_id, asset_id, start, end, excluded)}};
}

// The one-second window [now, now+1) gives what is free at this instant, overdue rentals included.
json availability_now(Context& ctx, const json&) {
  const UnixSeconds now = ctx.now();
  json available = json::object();
  for (const auto& [product_id, units] : available_quantities(ctx.db, now, now + 1)) {
    available[product_id] = units;
  }
  return {{"available", std::move(available)}};
}

}  // namespace korvel
