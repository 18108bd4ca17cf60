/*
 * Builds an invoice, quotation or receipt PDF by loading a booking's detail and the current
 * settings, then laying every part out in one pass down a PdfCanvas, with a PageCursor tracking
 * the vertical position. Settings come from the booking's snapshot when it parses, with the
 * current ones as fallback, and the rental clock mixes the two key by key. render is the one path
 * shared by the raw-bytes entry point and the document.booking action, which also needs the
 * booking reference for the file name.
 */
#include "documents/booking_document.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "base/money.h"
#include "base/payload.h"
#include "base/text.h"
#include "documents/document_text.h"
#include "documents/pdf_canvas.h"
#include "rentals/booking_detail.h"
#include "storage/business_clock.h"
#include "storage/settings.h"

namespace korvel {
namespace {

constexpr const char* kUnreadableLogo = "The business logo could not be read.";

constexpr Rgb kBrand{27, 75, 66};
constexpr Rgb kInk{30, 30, 30};
constexpr Rgb kBand{235, 242, 239};

// Positions in millimetres, as the heading-lines comment counts them: kAmountRight is the right
// edge amounts align to, kTotalLabel the left edge of the totals' labels.
constexpr double kLeft = 15;
constexpr double kIndent = 18;
constexpr double kAmountRight = 193;
constexpr double kTotalLabel = 120;
constexpr double kPageTop = 20;

constexpr double kLogoLeft = 167;
constexpr double kLogoTop = 12;
constexpr double kLogoBoxWidth = 28;
constexpr double kLogoBoxHeight = 18;

// The settings frozen into the booking's snapshot, or `current` when it holds none. A damaged
// snapshot must not stop the shop from printing: the current settings stand in.
json document_settings(const json& booking, const json& current) {
  const json* snapshot = sent_member(booking, "snapshot");
  if (snapshot == nullptr || !snapshot->is_string()) return current;
  // With allow_exceptions false, unreadable JSON comes back as a discarded value instead of
  // throwing, so the is_object check below sends it to `current`.
  json parsed = json::parse(snapshot->get_ref<const std::string&>(), nullptr,
                            /*allow_exceptions=*/false);
  if (!parsed.is_object()) return current;
  const auto settings = parsed.find("settings");
  if (settings == parsed.end() || !settings->is_object()) return current;
  return std::move(*settings);
}

// The zone and date format the rental dates are shown in: the document's own, each falling back
// to the current one when the document lacks it.
json rental_clock(const json& settings, const json& current) {
  json clock = json::object();
  for (const char* key : {"timezone", "date_format"}) {
    const json* own = sent_member(settings, key);
    const json* now = sent_member(current, key);
    // The document's own value must be text to win; the current value is taken whatever its type,
    // and a key that neither holds is left out of the clock.
    if (own != nullptr && own->is_string()) {
      clock[key] = *own;
    } else if (now != nullptr) {
      clock[key] = *now;
    }
  }
  return clock;
}

// An amount field; anything but an integer counts as nothing.
Money amount_field(const json& row, std::string_view key) {
  const json* value = sent_member(row, key);
  // So a missing amount, a text or a fraction prints as zero instead of failing the document.
  return value != nullptr && is_integer(*value) ? value->get<Money>() : 0;
}

// The logo's bytes from its data URL; nullopt when it is not a base64 data URL.
std::optional<std::string> logo_bytes(std::string_view logo) {
  constexpr std::string_view kMarker = ";base64,";
  const std::size_t marker = logo.find(kMarker);
  // Both the data: prefix and the ;base64, marker are required; everything after the first marker
  // is decoded, and the media type before it is not checked here.
  if (!logo.starts_with("data:") || marker == std::string_view::npos) return std::nullopt;
  return base64_decode(logo.substr(marker + kMarker.size()));
}

// Fits the logo into its box at the top right, keeping its aspect.
void draw_logo(PdfCanvas& canvas, std::string_view logo) {
  const std::optional<std::string> bytes = logo_bytes(logo);
  // All three failures, bytes that are not base64, an image size that cannot be read and an image
  // the canvas refuses, give the same message.
  if (!bytes) throw Failure(kUnreadableLogo);
  const std::optional<ImageSize> size = PdfCanvas::image_size(*bytes);
  if (!size) throw Failure(kUnreadableLogo);
  // The smaller ratio wins so both sides fit: a 280 × 90 image gives min(0.1, 0.2) = 0.1 and is
  // drawn 28 × 9.
  const double scale = std::min(kLogoBoxWidth / size->width, kLogoBoxHeight / size->height);
  if (!canvas.image(*bytes, kLogoLeft, kLogoTop, size->width * scale, size->height * scale)) {
    throw Failure(kUnreadableLogo);
  }
}

std::string upper_case(std::string_view text) {
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) {
    // Only ASCII letters change, so document_kind_name(Receipt) becomes PAYMENT RECEIPT.
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  });
  return upper;
}

