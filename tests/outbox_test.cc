// E-mail through a real SMTP server on loopback (tests/smtp_server.py on aiosmtpd, STARTTLS with a
// certificate made for the run): the settings and where the password lives, the messages the
// program writes itself, delivery with attachments, refusals and their bounded attempts, retry and
// cancel, and the reminders of the business clock. The sender's thread is off; each test runs its
// pass itself, with the manual clock deciding what is due.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backup/sealed_file.h"
#include "program.h"
#include "rental_fixtures.h"
#include "reporting/export.h"
#include "storage/schema.h"

namespace korvel::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMailUser = "shop";
constexpr const char* kMailPassword = "Quay-Side-Pa55";
constexpr const char* kBackupPassphrase = "a long backup passphrase";

// Reads the whole file in binary mode so the CRLF line ends of saved messages stay intact. A file
// that cannot be opened gives an empty string, because the failed stream yields an empty iterator
// range.
std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// A self-signed certificate for 127.0.0.1, made once for the whole run.
struct Certificate {
  fs::path cert;
  fs::path key;
};

// The function-local statics run openssl only on first use, so every MailServer and the fixture's
// extra CA setting share one key pair. The folder is allocated with new and never deleted, so the
// files outlive every test and are not removed in static destruction order.
const Certificate& certificate() {
  static TempDir* folder = new TempDir();  // kept for the whole run
  static const Certificate made = [] {
    Certificate c{folder->path() / "cert.pem", folder->path() / "key.pem"};
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 "
        "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
        c.key.string() + "' -out '" + c.cert.string() + "' 2>/dev/null";
    // This is EXPECT and not ASSERT because the lambda must return a value. A failed openssl run
    // is recorded, and the later server start then fails as well.
    EXPECT_EQ(std::system(command.c_str()), 0);
    return c;
  }();
  return made;
}

struct MailServerOptions {
  std::string refuse;         // "550": every recipient refused; "535": every login refused
  bool implicit_tls = false;  // TLS from the first byte instead of STARTTLS
};

// The test mail server as a child process; stopped when this goes.
class MailServer {
 public:
  // The arguments pass the shared certificate and the same login constants that server_settings
  // sends, so both sides agree. "-W ignore" keeps Python warnings out of the child's output.
  explicit MailServer(const MailServerOptions& options = {}) {
    std::vector<std::string> args = {"-W",
                                     "ignore",
                                     KORVEL_SMTP_SERVER_SCRIPT,
                                     "--folder",
                                     folder_.path().string(),
                                     "--cert",
                                     certificate().cert.string(),
                                     "--key",
                                     certificate().key.string(),
                                     "--user",
                                     kMailUser,
                                     "--password",
                                     kMailPassword};
    // The refusal flag is added only when one is chosen, so the default server accepts every login
    // and recipient.
    if (!options.refuse.empty()) {
      args.push_back("--refuse");
      args.push_back(options.refuse);
    }
    if (options.implicit_tls) args.push_back("--implicit-tls");
    // process_ is an optional so the Program can be built here, after its arguments exist.
    process_.emplace("/usr/bin/python3", std::move(args), Program::Errors::kInherited);
    // The server prints its port once it listens.
    const std::string line = process_->read_line();
    EXPECT_FALSE(line.empty()) << "the mail server did not start";
    // sscanf returns 1 only when the port parsed. Otherwise port_ stays 0 and the tests that
    // connect to it fail.
    EXPECT_EQ(std::sscanf(line.c_str(), "PORT %d", &port_), 1) << line;
  }
  MailServer(const MailServer&) = delete;
  MailServer& operator=(const MailServer&) = delete;

  int port() const { return port_; }
  // Every message received so far, as the server wrote it, in order.
  std::vector<std::string> messages() const {
    std::vector<std::string> found;
    // Files are numbered from 1 without gaps, so the loop stops at the first missing number. Here
    // n counts the messages received.
    for (int n = 1; fs::exists(folder_.path() / (std::to_string(n) + ".eml")); ++n) {
      found.push_back(read_file(folder_.path() / (std::to_string(n) + ".eml")));
    }
    return found;
  }

 private:
  // folder_ is declared before process_, so it is destroyed after it: the server stops before its
  // folder is removed.
  TempDir folder_;
  std::optional<Program> process_;  // stopped when this goes
  int port_ = 0;
};

