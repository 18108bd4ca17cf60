// Customer documents and row reports as PDF files: their words read back from the file in every
// script, their geometry on the page, and their page breaks. Text and word boxes come from
// poppler's pdftotext, as a person's PDF reader would see them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "documents/document_text.h"
#include "documents/pdf_canvas.h"
#include "rental_fixtures.h"
#include "storage/business_clock.h"

namespace korvel::testing {
namespace {

// A PDF point is 1/72 inch and an inch is 25.4 mm, so one point is about 0.3528 mm; the 193 mm
// right column works out to about 547.1 points in the file.
constexpr double kMmPerPoint = 25.4 / 72;
// Each booking these tests make starts ten days after the fixture epoch and lasts one day.
constexpr UnixSeconds kStart = kTestEpoch + 10 * kDaySeconds;

// One word as pdftotext places it, in millimetres from the page's top-left corner.
struct Word {
  int page;  // from 1
  std::string text;
  // Edges are in millimetres from pdftotext's xMin, xMax, yMin and yMax. Top and bottom grow down
  // the page, so a lower line has larger values, and the tests compare bottoms as baselines.
  double left, right, top, bottom;
};

// Reads the whole file as bytes. A file that cannot be opened reads back as an empty string, which
// the image checks below assert against.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before any tool reads it.
  std::ofstream(path, std::ios::binary) << bytes;
}

// The standard output of a shell command.
std::string run(const std::string& command) {
  std::string out;
  // The command goes through the shell as plain concatenated text, so the paths passed in must not
  // need quoting.
  FILE* pipe = popen(command.c_str(), "r");
  // If the pipe cannot be opened there is no exit status to check, and the empty output is
  // returned as it stands.
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t read = 0;
  while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, read);
  // pclose gives the command's exit status. A non-zero status is recorded as a test failure naming
  // the command, but the output read so far is still returned.
  EXPECT_EQ(pclose(pipe), 0) << command;
  return out;
}

// The reader's view of a PDF: its plain text and its words' boxes.
class PdfView {
 public:
  // Every view made in the same directory writes to the same view.pdf. A view's methods therefore
  // read whichever bytes the latest PdfView in that directory wrote, so results are taken before
  // the next view is built.
  PdfView(const TempDir& dir, std::string_view bytes) : path_(dir.path() / "view.pdf") {
    write_file(path_, bytes);
  }
  // The "-" sends the text to standard output and -q silences warnings. Each page ends with a form
  // feed, as the exact empty-statement text further down shows.
  std::string text() const { return run("pdftotext -q " + path_.string() + " -"); }
  std::vector<Word> words() const {
    // The -bbox option prints markup that holds each page and each word's box in points. The code
    // only scans for tags and does not parse it as XML.
    const std::string html = run("pdftotext -q -bbox " + path_.string() + " -");
    std::vector<Word> words;
    // The page count goes up at each page tag, so words before the second page tag belong to page
    // 1.
    int page = 0;
    std::size_t at = 0;
    // Each word reads <word xMin="…" yMin="…" xMax="…" yMax="…">text</word>, inside its <page>.
    const auto number_after = [&](std::string_view name, std::size_t from) {
      // Finds the attribute after the word's own tag start and parses the number that follows its
      // opening quote. For example, xMax of 547.09 points becomes about 193 mm.
      return std::strtod(html.c_str() + html.find(name, from) + name.size(), nullptr) * kMmPerPoint;
    };
    // Visits every '<' in turn, moving one character past it after each step.
    for (std::size_t tag; (tag = html.find('<', at)) != std::string::npos; at = tag + 1) {
      if (html.compare(tag, 6, "<page ") == 0) ++page;
      if (html.compare(tag, 6, "<word ") != 0) continue;
      // The word's text lies between the end of its opening tag and its closing tag. It is kept
      // exactly as it appears in the markup, with no unescaping.
      const std::size_t text_start = html.find('>', tag) + 1;
      const std::string text =
          html.substr(text_start, html.find("</word>", text_start) - text_start);
      // The order follows Word's fields: xMin is the left edge, xMax the right edge, yMin the top
      // and yMax the bottom.
      words.push_back({page, text, number_after("xMin=\"", tag), number_after("xMax=\"", tag),
                       number_after("yMin=\"", tag), number_after("yMax=\"", tag)});
    }
    return words;
  }
  // The first page rendered as an image file of `format` ("png" or "jpeg").
  std::string first_page_image(const std::string& format) const {
    // The image is written next to view.pdf. With -singlefile, pdftoppm names the file from the
    // stem plus an extension and adds no page number. The tiny -r 6 resolution keeps the picture
    // small enough to reuse as a logo.
    const std::filesystem::path stem = path_.parent_path() / "page";
    run("pdftoppm -q -singlefile -r 6 -" + format + " " + path_.string() + " " + stem.string());
    // pdftoppm gives JPEG output the .jpg extension, not .jpeg.
    return read_file(stem.string() + (format == "png" ? ".png" : ".jpg"));
  }
  // The encoding column of pdfimages -list is where the logo test looks for "image" or "jpeg".
  std::string images() const { return run("pdfimages -list " + path_.string()); }
  // pdffonts prints one row per font, with yes or no columns for embedded, subset and Unicode.
  std::string fonts() const { return run("pdffonts " + path_.string()); }

