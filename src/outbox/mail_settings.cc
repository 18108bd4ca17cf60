/*
 * Reads, checks and stores the shop's mail server settings, each message kind's on/off switch and
 * its texts per language, and keeps the server password in a separate file in the data folder.
 * save_mail_settings does its work inside one immediate write transaction, in this order:
 * read_server validates the payload, the single mail_settings row is upserted, save_kinds replaces
 * the switches and templates, the audit entry is written, and the password file is written or
 * removed just before commit. load_mail_server, is_mail_kind_enabled and mail_template return
 * defaults when rows are missing. MailPassword zeroes its buffer whenever its text is moved out or
 * destroyed.
 */
#include "outbox/mail_settings.h"

#include <arpa/inet.h>
#include <sodium.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <span>
#include <system_error>

#include "base/failure.h"
#include "base/files.h"
#include "base/payload.h"
#include "base/record_id.h"
#include "base/text.h"
#include "storage/transaction.h"

namespace korvel {
namespace {

// password_path joins this name to the data folder, and write_mail_password's scratch files start
// with it followed by a dash.
constexpr const char* kPasswordFileName = "mail-password";
// The check uses size(), so the limit counts bytes of the trimmed text, and a non-ASCII character
// takes more than one of them.
constexpr std::size_t kMaxSubjectBytes = 500;

// Sent to the settings editor as the names it may offer; fill in messages.cc replaces each one
// with the value stored under the same name without braces.
constexpr std::array kPlaceholders = {
    "{customer}",       "{reference}",      "{start}",  "{end}",
    "{total}",          "{outstanding}",    "{amount}", "{business_name}",
    "{business_phone}", "{business_email}",
};

// The built-in English texts; the shop replaces them per language in the settings.
MailText built_in_text(MailKind kind) {
  switch (kind) {
    case MailKind::BookingConfirmed:
      return {"Booking {reference} confirmed",
              "Dear {customer},\n\nThank you for booking with {business_name}. Your booking "
              "{reference} is confirmed from {start} to {end}.\n\nTotal: {total}\nStill to pay: "
              "{outstanding}\n\nYour invoice is attached. If you have any questions, call us on "
              "{business_phone} or write to {business_email}.\n\n{business_name}"};
    case MailKind::PickupTomorrow:
      return {"Your rental {reference} starts tomorrow",
              "Dear {customer},\n\nA reminder that your rental {reference} starts tomorrow, "
              "{start}. We look forward to seeing you.\n\nStill to pay: {outstanding}\n\n"
              "{business_name}\n{business_phone}"};
    case MailKind::ReturnTomorrow:
      return {"Your rental {reference} is due back tomorrow",
              "Dear {customer},\n\nA reminder that your rental {reference} is due back tomorrow, "
              "{end}.\n\nThank you,\n{business_name}\n{business_phone}"};
    case MailKind::Overdue:
      return {"Your rental {reference} is overdue",
              "Dear {customer},\n\nYour rental {reference} was due back on {end}. Please return "
              "it as soon as you can, or call us on {business_phone} to extend it; late fees may "
              "apply.\n\nStill to pay: {outstanding}\n\n{business_name}"};
    case MailKind::PaymentReceived:
      return {"Payment received for {reference}",
              "Dear {customer},\n\nThank you for your payment of {amount} for booking "
              "{reference}. Your receipt is attached.\n\nStill to pay: {outstanding}\n\n"
              "{business_name}"};
  }
  // Reached only for a value that matches none of the listed enumerators, since every listed case
  // returns.
  throw Failure("Unknown message kind");
}

// A carriage return or a line feed counts on its own, so a lone CR is caught as well as CRLF.
bool has_line_break(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

// Text that goes into a mail header: one line.
std::string header_text(const json& payload, std::string_view field) {
  // An absent field gives empty text, which passes both checks; the length is measured after
  // trimming.
  std::string text = trim_unicode(optional_text(payload, field));
  if (has_line_break(text) || text.size() > kMaxSubjectBytes) {
    throw Failure(std::string(field) + " must be one line of at most 500 characters");
  }
  return text;
}

// Accepts 2 to 10 ASCII letters or '-': "en" and "pt-BR" pass, but "e" and "en_GB" fail. Nothing
// more is checked, so "--" also passes.
bool is_language_code(std::string_view code) {
  if (code.size() < 2 || code.size() > 10) return false;
  for (const char c : code) {
    const bool is_letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!is_letter && c != '-') return false;
  }
  return true;
}

// For each kind the built-in English text goes under the fallback language first. Stored rows are
// written after it, so a stored "en" text replaces the built-in one and other languages are added
// beside it.
json kinds_answer(Database& db) {
  json kinds = json::object();
  for (const MailKind kind : kMailKinds) {
    const std::string name(mail_kind_name(kind));
    json templates = json::object();
    const MailText english = built_in_text(kind);
    templates[kFallbackLanguage] = {{"subject", english.subject}, {"body", english.body}};
    for (const json& row :
         db.query_rows("SELECT language,subject,body FROM mail_templates WHERE kind=?1", {name})) {
      templates[row["language"].get<std::string>()] = {{"subject", row["subject"]},
                                                       {"body", row["body"]}};
    }
    kinds[name] = {{"enabled", is_mail_kind_enabled(db, kind)}, {"templates", templates}};
  }
  return kinds;
}

// password_set reads the whole password file only to see whether it is empty, and the temporary
// MailPassword wipes the text. If the file exists but cannot be read, the whole answer fails.
json settings_answer(Database& db, const std::filesystem::path& data_folder) {
  const MailServer server = load_mail_server(db);
  return {{"host", server.host},
          {"port", server.port},
          {"security", server.security},
          {"username", server.username},
          {"password_set", !read_mail_password(data_folder).text().empty()},
          {"sender_name", server.sender_name},
          {"sender_address", server.sender_address},
          {"language", server.language},
          {"kinds", kinds_answer(db)},
          {"placeholders", kPlaceholders}};
}

// Builds a MailServer from the payload, fills defaults for absent fields and throws a Failure at
// the first rule broken; it writes nothing.
MailServer read_server(const json& payload) {
  MailServer server;
  server.host = trim_unicode(optional_text(payload, "host"));
  // An empty host is allowed and means mail is not set up. A space, slash or '@' rejects a URL or
  // an address typed in place of a server name.
  if (has_line_break(server.host) || server.host.find_first_of(" /@") != std::string::npos) {
    throw Failure("Enter the mail server's name, such as smtp.example.com");
  }
  // 587 is used only when the port member is absent; a sent port outside 1-65535, 0 included,
  // fails on the next line.
  server.port = sent_member(payload, "port") ? integer_amount(payload, "port") : 587;
  if (server.port < 1 || server.port > 65535) throw Failure("Choose a port between 1 and 65535");
  server.security = optional_text(payload, "security");
  if (server.security.empty()) server.security = "starttls";
  if (server.security != "starttls" && server.security != "tls" && server.security != "plain") {
    throw Failure("Choose STARTTLS, TLS or plain for the connection");
  }
  // The check is skipped for an empty host, so plain can be saved while mail is not set up;
  // is_loopback_host decides what counts as this computer.
  if (server.security == "plain" && !server.host.empty() && !is_loopback_host(server.host)) {
    throw Failure(
        "A plain connection sends the password and messages unencrypted; it is allowed only to a "
        "server on this computer (127.0.0.1). Choose STARTTLS or TLS.");
  }
  server.username = header_text(payload, "username");
  server.sender_name = header_text(payload, "sender_name");
  server.sender_address = trim_unicode(optional_text(payload, "sender_address"));
  // The sender address becomes required once either a host or an address is given; with both empty
  // the settings are saved as not set up.
  if ((!server.host.empty() || !server.sender_address.empty()) &&
      !is_mail_address(server.sender_address)) {
    throw Failure("Enter the sender's e-mail address, such as bookings@example.com");
  }
  server.language = trim_unicode(optional_text(payload, "language"));
  // An empty language becomes the fallback before the check, so leaving it out never fails.
  if (server.language.empty()) server.language = kFallbackLanguage;
  if (!is_language_code(server.language)) throw Failure("Choose a language code such as en");
  return server;
}

// Replaces the switches and texts with those sent, when `kinds` is sent at all.
void save_kinds(Database& db, const json& payload) {
  const json* kinds = sent_member(payload, "kinds");
  if (kinds == nullptr) return;
  if (!kinds->is_object()) throw Failure("kinds must be an object");
  // Every switch and text is deleted first. A kind left out of the sent object therefore has no
  // row, reads as off, and falls back to the built-in English text.
  db.exec("DELETE FROM mail_kinds");
  db.exec("DELETE FROM mail_templates");
  for (const auto& [name, entry] : kinds->items()) {
    // An unknown name is refused rather than stored, because readers look rows up by
    // mail_kind_name.
    const std::optional<MailKind> kind = mail_kind_named(name);
    if (!kind) throw Failure("Unknown message kind: " + name);
    const bool enabled = required_bool(entry, "enabled", "enabled must be boolean");
    db.exec("INSERT INTO mail_kinds(kind,enabled) VALUES(?1,?2)", {name, int64_t{enabled}});
    const json* templates = sent_member(entry, "templates");
    // A kind sent without templates keeps only its switch, because its old texts were deleted
    // above.
    if (templates == nullptr) continue;
    if (!templates->is_object()) throw Failure("templates must be an object");
    for (const auto& [language, text] : templates->items()) {
      if (!is_language_code(language)) throw Failure("Choose a language code such as en");
      const std::string subject = header_text(text, "subject");
      const std::string body = trim_unicode(optional_text(text, "body"));
      // A blank text means "use the fallback", so it is not kept.
      if (subject.empty() && body.empty()) continue;
      if (subject.empty()) throw Failure("subject is required (maximum 500 characters)");
      // The stored body comes through required_text, not from the trimmed copy used for the blank
      // test above.
      db.exec("INSERT INTO mail_templates(kind,language,subject,body) VALUES(?1,?2,?3,?4)",
              {name, language, subject, required_text(text, "body")});
    }
  }
}

std::filesystem::path password_path(const std::filesystem::path& data_folder) {
  return data_folder / kPasswordFileName;
}

// Puts the password file in place whole: a new private file beside it, renamed over the old one.
void write_mail_password(const std::filesystem::path& data_folder, const std::string& password) {
  // A new record id in the name gives each write its own scratch file, in the same folder as the
  // target, so the rename below stays on one file system.
  const std::filesystem::path scratch =
      data_folder / (std::string(kPasswordFileName) + "-" + new_record_id());
  // Mode 0600 lets only the owning account read or write the file.
  write_new_file(scratch, 0600, [&](const WriteBytes& write) {
    write(std::span(reinterpret_cast<const unsigned char*>(password.data()), password.size()));
  });
  std::error_code error;
  // The rename replaces an existing password file in one step, so a reader sees either the old
  // file or the new one, never a half-written file.
  std::filesystem::rename(scratch, password_path(data_folder), error);
  if (error) {
    // The scratch file is removed on failure; this second error code is ignored, and the caller
    // sees the Failure below.
    std::filesystem::remove(scratch, error);
    throw Failure("The mail password could not be saved");
  }
}

void remove_mail_password(const std::filesystem::path& data_folder) {
  std::error_code error;
  // Removing a file that is not there sets no error, so removing an absent password succeeds.
  std::filesystem::remove(password_path(data_folder), error);
  if (error) throw Failure(error.message());
}

}  // namespace

// These strings are the kind column in mail_kinds, mail_templates and notification_queue; renaming
// one leaves the rows stored under the old name unmatched.
std::string_view mail_kind_name(MailKind kind) {
  switch (kind) {
    case MailKind::BookingConfirmed:
      return "booking_confirmed";
    case MailKind::PickupTomorrow:
      return "pickup_tomorrow";
    case MailKind::ReturnTomorrow:
      return "return_tomorrow";
    case MailKind::Overdue:
      return "overdue";
    case MailKind::PaymentReceived:
      return "payment_received";
  }
  throw Failure("Unknown message kind");
}

// Searches kMailKinds one by one through mail_kind_name, so the two always agree; a name with no
// kind gives nullopt.
std::optional<MailKind> mail_kind_named(std::string_view name) {
  for (const MailKind kind : kMailKinds) {
    if (mail_kind_name(kind) == name) return kind;
  }
  return std::nullopt;
}

// These defaults match what read_server fills for an empty payload: starttls, the fallback
// language, port 587 from the struct, and an empty host, which is_set_up reports as not set up.
MailServer load_mail_server(Database& db) {
  MailServer server;
  server.security = "starttls";
  server.language = kFallbackLanguage;
  const std::optional<json> row = db.query_optional_row(
      "SELECT host,port,security,username,sender_name,sender_address,language FROM mail_settings "
      "WHERE id=1");
  if (!row) return server;
  server.host = (*row)["host"].get<std::string>();
  server.port = (*row)["port"].get<int64_t>();
  server.security = (*row)["security"].get<std::string>();
  server.username = (*row)["username"].get<std::string>();
  server.sender_name = (*row)["sender_name"].get<std::string>();
  server.sender_address = (*row)["sender_address"].get<std::string>();
  server.language = (*row)["language"].get<std::string>();
  return server;
}

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "::1" || host == "[::1]") return true;
  in_addr address{};
  const std::string text(host);
  return inet_pton(AF_INET, text.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

bool is_mail_address(std::string_view text) {
  if (text.empty() || text.size() > 254) return false;
  const std::size_t at = text.rfind('@');
  // The last '@' needs text on both sides, so "@x" and "x@" fail here.
  if (at == 0 || at == std::string_view::npos || at + 1 == text.size()) return false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Spaces, control bytes and DEL are refused; bytes of 0x80 and above pass.
    if (byte <= 0x20 || byte == 0x7f) return false;
    if (std::string_view("<>()[]\\,;:\"").find(c) != std::string_view::npos) return false;
  }
  // The first '@' must also be the last, so exactly one appears: in "a@@b", find gives 1 and rfind
  // gives 2.
  return text.find('@') == at;
}

