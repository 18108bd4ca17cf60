// The business settings document: one JSON object in row 1 of `settings`. The backend validates a
// fixed set of keys and keeps every other key exactly as sent.
#pragma once

#include "base/json.h"
#include "storage/context.h"
#include "storage/database.h"

namespace korvel {

// Checks `document` in the fixed order; returns it unchanged or throws the first rule's message.
// A document that is not an object is judged as an empty object.
const json& validate_settings(const json& document);

// The stored document, parsed. Fails with "Query returned no rows" before setup.
json load_settings(Database& db);

json read_settings(Context& ctx, const json& payload);  // settings
json save_settings(Context& ctx, const json& payload);  // settings.save

}  // namespace korvel
