#include "reporting/lists.h"

#include <array>
#include <string>

#include "base/failure.h"
#include "base/payload.h"

namespace korvel {
namespace {

// Every booking column but `snapshot`, named explicitly so the snapshot is never even read.
constexpr const char* kBookingListSql =
    "SELECT b.id,b.reference,b.customer_id,b.start_at,b.end_at,b.status,b.subtotal,b.discount,"
    "b.tax,b.total,b.deposit,b.charges,b.notes,b.delivery,b.created_at,b.created_by,p.name "
    "customer FROM bookings b JOIN parties p ON p.id=b.customer_id ORDER BY b.created_at DESC";

constexpr const char* kPaymentListSql =
    "SELECT l.*,b.reference booking_reference,p.name customer FROM ledger l JOIN bookings b ON "
    "b.id=l.booking_id JOIN parties p ON p.id=b.customer_id ORDER BY l.created_at DESC";

struct ListQuery {
  std::string_view kind;
  const char* sql;
};

const std::array kLists = {
    // Units out per product, from the lines of the few bookings that are out.
    ListQuery{"inventory",
              "SELECT p.*,COALESCE(r.rented,0) rented FROM products p LEFT JOIN (SELECT "
              "i.product_id,SUM(i.quantity-i.returned) rented FROM booking_items i WHERE "
              "i.booking_id IN (SELECT id FROM bookings WHERE status IN ('checked_out','partial')) "
              "GROUP BY i.product_id) r ON r.product_id=p.id ORDER BY p.name"},
    ListQuery{"assets",
              "SELECT a.*,p.name product FROM assets a JOIN products p ON p.id=a.product_id ORDER "
              "BY a.tag"},
    ListQuery{"movements",
              "SELECT m.*,p.name product FROM movements m JOIN products p ON p.id=m.product_id "
              "ORDER BY m.created_at DESC"},
    ListQuery{"maintenance",
              "SELECT m.*,p.name product FROM maintenance_jobs m JOIN products p ON "
              "p.id=m.product_id ORDER BY m.opened_at DESC"},
    ListQuery{"bookings", kBookingListSql},
    ListQuery{"payments", kPaymentListSql},
    ListQuery{"customers", "SELECT * FROM parties WHERE kind='customer' ORDER BY name"},
    ListQuery{"suppliers", "SELECT * FROM parties WHERE kind='supplier' ORDER BY name"},
    ListQuery{"employees", "SELECT id,username,name,role,active FROM users ORDER BY name"},
    ListQuery{"audit",
              "SELECT a.*,u.name employee FROM audit a LEFT JOIN users u ON u.id=a.employee_id "
              "ORDER BY a.id DESC LIMIT 5000"},
    ListQuery{"backups", "SELECT * FROM backups ORDER BY created_at DESC"},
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

}  // namespace

json list_rows(Database& db, std::string_view kind) {
  for (const ListQuery& list : kLists) {
    if (list.kind == kind) return db.query_rows(list.sql);
  }
  throw Failure("Unknown list");
}

json newest_bookings(Database& db, int64_t count) {
  static const std::string sql = std::string(kBookingListSql) + " LIMIT ?1";
  return db.query_rows(sql, {count});
}

json newest_payments(Database& db, int64_t count) {
  static const std::string sql = std::string(kPaymentListSql) + " LIMIT ?1";
  return db.query_rows(sql, {count});
}

json list_records(Context& ctx, const json& payload) {
  return list_rows(ctx.db, optional_text(payload, "kind"));
}

}  // namespace korvel
