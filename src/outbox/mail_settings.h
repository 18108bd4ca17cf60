// The shop's own mail server and the texts of the messages the program writes itself.
//
// Everything but the server's password lives in rental.db (`mail_settings`, one row; `mail_kinds`,
// a switch per kind; `mail_templates`, a subject and body per kind and language). The password is
// kept only on the computer that sends: the file "mail-password" in the data folder, readable by
// this account alone. It never leaves that file through an answer, the audit trail or a backup
// (a backup holds rental.db only); answers say only whether one is set.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "storage/context.h"
#include "storage/database.h"

namespace korvel {

// The messages the program writes itself. Their names are stored; never reuse one.
enum class MailKind { BookingConfirmed, PickupTomorrow, ReturnTomorrow, Overdue, PaymentReceived };
inline constexpr std::array kMailKinds = {MailKind::BookingConfirmed, MailKind::PickupTomorrow,
                                          MailKind::ReturnTomorrow, MailKind::Overdue,
                                          MailKind::PaymentReceived};
std::string_view mail_kind_name(MailKind kind);  // "booking_confirmed", …
std::optional<MailKind> mail_kind_named(std::string_view name);

// The language every shop gets texts in; a kind without a text in the chosen language uses it.
constexpr const char* kFallbackLanguage = "en";

// How the server is reached; stored values, as saved.
struct MailServer {
  std::string host;            // empty: e-mail is not set up
  int64_t port = 587;          // 1-65535
  std::string security;        // "starttls" (upgrade on the submission port), "tls", "plain"
  std::string username;        // empty: no login
  std::string sender_name;     // shown beside the sender's address; may be empty
  std::string sender_address;  // the envelope and From address
  std::string language;        // of the messages the program writes

  bool is_set_up() const { return !host.empty() && !sender_address.empty(); }
};

// The stored server; the defaults (not set up) when the row is missing.
MailServer load_mail_server(Database& db);

// True for the names of this computer's loopback interface, the only servers a plain (unencrypted)
// connection may go to.
bool is_loopback_host(std::string_view host);

// A plain address (local@domain) that is safe in a mail header and the envelope: no white space,
// control characters, angle brackets, quotes or separators; at most 254 bytes.
bool is_mail_address(std::string_view text);

// A password that wipes itself (sodium_memzero) when it goes; move-only so no stray copy exists.
class MailPassword {
 public:
  MailPassword() = default;
  explicit MailPassword(std::string text) : text_(std::move(text)) {}
  ~MailPassword();
  MailPassword(MailPassword&& other) noexcept;
  MailPassword& operator=(MailPassword&& other) noexcept;
  MailPassword(const MailPassword&) = delete;
  MailPassword& operator=(const MailPassword&) = delete;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// The password kept in `data_folder`, empty when none is. Failure with the file system's text when
// the file exists but cannot be read.
MailPassword read_mail_password(const std::filesystem::path& data_folder);

// A subject and a body with {placeholders}.
struct MailText {
  std::string subject;
  std::string body;
};

// The kind's switch (off until the shop turns it on).
bool is_mail_kind_enabled(Database& db, MailKind kind);
// The kind's text in `language`: the stored one, else the stored English one, else the built-in
// English one.
MailText mail_template(Database& db, MailKind kind, std::string_view language);

// mail.settings -> {host, port, security, username, password_set, sender_name, sender_address,
// language, kinds: {<kind>: {enabled, templates: {<language>: {subject, body}}}}, placeholders}.
// Each kind's templates hold the built-in English text unless the shop stored its own.
json mail_settings(Context& ctx, const json& payload);
// mail.settings.save: the same members (kinds and their templates replaced whole when sent), plus
// `password` (absent: keep, "": remove, text: replace). Audited without the password -> the
// settings as mail.settings answers them.
json save_mail_settings(Context& ctx, const json& payload);

}  // namespace korvel