std::string item_text(const json& item, std::string_view currency) {
  const std::string tag = field_text(item, "tag");
  std::string text = field_text(item, "name");
  // The tag is bracketed after the name only when present; the line then reads quantity × rate ×
  // units and interval, with the rate in the document's currency.
  if (!tag.empty()) text += " [" + tag + "]";
  return text + " · " + field_text(item, "quantity") + " × " +
         format_money(amount_field(item, "rate"), currency) + " × " + field_text(item, "units") +
         " " + field_text(item, "interval");
}

// Draws the document of `detail` (booking.detail's answer) onto a fresh canvas.
void lay_out(PdfCanvas& canvas, const json& detail, const json& current, DocumentKind kind) {
  const json& booking = detail["booking"];
  const json settings = document_settings(booking, current);
  std::string currency = field_text(settings, "currency");
  // A snapshot and settings without a currency print in LKR.
  if (currency.empty()) currency = "LKR";
  const auto money = [&](Money minor) { return format_money(minor, currency); };
  const json clock = rental_clock(settings, current);
  const auto rental_date = [&](std::string_view key) {
    return display_date_time(amount_field(booking, key), clock);
  };
  PageCursor cursor(canvas, 28, kPageTop);

  const std::string logo = field_text(settings, "logo");
  // The logo is optional, but a logo that is given and cannot be drawn stops the whole document.
  if (!logo.empty()) draw_logo(canvas, logo);

  canvas.set_text_colour(kBrand);
  canvas.set_font_size(23);
  canvas.text(field_text(settings, "business_name"), kLeft, 20);
  canvas.set_font_size(10);
  const std::string contact = field_text(settings, "address") + "\n" +
                              field_text(settings, "phone") + "  " + field_text(settings, "email");
  cursor.write_lines(canvas.wrap(contact, 175), kLeft, 5);

  cursor.advance(12);
  canvas.set_text_colour(kInk);
  canvas.set_font_size(20);
  canvas.text(upper_case(document_kind_name(kind)) + "  " + field_text(booking, "reference"), kLeft,
              cursor.y());
  cursor.advance(10);
  canvas.set_font_size(10);
  const std::array heading_lines = {
      "Customer: " + field_text(booking, "customer_name"),
      field_text(booking, "customer_address"),
      "Rental: " + rental_date("start_at") + " — " + rental_date("end_at"),
      "Status: " + code_words(Vocabulary::BookingStatus, field_text(booking, "status")),
  };
  for (const std::string& line : heading_lines) {
    // Each entry takes 8 mm; a wrapped entry's further lines sit 5 mm apart below it.
    cursor.write_lines(canvas.wrap(line, 180), kLeft, 5);
    cursor.advance(3);
  }

  cursor.advance(3);
  // The band starts 5 above the text's y and is 9 high, so it sits behind the column headings
  // drawn at that y.
  canvas.fill_rect(kLeft, cursor.y() - 5, 180, 9, kBand);
  canvas.text("DESCRIPTION / QUANTITY / RATE / PERIODS", kIndent, cursor.y());
  canvas.text_right("AMOUNT", kAmountRight, cursor.y());
  cursor.advance(11);

  for (const json& item : detail["items"]) {
    const std::vector<std::string> lines = canvas.wrap(item_text(item, currency), 135);
    // The height asked for is the item's whole wrapped text at the 6 spacing write_lines uses
    // below, with 265 as the limit for item rows.
    cursor.ensure_room(static_cast<double>(lines.size()) * 6, 265);
    // The amount is drawn before the lines and at the same y, so it sits beside the item's first
    // line.
    canvas.text_right(money(amount_field(item, "total")), kAmountRight, cursor.y());
    cursor.write_lines(lines, kIndent, 6);
    cursor.advance(5);
  }

  const json& balances = detail["balances"];
  const std::pair<const char*, Money> totals[] = {
      {"Subtotal", amount_field(booking, "subtotal")},
      {"Discount", amount_field(booking, "discount")},
      {"Tax", amount_field(booking, "tax")},
      {"Additional charges", amount_field(booking, "charges")},
      {"Total", checked_add(amount_field(booking, "total"), amount_field(booking, "charges"),
                            "Amount exceeds supported limits")},
      {"Paid / applied", amount_field(balances, "paid")},
      {"Outstanding", amount_field(balances, "outstanding")},
      {"Deposit held", amount_field(balances, "held")},
  };
  for (const auto& [label, amount] : totals) {
    // Each totals row asks for no extra height and uses the limit 270 instead of the items' 265.
    cursor.ensure_room(0, 270);
    canvas.text(label, kTotalLabel, cursor.y());
    canvas.text_right(money(amount), kAmountRight, cursor.y());
    cursor.advance(7);
  }

  // Only receipts list the ledger entries; invoices and quotations go from the totals straight to
  // the policy.
  if (kind == DocumentKind::Receipt) {
    cursor.advance(10);
    for (const json& entry : detail["ledger"]) {
      // Ledger times are the shop's present view of its books, not the booking's frozen one.
      const std::string text = display_date_time(amount_field(entry, "created_at"), current) +
                               " · " +
                               code_words(Vocabulary::LedgerKind, field_text(entry, "kind")) +
                               " · " + money(amount_field(entry, "amount")) + " · " +
                               code_words(Vocabulary::PaymentMethod, field_text(entry, "method")) +
                               " · " + field_text(entry, "reference");
      cursor.ensure_room(0, 270);
      cursor.write_lines(canvas.wrap(text, 180), kLeft, 6);
      cursor.advance(4);
    }
  }

  const std::string policy = field_text(settings, "return_policy");
  if (!policy.empty()) {
    cursor.advance(10);
    // The policy is the last block and passes its own limit, 275, as a fourth argument.
    cursor.write_lines(canvas.wrap(policy, 180), kLeft, 5, 275);
  }
}

