#include "outbox/smtp.h"

#include <curl/curl.h>

#include <array>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/text.h"

namespace korvel {
namespace {

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MimeDeleter {
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The list grown by one line; the old list is kept when libcurl runs out of memory.
void append(std::unique_ptr<curl_slist, ListDeleter>& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) throw std::bad_alloc();
  list.release();
  list.reset(grown);
}

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// A header holds one line: a line break in a queued subject must not start a header of its own.
std::string one_line(std::string_view text) {
  std::string line(text);
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return line;
}

// A name to stand in quotes before an address: one line, without quotes or backslashes.
std::string display_name(std::string_view name) {
  std::string line = one_line(name);
  std::erase(line, '"');
  std::erase(line, '\\');
  return line;
}

// Header text as RFC 2047 encoded words when it is not plain ASCII: UTF-8 in base64, cut only
// between characters and short enough that each word stays within 75 characters.
std::string header_words(std::string_view text) {
  if (is_ascii(text)) return std::string(text);
  constexpr std::size_t kChunkBytes = 45;
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = std::min(text.size(), at + kChunkBytes);
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    if (!out.empty()) out += ' ';
    out += "=?UTF-8?B?" + base64_encode(text.substr(at, end - at)) + "?=";
    at = end;
  }
  return out;
}

// RFC 5322's date, in UTC, with English names whatever the process's locale.
std::string mail_date(UnixSeconds instant) {
  static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed",
                                                       "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t time = instant;
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[utc.tm_wday],
                utc.tm_mday, kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                utc.tm_sec);
  return text;
}

// Line ends as the mail format wants them (CRLF), whatever the text was written with.
std::string crlf_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') continue;
    if (text[i] == '\n') out += '\r';
    out += text[i];
  }
  return out;
}

// The HTML part: the plain text escaped, paragraphs at blank lines, line breaks kept.
std::string html_of(std::string_view text) {
  std::string out =
      "<!DOCTYPE html>\r\n<html><body style=\"font-family: sans-serif; line-height: 1.4\">"
      "<p>";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') continue;
    if (c == '\n') {
      if (i + 1 < text.size() && text[i + 1] == '\n') {
        out += "</p>\r\n<p>";
        while (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      } else {
        out += "<br>\r\n";
      }
      continue;
    }
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  out += "</p></body></html>\r\n";
  return out;
}

std::string url_of(const MailServer& server) {
  const bool is_ipv6 = server.host.find(':') != std::string::npos && server.host.front() != '[';
  const std::string host = is_ipv6 ? "[" + server.host + "]" : server.host;
  return std::string(server.security == "tls" ? "smtps://" : "smtp://") + host + ":" +
         std::to_string(server.port);
}

// The server's last refusal, kept to explain a failure in its own words. (Its last line may be
// the goodbye after the refusal.)
struct ServerLines {
  std::string last_refusal;
};

bool is_refusal(std::string_view line) {
  return line.size() >= 3 && (line[0] == '4' || line[0] == '5') && line[1] >= '0' &&
         line[1] <= '9' && line[2] >= '0' && line[2] <= '9';
}

int keep_server_line(CURL*, curl_infotype type, char* data, size_t size, void* target) {
  // Only the server's answers: what this side sends (the login among it) is never looked at.
  if (type != CURLINFO_HEADER_IN) return 0;
  std::string line(data, size);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (is_refusal(line)) static_cast<ServerLines*>(target)->last_refusal = std::move(line);
  return 0;
}

int check_stopping(void* target, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* stopping = static_cast<const std::atomic<bool>*>(target);
  return stopping != nullptr && stopping->load() ? 1 : 0;
}

void add_text_part(curl_mime* mime, const std::string& text, const char* type) {
  curl_mimepart* part = curl_mime_addpart(mime);
  curl_mime_data(part, text.data(), text.size());
  curl_mime_type(part, type);
  curl_mime_encoder(part, "quoted-printable");
}

}  // namespace