 private:
  std::filesystem::path path_;
};

// Returns the first exact match in document order. A page of 0 matches any page. The pointer
// refers into `words`, so it is valid only while that vector lives.
const Word* find_word(const std::vector<Word>& words, std::string_view text, int page = 0) {
  for (const Word& word : words) {
    if (word.text == text && (page == 0 || word.page == page)) return &word;
  }
  return nullptr;
}

// The text with the bidi marks pdftotext puts around right-to-left runs taken out.
std::string without_bidi_marks(std::string text) {
  // These are the left-to-right and right-to-left embedding marks, the pop mark and the two
  // direction marks. Each is erased as its full UTF-8 byte sequence.
  for (const char* mark : {"\u202a", "\u202b", "\u202c", "\u200e", "\u200f"}) {
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;) {
      text.erase(at, std::string_view(mark).size());
    }
  }
  return text;
}

class DocumentsTest : public RentalTest {
 protected:
  // A new product is created for each test, so every booking line uses this one product.
  RecordId product_ = add_product("Generator", 50);

  // A confirmed one-day booking of `lines` lines of the generator for `customer`.
  RecordId booking_for(const RecordId& customer, int lines = 1) {
    json items = json::array();
    for (int i = 0; i < lines; ++i) items.push_back(line(product_));
    // The reply from book nests the new record under "booking", and only its id is kept.
    return book(customer, items, kStart, kStart + kDaySeconds)["booking"]["id"];
  }

  json document(const RecordId& booking_id, const std::string& kind = "Invoice") {
    return call("document.booking", {{"booking_id", booking_id}, {"kind", kind}});
  }
  static std::string bytes_of(const json& reply) {
    // A reply whose base64 will not decode yields empty bytes. The PDF tools then fail on the
    // empty file instead of the decoder throwing.
    return base64_decode(reply["base64"].get<std::string>()).value_or("");
  }
};