// One header's value from a message's top header block (unfolded).
std::string header(const std::string& message, const std::string& name) {
  // The head block ends at the first blank line. Without one, find gives npos and substr keeps the
  // whole message.
  const std::string head = message.substr(0, message.find("\r\n\r\n"));
  // The leading CRLF anchors the match to the start of a line, so "To" does not match inside
  // "Reply-To". The name's case must match exactly. For "\r\nTo: <a@b>", start is at + 2 + 2 + 2,
  // that is at + name.size() + 4.
  const std::size_t at = head.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "";
  const std::size_t start = at + name.size() + 4;
  // On the last header there is no CRLF left in head, so find gives npos and substr takes the
  // rest.
  return head.substr(start, head.find("\r\n", start) - start);
}

// A header value with its RFC 2047 words decoded (UTF-8, base64).
std::string decoded_words(const std::string& value) {
  // Only values that begin with an encoded word are decoded; any other value is returned as it is.
  if (value.rfind("=?UTF-8?B?", 0) != 0) return value;
  std::string text;
  std::size_t at = 0;
  // Each word's base64 payload is decoded and joined, and the text between words is dropped. The
  // 10 is the length of the "=?UTF-8?B?" prefix. For example, "=?UTF-8?B?QQ==?= =?UTF-8?B?Qg==?="
  // gives "A" + "B" = "AB".
  while ((at = value.find("=?UTF-8?B?", at)) != std::string::npos) {
    const std::size_t end = value.find("?=", at + 10);
    text += decode_base64(value.substr(at + 10, end - at - 10));
    at = end + 2;
  }
  return text;
}

// The base64 body of the attachment named `file_name`, decoded; empty when there is none.
std::string attachment(const std::string& message, const std::string& file_name) {
  // The part is found by its exact quoted filename parameter. A missing attachment returns "" so
  // the test's starts_with check fails.
  const std::size_t named = message.find("filename=\"" + file_name + "\"");
  if (named == std::string::npos) return "";
  // The part's body begins after the blank line that ends its headers, and it ends at the next
  // CRLF followed by "--", the boundary line.
  const std::size_t start = message.find("\r\n\r\n", named) + 4;
  const std::size_t end = message.find("\r\n--", start);
  std::string encoded = message.substr(start, end - start);
  // Base64 bodies are wrapped into lines, so every line break is removed before decoding.
  std::erase(encoded, '\r');
  std::erase(encoded, '\n');
  return decode_base64(encoded);
}

// Enables all five kinds without templates. The second test shows that a kind without a text in
// the chosen language falls back to English.
json all_kinds_enabled() {
  json kinds = json::object();
  for (const char* kind :
       {"booking_confirmed", "pickup_tomorrow", "return_tomorrow", "overdue", "payment_received"}) {
    kinds[kind] = {{"enabled", true}};
  }
  return kinds;
}

class OutboxTest : public RentalTest {
 protected:
  OutboxTest() {
    // With the worker thread off, deliver() is the only way messages leave. The manual clock alone
    // decides what is due at each pass.
    config_.start_outbox_worker = false;
    // Trusting the run's own certificate lets STARTTLS and TLS verify against the self-signed
    // loopback server. The timeout bounds a stalled connection to five seconds.
    config_.mail_extra_ca_file = certificate().cert;
    config_.mail_timeout = std::chrono::seconds(5);
    // The app is reopened so it runs with the changed config_, and the session is opened again
    // afterwards.
    reopen();
    token_ = open_session(admin_id_, "administrator");
    patch_settings({{"phone", "011 555 0100"}, {"email", "desk@harbour.test"}});
    customer_ = add_party("Nadia");
    product_ = add_product("Generator", 5);
  }

  // Builds complete valid settings for the given port. merge_patch follows RFC 7386: nested
  // objects merge key by key and a null removes a key. So {{"language","si"}} replaces only the
  // language.
  json server_settings(int port, json changes = json::object()) {
    json settings = {{"host", "127.0.0.1"},
                     {"port", port},
                     {"security", "starttls"},
                     {"username", kMailUser},
                     {"password", kMailPassword},
                     {"sender_name", "Harbour Hire"},
                     {"sender_address", "bookings@harbour.test"},
                     {"language", "en"},
                     {"kinds", all_kinds_enabled()}};
    settings.merge_patch(changes);
    return settings;
  }

