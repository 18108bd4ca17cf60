/*
 * Turns mail texts and booking data into rows of notification_queue, the email outbox, and lets
 * staff look at, retry or cancel those rows. A booking mail takes its kind's template from
 * mail_settings, fills its {placeholders} from the booking, its customer and the shop settings,
 * and is queued. If the customer's address is missing or invalid, it is stored as cancelled with a
 * reason instead. Test and document messages are queued only once the mail server is set up. An
 * attachment is stored as a row naming a booking document, not as file bytes. Retry and cancel
 * refuse a row whose sending_since is set.
 */
#include "outbox/messages.h"

#include <array>
#include <map>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "base/payload.h"
#include "base/text.h"
#include "documents/booking_document.h"
#include "documents/document_text.h"
#include "rentals/ledger.h"
#include "storage/business_clock.h"
#include "storage/settings.h"
#include "storage/transaction.h"

namespace korvel {
namespace {

constexpr const char* kNotSetUp = "Set up the mail server in the E-mail settings first";
constexpr const char* kNotAnAddress = "Enter an e-mail address, such as name@example.com";
constexpr const char* kBeingSent = "This message is being handed to the mail server right now";

using MailValues = std::map<std::string, std::string, std::less<>>;

// A missing or non-string setting gives empty text, so its placeholder fills with nothing.
std::string setting_text(const json& settings, const char* key) {
  const auto found = settings.find(key);
  return found != settings.end() && found->is_string() ? found->get<std::string>() : "";
}

// The keys are placeholder names without braces; the "phone" and "email" settings fill
// business_phone and business_email.
MailValues business_values(const json& settings) {
  return {{"business_name", setting_text(settings, "business_name")},
          {"business_phone", setting_text(settings, "phone")},
          {"business_email", setting_text(settings, "email")}};
}

// The booking's row with its customer's name and address. "Query returned no rows" for no booking.
json booking_with_customer(Database& db, const RecordId& booking_id) {
  // Because of the inner join, query_row also fails when the booking exists but its customer row
  // does not.
  return db.query_row(
      "SELECT b.id,b.reference,b.customer_id,b.start_at,b.end_at,b.total,p.name,p.email "
      "FROM bookings b JOIN parties p ON p.id=b.customer_id WHERE b.id=?1",
      {booking_id});
}

// amount fills only {amount}: queue_booking_mail passes the payment amount and the preview passes
// 0. The outstanding balance is taken at the moment of the call, so a queued message keeps the
// balance from when it was written.
MailValues booking_values(Database& db, const json& booking, Money amount) {
  const json settings = load_settings(db);
  const std::string currency = trim_unicode(setting_text(settings, "currency"));
  const RecordId booking_id = booking["id"].get<std::string>();
  MailValues values = business_values(settings);
  values["customer"] = booking["name"].get<std::string>();
  values["reference"] = booking["reference"].get<std::string>();
  values["start"] = display_date_time(booking["start_at"].get<int64_t>(), settings);
  values["end"] = display_date_time(booking["end_at"].get<int64_t>(), settings);
  values["total"] = format_money(booking["total"].get<int64_t>(), currency);
  values["outstanding"] = format_money(booking_balances(db, booking_id).outstanding, currency);
  values["amount"] = format_money(amount, currency);
  return values;
}

// What a preview shows before there is a booking to take the values from.
MailValues sample_values(Database& db, UnixSeconds now) {
  const json settings = load_settings(db);
  const std::string currency = trim_unicode(setting_text(settings, "currency"));
  MailValues values = business_values(settings);
  values["customer"] = "Alex Example";
  // With no invoice prefix set, the reference reads "-000123".
  values["reference"] = setting_text(settings, "invoice_prefix") + "-000123";
  // 86400 seconds is one day, so the sample start is one day after now and the end three days
  // after.
  values["start"] = display_date_time(now + 86400, settings);
  values["end"] = display_date_time(now + 3 * 86400, settings);
  values["total"] = format_money(2500000, currency);
  values["outstanding"] = format_money(1000000, currency);
  values["amount"] = format_money(1500000, currency);
  return values;
}

// Each {name} with a value is replaced; any other text in braces stays as written.
std::string fill(std::string_view text, const MailValues& values) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find('{', at);
    // When no '{' follows, or the last one is never closed, the loop stops and the append after it
    // copies the rest as written.
    if (open == std::string_view::npos) break;
    // The closing brace is searched for only after the opening one, so in "{a{b}" the name is
    // "a{b"; it has no value and is copied as written.
    const std::size_t close = text.find('}', open);
    if (close == std::string_view::npos) break;
    out.append(text.substr(at, open - at));
    const auto value = values.find(text.substr(open + 1, close - open - 1));
    if (value == values.end()) {
      out.append(text.substr(open, close + 1 - open));
    } else {
      // Values are appended without being scanned again. With customer "Ann", "Hi {customer}, {x}"
      // becomes "Hi Ann, {x}", and a customer named "{total}" stays as that literal text.
      out.append(value->second);
    }
    at = close + 1;
  }
  out.append(text.substr(at));
  return out;
}