TEST_F(DocumentsTest, NamesInEveryScriptReadBackFromTheInvoice) {
  struct Case {
    const char* script;
    const char* business;
    const char* customer;
  };
  const Case cases[] = {
      {"Latin", "Harbour Hire", "Ada Perera"},    {"Sinhala", "වරාය කුලී", "සුනිල් පෙරේරා"},
      {"Tamil", "துறைமுக வாடகை", "கமலா ராஜன்"},    {"Devanagari", "बंदरगाह किराया", "अनीता शर्मा"},
      {"Arabic", "تأجير الميناء", "محمد أحمد"},   {"Chinese", "港口租赁", "王小明"},
      {"Japanese", "港のレンタル", "山田はなこ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // The name is set before the booking is made because a document uses the settings saved with
    // its booking, as BookingKeepsTheSettingsItWasMadeWith shows.
    patch_settings({{"business_name", c.business}});
    const json reply = document(booking_for(add_party(c.customer)));
    EXPECT_EQ(reply["pages"], 1);
    const std::string text = without_bidi_marks(PdfView(dir_, bytes_of(reply)).text());
    // Words, not whole names: a reader may order a right-to-left line's words its own way.
    for (const char* name : {c.business, c.customer}) {
      // Splits each name at spaces, so a two-word name is checked as two separate words.
      std::istringstream words(name);
      for (std::string word; words >> word;) EXPECT_NE(text.find(word), std::string::npos) << word;
    }
  }
}

TEST_F(DocumentsTest, InvoiceKeepsThePageGeometry) {
  patch_settings({{"return_policy", "Return items clean."}});
  const json reply = document(booking_for(add_party("Ada Perera")));
  // The file name joins the booking reference with the document kind. The first booking in a fresh
  // test is numbered 000001.
  EXPECT_EQ(reply["file_name"], "RNT-000001-Invoice.pdf");
  const PdfView view(dir_, bytes_of(reply));
  const std::vector<Word> words = view.words();
  // Left edges, and right edges of right-aligned text, within a tenth of a millimetre.
  struct Edge {
    const char* word;
    double left;   // < 0: not checked
    double right;  // < 0: not checked
  };
  // The layout has heading text at 15 mm, table cells inset to 18 mm, total labels at 120 mm and
  // amounts right-aligned at 193 mm.
  const Edge edges[] = {
      {"Harbour", 15, -1},     {"INVOICE", 15, -1},      {"Customer:", 15, -1},
      {"DESCRIPTION", 18, -1}, {"AMOUNT", -1, 193},      {"Generator", 18, -1},
      {"Subtotal", 120, -1},   {"Outstanding", 120, -1}, {"Return", 15, -1},
  };
  for (const Edge& edge : edges) {
    SCOPED_TRACE(edge.word);
    const Word* word = find_word(words, edge.word);
    ASSERT_NE(word, nullptr);
    if (edge.left >= 0) {
      EXPECT_NEAR(word->left, edge.left, 0.1);
    }
    if (edge.right >= 0) {
      EXPECT_NEAR(word->right, edge.right, 0.1);
    }
  }
  // Every amount of the right-hand column ends at x 193: the line's and the eight totals.
  int amounts = 0;
  for (const Word& word : words) {
    if (!word.text.ends_with(".00") || word.left < 150) continue;  // a rate, in the description
    ++amounts;
    EXPECT_NEAR(word.right, 193, 0.1) << word.text;
  }
  // Nine amounts: the one booking line plus the eight totals.
  EXPECT_EQ(amounts, 9);
  // Baselines 7 mm apart down the totals; the band's heading 11 mm above the first line.
  EXPECT_NEAR(find_word(words, "Discount")->bottom - find_word(words, "Subtotal")->bottom, 7, 0.05);
  EXPECT_NEAR(find_word(words, "Generator")->bottom - find_word(words, "DESCRIPTION")->bottom, 11,
              0.05);
  // Each call to text() runs pdftotext again on the same file.
  EXPECT_NE(view.text().find("Status: Confirmed"), std::string::npos);
  // The rental period is printed day-first with a +05:30 clock shift, the same form the
  // Asia/Colombo case of DisplayDateTime produces.
  EXPECT_NE(view.text().find("Rental: 11/01/2026 05:30 — 12/01/2026 05:30"), std::string::npos);
}

TEST_F(DocumentsTest, LongListContinuesOnTheNextPageWithAmountsAligned) {
  // Forty lines cannot fit on one page, so at least a second page must follow.
  const json reply = document(booking_for(add_party("Ada Perera"), 40));
  ASSERT_GE(reply["pages"], 2);
  const std::vector<Word> words = PdfView(dir_, bytes_of(reply)).words();
  // 1000 mm is below any page. If no "Generator" appears on page two, the value stays at 1000 and
  // the upper bound check fails.
  double first_line_top = 1000;
  int amounts_on_page_two = 0;
  for (const Word& word : words) {
    if (word.page != 2) continue;
    if (word.text == "Generator") first_line_top = std::min(first_line_top, word.top);
    if (word.text.ends_with(".00") && word.left > 150) {
      ++amounts_on_page_two;
      EXPECT_NEAR(word.right, 193, 0.1);
    }
  }
  EXPECT_GT(amounts_on_page_two, 0);
  // The first continued line has its baseline at 20 mm, so its top must fall less than 5 mm above
  // that.
  EXPECT_LT(first_line_top, 20);  // the new page starts at the top, baseline 20 mm
  EXPECT_GT(first_line_top, 15);
}

TEST_F(DocumentsTest, BookingKeepsTheSettingsItWasMadeWith) {
  const RecordId customer = add_party("Ada Perera");
  const RecordId before_change = booking_for(customer);
  patch_settings({{"business_name", "Harbour Hire and Sons"}});
  const RecordId after_change = booking_for(customer);
  const RecordId without_snapshot = booking_for(customer);
  // An empty snapshot gives the document no saved settings, so it falls back to the current ones
  // and shows the new name.
  db().exec("UPDATE bookings SET snapshot='{}' WHERE id=?1", {without_snapshot});

  struct Case {
    RecordId booking;
    bool shows_new_name;
  };
  for (const Case& c :
       {Case{before_change, false}, Case{after_change, true}, Case{without_snapshot, true}}) {
    const std::string text = PdfView(dir_, bytes_of(document(c.booking))).text();
    // The old name is a prefix of the new one, so this holds in every case; the next check tells
    // the two apart.
    EXPECT_NE(text.find("Harbour Hire"), std::string::npos);
    EXPECT_EQ(text.find("Harbour Hire and Sons") != std::string::npos, c.shows_new_name);
  }
}

TEST_F(DocumentsTest, LogoIsPlacedOrTheDocumentFails) {
  const RecordId booking = booking_for(add_party("Ada Perera"));
  const PdfView page(dir_, bytes_of(document(booking)));
  // Rendering the logo-less invoice gives real PNG and JPEG bytes to use as logos.
  const std::string png = page.first_page_image("png");
  const std::string jpeg = page.first_page_image("jpeg");
  ASSERT_FALSE(png.empty());
  ASSERT_FALSE(jpeg.empty());

  struct Case {
    std::string logo;
    const char* encoding;  // as pdfimages lists it; nullptr: the document fails
  };
  // A valid PNG is listed by pdfimages with the "image" encoding and a valid JPEG as "jpeg". The
  // other four payloads are not readable images, so the document must fail with the logo message.
  const Case cases[] = {
      {"data:image/png;base64," + base64_encode(png), "image"},
      {"data:image/jpeg;base64," + base64_encode(jpeg), "jpeg"},
      {"data:image/png;base64,AAAA", nullptr},
      {"data:image/png;base64," + base64_encode(png.substr(0, 40)), nullptr},
      {"data:image/png;base64,not base64", nullptr},
      {"data:image/jpeg;base64," + base64_encode("\xff\xd8\xff\xd9"), nullptr},
  };
  for (const Case& c : cases) {
    // Only the first 40 characters are traced, which keeps failure messages short.
    SCOPED_TRACE(c.logo.substr(0, 40));
    patch_settings({{"logo", c.logo}});
    // A new booking is made after each patch so that its snapshot carries the logo under test.
    const RecordId id = booking_for(add_party("Ada Perera"));
    if (c.encoding == nullptr) {
      EXPECT_EQ(fail("document.booking", {{"booking_id", id}, {"kind", "Invoice"}}),
                "The business logo could not be read.");
      continue;
    }
    const std::string images = PdfView(dir_, bytes_of(document(id))).images();
    EXPECT_NE(images.find(c.encoding), std::string::npos) << images;
  }
}

TEST_F(DocumentsTest, ReceiptListsEveryLedgerEntryReversalsIncluded) {
  const RecordId id = booking_for(add_party("Ada Perera"));
  // Amounts are in minor units, so 400 prints as LKR 4.00.
  const json payment = {{"booking_id", id}, {"kind", "payment"},    {"amount", 400},
                        {"method", "card"}, {"reference", "TX-77"}, {"notes", "paid"}};
  call("payment.post", payment);
  // The payment's ledger id is read back so the reversal can name the entry it reverses.
  const RecordId paid =
      db().query_text("SELECT id FROM ledger WHERE booking_id=?1 AND kind='payment'", {id});
  // The reversal copies the payment's fields, so its amount, method and reference print the same
  // way.
  json reversal = payment;
  reversal["kind"] = "reversal";
  reversal["reverses"] = paid;
  call("payment.post", reversal);

  const json reply = document(id, "Payment Receipt");
  EXPECT_EQ(reply["file_name"], "RNT-000001-Payment-Receipt.pdf");
  const std::string text = PdfView(dir_, bytes_of(reply)).text();
  EXPECT_NE(text.find("PAYMENT RECEIPT RNT-000001"), std::string::npos);
  EXPECT_NE(text.find("01/01/2026 05:30 · Payment · LKR 4.00 · Card · TX-77"), std::string::npos)
      << text;
  // The reversal line is matched from its first separator on, so its time is not pinned.
  EXPECT_NE(text.find("· Reversal · LKR 4.00 · Card · TX-77"), std::string::npos) << text;
  // An invoice leaves the ledger out.
  EXPECT_EQ(PdfView(dir_, bytes_of(document(id))).text().find("TX-77"), std::string::npos);
}

TEST_F(DocumentsTest, RefusesAnUnknownKindOrBooking) {
  const RecordId id = booking_for(add_party("Ada Perera"));
  // The kind is checked against the three names listed in the message; "Bill" is not one of them.
  EXPECT_EQ(fail("document.booking", {{"booking_id", id}, {"kind", "Bill"}}),
            "Choose a document: Invoice, Quotation or Payment Receipt");
  EXPECT_EQ(fail("document.booking", {{"booking_id", "nope"}, {"kind", "Invoice"}}),
            "Booking not found");
}

TEST_F(DocumentsTest, StatementWithoutRowsHoldsOnlyItsHeading) {
  const json reply = call("document.rows", {{"title", "Harbour Hire"},
                                            {"subtitle", "Customer payment and deposit statement"},
                                            {"rows", json::array()},
                                            {"generated_at", "2026-01-05 14:07"}});
  EXPECT_EQ(reply["pages"], 1);
  // The whole output is pinned: the title, the subtitle, the generated line and then the page's
  // form feed, with no table at all.
  EXPECT_EQ(
      PdfView(dir_, bytes_of(reply)).text(),
      "Harbour Hire\nCustomer payment and deposit statement\nGenerated 2026-01-05 14:07 · All "
      "amounts in minor units unless formatted\n\n\f");
}

TEST_F(DocumentsTest, ReportRowsWrapAndBreakPages) {
  json rows = json::array();
  for (int i = 0; i < 60; ++i) {
    rows.push_back({{"reference", "RNT-" + std::to_string(1000 + i)},
                    {"customer_name", "Ada Perera"},
                    {"note", ""},
                    {"paid", "LKR 1,234.00"}});
  }
  const json reply = call("document.rows", {{"title", "Harbour Hire"},
                                            {"subtitle", "revenue · 2026-01-01 to 2026-01-31"},
                                            {"rows", rows},
                                            {"columns", {"reference", "paid"}},
                                            {"generated_at", "2026-01-05 14:07"}});
  // Worked count: 21 + 24 = 45 rows on two pages, which leaves 15 of the 60 rows for a third page.
  EXPECT_EQ(reply["pages"], 3);  // 11 mm per row: 21 rows on the first page, 24 on the next
  // The listed columns come first in their given order. The other fields follow with underscores
  // read as spaces, and the empty note prints as a dash.
  const PdfView view(dir_, bytes_of(reply));
  // The reader gives the three spaces around each bar back as one.
  EXPECT_NE(view.text().find(
                "reference: RNT-1000 | paid: LKR 1,234.00 | customer name: Ada Perera | note: —"),
            std::string::npos)
      << view.text();
  const std::vector<Word> words = view.words();
  // RNT-1021 is the 22nd row, so with 21 rows on the first page it must open page two.
  const Word* top_of_page_two = find_word(words, "RNT-1021", 2);
  ASSERT_NE(top_of_page_two, nullptr);
  EXPECT_LT(top_of_page_two->top, 18);
}

TEST(MoneyText, MatchesTheDesksCurrencyText) {
  struct Case {
    // The amount is in minor units: 123456 is 1,234.56.
    Money minor;
    const char* currency;
    const char* text;
  };
  // As the desk's screens print them (US English currency format, two decimals).
  const Case cases[] = {
      {123456, "LKR", "LKR\u00a01,234.56"},
      {123456, "USD", "$1,234.56"},
      {123456, "EUR", "€1,234.56"},
      {123456, "INR", "₹1,234.56"},
      {123456, "JPY", "¥1,234.56"},
      {123456, "AED", "AED\u00a01,234.56"},
      {99, "CNY", "CN¥0.99"},
      {0, "GBP", "£0.00"},
      {123456, "XYZ", "XYZ\u00a01,234.56"},
      {123456, "usd", "$1,234.56"},
      {-123456, "USD", "-$1,234.56"},
      {-5, "LKR", "-LKR\u00a00.05"},
      {123456789012345, "USD", "$1,234,567,890,123.45"},
      {100000000000000, "INR", "₹1,000,000,000,000.00"},
      {INT64_MIN, "USD", "-$92,233,720,368,547,758.08"},
      {123456, "AB1", "AB1 1,234.56"},
      {123456, "", " 1,234.56"},
  };
  // Cases: known codes print their symbol; other codes print the code and a no-break space; a
  // lower-case code is read as upper case; the sign comes before the symbol; the smallest int64
  // prints without overflow. A code that is not all letters, and the empty code, get a plain
  // space.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.currency) + " " + std::to_string(c.minor));
    EXPECT_EQ(format_money(c.minor, c.currency), c.text);
  }
}

