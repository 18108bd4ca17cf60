/*
 * Checks that "labels.render" prints labels that scan back to the right asset tag or SKU. The
 * fixture creates three products with tagged assets, including names and tags in Sinhala and Greek
 * script, and one product tracked by quantity. Each test posts a render request and inspects the
 * count, page number or error message it returns. The barcode test decodes the base64 PDF with
 * libsodium, turns each page into an image with pdftoppm and reads the codes with zbarimg. It then
 * checks the printed text with pdftotext and the embedded fonts with pdffonts.
 */
#include "documents/labels.h"

#include <sodium.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace korvel::testing {
namespace {

// What a shell command printed on its standard output.
std::string command_output(const std::string& command) {
  // If popen cannot start the shell, the pointer is null, the loop never runs and the result is
  // empty. pclose runs on every return path.
  const std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), pclose);
  std::string output;
  char buffer[4096];
  while (pipe && !feof(pipe.get())) {
    // fread returns only the bytes it actually read, so the last pass after end of stream may
    // append nothing.
    output.append(buffer, fread(buffer, 1, sizeof buffer, pipe.get()));
  }
  return output;
}

std::string decode_base64(const std::string& text) {
  // Base64 decodes to at most three quarters of its length, so a buffer the size of the text is
  // always large enough. The true size comes back in `length`.
  std::string bytes(text.size(), '\0');
  std::size_t length = 0;
  // This is EXPECT and not ASSERT, because gtest's ASSERT macros cannot be used in a function that
  // returns a value.
  EXPECT_EQ(
      sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
      0);
  bytes.resize(length);
  return bytes;
}

// The codes a scanner reads off each page, as "CODE-128:<text>" and "QR-Code:<text>". The page is
// read at 400 dpi: zbar misses single small QR codes on some full A4 sheets at exactly 300 dpi
// while reading them at 200, 250, 400 and 600.
std::vector<std::set<std::string>> scanned_pages(const std::filesystem::path& folder,
                                                 const std::string& pdf) {
  // The temporary stream is closed at the end of the statement, so the whole file is on disk
  // before pdftoppm reads it.
  std::ofstream(folder / "labels.pdf", std::ios::binary) << pdf;
  // pdftoppm writes one PNG per page, named from the "page" prefix plus a page number.
  command_output("pdftoppm -r 400 -png '" + (folder / "labels.pdf").string() + "' '" +
                 (folder / "page").string() + "'");
  std::vector<std::filesystem::path> images;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".png") images.push_back(entry.path());
  }
  // directory_iterator yields entries in no set order, so sorting the names puts the pages back in
  // order.
  std::sort(images.begin(), images.end());
  std::vector<std::set<std::string>> pages;
  for (const auto& image : images) {
    // zbarimg prints one "TYPE:data" line per code it finds, and each line becomes one set entry.
    std::istringstream lines(command_output("zbarimg -q '" + image.string() + "'"));
    // A page is added even when nothing scans, so the result has exactly one entry per image.
    std::set<std::string>& codes = pages.emplace_back();
    for (std::string line; std::getline(lines, line);) codes.insert(line);
  }
  return pages;
}

// A product with assets is "serialized" and one without is "quantity". The daily rate is 1500 and
// every other rate is zero.
json product_payload(const std::string& sku, const std::string& name, json assets) {
  return {{"sku", sku},
          {"name", name},
          {"tracking", assets.empty() ? "quantity" : "serialized"},
          {"quantity", 12},
          {"assets", assets},
          {"hourly", 0},
          {"daily", 1500},
          {"weekly", 0},
          {"monthly", 0},
          {"deposit", 0},
          {"cost", 0},
          {"replacement", 0},
          {"low_stock", 1}};
}

class LabelsTest : public WorkspaceTest {
 protected:
  LabelsTest() {
    // Each product's "id" from the create call is kept so that tests can name products in their
    // requests.
    drill_ =
        call("product.create", product_payload("DRILL", "Cordless drill 18 V",
                                               {{{"tag", "DR-0001"}}, {{"tag", "DR-0002"}}}))["id"];
    saw_ = call("product.create", product_payload("SAW", "විදුලි කියත", {{{"tag", "SW-7"}}}))["id"];
    greek_ =
        call("product.create", product_payload("LIFT", "Ανυψωτικό", {{{"tag", "ΑΝ-3"}}}))["id"];
    chairs_ =
        call("product.create", product_payload("CH-100", "Folding chair", json::array()))["id"];
  }