MailText filled(const MailText& text, const MailValues& values) {
  std::string subject = fill(text.subject, values);
  // A customer's name may hold a line break; a subject is one header line.
  for (char& c : subject) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  // The body keeps its line breaks.
  return {std::move(subject), fill(text.body, values)};
}

// A message row, queued or stored as skipped with `reason`.
struct NewMessage {
  // Null for a test message, which belongs to no party or booking.
  SqlValue party_id = nullptr;
  SqlValue booking_id = nullptr;
  std::string recipient;
  MailText text;
  std::string kind;
  std::string skipped_reason;  // empty: queued
};

RecordId insert_message(Context& ctx, const NewMessage& message) {
  const RecordId id = new_record_id();
  // A skipped message is stored with status "cancelled" and its reason in last_error, so it
  // appears in the outbox without being queued.
  const bool is_skipped = !message.skipped_reason.empty();
  ctx.db.exec(
      "INSERT INTO notification_queue(id,party_id,booking_id,channel,recipient,subject,body,"
      "status,last_error,created_at,kind) VALUES(?1,?2,?3,'email',?4,?5,?6,?7,?8,?9,?10)",
      {id, message.party_id, message.booking_id, message.recipient, message.text.subject,
       message.text.body, std::string(is_skipped ? "cancelled" : "queued"), message.skipped_reason,
       ctx.now(), message.kind});
  return id;
}

// The booking's document, drawn when the message is first sent (outbox/sender.h).
void attach_document(Database& db, const RecordId& message_id, const json& booking,
                     DocumentKind document) {
  db.exec(
      "INSERT INTO notification_attachments(id,message_id,file_name,content_type,booking_id,"
      "document) VALUES(?1,?2,?3,'application/pdf',?4,?5)",
      {new_record_id(), message_id,
       booking_document_file_name(booking["reference"].get<std::string>(), document),
       booking["id"].get<std::string>(), std::string(document_kind_name(document))});
}

// Returns every column of the row plus its attachment rows; retry, cancel and outbox.message all
// answer in this form.
json message_answer(Database& db, const RecordId& id) {
  json message = db.query_row("SELECT * FROM notification_queue WHERE id=?1", {id});
  message["attachments"] = db.query_rows(
      "SELECT id,file_name,content_type,document,size FROM notification_attachments "
      "WHERE message_id=?1 ORDER BY rowid",
      {id});
  return message;
}

// Serves as a check only; the callers here discard the returned server.
MailServer set_up_server(Database& db) {
  MailServer server = load_mail_server(db);
  if (!server.is_set_up()) throw Failure(kNotSetUp);
  return server;
}

}  // namespace

