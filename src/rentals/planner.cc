/*
 * Builds the planner response for one page of active products over a time window. It checks the
 * window length and paging, then runs every query against one read snapshot: the matching count,
 * the page itself, and, keyed by the page's ids as a JSON array, the overlapping booking lines,
 * open maintenance jobs and assets. Booking lines are grouped per product into Allocation records,
 * which units_free combines with the product's quantity and maintenance count to give `available`.
 * Assets are grouped per product and attached to each product row. Integer columns are read
 * through integer_of, so a row with a missing or non-integer value fails the whole request.
 */
#include "rentals/planner.h"

#include <map>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/paging.h"
#include "base/payload.h"
#include "rentals/availability.h"
#include "storage/booking_status.h"
#include "storage/transaction.h"

namespace korvel {
namespace {

// Active products whose name, SKU or category holds ?1 (ASCII letters folded); all when empty.
constexpr const char* kMatchingProducts =
    " FROM products WHERE active=1 AND (?1='' OR instr(lower(name||' '||sku||' '||category),?1)>0)";

// ?1: the page's product ids as a JSON array; [?2, ?3): the window. Read from the few bookings
// around the window (found by status and end through their rowids), their lines through the
// booking's line index filtered by product, and only then the customer's name.
constexpr const char* kAllocationsSql =
    "SELECT i.asset_id,b.id booking_id,c.name customer,b.end_at,CASE WHEN b.status "
    "IN " KORVEL_HOLDING_STATUSES
    " THEN i.quantity-i.returned ELSE 0 END held,"
    "i.id item_id,i.product_id,i.quantity,b.reference,b.start_at,b.status FROM bookings b CROSS "
    "JOIN booking_items i INDEXED BY booking_item_booking ON i.booking_id=b.id CROSS JOIN parties "
    "c ON c.id=b.customer_id WHERE b.rowid IN (SELECT rowid FROM bookings WHERE status "
    "IN " KORVEL_PLANNED_STATUSES
    " AND end_at>?2 AND start_at<?3 UNION ALL SELECT rowid FROM bookings WHERE status "
    "IN " KORVEL_OUT_STATUSES
    " AND end_at<=?2) AND +i.product_id IN (SELECT value FROM "
    "json_each(?1)) ORDER BY b.start_at,b.reference,i.id";

// Open maintenance jobs of the page's products, oldest first; ?1 is the same JSON id array the
// allocations query takes.
constexpr const char* kMaintenanceSql =
    "SELECT asset_id,id,opened_at,product_id,quantity FROM maintenance_jobs WHERE status='open' "
    "AND product_id IN (SELECT value FROM json_each(?1)) ORDER BY opened_at,id";

// Ordering by tag here makes each product's asset list come out in tag order after the grouping
// below.
constexpr const char* kAssetsSql =
    "SELECT id,product_id,status,tag FROM assets WHERE product_id IN (SELECT value FROM "
    "json_each(?1)) ORDER BY tag";

// Reads an integer column from a query row; a missing column or a non-integer value such as NULL
// raises a Failure naming the column instead of a JSON conversion error.
int64_t integer_of(const json& row, const char* column) {
  const auto found = row.find(column);
  if (found == row.end() || !is_integer(*found)) {
    throw Failure(std::string(column) + " must be an integer");
  }
  return found->get<int64_t>();
}

}  // namespace

json planner(Context& ctx, const json& payload) {
  const auto [start, end] = read_period(payload, "start_at", "end_at");
  // 62 × 86400 = 5,356,800 seconds, so a window of exactly 62 days passes and one a second longer
  // fails.
  if (end - start > kMaxPlannerDays * 86400) {
    throw Failure("Choose a planner window of at most 62 days");
  }
  // kMaxPlannerProducts is handed to the page reader as the page-size bound.
  const PageWindow page = read_page_window(payload, kMaxPlannerProducts);
  const std::string search = search_text(payload);

  // The page, its lines and its counts agree.
  const ReadTransaction snapshot = begin_read(ctx.db);
  const int64_t total =
      ctx.db.query_int(std::string("SELECT COUNT(*)") + kMatchingProducts, {search});
  json products =
      ctx.db.query_rows(std::string("SELECT category,id,maintenance,name,quantity,sku,tracking") +
                            kMatchingProducts + " ORDER BY name,sku LIMIT ?2 OFFSET ?3",
                        {search, page.limit, page.offset});
  // Ids keep page order. An empty page gives "[]", so the json_each subqueries below match no
  // rows.
  json ids = json::array();
  for (const json& product : products) ids.push_back(product.value("id", ""));
  const std::string id_list = to_compact_text(ids);

  json allocations = ctx.db.query_rows(kAllocationsSql, {id_list, start, end});
  json maintenance = ctx.db.query_rows(kMaintenanceSql, {id_list});
  const json assets = ctx.db.query_rows(kAssetsSql, {id_list});

  // Keyed by product id. A product with no lines still gets an empty vector through operator[]
  // when `available` is computed.
  std::map<std::string, std::vector<Allocation>> held;
  for (json& line : allocations) {
    // Out lines keep blocking past their end: the grid draws them to the window's edge.
    const bool out = is_out(line.value("status", ""));
    // The flag is written back into the row so the client can draw out lines to the window's edge.
    line["out"] = out;
    held[line.value("product_id", "")].push_back(
        {integer_of(line, "start_at"), integer_of(line, "end_at"), out, integer_of(line, "held")});
  }
  // operator[] creates a null entry on first use; it becomes an array when the first asset
  // arrives.
  std::map<std::string, json> assets_of;
  for (const json& asset : assets) {
    json& list = assets_of[asset.value("product_id", "")];
    if (list.is_null()) list = json::array();
    list.push_back({{"id", asset["id"]}, {"status", asset["status"]}, {"tag", asset["tag"]}});
  }
  for (json& product : products) {
    const std::string id = product.value("id", "");
    json& product_assets = assets_of[id];
    // Products without assets get an empty array rather than null.
    product["assets"] = product_assets.is_null() ? json::array() : std::move(product_assets);
    product["available"] = units_free(integer_of(product, "quantity"),
                                      integer_of(product, "maintenance"), held[id], start, end);
  }
  // `total` counts every match of the search, not just this page, so the client can page through
  // it.
  return {{"allocations", std::move(allocations)},
          {"maintenance", std::move(maintenance)},
          {"products", std::move(products)},
          {"total", total}};
}

}  // namespace korvel
