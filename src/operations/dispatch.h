// Dispatch jobs: deliveries, pickups and transfers of a booking's equipment.
//
// A job belongs to the booking it was created for; later saves change everything else. Any status
// may follow any other: saving the job is the only way to change it.
#pragma once

#include "base/json.h"
#include "storage/context.h"

namespace korvel {

// dispatch.save -> {id}. An unknown booking or a kind other than "delivery", "pickup" or
// "transfer" fails with the storage error.
json dispatch_save(Context& ctx, const json& payload);

}  // namespace korvel
