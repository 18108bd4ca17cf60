// The first-run setup of a workspace and the employee accounts.
//
// Accounts are never deleted; disabling sets `active` to 0. At least one active administrator or
// owner always remains: employee.update refuses a change that would leave none, nobody can remove
// their own administrative access or disable themselves, and the caller of an employee action is
// an active administrator or owner. After a change commits, the employee's open sessions end
// (except the caller's own), so a new role, status or password takes effect at once.
#pragma once

#include <string>

#include "base/json.h"
#include "base/record_id.h"
#include "storage/context.h"

namespace korvel {

// Creates the first administrator from `identity` (members `username` and `name`, read with the
// required-text rule) and stores `settings` (already validated) as the settings document, in one
// immediate transaction with the "setup.complete" audit entry. Returns the administrator's id.
// "Setup is already complete" when any account exists; nothing is written then.
RecordId complete_setup(Context& ctx, const json& identity, const std::string& password_hash,
                        const json& settings);

json setup_workspace(Context& ctx, const json& payload);   // setup
json create_employee(Context& ctx, const json& payload);   // employee.create
json update_employee(Context& ctx, const json& payload);   // employee.update
json disable_employee(Context& ctx, const json& payload);  // employee.disable
json change_password(Context& ctx, const json& payload);   // password.change

}  // namespace korvel