TEST(DisplayDateTime, FollowsTheZoneAndDateFormat) {
  struct Case {
    UnixSeconds instant;
    json settings;
    const char* text;
  };
  const Case cases[] = {
      {kTestEpoch, json::object(), "2026-01-01 00:00"},
      {kTestEpoch,
       {{"timezone", "Asia/Colombo"}, {"date_format", "DD/MM/YYYY"}},
       "01/01/2026 05:30"},
      {kTestEpoch,
       {{"timezone", "America/New_York"}, {"date_format", "MM/DD/YYYY"}},
       "12/31/2025 19:00"},
      {kTestEpoch, {{"date_format", "unknown"}}, "2026-01-01 00:00"},
      {0, {{"timezone", "Asia/Colombo"}}, "—"},
  };
  // Colombo is 5:30 ahead of UTC and New York 5 hours behind, which moves the time to 19:00 the
  // day before. An unknown format falls back to the ISO form, and instant 0 prints as a dash.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings.dump());
    EXPECT_EQ(display_date_time(c.instant, c.settings), c.text);
  }
}

TEST(PdfCanvas, ShapesEveryScriptInEmbeddedSubsetNotoFaces) {
  TempDir dir;
  PdfCanvas canvas;
  // Text is placed by its left edge and baseline, both in millimetres. Each line mixes scripts so
  // that several faces are needed.
  canvas.text("Ada සුනිල් கமலா अनीता", 15, 20);
  canvas.text("王小明 山田はなこ", 15, 30);
  // A right-to-left amount ends at the column like any other.
  canvas.text_right("المبلغ 1,234.56", 193, 40);
  // finish() returns the complete PDF bytes.
  const PdfView view(dir, canvas.finish());
  const std::string fonts = view.fonts();
  // One face is expected per script used above, with CJK covering both the Chinese and the
  // Japanese line.
  for (const char* face : {"NotoSans-Regular", "NotoSansSinhala-Regular", "NotoSansTamil-Regular",
                           "NotoSansDevanagari-Regular", "NotoSansArabic-Regular", "NotoSansCJK"}) {
    EXPECT_NE(fonts.find(face), std::string::npos) << face << "\n" << fonts;
  }
  // Every face is embedded and subset: its name carries the six-letter subset tag. A row ends
  // "<emb> <sub> <uni> <object> <generation>".
  std::istringstream rows(fonts);
  int faces = 0;
  for (std::string row; std::getline(rows, row);) {
    if (row.find("Noto") == std::string::npos) continue;
    ++faces;
    std::istringstream fields(row);
    // A font's type column can contain spaces, so fields are counted from the end of the row and
    // not from the start.
    std::vector<std::string> words{std::istream_iterator<std::string>(fields), {}};
    ASSERT_GE(words.size(), 6u) << row;
    // A subset face is named with six letters and '+' before the base name, so '+' must sit at
    // index 6.
    EXPECT_EQ(words[0].find('+'), 6u) << row;
    // Counted from the end, the fifth field is "emb" and the fourth is "sub".
    EXPECT_EQ(words[words.size() - 5], "yes") << row;
    EXPECT_EQ(words[words.size() - 4], "yes") << row;
  }
  EXPECT_GE(faces, 6);
  double right = 0;
  for (const Word& word : view.words()) {
    // Only the right-aligned line at baseline 40 mm has words whose top lies below 35 mm.
    if (word.page == 1 && word.top > 35) right = std::max(right, word.right);
  }
  EXPECT_NEAR(right, 193, 0.1);
}