  // Runs one outbox pass on the calling thread. The pass both queues due reminders and sends what
  // is due.
  void deliver() { app_->run_outbox_for_testing(); }
  json message(const std::string& id) { return call("outbox.message", {{"id", id}}); }
  // The outbox rows of `kind`, oldest first.
  json rows_of(const std::string& kind) {
    // Ordering by rowid gives queue order, so .back() is the newest row.
    return db().query_rows("SELECT * FROM notification_queue WHERE kind=?1 ORDER BY rowid", {kind});
  }
  RecordId book_confirmed(UnixSeconds start, UnixSeconds end) {
    // Without a status argument the booking is confirmed, which queues a booking_confirmed
    // message. Other tests pass "pending" or "quotation" to avoid that.
    return book(customer_, json::array({line(product_)}), start, end)["booking"]["id"];
  }

  RecordId customer_;
  RecordId product_;
};

TEST_F(OutboxTest, ConfirmationArrivesWithItsInvoiceInTheChosenLanguage) {
  MailServer server;
  // Language "si" with a template for booking_confirmed only; the subject uses {reference} and the
  // body uses {customer}.
  json settings = server_settings(server.port(), {{"language", "si"}});
  settings["kinds"]["booking_confirmed"]["templates"] = {
      {"si", {{"subject", "වෙන්කිරීම {reference} තහවුරුයි"}, {"body", "ආයුබෝවන් {customer}"}}}};
  call("mail.settings.save", settings);

  const RecordId booking_id =
      book_confirmed(kTestEpoch + kDaySeconds, kTestEpoch + 3 * kDaySeconds);
  const std::string reference =
      db().query_text("SELECT reference FROM bookings WHERE id=?1", {booking_id});
  // The message is queued when the booking is made, before any pass runs.
  const json queued = rows_of("booking_confirmed");
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0]["status"], "queued");
  EXPECT_EQ(queued[0]["recipient"], "Nadia@example.test");
  const std::string id = queued[0]["id"];

  deliver();
  const json sent = message(id);
  EXPECT_EQ(sent["status"], "sent");
  EXPECT_EQ(sent["attempts"], 1);
  EXPECT_EQ(sent["last_error"], "");
  // sent_at equals kTestEpoch because the manual clock has not moved since the fixture started.
  EXPECT_EQ(sent["sent_at"], kTestEpoch);
  ASSERT_EQ(sent["attachments"].size(), 1u);
  EXPECT_EQ(sent["attachments"][0]["file_name"], reference + "-Invoice.pdf");
  // More than 1000 bytes only checks that a real invoice was rendered.
  EXPECT_GT(sent["attachments"][0]["size"].get<int64_t>(), 1000);

  const std::vector<std::string> received = server.messages();
  ASSERT_EQ(received.size(), 1u);
  const std::string& mail = received[0];
  // The non-ASCII subject travels as RFC 2047 words. Decoded, it must equal the template with
  // {reference} filled in.
  EXPECT_EQ(decoded_words(header(mail, "Subject")), "වෙන්කිරීම " + reference + " තහවුරුයි");
  EXPECT_EQ(header(mail, "To"), "<Nadia@example.test>");
  EXPECT_EQ(header(mail, "From"), "\"Harbour Hire\" <bookings@harbour.test>");
  // The Date header comes from the manual clock at kTestEpoch, formatted in UTC (+0000).
  EXPECT_EQ(header(mail, "Date"), "Thu, 01 Jan 2026 00:00:00 +0000");
  // The Message-ID is the outbox id at the sender address's domain.
  EXPECT_EQ(header(mail, "Message-ID"), "<" + id + "@harbour.test>");
  EXPECT_NE(mail.find("multipart/alternative"), std::string::npos);
  EXPECT_NE(mail.find("Content-Type: text/plain; charset=utf-8"), std::string::npos);
  EXPECT_NE(mail.find("Content-Type: text/html; charset=utf-8"), std::string::npos);
  EXPECT_NE(mail.find("Content-Type: application/pdf"), std::string::npos);
  EXPECT_TRUE(attachment(mail, reference + "-Invoice.pdf").starts_with("%PDF-"));
}

