// Inspections: reusable checklists (templates) and the recorded outcome of checking equipment at
// checkout, at return or during maintenance.
//
// A failed inspection of an asset takes that asset out of service at once (status "maintenance",
// condition "inspection_failed"); it stays out until its status is changed again.
#pragma once

#include "base/json.h"
#include "storage/context.h"

namespace korvel {

// inspection.template.save -> {id}. A re-save replaces name, product and checklist and keeps
// `created_at` and `active`.
json inspection_template_save(Context& ctx, const json& payload);

// inspection.record -> {id, passed}. References naming no row, and a stage other than
// "checkout", "return" or "maintenance", fail with the storage error.
json inspection_record(Context& ctx, const json& payload);

}  // namespace korvel
