/*
 * Checks a settings document key by key, and stores or reads it as one JSON text in row 1 of the
 * settings table. validate_settings runs the file-local checks and the shared payload readers in a
 * fixed order, so the first broken rule decides the message. save_settings validates inside a
 * write transaction, updates the row and adds an audit entry before committing. load_settings
 * turns an unparsable stored row into a Failure.
 */
#include "storage/settings.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "base/payload.h"
#include "storage/business_clock.h"
#include "storage/transaction.h"

namespace korvel {
namespace {

// Counts the characters of the whole data URL, prefix included, not the decoded image bytes.
constexpr std::size_t kMaxLogoBytes = 700000;
constexpr std::size_t kMaxDocumentBytes = 2000000;
constexpr int64_t kMaxBps = 10000;
// 7 × 24 × 60 = 10080.
constexpr int64_t kMaxGraceMinutes = 10080;  // one week
// 365 × 24 = 8760.
constexpr int64_t kMaxPeriodValue = 8760;    // hours in a year

// Each of these keys is checked only when the document sends it, and then capped at kMaxBps.
constexpr std::array<std::string_view, 6> kRateKeys = {
    "weekend_surcharge_bps", "season_surcharge_bps",   "customer_discount_bps",
    "quantity_discount_bps", "long_term_discount_bps", "coupon_discount_bps"};
constexpr std::array<std::string_view, 4> kPeriodKeys = {
    "minimum_periods", "custom_hours", "quantity_discount_threshold", "long_term_threshold"};
constexpr std::array<std::string_view, 3> kDateFormats = {"YYYY-MM-DD", "DD/MM/YYYY", "MM/DD/YYYY"};

// An absent or non-string logo passes this check; an empty string stands for no logo.
void check_logo(const json& document) {
  const json* logo = sent_member(document, "logo");
  if (logo == nullptr || !logo->is_string()) return;
  const std::string& text = logo->get_ref<const std::string&>();
  if (text.empty()) return;  // no logo
  // Only the prefix is checked; the image bytes are the client's business.
  const bool is_image =
      text.starts_with("data:image/png;base64,") || text.starts_with("data:image/jpeg;base64,");
  // Both the prefix and the length must hold: a PNG data URL of 700001 characters fails just as a
  // GIF one does.
  if (!is_image || text.size() > kMaxLogoBytes) {
    throw Failure("Logo must be a PNG/JPEG data image under 500 KB");
  }
}

// The match is exact and case-sensitive against kDateFormats, so "yyyy-mm-dd" is refused.
void check_date_format(const json& document) {
  const json* format = sent_member(document, "date_format");
  if (format == nullptr || !format->is_string()) return;
  for (std::string_view known : kDateFormats) {
    if (format->get_ref<const std::string&>() == known) return;
  }
  throw Failure("Choose a supported date format");
}

void check_currency(const json& document) {
  const std::string code = required_text(document, "currency");
  // "EUR" passes; "eur", "EU" and "EURO" fail.
  const bool is_code = code.size() == 3 && std::all_of(code.begin(), code.end(),
                                                       [](char c) { return c >= 'A' && c <= 'Z'; });
  if (!is_code) throw Failure("Use a three-letter currency code");
}

void check_invoice_prefix(const json& document) {
  const std::string prefix = required_text(document, "invoice_prefix");
  // Allows at most 16 characters, each an ASCII letter, a digit or '-': "INV-7" passes, while
  // "INV_7" and a 17-character prefix fail.
  const bool is_prefix =
      prefix.size() <= 16 && std::all_of(prefix.begin(), prefix.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '-';
      });
  if (!is_prefix) throw Failure("Invoice prefix must be 1–16 letters, digits or dashes");
}

}  // namespace

const json& validate_settings(const json& document) {
  static const json kNoKeys = json::object();
  // Every check then sees an object with no members, instead of reading members of an array or a
  // scalar.
  const json& fields = document.is_object() ? document : kNoKeys;

  check_logo(fields);
  business_zone(fields);
  check_date_format(fields);
  required_text(fields, "business_name");
  check_currency(fields);
  // tax_bps is read whether or not it was sent, unlike the rate keys below; 10000 is the 100%
  // named in the message.
  if (integer_count(fields, "tax_bps") > kMaxBps) throw Failure("Tax cannot exceed 100%");
  integer_amount(fields, "late_daily");
  if (integer_count(fields, "grace_minutes") > kMaxGraceMinutes) {
    throw Failure("Grace period cannot exceed one week");
  }
  // sent_member guards each key, so a missing rate key passes, while a sent one must be a count no
  // greater than 10000.
  for (std::string_view key : kRateKeys) {
    if (sent_member(fields, key) && integer_count(fields, key) > kMaxBps) {
      throw Failure(std::string(key) + " must be between 0 and 10000");
    }
  }
  for (std::string_view key : kPeriodKeys) {
    if (sent_member(fields, key) && integer_count(fields, key) > kMaxPeriodValue) {
      throw Failure(std::string(key) + " exceeds the supported range");
    }
  }
  check_invoice_prefix(fields);
  // Measured on the original document after every key check, so a document that is too large and
  // also breaks a rule reports the rule.
  if (to_compact_text(document).size() > kMaxDocumentBytes) {
    throw Failure("Settings are too large");
  }
  return document;
}

json load_settings(Database& db) {
  // A failure from query_text itself propagates unchanged; only a parse error is translated below.
  const std::string text = db.query_text("SELECT data FROM settings WHERE id=1");
  try {
    return json::parse(text);
  } catch (const json::parse_error& error) {  // a damaged row: report it like a storage error
    throw Failure(error.what());
  }
}

json read_settings(Context& ctx, const json&) { return load_settings(ctx.db); }

json save_settings(Context& ctx, const json& payload) {
  // The transaction opens before validation, so a rejected document leaves through the guard's
  // rollback with nothing written.
  auto tx = begin_write(ctx.db, Mode::Deferred);
  validate_settings(payload);
  // Stored as sent: the checks above trim and read, but never rewrite a value.
  const int64_t changed =
      ctx.db.exec("UPDATE settings SET data=?1 WHERE id=1", {to_compact_text(payload)});
  // Setup creates the row; without it the save would vanish while reporting success.
  if (changed == 0) throw Failure("Query returned no rows");
  // The audit row joins the same transaction, so the update and its record commit together or not
  // at all.
  ctx.audit(tx, "settings.save", "");
  tx.commit();
  // Returns the payload as it was passed in, not a fresh read of the stored row.
  return payload;
}

}  // namespace korvel