SendResult send_mail(const MailServer& server, const MailPassword& password,
                     const MailMessage& message, const SmtpLimits& limits) {
  if (server.security == "plain" && !is_loopback_host(server.host)) {
    return {SendOutcome::Refused, "A plain connection is allowed only to this computer"};
  }
  static std::once_flag initialised;
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return {SendOutcome::Refused, "The mail client could not be initialised"};
  CURL* handle = curl.get();

  const std::string url = url_of(server);
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(handle, CURLOPT_USE_SSL,
                   server.security == "plain" ? CURLUSESSL_NONE : CURLUSESSL_ALL);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!limits.extra_ca_file.empty()) {
    curl_easy_setopt(handle, CURLOPT_CAINFO, limits.extra_ca_file.c_str());
  }
  // A dead or silent server ends the attempt; a slow but living one may take its time.
  const long timeout = static_cast<long>(limits.timeout.count());
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, timeout);
  curl_easy_setopt(handle, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeout);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, timeout);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);  // a worker thread: no SIGALRM for timeouts
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, check_stopping);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, limits.stopping);
  if (!server.username.empty()) {
    curl_easy_setopt(handle, CURLOPT_USERNAME, server.username.c_str());
    curl_easy_setopt(handle, CURLOPT_PASSWORD, password.text().c_str());
  }

  const std::string from = "<" + server.sender_address + ">";
  const std::string to = "<" + message.to + ">";
  curl_easy_setopt(handle, CURLOPT_MAIL_FROM, from.c_str());
  std::unique_ptr<curl_slist, ListDeleter> recipients;
  append(recipients, to);
  curl_easy_setopt(handle, CURLOPT_MAIL_RCPT, recipients.get());

  const std::string domain = server.sender_address.substr(server.sender_address.rfind('@') + 1);
  std::unique_ptr<curl_slist, ListDeleter> headers;
  append(headers, "Date: " + mail_date(message.date));
  append(headers,
         "From: " + (server.sender_name.empty()
                         ? from
                         : "\"" + header_words(display_name(server.sender_name)) + "\" " + from));
  append(headers, "To: " + to);
  append(headers, "Subject: " + header_words(one_line(message.subject)));
  append(headers, "Message-ID: <" + message.message_id + "@" + domain + ">");
  append(headers, "MIME-Version: 1.0");
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());

  // multipart/mixed: the text as multipart/alternative (plain, then HTML), then each attachment.
  std::unique_ptr<curl_mime, MimeDeleter> mime(curl_mime_init(handle));
  std::unique_ptr<curl_mime, MimeDeleter> alternative(curl_mime_init(handle));
  add_text_part(alternative.get(), crlf_lines(message.text), "text/plain; charset=utf-8");
  add_text_part(alternative.get(), html_of(message.text), "text/html; charset=utf-8");
  curl_mimepart* text_part = curl_mime_addpart(mime.get());
  curl_mime_subparts(text_part, alternative.release());  // now owned by `mime`
  curl_mime_type(text_part, "multipart/alternative");
  for (const MailAttachment& attachment : message.attachments) {
    curl_mimepart* part = curl_mime_addpart(mime.get());
    curl_mime_data(part, attachment.bytes.data(), attachment.bytes.size());
    curl_mime_type(part, attachment.content_type.c_str());
    curl_mime_filename(part, attachment.file_name.c_str());
    curl_mime_encoder(part, "base64");
  }
  curl_easy_setopt(handle, CURLOPT_MIMEPOST, mime.get());

  ServerLines lines;
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, keep_server_line);
  curl_easy_setopt(handle, CURLOPT_DEBUGDATA, &lines);
  curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);  // feeds keep_server_line; nothing is printed

  const CURLcode code = curl_easy_perform(handle);
  if (code == CURLE_OK) return {SendOutcome::Accepted, ""};
  if (code == CURLE_ABORTED_BY_CALLBACK) return {SendOutcome::Stopped, ""};
  std::string text = error[0] != '\0' ? error : curl_easy_strerror(code);
  const std::string& refusal = lines.last_refusal;
  if (!refusal.empty() && text.find(refusal) == std::string::npos) {
    // "RCPT failed: 550" becomes "RCPT failed: 550 5.1.1 Mailbox unavailable".
    if (text.ends_with(refusal.substr(0, 3)))
      text.resize(text.size() - 3);
    else
      text += ": ";
    text += refusal;
  }
  return {SendOutcome::Refused, std::move(text)};
}

}  // namespace korvel
