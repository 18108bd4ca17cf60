/*
 * Delivers queued e-mail and queues the reminders that business time makes due. `deliver_due`
 * loops: under the lock, `claim_next` clears stale claims, settles internal and text messages,
 * picks the oldest due e-mail, draws its attachments and marks it with `sending_since`.
 * `send_mail` then runs without the lock, and `record_result` stores the outcome under the lock
 * again. `record_refusal` is the one place that counts a failed attempt and sets either the pause
 * or the "failed" status. `queue_due_reminders` runs separately and logs each reminder in
 * `mail_reminders` so that a booking gets each kind at most once per day.
 */
#include "outbox/sender.h"

#include <cctz/civil_time.h>
#include <cctz/time_zone.h>

#include <array>
#include <optional>
#include <string>

#include "base/failure.h"
#include "base/text.h"
#include "documents/booking_document.h"
#include "outbox/messages.h"
#include "reporting/export.h"
#include "storage/booking_status.h"
#include "storage/business_clock.h"
#include "storage/settings.h"
#include "storage/transaction.h"

namespace korvel {
namespace {

// Written onto every waiting e-mail. The `last_error!=?1` test keeps rows that already hold this
// text from being rewritten on every pass.
constexpr const char* kMailNotSetUp =
    "E-mail is not set up: enter the mail server in the E-mail settings";
constexpr const char* kNoTextService = "No text message service is set up";
// Indexed by attempts-1, so only attempts 1 to 4 need a pause; the 5th reaches kMaxAttempts and
// fails instead. Example: a second refusal gives attempts=2, kPauseMinutes[1]=5, so
// next_attempt_at=now+300.
constexpr std::array<int64_t, kMaxAttempts - 1> kPauseMinutes = {1, 5, 30, 120};
// Compared with `local_hour`, which is the hour in the business time zone, not the machine's.
constexpr int kPickupAndReturnHour = 9;  // business time
constexpr int kOverdueHour = 10;

// A message claimed for sending: what the server needs, copied out under the lock.
struct ClaimedMail {
  RecordId id;
  MailServer server;
  // Read from the data folder at claim time, not from the message row.
  MailPassword password;
  MailMessage message;
};

// An attempt that did not reach the server's acceptance: counted, and paused or given up.
void record_refusal(Database& db, const RecordId& id, const std::string& error, UnixSeconds now) {
  // The stored count plus this attempt. Example: a row with attempts=4 yields 5, which reaches
  // kMaxAttempts.
  const int64_t attempts =
      db.query_int("SELECT attempts+1 FROM notification_queue WHERE id=?1", {id});
  if (attempts >= kMaxAttempts) {
    db.exec(
        "UPDATE notification_queue SET status='failed',attempts=?1,last_error=?2,"
        "next_attempt_at=NULL,sending_since=NULL WHERE id=?3",
        {attempts, error, id});
    return;
  }
  db.exec(
      "UPDATE notification_queue SET attempts=?1,last_error=?2,next_attempt_at=?3,"
      "sending_since=NULL WHERE id=?4",
      {attempts, error, now + kPauseMinutes[attempts - 1] * 60, id});
}

// The documents a message names are drawn once, at its first attempt, and kept with it.
std::vector<MailAttachment> attachments_of(Context& ctx, const RecordId& message_id) {
  std::vector<MailAttachment> attachments;
  for (const json& row :
       ctx.db.query_rows("SELECT id,file_name,content_type,booking_id,document,base64 FROM "
                         "notification_attachments WHERE message_id=?1 ORDER BY rowid",
                         {message_id})) {
    MailAttachment attachment{
        row["file_name"].get<std::string>(), row["content_type"].get<std::string>(), {}};
    // A stored base64 means the document was drawn at an earlier attempt, so a retry sends the
    // very same bytes.
    if (row["base64"].is_string()) {
      attachment.bytes = decode_base64(row["base64"].get<std::string>());
    } else {
      const std::optional<DocumentKind> kind =
          document_kind_named(row["document"].get<std::string>());
      // The Failure reaches `claim_next`, which counts it as a refused attempt.
      if (!kind) throw Failure("Unknown document");
      attachment.bytes = booking_document_pdf(ctx, row["booking_id"].get<std::string>(), *kind);
      // Stored inside the claim's transaction, so the drawn PDF is kept even if the server later
      // refuses the message.
      ctx.db.exec("UPDATE notification_attachments SET base64=?1,size=?2 WHERE id=?3",
                  {base64_encode(attachment.bytes), static_cast<int64_t>(attachment.bytes.size()),
                   row["id"].get<std::string>()});
    }
    attachments.push_back(std::move(attachment));
  }
  return attachments;
}

// Runs at every claim: internal rows go straight to "sent", while text messages keep status
// "queued" and only get the note.
void settle_other_channels(Database& db, UnixSeconds now) {
  db.exec(
      "UPDATE notification_queue SET status='sent',sent_at=?1 WHERE status='queued' AND "
      "channel='internal'",
      {now});
  db.exec(
      "UPDATE notification_queue SET last_error=?1 WHERE status='queued' AND channel='sms' AND "
      "last_error!=?1",
      {std::string(kNoTextService)});
}

// The next due e-mail, claimed; nullopt when none is due (or e-mail is not set up, which each
// waiting message then says).
std::optional<ClaimedMail> claim_next(Context& ctx) {
  // Immediate takes the write lock at once, so clearing claims, picking a row and setting
  // `sending_since` cannot interleave with another writer.
  auto tx = begin_write(ctx.db, Mode::Immediate);
  const UnixSeconds now = ctx.now();
  // The one sender claims only once its last message has its result, so a claim still standing is
  // one a run that ended mid-way left behind (or a backup taken mid-send brought back): the
  // message goes out again.
  ctx.db.exec("UPDATE notification_queue SET sending_since=NULL WHERE sending_since IS NOT NULL");
  settle_other_channels(ctx.db, now);
  const MailServer server = load_mail_server(ctx.db);
  // Rows given up in this loop no longer match the query (now "failed" or paused into the future),
  // so the loop moves on to the next row and always ends.
  for (;;) {
    // Oldest first. A NULL next_attempt_at counts as 0, so a message that has never been tried is
    // always due.
    const std::optional<json> row = ctx.db.query_optional_row(
        "SELECT id,recipient,subject,body FROM notification_queue WHERE status='queued' AND "
        "channel='email' AND sending_since IS NULL AND COALESCE(next_attempt_at,0)<=?1 "
        "ORDER BY created_at,rowid LIMIT 1",
        {now});
    if (!row) break;
    const RecordId id = (*row)["id"].get<std::string>();
    // Checked only once a due e-mail exists, so with nothing due no note is written.
    if (!server.is_set_up()) {
      ctx.db.exec(
          "UPDATE notification_queue SET last_error=?1 WHERE status='queued' AND "
          "channel='email' AND last_error!=?1",
          {std::string(kMailNotSetUp)});
      break;
    }
    const std::string recipient = (*row)["recipient"].get<std::string>();
    if (!is_mail_address(recipient)) {
      // No attempt can change the address: give up at once.
      ctx.db.exec("UPDATE notification_queue SET status='failed',last_error=?1 WHERE id=?2",
                  {std::string("The recipient is not a valid e-mail address"), id});
      continue;
    }
    std::vector<MailAttachment> attachments;
    try {
      attachments = attachments_of(ctx, id);
    } catch (const Failure& failure) {  // the document cannot be drawn: counted as an attempt
      record_refusal(ctx.db, id, failure.what(), now);
      continue;
    }
    // Once committed, retry and cancel see this row as claimed until `record_result` clears
    // `sending_since`.
    ctx.db.exec("UPDATE notification_queue SET sending_since=?1 WHERE id=?2", {now, id});
    // Committed before returning so that no write transaction stays open during the network
    // transfer.
    tx.commit();
    return ClaimedMail{
        id, server, read_mail_password(ctx.data_folder),
        MailMessage{recipient, (*row)["subject"].get<std::string>(),
                    (*row)["body"].get<std::string>(), std::move(attachments), id, now}};
  }
  tx.commit();
  return std::nullopt;
}

void record_result(Context& ctx, const RecordId& id, const SendResult& result) {
  auto tx = begin_write(ctx.db, Mode::Immediate);
  const UnixSeconds now = ctx.now();
  switch (result.outcome) {
    // An accepted send also counts as an attempt, and any earlier error is cleared.
    case SendOutcome::Accepted:
      ctx.db.exec(
          "UPDATE notification_queue SET status='sent',sent_at=?1,attempts=attempts+1,"
          "last_error='',next_attempt_at=NULL,sending_since=NULL WHERE id=?2",
          {now, id});
      break;
    case SendOutcome::Refused:
      // The refusal is recorded only while the row still exists.
      if (ctx.db.query_int("SELECT COUNT(*) FROM notification_queue WHERE id=?1", {id}) == 1) {
        record_refusal(ctx.db, id, result.error, now);
      }
      break;
    case SendOutcome::Stopped:  // the program is closing: not the server's doing, not counted
      ctx.db.exec("UPDATE notification_queue SET sending_since=NULL WHERE id=?1", {id});
      break;
  }
  tx.commit();
}

// Converts the Unix seconds to civil time in `zone` and keeps only the hour.
int local_hour(UnixSeconds now, const cctz::time_zone& zone) {
  return cctz::convert(
             std::chrono::time_point<std::chrono::system_clock, cctz::seconds>(cctz::seconds(now)),
             zone)
      .hour();
}

// Queues `kind` for each booking `query` finds (?1 and ?2 bound to `from` and `until`) that has
// no reminder of that kind on `day` yet.
void queue_reminders(Context& ctx, MailKind kind, const char* query, UnixSeconds from,
                     UnixSeconds until, const std::string& day) {
  // A disabled kind writes nothing, not even a `mail_reminders` row.
  if (!is_mail_kind_enabled(ctx.db, kind)) return;
  const std::string kind_name(mail_kind_name(kind));
  // `query` must use ?3 and ?4 as well; they bind the kind name and the day used by its NOT EXISTS
  // test.
  for (const json& row : ctx.db.query_rows(query, {from, until, kind_name, day})) {
    const RecordId booking_id = row["id"].get<std::string>();
    const std::optional<RecordId> message_id = queue_booking_mail(ctx, kind, booking_id);
    // Logged even when no message row was written, so that booking is not picked again for this
    // kind on this day.
    ctx.db.exec(
        "INSERT INTO mail_reminders(booking_id,kind,day,message_id) VALUES(?1,?2,?3,?4)",
        {booking_id, kind_name, day, message_id ? SqlValue(*message_id) : SqlValue(nullptr)});
  }
}

}  // namespace

void queue_due_reminders(Context& ctx) {
  auto tx = begin_write(ctx.db, Mode::Deferred);
  // Nothing is queued at all while no mail server is set up.
  if (!load_mail_server(ctx.db).is_set_up()) return;
  const json settings = load_settings(ctx.db);
  const cctz::time_zone zone = business_zone(settings);
  const UnixSeconds now = ctx.now();
  const int hour = local_hour(now, zone);
  // Before 09:00 business time no reminder of any kind is due.
  if (hour < kPickupAndReturnHour) return;
  const DayBounds bounds = standard_bounds(now, settings);
  const std::string today = format_date(bounds.today);
  // Midnight at the start of the day after tomorrow, so [tomorrow_start, day_after) covers exactly
  // tomorrow.
  const UnixSeconds day_after = local_midnight(zone, next_date(next_date(bounds.today)));
  queue_reminders(ctx, MailKind::PickupTomorrow,
                  "SELECT b.id FROM bookings b WHERE b.start_at>=?1 AND b.start_at<?2 AND "
                  "b.status IN ('confirmed','ready') AND NOT EXISTS(SELECT 1 FROM mail_reminders "
                  "r WHERE r.booking_id=b.id AND r.kind=?3 AND r.day=?4) ORDER BY b.start_at",
                  bounds.tomorrow_start, day_after, today);
  queue_reminders(ctx, MailKind::ReturnTomorrow,
                  "SELECT b.id FROM bookings b WHERE b.end_at>=?1 AND b.end_at<?2 AND b.status "
                  "IN " KORVEL_HOLDING_STATUSES
                  " AND NOT EXISTS(SELECT 1 FROM mail_reminders r "
                  "WHERE r.booking_id=b.id AND r.kind=?3 AND r.day=?4) ORDER BY b.end_at",
                  bounds.tomorrow_start, day_after, today);
  // Example: at 09:30 only the pickup and return reminders are considered, and from 10:00 the
  // overdue one as well.
  if (hour >= kOverdueHour) {
    // The window from 0 to now takes in every booking whose end has passed, however long ago.
    queue_reminders(ctx, MailKind::Overdue,
                    "SELECT b.id FROM bookings b WHERE b.end_at>=?1 AND b.end_at<?2 AND b.status "
                    "IN " KORVEL_OUT_STATUSES
                    " AND NOT EXISTS(SELECT 1 FROM mail_reminders r "
                    "WHERE r.booking_id=b.id AND r.kind=?3 AND r.day=?4) ORDER BY b.end_at",
                    int64_t{0}, now, today);
  }
  tx.commit();
}

int deliver_due(const WithLock& with_lock, const SmtpLimits& limits) {
  int tried = 0;
  for (;;) {
    // Checked before each claim, so a stop request ends the loop between messages.
    if (limits.stopping != nullptr && limits.stopping->load()) return tried;
    std::optional<ClaimedMail> claimed;
    // False means the application is gone, so the loop stops.
    if (!with_lock([&](Context& ctx) { claimed = claim_next(ctx); })) return tried;
    if (!claimed) return tried;
    // Without the lock: the server may take its time.
    const SendResult result =
        send_mail(claimed->server, claimed->password, claimed->message, limits);
    if (!with_lock([&](Context& ctx) { record_result(ctx, claimed->id, result); })) return tried;
    // A stopped transfer is not counted in `tried`; its claim has already been released.
    if (result.outcome == SendOutcome::Stopped) return tried;
    ++tried;
  }
}

}  // namespace korvel
