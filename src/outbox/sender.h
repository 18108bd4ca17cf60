// The sender: delivers the queued e-mail through the shop's server and queues the reminders.
// It runs on a background thread of its own (App::open starts it; tests call the same pass).
//
// Invariants:
//   - The application's lock is never held while the mail server is being talked to: a message is
//     claimed under the lock (`sending_since` set), handed over without it, and its result
//     recorded under the lock again. Actions go on meanwhile; retry and cancel refuse a claimed
//     message.
//   - One sender per process, and it claims one message at a time, only after the last one's
//     result is recorded. A crash after the server accepted a message and before its row says
//     "sent" leaves that one row claimed; the next claim puts it back in the queue, so it may reach
//     its recipient twice, and no other message can.
//   - `attempts` counts every time the server was tried. After kMaxAttempts refusals a message is
//     "failed"; before that it waits 1, 5, 30, then 120 minutes (`next_attempt_at`).
//   - A text message stays queued with the note that no text message service is set up; an
//     internal one is marked sent, as nobody outside is waiting for it.
#pragma once

#include <functional>

#include "outbox/smtp.h"
#include "storage/context.h"

namespace korvel {

constexpr int kMaxAttempts = 5;
constexpr auto kOutboxCheckPeriod = std::chrono::seconds(10);

// Runs `step` with a Context of no caller under the application's lock. False when the
// application is gone or its state is unavailable, so the sender stops.
using WithLock = std::function<bool(const std::function<void(Context&)>& step)>;

// Queues the reminders the business clock has made due, each once per booking, kind and day
// (`mail_reminders`), when e-mail is set up and the kind is switched on: from 09:00 business time,
// "pickup_tomorrow" for bookings to be collected tomorrow and "return_tomorrow" for those due back
// tomorrow; from 10:00, "overdue" once a day for goods still out past their end. Caller holds the
// lock.
void queue_due_reminders(Context& ctx);

// Settles the internal and text messages, then hands each due e-mail to the server, one at a time,
// until none is due or `limits.stopping` is set. Returns how many were tried.
int deliver_due(const WithLock& with_lock, const SmtpLimits& limits);

}  // namespace korvel
