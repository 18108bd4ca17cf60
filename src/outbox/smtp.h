// Handing one message to the shop's mail server over SMTP (libcurl). Knows nothing of the
// database or the lock: the sender copies everything a message needs out first.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "outbox/mail_settings.h"

namespace korvel {

struct MailAttachment {
  std::string file_name;     // as the recipient sees it
  std::string content_type;  // "application/pdf"
  std::string bytes;
};

struct MailMessage {
  std::string to;       // a plain address (is_mail_address)
  std::string subject;  // one line, UTF-8
  std::string text;     // the plain body, UTF-8; the HTML part is made from it
  std::vector<MailAttachment> attachments;
  std::string message_id;  // unique left part of the Message-ID; the sender's domain is added
  UnixSeconds date = 0;    // the Date header
};

struct SmtpLimits {
  std::chrono::seconds timeout{30};     // connecting, and any silence of the server after that
  std::filesystem::path extra_ca_file;  // empty: the system's certificate authorities only
  // Checked while the message is on its way; true ends the transfer (the application is closing).
  const std::atomic<bool>* stopping = nullptr;
};

// The way a transfer ended without the server taking the message.
enum class SendOutcome { Accepted, Refused, Stopped };

struct SendResult {
  SendOutcome outcome = SendOutcome::Refused;
  // When refused: libcurl's own text, then the server's last answer when it was a refusal, e.g.
  // "Login denied: 535 5.7.8 Authentication credentials invalid". Never holds the password.
  std::string error;
};

// Hands `message` to `server` (STARTTLS required, TLS from the start, or plain only on loopback),
// logging in when the server has a user name, certificates always verified. Never throws for
// what the server or the network does; that is the result.
SendResult send_mail(const MailServer& server, const MailPassword& password,
                     const MailMessage& message, const SmtpLimits& limits);

}  // namespace korvel
