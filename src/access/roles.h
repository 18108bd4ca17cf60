// Roles and permissions: a fixed rule per permission key, plus stored switches that an
// administrator can change for the seven operational keys.
#pragma once

#include <string_view>

#include "base/json.h"
#include "storage/context.h"
#include "storage/database.h"

namespace korvel {

constexpr const char* kRoleRefused = "Your role does not permit this action";

// True when `role` is one of the seven role texts, compared exactly.
bool is_known_role(std::string_view role);

// The fixed rule: may `role` use actions guarded by `key`?
bool role_allows(std::string_view role, std::string_view key);

// role_allows for the role stored for `user_id`; "Query returned no rows" for an unknown user.
bool user_allows(Database& db, std::string_view user_id, std::string_view key);

// True for locations, dispatch, documents, inspections, purchasing, notifications and
// asset_lifecycle: the keys that the stored switches can also refuse.
bool is_operational_key(std::string_view key);

// The stored switch for the user's role and an operational key; a missing row reads as allowed.
// Failure(kRoleRefused) when the switch is off.
void check_stored_switch(Database& db, std::string_view user_id, std::string_view key);

json save_permission(Context& ctx, const json& payload);  // permission.save

}  // namespace korvel