namespace {

// Zeroes the whole buffer: a short text lives inside the string object itself, and a moved-from
// string keeps those bytes until overwritten.
void wipe(std::string& text) {
  sodium_memzero(text.data(), text.capacity());
  text.clear();
}

}  // namespace

// The source is wiped after the move, whether its bytes were moved or stayed in its small buffer.
MailPassword::MailPassword(MailPassword&& other) noexcept : text_(std::move(other.text_)) {
  wipe(other.text_);
}

MailPassword::~MailPassword() { wipe(text_); }

MailPassword& MailPassword::operator=(MailPassword&& other) noexcept {
  // The old text is wiped before it is overwritten, and the source is then wiped as in the move
  // constructor.
  wipe(text_);
  text_ = std::move(other.text_);
  wipe(other.text_);
  return *this;
}

// The file is read as raw bytes with no trimming, so a trailing line break in the file is part of
// the password.
MailPassword read_mail_password(const std::filesystem::path& data_folder) {
  std::ifstream file(password_path(data_folder), std::ios::binary);
  if (!file) {
    std::error_code error;
    // When opening fails and the file is not found to exist, the result is an empty password;
    // otherwise the function throws. Passing the error code keeps exists from throwing.
    if (!std::filesystem::exists(password_path(data_folder), error)) return MailPassword();
    throw Failure("The mail password could not be read");
  }
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  MailPassword password(std::move(text));
  // The local string is wiped too, since after the move it may still hold the bytes.
  wipe(text);
  return password;
}