TEST_F(OutboxTest, KindsWithoutATextInTheLanguageFallBackToEnglishAndSkippedOnesSayWhy) {
  MailServer server;
  // No "si" templates are given, so the payment message below uses the English text.
  call("mail.settings.save", server_settings(server.port(), {{"language", "si"}}));
  const RecordId booking_id =
      book_confirmed(kTestEpoch + kDaySeconds, kTestEpoch + 3 * kDaySeconds);
  call("payment.post",
       {{"booking_id", booking_id}, {"kind", "payment"}, {"amount", 150000}, {"method", "cash"}});
  const json payment = rows_of("payment_received");
  ASSERT_EQ(payment.size(), 1u);
  const std::string reference =
      db().query_text("SELECT reference FROM bookings WHERE id=?1", {booking_id});
  EXPECT_EQ(payment[0]["subject"], "Payment received for " + reference);
  EXPECT_NE(payment[0]["body"].get<std::string>().find("LKR\u00a01,500.00"), std::string::npos);

  // A customer without an address gets no message; the outbox says why.
  const RecordId silent = add_party("Silent");
  // The address is cleared directly in the database. The booking still gets a row, but it is
  // cancelled with a reason instead of queued.
  db().exec("UPDATE parties SET email='' WHERE id=?1", {silent});
  book(silent, json::array({line(product_)}), kTestEpoch + kDaySeconds,
       kTestEpoch + 2 * kDaySeconds);
  const json skipped = rows_of("booking_confirmed").back();
  EXPECT_EQ(skipped["status"], "cancelled");
  EXPECT_EQ(skipped["last_error"], "Not sent: the customer has no e-mail address");

  // A kind switched off queues nothing; unconfirmed bookings queue nothing.
  json settings = server_settings(server.port());
  // With confirmations off, the next confirmed booking adds no row, and the pending booking would
  // add none anyway. The count stays at 2: Nadia's first confirmation and Silent's cancelled one.
  settings["kinds"]["booking_confirmed"]["enabled"] = false;
  call("mail.settings.save", settings);
  book_confirmed(kTestEpoch + kDaySeconds, kTestEpoch + 2 * kDaySeconds);
  book(customer_, json::array({line(product_)}), kTestEpoch + kDaySeconds,
       kTestEpoch + 2 * kDaySeconds, "pending");
  EXPECT_EQ(rows_of("booking_confirmed").size(), 2u);

  deliver();
  const std::vector<std::string> received = server.messages();
  ASSERT_EQ(received.size(), 2u);  // the confirmation and the receipt; the skipped one stays
  // Index 1 is the receipt because the pass sends in queue order, after the confirmation.
  EXPECT_TRUE(attachment(received[1], reference + "-Payment-Receipt.pdf").starts_with("%PDF-"));
}