struct RenderedDocument {
  PdfFile pdf;
  std::string reference;  // the booking's, for the file name
};

RenderedDocument render(Context& ctx, std::string_view booking_id, DocumentKind kind) {
  // The detail is loaded first, so an unknown booking fails before the settings are loaded or
  // anything is drawn.
  const json detail = booking_detail(ctx.db, RecordId(booking_id));
  PdfCanvas canvas;
  lay_out(canvas, detail, load_settings(ctx.db), kind);
  std::string bytes = canvas.finish();
  // The reference is taken from the same detail that was drawn, so file name and document agree.
  return {{std::move(bytes), canvas.page_count()}, field_text(detail["booking"], "reference")};
}

}  // namespace

std::string_view document_kind_name(DocumentKind kind) {
  switch (kind) {
    case DocumentKind::Invoice:
      return "Invoice";
    case DocumentKind::Quotation:
      return "Quotation";
    case DocumentKind::Receipt:
      return "Payment Receipt";
  }
  // Reached only for a value outside the three enumerators, which then reads as an invoice.
  return "Invoice";
}

std::optional<DocumentKind> document_kind_named(std::string_view name) {
  for (DocumentKind kind :
       {DocumentKind::Invoice, DocumentKind::Quotation, DocumentKind::Receipt}) {
    // The match is exact and case-sensitive: "invoice" or "Payment-Receipt" give nullopt.
    if (document_kind_name(kind) == name) return kind;
  }
  return std::nullopt;
}

std::string booking_document_pdf(Context& ctx, std::string_view booking_id, DocumentKind kind) {
  return render(ctx, booking_id, kind).pdf.bytes;
}

std::string booking_document_file_name(std::string_view reference, DocumentKind kind) {
  std::string name(document_kind_name(kind));
  // Only the kind's spaces are replaced; the reference is used as given.
  std::replace(name.begin(), name.end(), ' ', '-');
  return std::string(reference) + "-" + name + ".pdf";
}

json document_booking(Context& ctx, const json& payload) {
  const RecordId booking_id = required_text(payload, "booking_id");
  // The kind is not trimmed, unlike booking_id, so " Invoice" is refused; booking_id is read
  // first, so its message wins when both fields are wrong.
  const std::optional<DocumentKind> kind = document_kind_named(optional_text(payload, "kind"));
  if (!kind) throw Failure("Choose a document: Invoice, Quotation or Payment Receipt");
  const RenderedDocument document = render(ctx, booking_id, *kind);
  return {{"base64", base64_encode(document.pdf.bytes)},
          {"file_name", booking_document_file_name(document.reference, *kind)},
          {"pages", document.pdf.pages}};
}

}  // namespace korvel