bool is_mail_kind_enabled(Database& db, MailKind kind) {
  // A kind with no row reads 0 through COALESCE, so every kind stays off until it is saved as
  // enabled.
  return db.query_int("SELECT COALESCE((SELECT enabled FROM mail_kinds WHERE kind=?1),0)",
                      {std::string(mail_kind_name(kind))}) == 1;
}

MailText mail_template(Database& db, MailKind kind, std::string_view language) {
  // Fetches rows in the requested or the fallback language, with the requested one sorted first.
  // For "de" with only an "en" row stored, the "en" row comes back; with neither stored, the
  // built-in text is used.
  const std::optional<json> row = db.query_optional_row(
      "SELECT subject,body FROM mail_templates WHERE kind=?1 AND language IN (?2,?3) "
      "ORDER BY language=?2 DESC LIMIT 1",
      {std::string(mail_kind_name(kind)), std::string(language), std::string(kFallbackLanguage)});
  if (!row) return built_in_text(kind);
  return {(*row)["subject"].get<std::string>(), (*row)["body"].get<std::string>()};
}

// The payload is not read.
json mail_settings(Context& ctx, const json&) { return settings_answer(ctx.db, ctx.data_folder); }

json save_mail_settings(Context& ctx, const json& payload) {
  auto tx = begin_write(ctx.db, Mode::Immediate);
  // Validation finishes before the first write.
  const MailServer server = read_server(payload);
  ctx.db.exec(
      "INSERT INTO mail_settings(id,host,port,security,username,sender_name,sender_address,"
      "language) VALUES(1,?1,?2,?3,?4,?5,?6,?7) ON CONFLICT(id) DO UPDATE SET host=excluded.host,"
      "port=excluded.port,security=excluded.security,username=excluded.username,"
      "sender_name=excluded.sender_name,sender_address=excluded.sender_address,"
      "language=excluded.language",
      {server.host, server.port, server.security, server.username, server.sender_name,
       server.sender_address, server.language});
  save_kinds(ctx.db, payload);

  const json* password = sent_member(payload, "password");
  // An absent password keeps the file, "" removes it and any other text replaces it; a value that
  // is not a string is refused.
  if (password != nullptr && !password->is_string()) throw Failure("password must be text");
  std::string password_note = "password kept";
  if (password != nullptr) {
    password_note =
        password->get_ref<const std::string&>().empty() ? "password removed" : "password changed";
  }
  // The note says only kept, removed or changed; the password text never goes into the audit
  // entry.
  ctx.audit(tx, "mail.settings.save", "",
            server.host + ":" + std::to_string(server.port) + " " + server.security + ", " +
                password_note);
  // The file goes last, so a settings change that fails leaves the password as it was.
  if (password != nullptr) {
    const std::string& text = password->get_ref<const std::string&>();
    if (text.empty()) {
      remove_mail_password(ctx.data_folder);
    } else {
      write_mail_password(ctx.data_folder, text);
    }
  }
  tx.commit();
  // The answer is read back from the database and the password file, in the same form
  // mail.settings returns.
  return settings_answer(ctx.db, ctx.data_folder);
}

}  // namespace korvel