TEST_F(OutboxTest, RefusingServerFailsTheMessageAfterItsBoundedAttemptsWithItsAnswer) {
  // Each case pairs a refusal mode with the server's reply, which must appear in last_error.
  struct Case {
    const char* refuse;
    const char* answer;
  };
  const Case cases[] = {
      {"535", "535 5.7.8 Authentication credentials invalid"},
      {"550", "550 5.1.1 Mailbox unavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refuse);
    // Aggregate initialisation sets refuse and leaves implicit_tls false.
    MailServer refusing({c.refuse});
    call("mail.settings.save", server_settings(refusing.port()));
    // mail.test queues a test message and returns its outbox id.
    const std::string id = call("mail.test", {{"to", "owner@harbour.test"}})["id"];
    // Each attempt waits longer; a pass before the pause is over tries nothing.
    const int pauses_minutes[] = {1, 5, 30, 120};
    for (int attempt = 1; attempt <= 5; ++attempt) {
      SCOPED_TRACE(attempt);
      deliver();
      const json row = message(id);
      EXPECT_EQ(row["attempts"], attempt);
      EXPECT_NE(row["last_error"].get<std::string>().find(c.answer), std::string::npos)
          << row["last_error"];
      if (attempt == 5) {
        EXPECT_EQ(row["status"], "failed");
        break;
      }
      EXPECT_EQ(row["status"], "queued") << row["last_error"];
      const int pause = pauses_minutes[attempt - 1];
      // The clock stops one second short of the pause, so the pass must leave attempts unchanged.
      // The extra second then makes the message due. For example, after attempt 2 the clock goes
      // on 4:59, nothing is tried, then 1 s more reaches 5:00.
      clock_->advance(std::chrono::minutes(pause) - std::chrono::seconds(1));
      token_ = open_session(admin_id_, "administrator");  // the pauses outlast the idle limit
      deliver();
      EXPECT_EQ(message(id)["attempts"], attempt);
      clock_->advance(std::chrono::seconds(1));
    }
    // Neither refusal lets a message through.
    EXPECT_TRUE(refusing.messages().empty());

    // Retried against a server that takes it, with the stored password kept.
    MailServer taking;
    json settings = server_settings(taking.port());
    // Leaving out the password keeps the stored one. The delivery below can only log in with it.
    settings.erase("password");
    call("mail.settings.save", settings);
    // Retry resets a failed message to queued with zero attempts.
    const json retried = call("outbox.retry", {{"id", id}});
    EXPECT_EQ(retried["status"], "queued");
    EXPECT_EQ(retried["attempts"], 0);
    deliver();
    EXPECT_EQ(message(id)["status"], "sent");
    EXPECT_EQ(taking.messages().size(), 1u);
    // The loop's second case runs in the same fixture with a new message id.
    EXPECT_EQ(fail("outbox.retry", {{"id", id}}), "This message was already sent");
  }
}

TEST_F(OutboxTest, CancelledMessageIsNeverSentAndBothChangesAreAudited) {
  MailServer server;
  call("mail.settings.save", server_settings(server.port()));
  const std::string id = call("mail.test", {{"to", "owner@harbour.test"}})["id"];
  // Cancelling a queued message works once. The second cancel fails because the message is no
  // longer queued.
  EXPECT_EQ(call("outbox.cancel", {{"id", id}})["status"], "cancelled");
  EXPECT_EQ(fail("outbox.cancel", {{"id", id}}), "Only a queued message can be cancelled");
  deliver();
  EXPECT_TRUE(server.messages().empty());

  // Retry also brings back a cancelled message, and the next pass sends it.
  call("outbox.retry", {{"id", id}});
  deliver();
  EXPECT_EQ(server.messages().size(), 1u);
  // One audit row each for the cancel and the retry, keyed by the outbox id.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit WHERE action IN ('outbox.cancel','outbox.retry') "
                  "AND entity_id=?1",
                  {id}),
            2);
  // An unknown id yields the database layer's own error text.
  EXPECT_EQ(fail("outbox.message", {{"id", "missing"}}), "Query returned no rows");
  const std::string staff = sign_in_as("auditor");
  // An auditor may not cancel, and a manager may not even read the mail settings.
  EXPECT_EQ(error("outbox.cancel", {{"id", id}}, staff), "Your role does not permit this action");
  EXPECT_EQ(error("mail.settings", {}, sign_in_as("manager")),
            "Your role does not permit this action");
}

TEST_F(OutboxTest, TlsFromTheFirstByteDeliversAndAnUntrustedServerDoesNot) {
  // No refusal; the server speaks TLS from the first byte, matched by security "tls".
  MailServer server({"", true});
  call("mail.settings.save", server_settings(server.port(), {{"security", "tls"}}));
  const std::string id = call("mail.test", {{"to", "owner@harbour.test"}})["id"];
  deliver();
  EXPECT_EQ(message(id)["status"], "sent") << message(id)["last_error"];
  EXPECT_EQ(server.messages().size(), 1u);

  // Without the test's own authority the certificate is not trusted, so nothing is sent.
  config_.mail_extra_ca_file.clear();
  reopen();
  token_ = open_session(admin_id_, "administrator");
  const std::string refused = call("mail.test", {{"to", "owner@harbour.test"}})["id"];
  deliver();
  const json row = message(refused);
  // A failed handshake counts as an attempt but leaves the message queued for the next pause,
  // unlike the fifth refusal.
  EXPECT_EQ(row["status"], "queued");
  EXPECT_EQ(row["attempts"], 1);
  EXPECT_FALSE(row["last_error"].get<std::string>().empty());
  EXPECT_EQ(server.messages().size(), 1u);
}

