// The business overview: revenue figures, rental counts, stock on hand, money outstanding and
// deposits held, the latest bookings and payments, and a revenue trend. Read-only.
#pragma once

#include "base/json.h"
#include "storage/context.h"

namespace korvel {

// dashboard -> {active, available, deposits, maintenance, month_revenue, outstanding, overdue,
// period_revenue, recent_bookings, recent_payments, rented, returns_today, revenue,
// today_revenue, total_stock, trend, upcoming}. "Today" and "this month" are the business
// zone's day and month around now; the business clock's messages fail the whole dashboard.
json dashboard(Context& ctx, const json& payload);

}  // namespace korvel