// Writes inside the caller's transaction and opens none of its own; a missing booking fails
// through booking_with_customer.
std::optional<RecordId> queue_booking_mail(Context& ctx, MailKind kind, const RecordId& booking_id,
                                           Money amount) {
  const MailServer server = load_mail_server(ctx.db);
  // When mail is not set up or the kind is switched off, no row is written and the caller gets
  // nullopt.
  if (!server.is_set_up() || !is_mail_kind_enabled(ctx.db, kind)) return std::nullopt;
  const json booking = booking_with_customer(ctx.db, booking_id);
  NewMessage message;
  message.party_id = booking["customer_id"].get<std::string>();
  message.booking_id = booking_id;
  // The address is trimmed before the checks below and stored trimmed.
  message.recipient = trim_unicode(booking["email"].get<std::string>());
  message.text =
      filled(mail_template(ctx.db, kind, server.language), booking_values(ctx.db, booking, amount));
  message.kind = mail_kind_name(kind);
  // An unusable address still produces a row, stored as cancelled with the reason, and its id is
  // returned; such a row gets no attachment.
  if (message.recipient.empty()) {
    message.skipped_reason = "Not sent: the customer has no e-mail address";
  } else if (!is_mail_address(message.recipient)) {
    message.skipped_reason = "Not sent: the customer's e-mail address is not valid";
  }
  const RecordId id = insert_message(ctx, message);
  if (!message.skipped_reason.empty()) return id;
  // Booking confirmations get the invoice and payment mails the receipt; the other kinds have no
  // attachment.
  if (kind == MailKind::BookingConfirmed)
    attach_document(ctx.db, id, booking, DocumentKind::Invoice);
  if (kind == MailKind::PaymentReceived)
    attach_document(ctx.db, id, booking, DocumentKind::Receipt);
  return id;
}

json mail_test(Context& ctx, const json& payload) {
  auto tx = begin_write(ctx.db, Mode::Immediate);
  // The address is checked before the server, so a bad address is reported first.
  const std::string to = required_text(payload, "to");
  if (!is_mail_address(to)) throw Failure(kNotAnAddress);
  set_up_server(ctx.db);
  const std::string business = setting_text(load_settings(ctx.db), "business_name");
  NewMessage message;
  message.recipient = to;
  // An empty business name leaves the subject as "Test message from ".
  message.text = {"Test message from " + business,
                  "This is a test message from " + business +
                      ". If it reached you, the shop's e-mail is set up correctly."};
  message.kind = "test";
  const RecordId id = insert_message(ctx, message);
  ctx.audit(tx, "mail.test", id);
  tx.commit();
  return {{"id", id}, {"status", "queued"}};
}

// Only reads and writes nothing, so it opens no transaction.
json mail_preview(Context& ctx, const json& payload) {
  const std::string kind_name = required_text(payload, "kind");
  const std::optional<MailKind> kind = mail_kind_named(kind_name);
  if (!kind) throw Failure("Unknown message kind: " + kind_name);
  std::string language = optional_text(payload, "language");
  // An absent or empty language means the one saved for the server.
  if (language.empty()) language = load_mail_server(ctx.db).language;
  // Text being edited is previewed as sent; otherwise the stored text of the language.
  MailText text = mail_template(ctx.db, *kind, language);
  // A subject or body sent as a string replaces the stored one, so unsaved edits can be previewed;
  // a non-string value is ignored.
  if (const json* subject = sent_member(payload, "subject"); subject && subject->is_string()) {
    text.subject = subject->get<std::string>();
  }
  if (const json* body = sent_member(payload, "body"); body && body->is_string()) {
    text.body = body->get<std::string>();
  }
  const std::optional<RecordId> booking_id = optional_id(payload, "booking_id");
  const MailValues values =
      booking_id ? booking_values(ctx.db, booking_with_customer(ctx.db, *booking_id), 0)
                 : sample_values(ctx.db, ctx.now());
  const MailText result = filled(text, values);
  return {{"subject", result.subject}, {"body", result.body}};
}