TEST_F(OutboxTest, SettingsAreCheckedBeforeAnythingIsStored) {
  struct Case {
    json changes;
    const char* message;
  };
  // Each change is applied to otherwise valid settings, so only the named field is wrong. The
  // sender_name case shows that a value with a line break is refused, so it cannot add header
  // lines.
  const Case cases[] = {
      {{{"security", "plain"}, {"host", "smtp.harbour.test"}},
       "A plain connection sends the password and messages unencrypted; it is allowed only to a "
       "server on this computer (127.0.0.1). Choose STARTTLS or TLS."},
      {{{"security", "ssl"}}, "Choose STARTTLS, TLS or plain for the connection"},
      {{{"port", 0}}, "Choose a port between 1 and 65535"},
      {{{"port", 65536}}, "Choose a port between 1 and 65535"},
      {{{"sender_address", "bookings at harbour"}},
       "Enter the sender's e-mail address, such as bookings@example.com"},
      {{{"sender_name", "Harbour\r\nBcc: all@example.test"}},
       "sender_name must be one line of at most 500 characters"},
      {{{"kinds", {{"birthday", {{"enabled", true}}}}}}, "Unknown message kind: birthday"},
      {{{"kinds", {{"overdue", {{"enabled", "yes"}}}}}}, "enabled must be boolean"},
      {{{"password", 1234}}, "password must be text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(fail("mail.settings.save", server_settings(2525, c.changes)), c.message);
  }
  // The host is still empty after every rejection, which shows nothing was stored.
  EXPECT_EQ(call("mail.settings")["host"], "");
  // Plain is fine to this computer's own server.
  EXPECT_EQ(call("mail.settings.save", server_settings(2525, {{"security", "plain"}}))["security"],
            "plain");
  EXPECT_EQ(fail("mail.test", {{"to", "not an address"}}),
            "Enter an e-mail address, such as name@example.com");
}

TEST_F(OutboxTest, ThePasswordStaysInItsOwnFileOnThisComputer) {
  const json saved = call("mail.settings.save", server_settings(2525));
  const json read = call("mail.settings");
  // The answer to save equals the answer to read, and both report password_set instead of the
  // password.
  EXPECT_EQ(saved, read);
  EXPECT_EQ(read["password_set"], true);
  const fs::path file = dir_.path() / "mail-password";
  EXPECT_EQ(read_file(file), kMailPassword);
  // The password file holds exactly the password and is readable and writable by its owner only
  // (0600).
  EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  // Nothing the actions answer or the audit trail keeps holds it, nor the database.
  const RecordId booking_id =
      book_confirmed(kTestEpoch + kDaySeconds, kTestEpoch + 2 * kDaySeconds);
  const std::string id = call("mail.test", {{"to", "owner@harbour.test"}})["id"];
  // Every answer is serialised together and searched for the password, including previews, the
  // outbox row and both lists.
  const json answers = json::array(
      {saved, read, message(id), call("mail.preview", {{"kind", "overdue"}}),
       call("mail.preview", {{"kind", "booking_confirmed"}, {"booking_id", booking_id}}),
       ok("list", {{"kind", "notifications"}}, token_), ok("list", {{"kind", "audit"}}, token_)});
  EXPECT_EQ(answers.dump().find(kMailPassword), std::string::npos);
  // Exactly one audit row records the save, and no audit row holds the password.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit WHERE action='mail.settings.save'"), 1);
  EXPECT_EQ(db().query_rows("SELECT * FROM audit").dump().find(kMailPassword), std::string::npos);

  // A backup holds the settings but not the password.
  const fs::path backup = dir_.path() / "mail.korvel";
  call("backup.create", {{"path", backup.string()}, {"passphrase", kBackupPassphrase}});
  const std::string packed = read_file(backup);
  // open_backup decrypts the archive with the passphrase into a byte image. The image is searched
  // as text for the sender address and the password.
  const SecretBytes image =
      open_backup(std::span(reinterpret_cast<const unsigned char*>(packed.data()), packed.size()),
                  kBackupPassphrase);
  const std::string plain(reinterpret_cast<const char*>(image.data()), image.size());
  EXPECT_NE(plain.find("bookings@harbour.test"), std::string::npos);
  EXPECT_EQ(plain.find(kMailPassword), std::string::npos);

  // Restored into a fresh workspace on another computer, the server is there without a password.
  TempDir other;
  Config config;
  config.data_dir = other.path();
  config.clock = clock_;
  // The second app gets its own data directory and the shared clock, with its worker off as in the
  // fixture.
  config.start_outbox_worker = false;
  std::unique_ptr<App> fresh = App::open(config);
  AppState& state = fresh->state_for_testing();
  // The fresh database has no settings or users. Both are inserted directly, and a session is
  // placed in the access state, so an owner can run the restore.
  state.db->exec("INSERT INTO settings VALUES(1,?1)", {default_settings().dump()});
  state.db->exec(
      "INSERT INTO users(id,username,name,password_hash,role) VALUES('u1','boss','Boss','',"
      "'owner')");
  state.access.sessions["fresh-token"] = Session{"u1", "owner", clock_->monotonic_now()};
  const Reply restored = fresh->execute(
      "backup.restore", "fresh-token",
      {{"path", backup.string()}, {"passphrase", kBackupPassphrase}, {"confirm", true}});
  ASSERT_TRUE(restored.ok) << restored.error;
  EXPECT_EQ(state.db->query_text("SELECT sender_address FROM mail_settings"),
            "bookings@harbour.test");
  // The restored workspace has the server settings but no password file.
  EXPECT_FALSE(fs::exists(other.path() / "mail-password"));

  // An empty password removes the file.
  call("mail.settings.save", server_settings(2525, {{"password", ""}}));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(call("mail.settings")["password_set"], false);
}

TEST_F(OutboxTest, RemindersAreQueuedOnceAtTheirBusinessHours) {
  // The test clock starts at 05:30 on 1 January in Colombo (UTC+05:30).
  MailServer server;
  json settings = server_settings(server.port());
  // Confirmations are off so that only reminders reach the server.
  settings["kinds"]["booking_confirmed"]["enabled"] = false;
  call("mail.settings.save", settings);
  // kTestEpoch is 05:30 local time, so subtracting 5 h 30 min gives local midnight in UTC seconds.
  // tomorrow is the next local midnight.
  const UnixSeconds colombo_midnight = kTestEpoch - 5 * kHourSeconds - 30 * 60;
  const UnixSeconds tomorrow = colombo_midnight + kDaySeconds;
  // This booking is collected at 10:00 tomorrow.
  book_confirmed(tomorrow + 10 * kHourSeconds, tomorrow + 10 * kDaySeconds);  // collected tomorrow
  // This booking started two days ago, is checked out, and is due back at 17:00 tomorrow.
  const RecordId out = hold_directly(customer_, json::array({line(product_)}),
                                     kTestEpoch - 2 * kDaySeconds, tomorrow + 17 * kHourSeconds,
                                     "checked_out");  // due back tomorrow

  const auto queued = [&](const char* kind) { return rows_of(kind).size(); };
  // At 05:30 no reminder is due yet.
  deliver();
  EXPECT_EQ(queued("pickup_tomorrow") + queued("return_tomorrow"), 0u);

  clock_->set_now(colombo_midnight + 9 * kHourSeconds);  // 09:00
  // The second pass at 09:00 must not queue the same reminders again. By its end both reminders
  // are sent.
  deliver();
  deliver();
  EXPECT_EQ(queued("pickup_tomorrow"), 1u);
  EXPECT_EQ(queued("return_tomorrow"), 1u);
  EXPECT_EQ(queued("overdue"), 0u);
  EXPECT_EQ(server.messages().size(), 2u);

  // Overdue from 10:00 on the day after the end, once a day, even across a restart.
  clock_->set_now(tomorrow + kDaySeconds + 10 * kHourSeconds);
  deliver();
  reopen();
  token_ = open_session(admin_id_, "administrator");
  deliver();
  EXPECT_EQ(queued("overdue"), 1u);
  EXPECT_EQ(queued("pickup_tomorrow"), 1u);
  // A day later a second overdue message is queued.
  clock_->set_now(tomorrow + 2 * kDaySeconds + 10 * kHourSeconds);
  deliver();
  EXPECT_EQ(queued("overdue"), 2u);

  // Once the goods are back, no more.
  db().exec("UPDATE bookings SET status='completed' WHERE id=?1", {out});
  clock_->set_now(tomorrow + 3 * kDaySeconds + 10 * kHourSeconds);
  deliver();
  EXPECT_EQ(queued("overdue"), 2u);
  const std::vector<std::string> received = server.messages();
  // Four messages in all: the two reminders and then the two overdue ones, so index 2 is the first
  // overdue message.
  ASSERT_EQ(received.size(), 4u);
  EXPECT_NE(header(received[2], "Subject").find("is overdue"), std::string::npos);
}

TEST_F(OutboxTest, OtherChannelsAndAMissingServerLeaveMessagesAsTheySay) {
  const json sms = call("notification.enqueue",
                        {{"channel", "sms"}, {"recipient", "0771234567"}, {"body", "Ready"}});
  const json internal = call("notification.enqueue",
                             {{"channel", "internal"}, {"recipient", "desk"}, {"body", "Note"}});
  const json email = call("notification.enqueue",
                          {{"channel", "email"}, {"recipient", "a@harbour.test"}, {"body", "Hi"}});
  deliver();
  // SMS stays queued with a reason; internal messages are marked sent by the pass alone.
  const json sms_row = message(sms["id"]);
  EXPECT_EQ(sms_row["status"], "queued");
  EXPECT_EQ(sms_row["last_error"], "No text message service is set up");
  EXPECT_EQ(message(internal["id"])["status"], "sent");
  const json email_row = message(email["id"]);
  EXPECT_EQ(email_row["status"], "queued");
  // Without mail settings nothing is tried, so attempts stays 0 and the message is not moved
  // toward failing.
  EXPECT_EQ(email_row["attempts"], 0);
  EXPECT_EQ(email_row["last_error"],
            "E-mail is not set up: enter the mail server in the E-mail settings");

  MailServer server;
  call("mail.settings.save", server_settings(server.port()));
  // Once a server is saved, the next pass sends the waiting message.
  deliver();
  EXPECT_EQ(message(email["id"])["status"], "sent");
  EXPECT_EQ(server.messages().size(), 1u);
}

TEST_F(OutboxTest, DocumentSentByHandAndPreviewUseTheBooking) {
  MailServer server;
  call("mail.settings.save", server_settings(server.port()));
  const RecordId booking_id =
      book(customer_, json::array({line(product_)}), kTestEpoch + kDaySeconds,
           kTestEpoch + 2 * kDaySeconds, "quotation")["booking"]["id"];
  const std::string reference =
      db().query_text("SELECT reference FROM bookings WHERE id=?1", {booking_id});
  // The subject override is filled from the booking. The body shows the start, one day after the
  // test epoch, in local time.
  const json preview = call("mail.preview", {{"kind", "pickup_tomorrow"},
                                             {"booking_id", booking_id},
                                             {"subject", "{reference} for {customer}"}});
  EXPECT_EQ(preview["subject"], reference + " for Nadia");
  EXPECT_NE(preview["body"].get<std::string>().find("02/01/2026 05:30"), std::string::npos);

  // Sending by hand attaches the chosen document to any recipient, even for a quotation booking
  // that queued no confirmation.
  const std::string id = call("booking.send_document", {{"booking_id", booking_id},
                                                        {"kind", "Quotation"},
                                                        {"recipient", "buyer@harbour.test"},
                                                        {"subject", "Your quotation"},
                                                        {"body", "Attached."}})["id"];
  // An unknown document kind is refused and queues nothing.
  EXPECT_EQ(fail("booking.send_document", {{"booking_id", booking_id},
                                           {"kind", "Brochure"},
                                           {"recipient", "buyer@harbour.test"},
                                           {"subject", "s"},
                                           {"body", "b"}}),
            "Choose the document to send: Invoice, Quotation or Payment Receipt");
  deliver();
  EXPECT_EQ(message(id)["status"], "sent");
  const std::vector<std::string> received = server.messages();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(header(received[0], "To"), "<buyer@harbour.test>");
  EXPECT_TRUE(attachment(received[0], reference + "-Quotation.pdf").starts_with("%PDF-"));
}

TEST_F(OutboxTest, AWorkspaceOfTheLastVersionGainsTheMailTables) {
  // Reverting to schema version 3 and reopening must migrate to kSchemaVersion, create the mail
  // tables with starttls as the default, and leave a sound database.
  db().exec_batch(kDowngradeToVersion3);
  reopen();
  token_ = open_session(admin_id_, "administrator");
  EXPECT_EQ(db().query_int("PRAGMA user_version"), kSchemaVersion);
  EXPECT_EQ(call("mail.settings")["security"], "starttls");
  EXPECT_EQ(call("integrity")["integrity"], "ok");
}

}  // namespace
}  // namespace korvel::testing
