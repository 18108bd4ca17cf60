// The fixed lists every screen is built from. Each kind is one fixed query read through
// query_rows; nothing is written. Each kind names the permission key its readers need; the
// gateway asks list_permission_key before the list runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"
#include "storage/context.h"
#include "storage/database.h"

namespace korvel {

// The rows of list `kind` (exact, case-sensitive name), as a JSON array in the list's order.
// "Unknown list" for any other name. The "bookings" rows carry every booking column except
// `snapshot`: each snapshot is a whole settings copy (logo included) that no list shows.
json list_rows(Database& db, std::string_view kind);

// The statement of list `kind`; "Unknown list" for any other name.
const char* list_sql(std::string_view kind);

// The permission key that reading list `kind` needs: "admin" for employees and backups, "audit"
// for the audit trail, "read" for the rest and for a name that is no list.
std::string_view list_permission_key(std::string_view kind);

// The first `count` rows of the "bookings" / "payments" lists, without reading the rest.
json newest_bookings(Database& db, int64_t count);
json newest_payments(Database& db, int64_t count);

// list -> the array of the kind's rows; with a `limit`, one page of them:
// {"rows": [...], "total": N} (see the README's action notes for the paged form).
std::string write_list(Context& ctx, const json& payload);

// Appends "rows":[…],"total":N to `out`: one page of the rows of `sql`, read as a page of a list
// is (payload `limit`, `offset`, `search`, `sort`, `descending`, with the list's messages). `sql`
// numbers its own parameters from ?3; `bound` holds them.
void append_rows_page(Database& db, const char* sql, const SqlParams& bound, const json& payload,
                      std::string& out);

// booking.agenda {"start_at", "end_at", "statuses"?: [text], "search"?: text} ->
//   {"rows": the bookings list's rows of the bookings starting in [start, end) that match (as a
//    page of the list matches), by start, at most 500; "total": every match}.
// "End must be after start", "Choose an agenda window of at most 62 days", "statuses must be a
// list of texts".
std::string booking_agenda(Context& ctx, const json& payload);

}  // namespace korvel
