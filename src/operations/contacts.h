// Contacts: customers, who rent, and suppliers, who sell stock or repair it.
//
// A contact's `kind`, `status` ("active") and `created_at` are fixed when it is created; a save
// with the id of an existing contact rewrites only its descriptive fields. A save is refused when
// another contact of the same kind looks like the same person or business, unless the caller
// allows the duplicate on purpose.
#pragma once

#include <string_view>

#include "base/json.h"
#include "storage/context.h"

namespace korvel {

// The permission key guarding contacts of `kind`: `inventory` for "supplier", else `customers`.
std::string_view contact_permission_key(std::string_view kind);

// party.save -> {id}. The gateway authorises the key of the payload's `kind`; when `id` names an
// existing contact the caller's role must also hold the key of that contact's stored kind, so a
// supplier-only role cannot edit a customer by sending `kind` "supplier".
json party_save(Context& ctx, const json& payload);

}  // namespace korvel
