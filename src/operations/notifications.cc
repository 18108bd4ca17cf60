#include "operations/notifications.h"

#include <string>

#include "base/payload.h"
#include "base/record_id.h"
#include "storage/bound_values.h"
#include "storage/transaction.h"

namespace korvel {
// Queues a message for email, SMS or internal delivery by inserting one "queued" row with optional
// party and booking references, then audits it with its channel.
json notification_enqueue(Context& ctx, const json& payload) {
  auto tx = begin_write(ctx.db, Mode::Deferred);
  const std::string channel = required_text(payload, "channel");
  // Exact matches only; any other channel is refused before anything is written.
  if (channel != "email" && channel != "sms" && channel != "internal") {
    throw Failure("Invalid notification channel");
  }
  const RecordId id = new_record_id();
  const SqlValue party_id = optional_reference(payload, "party_id");
  const SqlValue booking_id = optional_reference(payload, "booking_id");
  const std::string recipient = required_text(payload, "recipient");
  // Only the subject may be empty; recipient and body are required.
  const std::string subject = optional_text(payload, "subject");
  const std::string body = required_text(payload, "body");

  ctx.db.exec(
      "INSERT INTO notification_queue(id,party_id,booking_id,channel,recipient,subject,body,"
      "status,created_at) VALUES(?1,?2,?3,?4,?5,?6,?7,'queued',?8)",
      {id, party_id, booking_id, channel, recipient, subject, body, ctx.now()});
  ctx.audit(tx, "notification.enqueue", id, channel);
  tx.commit();
  // The returned status always matches the literal written in the insert.
  return {{"id", id}, {"status", "queued"}};
}

}  // namespace korvel
