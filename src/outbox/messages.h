// The outbox: e-mail in the notification queue, and the messages the program writes itself.
//
// A message row moves only through these functions and the sender (outbox/sender.h):
//   queued --(handed to the server)--> sent
//   queued --(5th failed attempt)-----> failed --(outbox.retry)--> queued
//   queued --(outbox.cancel)----------> cancelled
// A message the program wanted to write but could not (the customer has no e-mail address) is
// stored as "cancelled" at once, with the reason in `last_error`, so the outbox shows why.
// Queueing never talks to the network: it writes rows inside the caller's transaction.
#pragma once

#include <optional>
#include <string>

#include "base/json.h"
#include "base/money.h"
#include "base/record_id.h"
#include "outbox/mail_settings.h"
#include "storage/context.h"

namespace korvel {

// Queues `kind` about `booking_id` for its customer inside the caller's open write transaction,
// in the mail language, with the kind's document attached (the invoice on confirmation, a receipt
// for a payment). Nothing is written when e-mail is not set up or the kind is switched off.
// `amount` fills {amount} (the payment). Returns the row written, if any. The caller holds the
// lock.
std::optional<RecordId> queue_booking_mail(Context& ctx, MailKind kind, const RecordId& booking_id,
                                           Money amount = 0);

json mail_test(Context& ctx, const json& payload);              // mail.test {to} -> {id}
json mail_preview(Context& ctx, const json& payload);           // mail.preview -> {subject, body}
json outbox_message(Context& ctx, const json& payload);         // outbox.message {id}
json outbox_retry(Context& ctx, const json& payload);           // outbox.retry {id}
json outbox_cancel(Context& ctx, const json& payload);          // outbox.cancel {id}
json booking_send_document(Context& ctx, const json& payload);  // booking.send_document -> {id}

}  // namespace korvel
