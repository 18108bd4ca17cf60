// The notification queue: outgoing messages to customers or staff, recorded with a delivery
// status. This system only queues; nothing here sends, retries or changes a queued message.
#pragma once

#include "base/json.h"
#include "storage/context.h"

namespace korvel {

// notification.enqueue -> {id, status: "queued"}. A `party_id` or `booking_id` naming no row
// (the empty string included) fails with the storage error.
json notification_enqueue(Context& ctx, const json& payload);

}  // namespace korvel