TEST(PdfCanvas, WrapsAtSpacesWithinTheWidth) {
  PdfCanvas canvas;
  const std::string text =
      "The quick brown fox jumps over the lazy dog while සුනිල් பெரேரா waits by the "
      "door\nsecond paragraph";
  // Wraps the text to a width of 40 mm.
  const std::vector<std::string> lines = canvas.wrap(text, 40);
  ASSERT_GE(lines.size(), 4u);
  std::string joined;
  for (const std::string& line : lines) {
    // The 0.01 mm slack absorbs rounding in the measured widths.
    EXPECT_LE(canvas.text_width(line), 40.01) << line;
    EXPECT_FALSE(line.ends_with(" ")) << line;
    joined += (joined.empty() ? "" : " ") + line;
  }
  EXPECT_EQ(lines.back(), "second paragraph");
  std::string expected = text;
  std::replace(expected.begin(), expected.end(), '\n', ' ');
  // Joining the lines with single spaces gives back the text with its newline turned into a space.
  // Wrapping therefore drops only the spaces it breaks at and also splits at the newline.
  EXPECT_EQ(joined, expected);
  // Empty text wraps to one empty line, not to no lines.
  EXPECT_EQ(canvas.wrap("", 40), std::vector<std::string>{""});
}

}  // namespace
}  // namespace korvel::testing