json outbox_message(Context& ctx, const json& payload) {
  return message_answer(ctx.db, required_text(payload, "id"));
}

json outbox_retry(Context& ctx, const json& payload) {
  auto tx = begin_write(ctx.db, Mode::Immediate);
  const RecordId id = required_text(payload, "id");
  const json row = ctx.db.query_row(
      "SELECT channel,recipient,status,sending_since FROM notification_queue WHERE id=?1", {id});
  if (!row["sending_since"].is_null()) throw Failure(kBeingSent);
  // Any status but "sent" can be retried, including a cancelled row.
  if (row["status"] == "sent") throw Failure("This message was already sent");
  // For the email channel, a row with a missing or invalid address fails here, so it cannot go
  // back into the queue.
  if (row["channel"] == "email" && !is_mail_address(row["recipient"].get<std::string>())) {
    throw Failure("This message has no valid e-mail address to go to");
  }
  // A retried message gets its full number of attempts again, starting now.
  ctx.db.exec(
      "UPDATE notification_queue SET status='queued',attempts=0,last_error='',"
      "next_attempt_at=NULL WHERE id=?1",
      {id});
  // The audit entry records the status the row had before the retry.
  ctx.audit(tx, "outbox.retry", id, row["status"].get<std::string>());
  tx.commit();
  return message_answer(ctx.db, id);
}

json outbox_cancel(Context& ctx, const json& payload) {
  auto tx = begin_write(ctx.db, Mode::Immediate);
  const RecordId id = required_text(payload, "id");
  const json row =
      ctx.db.query_row("SELECT status,sending_since FROM notification_queue WHERE id=?1", {id});
  if (!row["sending_since"].is_null()) throw Failure(kBeingSent);
  // Only a queued row can be cancelled; a sent or already cancelled row is refused.
  if (row["status"] != "queued") throw Failure("Only a queued message can be cancelled");
  ctx.db.exec("UPDATE notification_queue SET status='cancelled',next_attempt_at=NULL WHERE id=?1",
              {id});
  ctx.audit(tx, "outbox.cancel", id);
  tx.commit();
  return message_answer(ctx.db, id);
}

json booking_send_document(Context& ctx, const json& payload) {
  auto tx = begin_write(ctx.db, Mode::Immediate);
  const RecordId booking_id = required_text(payload, "booking_id");
  const std::optional<DocumentKind> document = document_kind_named(required_text(payload, "kind"));
  if (!document) {
    throw Failure("Choose the document to send: Invoice, Quotation or Payment Receipt");
  }
  NewMessage message;
  // The recipient comes from the payload, not the customer's row, and may be any valid address.
  message.recipient = required_text(payload, "recipient");
  if (!is_mail_address(message.recipient)) throw Failure(kNotAnAddress);
  // The subject and body are used as sent; no template is chosen and no placeholders are filled.
  message.text.subject = required_text(payload, "subject");
  if (message.text.subject.find_first_of("\r\n") != std::string::npos) {
    throw Failure("The subject must be one line");
  }
  message.text.body = required_text(payload, "body");
  // The server is checked only after the payload has passed, and the booking is looked up after
  // that.
  set_up_server(ctx.db);
  const json booking = booking_with_customer(ctx.db, booking_id);
  message.party_id = booking["customer_id"].get<std::string>();
  message.booking_id = booking_id;
  message.kind = "document";
  const RecordId id = insert_message(ctx, message);
  // The chosen document is always attached, because this row is always queued.
  attach_document(ctx.db, id, booking, *document);
  ctx.audit(tx, "booking.send_document", id,
            booking_id + " " + std::string(document_kind_name(*document)));
  tx.commit();
  return {{"id", id}, {"status", "queued"}};
}

}  // namespace korvel
