/*
 * Saves dispatch jobs through one upsert. The status is checked against five known values and
 * defaults to "planned"; booking_id, kind and scheduled_at are required, and the rest are optional
 * columns. A save with an existing id rewrites every column except booking_id, created_at and
 * employee_id.
 */
#include "operations/dispatch.h"

#include <array>
#include <string>
#include <string_view>

#include "base/payload.h"
#include "base/record_id.h"
#include "storage/bound_values.h"
#include "storage/transaction.h"

namespace korvel {
namespace {

// Matched exactly and case-sensitively; no order between the statuses is enforced.
constexpr std::array<std::string_view, 5> kDispatchStatuses = {"planned", "assigned", "in_progress",
                                                               "completed", "cancelled"};

// Absent, empty or non-string means a newly planned job.
std::string dispatch_status(const json& payload) {
  const std::string status = optional_text(payload, "status");
  // An absent or empty status becomes "planned".
  if (status.empty()) return "planned";
  for (const std::string_view known : kDispatchStatuses) {
    if (status == known) return status;
  }
  // Anything not in the list, including a differently cased name, is refused.
  throw Failure("Invalid dispatch status");
}

}  // namespace

json dispatch_save(Context& ctx, const json& payload) {
  auto tx = begin_write(ctx.db, Mode::Deferred);
  // Reuses the payload id when there is one; otherwise a fresh id makes this an insert.
  const RecordId id = id_or_new(payload);
  const std::string status = dispatch_status(payload);
  const std::string booking_id = required_text(payload, "booking_id");
  const std::string kind = required_text(payload, "kind");
  const int64_t scheduled_at = integer_seconds(payload, "scheduled_at");

  // booking_id, created_at and employee_id stay as the job was created.
  ctx.db.exec(
      "INSERT INTO dispatch_jobs(id,booking_id,kind,status,scheduled_at,time_window_end,address,"
      "driver,vehicle,signature,proof,notes,created_at,updated_at,employee_id) "
      "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?13,?14) ON CONFLICT(id) DO UPDATE SET "
      "kind=excluded.kind,status=excluded.status,scheduled_at=excluded.scheduled_at,"
      "time_window_end=excluded.time_window_end,address=excluded.address,driver=excluded.driver,"
      "vehicle=excluded.vehicle,signature=excluded.signature,proof=excluded.proof,"
      "notes=excluded.notes,updated_at=excluded.updated_at",
      {id, booking_id, kind, status, scheduled_at, optional_time(payload, "time_window_end"),
       optional_text(payload, "address"), optional_text(payload, "driver"),
       optional_text(payload, "vehicle"), optional_text(payload, "signature"),
       optional_text(payload, "proof"), optional_text(payload, "notes"), ctx.now(), ctx.user_id});
  // The insert binds the current time as ?13 for both created_at and updated_at, and a conflict
  // refreshes only updated_at. The audit records the status that was saved.
  ctx.audit(tx, "dispatch.save", id, status);
  tx.commit();
  return {{"id", id}};
}

}  // namespace korvel