  // Tags are the ones created in the constructor. The same tag also identifies the asset in scan
  // results.
  std::string asset_id(const std::string& tag) {
    return db().query_text("SELECT id FROM assets WHERE tag=?1", {tag});
  }

  std::string drill_, saw_, greek_, chairs_;
};

TEST_F(LabelsTest, EveryLabelScansBackToItsAssetOrProduct) {
  struct Case {
    const char* name;
    json layout;
    std::size_t pages;
  };
  // A sheet started at position 5 holds all four labels on one page. The single layout gives each
  // label its own page, so four labels make four pages.
  const Case cases[] = {
      {"sheet", {{"layout", "sheet"}, {"start", 5}}, 1},
      {"label printer", {{"layout", "single"}}, 4},
  };
  // In label order: the assets named, then the quantity product's SKU.
  const std::vector<std::string> codes = {"DR-0001", "SW-7", "ΑΝ-3", "CH-100"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json payload = c.layout;
    // The asset ids are listed in the same order as `codes`, so the page index below matches the
    // code expected on that page.
    payload["asset_ids"] = {asset_id("DR-0001"), asset_id("SW-7"), asset_id("ΑΝ-3")};
    payload["product_ids"] = {chairs_};
    const json answer = call("labels.render", payload);
    // Three asset labels plus one label for the quantity product, which carries its SKU.
    EXPECT_EQ(answer["count"], 4);
    // ASSERT stops the case here, so the loop below never indexes `codes` past its four entries.
    ASSERT_EQ(answer["pages"], c.pages);

    TempDir folder;
    const std::string pdf = decode_base64(answer["base64"]);
    const std::vector<std::set<std::string>> pages = scanned_pages(folder.path(), pdf);
    ASSERT_EQ(pages.size(), c.pages);
    std::set<std::string> scanned;
    for (std::size_t page = 0; page < pages.size(); ++page) {
      // One label per page keeps the order asked for.
      if (c.pages > 1) {
        EXPECT_TRUE(pages[page].contains("QR-Code:" + codes[page])) << page;
      }
      scanned.insert(pages[page].begin(), pages[page].end());
    }
    for (const std::string& code : codes) {
      EXPECT_TRUE(scanned.contains("QR-Code:" + code)) << code;
      // Code 128 carries only ISO 8859-1: the Greek tag is left to its QR code.
      EXPECT_EQ(scanned.contains("CODE-128:" + code), code != "ΑΝ-3") << code;
    }
    // Four QR codes plus three Code 128 codes, because the Greek tag has no Code 128.
    EXPECT_EQ(scanned.size(), 7u);

    // The scanners look a code up in the asset list, then in the products' SKUs.
    const json assets = call("list", {{"kind", "assets"}});
    // Every printed tag must resolve through the asset list to the id that was asked for.
    for (const char* tag : {"DR-0001", "SW-7", "ΑΝ-3"}) {
      const auto found = std::find_if(assets.begin(), assets.end(),
                                      [&](const json& asset) { return asset["tag"] == tag; });
      ASSERT_NE(found, assets.end()) << tag;
      EXPECT_EQ((*found)["id"], asset_id(tag));
    }
    const json products = call("list", {{"kind", "inventory"}});
    EXPECT_TRUE(std::any_of(products.begin(), products.end(), [&](const json& product) {
      return product["sku"] == "CH-100" && product["id"] == chairs_;
    }));

    std::ofstream(folder.path() / "labels.pdf", std::ios::binary) << pdf;
    const std::string text =
        command_output("pdftotext '" + (folder.path() / "labels.pdf").string() + "' -");
    // Each of these texts must appear in the PDF text layer, not only as drawn shapes.
    for (const char* words : {"Cordless drill 18 V", "Folding chair", "Harbour Hire"}) {
      EXPECT_NE(text.find(words), std::string::npos) << words;
    }
    // The Sinhala name is set in a face that has its letters, not in boxes.
    EXPECT_NE(command_output("pdffonts '" + (folder.path() / "labels.pdf").string() + "'")
                  .find("NotoSansSinhala"),
              std::string::npos);
  }
}

