#include "reporting/lists.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/paging.h"
#include "base/payload.h"
#include "base/text.h"
#include "storage/booking_status.h"
#include "storage/text_search.h"
#include "storage/transaction.h"

namespace korvel {
namespace {

constexpr int64_t kMaxPageRows = 500;

// Every booking column but `snapshot`, named explicitly so the snapshot is never even read.
#define KORVEL_BOOKING_COLUMNS                                                                \
  "SELECT b.id,b.reference,b.customer_id,b.start_at,b.end_at,b.status,b.subtotal,b.discount," \
  "b.tax,b.total,b.deposit,b.charges,b.notes,b.delivery,b.created_at,b.created_by,p.name "    \
  "customer FROM bookings b"

// The bookings list in no particular order: what a search counts, reading the table as it lies
// instead of through the order's index.
constexpr const char* kBookingRowsSql =
    KORVEL_BOOKING_COLUMNS " JOIN parties p ON p.id=b.customer_id";
constexpr const char* kBookingListSql =
    KORVEL_BOOKING_COLUMNS " JOIN parties p ON p.id=b.customer_id ORDER BY b.created_at DESC";

// The bookings list's rows of the bookings that start in [?1, ?2), found by their dates even when
// a status filter could pick an index of its own (a status may hold most of the bookings).
constexpr const char* kAgendaSql = KORVEL_BOOKING_COLUMNS
    " INDEXED BY booking_dates JOIN parties p ON p.id=b.customer_id WHERE b.start_at>=?1 AND "
    "b.start_at<?2";

#undef KORVEL_BOOKING_COLUMNS

constexpr int64_t kMaxAgendaRows = 500;
constexpr int64_t kMaxAgendaDays = 62;

constexpr const char* kPaymentListSql =
    "SELECT l.*,b.reference booking_reference,p.name customer FROM ledger l JOIN bookings b ON "
    "b.id=l.booking_id JOIN parties p ON p.id=b.customer_id ORDER BY l.created_at DESC";

struct ListQuery {
  std::string_view kind;
  const char* sql;
  // One row per listed row, and its `status` where the list has one, without the list's lookups
  // of names: what a page counts when there is no search. Null: count the list itself.
  const char* counted = nullptr;
  std::string_view permission = "read";  // the permission key a caller needs to read it
  // The list's rows in any order, where reading them in order costs much more: what a search
  // counts. Null: count the list itself.
  const char* unordered = nullptr;
};

const std::array kLists = {
    // Units out per product, from the lines of the few bookings that are out.
    ListQuery{"inventory",
              "SELECT p.*,COALESCE(r.rented,0) rented FROM products p LEFT JOIN (SELECT "
              "i.product_id,SUM(i.quantity-i.returned) rented FROM booking_items i WHERE "
              "i.booking_id IN (SELECT id FROM bookings WHERE status IN " KORVEL_OUT_STATUSES ") "
              "GROUP BY i.product_id) r ON r.product_id=p.id ORDER BY p.name",
              "SELECT 1 FROM products"},
    ListQuery{"assets",
              "SELECT a.*,p.name product FROM assets a JOIN products p ON p.id=a.product_id ORDER "
              "BY a.tag",
              "SELECT status FROM assets"},
    ListQuery{"movements",
              "SELECT m.*,p.name product FROM movements m JOIN products p ON p.id=m.product_id "
              "ORDER BY m.created_at DESC"},
    ListQuery{"maintenance",
              "SELECT m.*,p.name product FROM maintenance_jobs m JOIN products p ON "
              "p.id=m.product_id ORDER BY m.opened_at DESC"},
    ListQuery{"bookings", kBookingListSql, "SELECT status FROM bookings", "read", kBookingRowsSql},
    ListQuery{"payments", kPaymentListSql, "SELECT 1 FROM ledger"},
    ListQuery{"customers", "SELECT * FROM parties WHERE kind='customer' ORDER BY name"},
    ListQuery{"suppliers", "SELECT * FROM parties WHERE kind='supplier' ORDER BY name"},
    ListQuery{"employees", "SELECT id,username,name,role,active FROM users ORDER BY name", nullptr,
              "admin"},
    ListQuery{"audit",
              "SELECT a.*,u.name employee FROM audit a LEFT JOIN users u ON u.id=a.employee_id "
              "ORDER BY a.id DESC LIMIT 5000",
              nullptr, "audit"},
    ListQuery{"backups", "SELECT * FROM backups ORDER BY created_at DESC", nullptr, "admin"},
    ListQuery{"locations", "SELECT * FROM locations ORDER BY name"},
    ListQuery{"product_locations",
              "SELECT pl.*,p.name product,l.name location FROM product_locations pl JOIN products "
              "p ON p.id=pl.product_id JOIN locations l ON l.id=pl.location_id ORDER BY "
              "l.name,p.name"},
    ListQuery{"asset_events",
              "SELECT e.*,a.tag,u.name employee FROM asset_events e JOIN assets a ON "
              "a.id=e.asset_id JOIN users u ON u.id=e.employee_id ORDER BY e.created_at DESC"},
    ListQuery{"booking_events",
              "SELECT e.*,b.reference,u.name employee FROM booking_events e JOIN bookings b ON "
              "b.id=e.booking_id JOIN users u ON u.id=e.employee_id ORDER BY e.created_at DESC"},
    ListQuery{"documents", "SELECT * FROM documents ORDER BY created_at DESC"},
    ListQuery{"inspection_templates", "SELECT * FROM inspection_templates ORDER BY name"},
    ListQuery{"inspections",
              "SELECT i.*,a.tag,u.name employee FROM inspections i LEFT JOIN assets a ON "
              "a.id=i.asset_id JOIN users u ON u.id=i.employee_id ORDER BY i.created_at DESC"},
    ListQuery{"dispatch",
              "SELECT d.*,b.reference FROM dispatch_jobs d JOIN bookings b ON b.id=d.booking_id "
              "ORDER BY d.scheduled_at"},
    ListQuery{"purchase_orders",
              "SELECT po.*,p.name supplier FROM purchase_orders po JOIN parties p ON "
              "p.id=po.supplier_id ORDER BY po.created_at DESC"},
    ListQuery{"notifications", "SELECT * FROM notification_queue ORDER BY created_at DESC"},
    ListQuery{"permissions", "SELECT * FROM role_permissions ORDER BY role,permission"},
};

const ListQuery& find_list(std::string_view kind) {
  for (const ListQuery& list : kLists) {
    if (list.kind == kind) return list;
  }
  throw Failure("Unknown list");
}

// What the paged form asks for, read and checked in the order of its members' messages.
struct PageRequest {
  int64_t limit = 0;
  int64_t offset = 0;
  std::string search;                   // lower-case; empty: no search
  std::optional<std::string> statuses;  // a JSON array of texts
  std::optional<std::string> sort;      // one of the list's columns
  bool descending = false;
};

// `statuses` as a JSON array of texts; nullopt when absent or null.
std::optional<std::string> read_statuses(const json& payload) {
  const json statuses = member_or_null(payload, "statuses");
  if (statuses.is_null()) return std::nullopt;
  if (!statuses.is_array() ||
      !std::all_of(statuses.begin(), statuses.end(), [](const json& s) { return s.is_string(); })) {
    throw Failure("statuses must be a list of texts");
  }
  return to_compact_text(statuses);
}

PageRequest read_page_request(const json& payload, const std::vector<std::string>& columns) {
  PageRequest page;
  const PageWindow window = read_page_window(payload, kMaxPageRows);
  page.limit = window.limit;
  page.offset = window.offset;
  page.search = search_text(payload);
  page.statuses = read_statuses(payload);
  if (page.statuses && std::find(columns.begin(), columns.end(), "status") == columns.end()) {
    throw Failure("This list has no status filter");
  }
  const std::string sort = optional_text(payload, "sort");
  if (!sort.empty()) {
    if (std::find(columns.begin(), columns.end(), sort) == columns.end()) {
      throw Failure("Unknown sort column");
    }
    page.sort = sort;
  }
  page.descending = member_or_null(payload, "descending") == json(true);
  return page;
}

// The WHERE clause of a page over `columns`, its parameters appended to `params` and numbered
// after those already there.
std::string page_filter(const PageRequest& page, const std::vector<std::string>& columns,
                        SqlParams& params) {
  std::vector<std::string> conditions;
  if (!page.search.empty()) {
    params.emplace_back(page.search);
    conditions.push_back(text_search_condition(columns, params.size()));
  }
  if (page.statuses) {
    params.emplace_back(*page.statuses);
    conditions.push_back("status IN (SELECT value FROM json_each(?" +
                         std::to_string(params.size()) + "))");
  }
  if (conditions.empty()) return "";
  std::string where = " WHERE " + conditions.front();
  for (std::size_t i = 1; i < conditions.size(); ++i) where += " AND " + conditions[i];
  return where;
}

// A statement counting the rows of `rows_sql`.
std::string count_of(std::string_view rows_sql) {
  return "SELECT COUNT(*) FROM (" + std::string(rows_sql) + ")";
}

// Appends "rows":[…],"total":N: one page of the list, in the list's order or by the chosen
// column. The list's own parameters, `bound`, are numbered from ?3.
void append_page(Database& db, const ListQuery& list, const json& payload, const SqlParams& bound,
                 std::string& out) {
  const std::vector<std::string> columns = db.column_names(list.sql);
  const PageRequest page = read_page_request(payload, columns);

  SqlParams params{page.limit, page.offset};
  params.insert(params.end(), bound.begin(), bound.end());
  const std::string filter = page_filter(page, columns, params);
  std::string rows_sql = std::string("SELECT * FROM (") + list.sql + ")" + filter;
  if (page.sort) {
    // Missing values last, as the client sorts; ties keep the list's own order.
    const std::string column = sql_identifier(*page.sort);
    const std::string direction = page.descending ? " DESC" : "";
    // Only the matching rows are numbered: their positions keep the list's order among them.
    rows_sql = "SELECT * FROM (SELECT *,row_number() OVER () list_position FROM (SELECT * FROM (" +
               std::string(list.sql) + ")" + filter + ")) ORDER BY (" + column + " IS NULL OR " +
               column + "='')," + column + " COLLATE NOCASE" + direction + ",list_position";
    // The position is for ordering only; name the list's columns again for the answer.
    std::string named;
    for (const std::string& name : columns)
      named += (named.empty() ? "" : ",") + sql_identifier(name);
    rows_sql = "SELECT " + named + " FROM (" + rows_sql + ")";
  }
  rows_sql += " LIMIT ?1 OFFSET ?2";

  // Without a search, a count needs none of the list's lookups; a count needs no order. The
  // list's own parameters keep their numbers in it, the window's two left unused.
  SqlParams count_params;
  if (!bound.empty()) {
    count_params = {page.limit, page.offset};
    count_params.insert(count_params.end(), bound.begin(), bound.end());
  }
  const char* counted = page.search.empty() && list.counted != nullptr ? list.counted
                        : list.unordered != nullptr                    ? list.unordered
                                                                       : list.sql;
  const std::string count_sql = count_of(counted) + page_filter(page, columns, count_params);

  out += "\"rows\":";
  const int64_t shown = db.write_rows(rows_sql, params, out);
  // A short page, or an empty first one, is the end of the list: it tells the count without
  // reading the list a second time (a search that matches nothing costs one pass, not two).
  const bool ends_list = shown > 0 ? shown < page.limit : page.offset == 0;
  const int64_t total = ends_list ? page.offset + shown : db.query_int(count_sql, count_params);
  out += ",\"total\":" + std::to_string(total);
}

// {"rows":[…],"total":N}
std::string write_page(Database& db, const ListQuery& list, const json& payload) {
  std::string out = "{";
  append_page(db, list, payload, {}, out);
  return out + "}";
}

}  // namespace

const char* list_sql(std::string_view kind) { return find_list(kind).sql; }

std::string_view list_permission_key(std::string_view kind) {
  for (const ListQuery& list : kLists) {
    if (list.kind == kind) return list.permission;
  }
  return "read";  // the list action itself then answers "Unknown list"
}

json list_rows(Database& db, std::string_view kind) { return db.query_rows(list_sql(kind)); }

json newest_bookings(Database& db, int64_t count) {
  static const std::string sql = std::string(kBookingListSql) + " LIMIT ?1";
  return db.query_rows(sql, {count});
}

json newest_payments(Database& db, int64_t count) {
  static const std::string sql = std::string(kPaymentListSql) + " LIMIT ?1";
  return db.query_rows(sql, {count});
}

std::string write_list(Context& ctx, const json& payload) {
  const ListQuery& list = find_list(optional_text(payload, "kind"));
  if (!member_or_null(payload, "limit").is_null()) return write_page(ctx.db, list, payload);
  // A whole list can run to tens of megabytes; its count is cheap where the list has one.
  const int64_t expected_rows =
      list.counted == nullptr ? 0 : ctx.db.query_int(count_of(list.counted));
  std::string out;
  ctx.db.write_rows(list.sql, {}, out, expected_rows);
  return out;
}

void append_rows_page(Database& db, const char* sql, const SqlParams& bound, const json& payload,
                      std::string& out) {
  append_page(db, ListQuery{"", sql}, payload, bound, out);
}

std::string booking_agenda(Context& ctx, const json& payload) {
  const auto [start, end] = read_period(payload, "start_at", "end_at");
  if (end - start > kMaxAgendaDays * 86400) {
    throw Failure("Choose an agenda window of at most 62 days");
  }
  PageRequest filter;
  filter.statuses = read_statuses(payload);
  filter.search = search_text(payload);

  const std::vector<std::string> columns = ctx.db.column_names(kAgendaSql);
  SqlParams params{start, end};
  const std::string matching =
      std::string("SELECT * FROM (") + kAgendaSql + ")" + page_filter(filter, columns, params);
  SqlParams row_params = params;
  row_params.emplace_back(kMaxAgendaRows);
  // The rows and their count agree.
  const ReadTransaction snapshot = begin_read(ctx.db);
  std::string out = "{\"rows\":";
  ctx.db.write_rows(
      matching + " ORDER BY start_at,reference LIMIT ?" + std::to_string(row_params.size()),
      row_params, out);
  out += ",\"total\":" + std::to_string(ctx.db.query_int(count_of(matching), params)) + "}";
  return out;
}

}  // namespace korvel