// A sheet has 24 positions. Labels begin at "start", which defaults to 1, and spill onto new
// sheets.
TEST_F(LabelsTest, CountsLabelsAndSheetsFromTheStartPosition) {
  json thirty = json::array();
  // The tags run from TB-101 to TB-130, so the product expands to 30 asset labels.
  for (int i = 1; i <= 30; ++i) thirty.push_back({{"tag", "TB-" + std::to_string(100 + i)}});
  const std::string tables =
      call("product.create", product_payload("TABLE", "Table", thirty))["id"];
  struct Case {
    const char* name;
    json payload;
    int count;
    int pages;
  };
  // At start 1 there are 24 labels on the first sheet and 6 on the second. Position 24 fits one of
  // the drill's two assets, so the second needs a new page. In the last case, DR-0002 and the
  // drill's own two assets collapse to DR-0001 and DR-0002, the repeated drill adds nothing, and
  // the chairs add one label, giving 3.
  const Case cases[] = {
      // 5 on the first sheet, 24 on the second, 1 on the third.
      {"30 from position 20",
       {{"layout", "sheet"}, {"start", 20}, {"product_ids", {tables}}},
       30,
       3},
      {"30 from position 1", {{"layout", "sheet"}, {"product_ids", {tables}}}, 30, 2},
      {"the last position", {{"layout", "sheet"}, {"start", 24}, {"product_ids", {drill_}}}, 2, 2},
      {"one label a page",
       {{"layout", "single"}, {"width_mm", 50.5}, {"height_mm", 25}, {"product_ids", {drill_}}},
       2,
       2},
      {"a unit named twice gets one label",
       {{"layout", "sheet"},
        {"asset_ids", {asset_id("DR-0002")}},
        {"product_ids", {drill_, chairs_, drill_}}},
       3,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const json answer = call("labels.render", c.payload);
    EXPECT_EQ(answer["count"], c.count);
    EXPECT_EQ(answer["pages"], c.pages);
  }
}

TEST_F(LabelsTest, RefusesWhatCannotBePrinted) {
  // The product is forced to serialized but has no assets, so naming it yields nothing to print.
  json no_assets = product_payload("NONE", "Nothing yet", json::array());
  no_assets["tracking"] = "serialized";
  const std::string empty = call("product.create", no_assets)["id"];
  // The 1000-character tag is too long for any label. The error quotes only its first 32
  // characters followed by an ellipsis.
  const std::string long_tag(1000, 'X');
  const std::string long_code =
      call("product.create", product_payload("LONG", "Long", {{{"tag", long_tag}}}))["id"];
  struct Case {
    json payload;
    std::string message;
  };
  const json drill = json::array({drill_});
  // The cases show that an empty id string is refused like a non-list, that "start" and
  // "height_mm" given as strings are refused rather than converted, and that one unknown product
  // fails the request even when a valid one is listed with it.
  const Case cases[] = {
      {{{"layout", "sheet"}}, "Choose at least one asset or product to label"},
      {{{"layout", "sheet"}, {"asset_ids", json::array()}, {"product_ids", json::array()}},
       "Choose at least one asset or product to label"},
      {{{"layout", "sheet"}, {"asset_ids", "DR-0001"}}, "asset_ids must be a list of ids"},
      {{{"layout", "sheet"}, {"product_ids", {""}}}, "product_ids must be a list of ids"},
      {{{"product_ids", drill}}, "layout must be \"sheet\" or \"single\""},
      {{{"layout", "roll"}, {"product_ids", drill}}, "layout must be \"sheet\" or \"single\""},
      {{{"layout", "sheet"}, {"start", 0}, {"product_ids", drill}},
       "start must be an integer from 1 to 24"},
      {{{"layout", "sheet"}, {"start", 25}, {"product_ids", drill}},
       "start must be an integer from 1 to 24"},
      {{{"layout", "sheet"}, {"start", "3"}, {"product_ids", drill}},
       "start must be an integer from 1 to 24"},
      {{{"layout", "single"}, {"width_mm", 19.9}, {"product_ids", drill}},
       "width_mm must be a number from 20 to 200"},
      {{{"layout", "single"}, {"height_mm", 201}, {"product_ids", drill}},
       "height_mm must be a number from 20 to 200"},
      {{{"layout", "single"}, {"height_mm", "29"}, {"product_ids", drill}},
       "height_mm must be a number from 20 to 200"},
      {{{"layout", "sheet"}, {"asset_ids", {"no-such-asset"}}}, "Asset not found"},
      {{{"layout", "sheet"}, {"product_ids", {drill_, "no-such-product"}}}, "Product not found"},
      {{{"layout", "sheet"}, {"product_ids", {empty}}},
       "The chosen products have no assets to label"},
      {{{"layout", "sheet"}, {"product_ids", {long_code}}},
       "The code \"" + std::string(32, 'X') + "…\" is too long to print on this label"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload.dump());
    // fail returns the error message of a refused call, which must match exactly.
    EXPECT_EQ(fail("labels.render", c.payload), c.message);
  }
}

}  // namespace
}  // namespace korvel::testing
