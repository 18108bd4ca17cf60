/*
 * Exercises product.create and product.update on a workspace database and checks the products,
 * assets, movements and audit rows they leave. product_payload builds a complete quantity-product
 * form and serialized_payload turns it into a serialized one, so each test changes only the
 * members under test. Most tests run a table of cases in order against one database, so accepted
 * cases stay and later cases must not collide with them. Refused cases compare the exact error
 * returned by fail and recount rows, showing that a refusal writes nothing.
 */
#include <string>
#include <vector>

#include "test_support.h"

namespace korvel::testing {
namespace {

// The first message answers a product SKU or barcode that clashes with a stored code. The second
// answers an asset tag or serial that clashes with anything, including codes in the same request
// or the product's own.
constexpr const char* kCodeTaken = "Barcode or SKU is already assigned to another product or asset";
constexpr const char* kAssetCodeTaken =
    "Asset tags and serial numbers must identify a unique asset";

// The fields the product form sends, for a quantity product.
json product_payload(const std::string& sku) {
  // Every member the form sends is present, so a case can erase one to test its absence.
  return {{"sku", sku},
          {"name", "Folding chair"},
          {"category", "Seating"},
          {"description", ""},
          {"barcode", ""},
          {"brand", ""},
          {"model", ""},
          {"location", ""},
          {"branch", ""},
          {"tracking", "quantity"},
          {"quantity", 10},
          {"assets", json::array()},
          {"hourly", 0},
          {"daily", 500},
          {"weekly", 2500},
          {"monthly", 8000},
          {"deposit", 1000},
          {"cost", 0},
          {"replacement", 0},
          {"low_stock", 1}};
}

json serialized_payload(const std::string& sku, json assets) {
  // The quantity of 10 stays in the payload, yet a serialized product is stored with one unit per
  // listed asset, as the next test shows with three assets and quantity 3.
  json payload = product_payload(sku);
  payload["tracking"] = "serialized";
  payload["assets"] = std::move(assets);
  return payload;
}

class ProductsTest : public WorkspaceTest {
 protected:
  // Runs SQL that yields a single integer, such as a COUNT(*).
  int64_t count(const std::string& sql) { return db().query_int(sql); }
  int64_t audit_count() { return count("SELECT COUNT(*) FROM audit"); }
};

TEST_F(ProductsTest, SerializedProductOpensWithItsAssetsAndOneMovement) {
  // Tag " DR-1 " is stored trimmed, but serial "S-100 " keeps its trailing space. A missing serial
  // or condition is stored as an empty string, and every asset starts available.
  const json assets = json::array({{{"tag", " DR-1 "}, {"serial", "S-100 "}, {"condition", "Good"}},
                                   {{"tag", "DR-2"}, {"serial", ""}, {"condition", "Worn"}},
                                   {{"tag", "DR-3"}}});
  const std::string id = call("product.create", serialized_payload("DRILL", assets))["id"];

  const json product = db().query_row("SELECT * FROM products WHERE id=?1", {id});
  EXPECT_EQ(product["tracking"], "serialized");
  EXPECT_EQ(product["quantity"], 3);
  EXPECT_EQ(product["maintenance"], 0);
  EXPECT_EQ(product["daily"], 500);

  const json rows = db().query_rows(
      "SELECT tag,serial,condition,status FROM assets WHERE product_id=?1 ORDER BY tag", {id});
  const json expected = json::array(
      {{{"tag", "DR-1"}, {"serial", "S-100 "}, {"condition", "Good"}, {"status", "available"}},
       {{"tag", "DR-2"}, {"serial", ""}, {"condition", "Worn"}, {"status", "available"}},
       {{"tag", "DR-3"}, {"serial", ""}, {"condition", ""}, {"status", "available"}}});
  EXPECT_EQ(rows, expected);

  const json movements = db().query_rows(
      "SELECT quantity,reason,created_at,employee_id FROM movements WHERE product_id=?1", {id});
  // One movement records the whole opening stock, timed at the fixed test clock and credited to
  // the signed-in admin.
  EXPECT_EQ(movements, json::array({{{"quantity", 3},
                                     {"reason", "Initial stock"},
                                     {"created_at", kTestEpoch},
                                     {"employee_id", admin_id_}}}));

  const json audit = db().query_rows("SELECT action,entity_id,details,employee_id FROM audit");
  // Audit holds only this row, so storing assets and the movement adds no entries of their own.
  EXPECT_EQ(audit, json::array({{{"action", "inventory.create"},
                                 {"entity_id", id},
                                 {"details", ""},
                                 {"employee_id", admin_id_}}}));
}

TEST_F(ProductsTest, QuantityProductOpensWithItsCountAndNoAssets) {
  // Zero is a valid opening count and still gets an Initial stock movement, with quantity 0.
  for (const int64_t quantity : {int64_t{0}, int64_t{7}}) {
    SCOPED_TRACE(quantity);
    json payload = product_payload("CHAIR-" + std::to_string(quantity));
    payload["quantity"] = quantity;
    // Listed assets belong to serialized products only; here they are neither checked nor made.
    payload["assets"] = json::array({{{"tag", "X"}}, {{"tag", "X"}}});
    const std::string id = call("product.create", payload)["id"];
    EXPECT_EQ(db().query_int("SELECT quantity FROM products WHERE id=?1", {id}), quantity);
    EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM assets WHERE product_id=?1", {id}), 0);
    EXPECT_EQ(db().query_rows("SELECT quantity,reason FROM movements WHERE product_id=?1", {id}),
              json::array({{{"quantity", quantity}, {"reason", "Initial stock"}}}));
  }
}

TEST_F(ProductsTest, OpeningQuantityIsLimitedToOneMillion) {
  struct Case {
    json quantity;
    const char* error;  // empty: accepted
  };
  // Anything outside the integer range, negatives and 1000000000001 included, gets the range
  // message before the one-million cap applies, which accepts 1000000 and refuses 1000001. Text,
  // fractions and null are refused as not integers.
  const Case cases[] = {
      {1000000, ""},
      {1000001, "Quantity limit exceeded"},
      {1000000000001, "quantity is outside the supported range"},
      {-1, "quantity is outside the supported range"},
      {2.5, "quantity must be an integer"},
      {"10", "quantity must be an integer"},
      {nullptr, "quantity must be an integer"},
  };
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quantity.dump());
    // The counter gives each case its own SKU, so the accepted case cannot make later ones fail as
    // duplicates.
    json payload = product_payload("LIMIT-" + std::to_string(++serial));
    payload["quantity"] = c.quantity;
    const int64_t before = count("SELECT COUNT(*) FROM products");
    if (std::string(c.error).empty()) {
      call("product.create", payload);
      EXPECT_EQ(count("SELECT COUNT(*) FROM products"), before + 1);
    } else {
      EXPECT_EQ(fail("product.create", payload), c.error);
      EXPECT_EQ(count("SELECT COUNT(*) FROM products"), before);
    }
  }
}

// One namespace for every scannable code: SKUs and barcodes of products, tags and serials of
// assets. The inventory holds a quantity product (SKU-1 / BC-1) and a serialized one (SKU-2)
// whose asset is TAG-1 with serial SER-1.
TEST_F(ProductsTest, EveryScannableCodeIdentifiesOneThing) {
  json first = product_payload("SKU-1");
  first["barcode"] = "BC-1";
  call("product.create", first);
  call("product.create",
       serialized_payload("SKU-2", json::array({{{"tag", "TAG-1"}, {"serial", "SER-1"}}})));

  const auto with_barcode = [](const std::string& sku, const std::string& barcode) {
    json payload = product_payload(sku);
    payload["barcode"] = barcode;
    return payload;
  };
  const auto with_assets = [](const std::string& sku, const std::string& barcode, json assets) {
    json payload = serialized_payload(sku, std::move(assets));
    payload["barcode"] = barcode;
    return payload;
  };
  struct Case {
    const char* name;
    json payload;
    std::string error;  // empty: accepted
  };
  // Codes are trimmed before comparison, so padded duplicates clash. The comparison is
  // case-sensitive: barcode bc-1 passes, while sku-1 passes it and is then refused by the
  // database's unique rule on products.sku, whose raw message comes back. A product's own SKU and
  // barcode may be equal, but its assets may not reuse them or repeat one another's tags and
  // serials. A blank tag and an asset given as a bare string get the same required-tag message.
  const std::vector<Case> cases = {
      {"sku equal to a sku", with_barcode("SKU-1", ""), kCodeTaken},
      {"sku equal to a sku, padded", with_barcode("  SKU-1 ", ""), kCodeTaken},
      {"sku equal to a barcode", with_barcode("BC-1", ""), kCodeTaken},
      {"barcode equal to a sku", with_barcode("N-1", "SKU-2"), kCodeTaken},
      {"barcode equal to a serial, padded", with_barcode("N-2", "  SER-1 "), kCodeTaken},
      {"sku equal to a tag", with_barcode("TAG-1", ""), kCodeTaken},
      {"sku equal to a serial", with_barcode("SER-1", ""), kCodeTaken},
      {"barcode differing in case only", with_barcode("N-3", "bc-1"), ""},
      {"sku differing in case only hits the stored rule", with_barcode("sku-1", ""),
       "UNIQUE constraint failed: products.sku"},
      {"own sku and barcode may match", with_barcode("SAME", "SAME"), ""},
      {"tag equal to own sku", with_assets("N-4", "", json::array({{{"tag", "N-4"}}})),
       kAssetCodeTaken},
      {"serial equal to own barcode",
       with_assets("N-5", "B-5", json::array({{{"tag", "T-5"}, {"serial", " B-5"}}})),
       kAssetCodeTaken},
      {"two assets with one tag",
       with_assets("N-6", "", json::array({{{"tag", "T-6"}}, {{"tag", "T-6"}}})), kAssetCodeTaken},
      {"serial equal to a tag of the same request",
       with_assets("N-7", "", json::array({{{"tag", "T-7"}}, {{"tag", "T-8"}, {"serial", "T-7"}}})),
       kAssetCodeTaken},
      {"tag equal to own serial",
       with_assets("N-8", "", json::array({{{"tag", "T-9"}, {"serial", "T-9"}}})), kAssetCodeTaken},
      {"tag equal to a stored barcode", with_assets("N-9", "", json::array({{{"tag", "BC-1"}}})),
       kAssetCodeTaken},
      {"tag equal to a stored serial", with_assets("N-10", "", json::array({{{"tag", "SER-1"}}})),
       kAssetCodeTaken},
      {"serial equal to a stored tag",
       with_assets("N-11", "", json::array({{{"tag", "T-11"}, {"serial", "TAG-1 "}}})),
       kAssetCodeTaken},
      {"blank tag", with_assets("N-12", "", json::array({{{"tag", "  "}}})),
       "tag is required (maximum 10000 characters)"},
      {"asset that is not an object", with_assets("N-13", "", json::array({"T-13"})),
       "tag is required (maximum 10000 characters)"},
      {"tag differing in case only", with_assets("N-14", "", json::array({{{"tag", "tag-1"}}})),
       ""},
  };
  // Accepted cases such as N-3, SAME and N-14 remain for the cases after them; each case uses its
  // own SKU so none clash by accident.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t products = count("SELECT COUNT(*) FROM products");
    const int64_t assets = count("SELECT COUNT(*) FROM assets");
    if (c.error.empty()) {
      call("product.create", c.payload);
      EXPECT_EQ(count("SELECT COUNT(*) FROM products"), products + 1);
    } else {
      // Assets are recounted too, so a refusal that had already stored part of the request's
      // assets would show here.
      EXPECT_EQ(fail("product.create", c.payload), c.error);
      EXPECT_EQ(count("SELECT COUNT(*) FROM products"), products);
      EXPECT_EQ(count("SELECT COUNT(*) FROM assets"), assets);
    }
  }
}

TEST_F(ProductsTest, BarcodeHoldsAtMost128PrintableCharacters) {
  struct Case {
    const char* name;
    std::string barcode;
    bool accepted;
  };
  std::string accented;
  for (int i = 0; i < 128; ++i) accented += "\xc3\xa9";  // 128 characters, 256 bytes
  // The limit counts characters, not bytes: 128 two-byte é are accepted. Trimming comes before
  // counting, so 129 characters with a space at each end hold 127. Tab, DEL (0x7f) and the C1
  // controls U+0085 and U+009F are refused; U+00A0, just past the C1 block, is accepted. Each
  // literal is split after its escape because a \x escape would otherwise take the following C and
  // D as more hex digits.
  const Case cases[] = {
      {"128 characters", std::string(128, 'a'), true},
      {"129 characters", std::string(129, 'b'), false},
      {"128 two-byte characters", accented, true},
      {"129 characters before trimming", " " + std::string(127, 'c') + " ", true},
      {"a tab inside", "AB\tCD", false},
      {"a delete inside",
       "AB\x7f"
       "CD",
       false},
      {"a C1 control inside",
       "AB\xc2\x85"
       "CD",
       false},
      {"the last C1 control",
       "AB\xc2\x9f"
       "CD",
       false},
      {"the first character after the C1 block",
       "AB\xc2\xa0"
       "CD",
       true},
  };
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json payload = product_payload("BAR-" + std::to_string(++serial));
    payload["barcode"] = c.barcode;
    if (c.accepted) {
      call("product.create", payload);
    } else {
      EXPECT_EQ(fail("product.create", payload),
                "Barcode must contain at most 128 printable characters");
    }
  }
  // The padded barcode was stored trimmed to its 127 c's.
  EXPECT_EQ(
      db().query_int("SELECT COUNT(*) FROM products WHERE barcode=?1", {std::string(127, 'c')}), 1);
}

TEST_F(ProductsTest, CreateReadsTrackingAndFieldsWithTheirMessages) {
  struct Case {
    const char* name;
    const char* field;
    json value;  // null: member removed
    const char* error;
  };
  // Tracking must be exactly quantity or serialized, with no trimming or case folding. A missing
  // or blank text field gets the required message; a number sent as text or left out gets must be
  // an integer; a negative deposit is out of range.
  const Case cases[] = {
      {"capitalised mode", "tracking", "Serialized", "Invalid tracking mode"},
      {"padded mode", "tracking", " serialized", "Invalid tracking mode"},
      {"missing mode", "tracking", nullptr, "tracking is required (maximum 10000 characters)"},
      {"blank sku", "sku", "   ", "sku is required (maximum 10000 characters)"},
      {"missing name", "name", nullptr, "name is required (maximum 10000 characters)"},
      {"rate as text", "daily", "5", "daily must be an integer"},
      {"negative deposit", "deposit", -1, "deposit is outside the supported range"},
      {"missing threshold", "low_stock", nullptr, "low_stock must be an integer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json payload = product_payload("FIELD");
    if (c.value.is_null()) {
      payload.erase(c.field);
    } else {
      payload[c.field] = c.value;
    }
    EXPECT_EQ(fail("product.create", payload), c.error);
  }
  // No refused case may leave a product or an audit entry behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM products"), 0);
  EXPECT_EQ(audit_count(), 0);
}

TEST_F(ProductsTest, UpdateRewritesDescriptionAndRatesOnly) {
  json created = serialized_payload("LIFT", json::array({{{"tag", "L-1"}, {"serial", "LS-1"}}}));
  created["barcode"] = "LIFT-BC";
  const std::string id = call("product.create", created)["id"];

  // The edit form resends the product's own codes; they must not count against it.
  json update = product_payload(" LIFT ");
  update["id"] = id;
  update["barcode"] = "LIFT-BC";
  update["name"] = " Scissor lift ";
  update["daily"] = 9900;
  update["low_stock"] = 0;
  update["quantity"] = 50;
  update["tracking"] = "quantity";
  // Tracking quantity and quantity 50 are sent for a serialized product; the reply carries only
  // the id.
  EXPECT_EQ(call("product.update", update), json({{"id", id}}));

  const json row = db().query_row(
      "SELECT sku,name,barcode,daily,low_stock,tracking,quantity FROM products WHERE id=?1", {id});
  // SKU and name are stored trimmed and the new daily rate and zero threshold are kept, while
  // tracking stays serialized and quantity stays 1, the one asset's count.
  EXPECT_EQ(row, json({{"sku", "LIFT"},
                       {"name", "Scissor lift"},
                       {"barcode", "LIFT-BC"},
                       {"daily", 9900},
                       {"low_stock", 0},
                       {"tracking", "serialized"},
                       {"quantity", 1}}));
  // The update neither adds nor removes assets or movements.
  EXPECT_EQ(count("SELECT COUNT(*) FROM assets"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM movements"), 1);
  // Ordering by id descending puts the update's entry first, with the details text shown.
  EXPECT_EQ(db().query_row("SELECT action,entity_id,details FROM audit ORDER BY id DESC"),
            json({{"action", "inventory.update"},
                  {"entity_id", id},
                  {"details", "Existing booking prices preserved"}}));
}

TEST_F(ProductsTest, UpdateRefusesUnknownProductsAndForeignCodes) {
  const std::string lift = call("product.create", product_payload("LIFT"))["id"];
  call("product.create",
       serialized_payload("SAW", json::array({{{"tag", "SAW-1"}, {"serial", "SAW-S1"}}})));
  // Audit rows so far are counted, so the refused updates can be shown to add none.
  const int64_t audits = audit_count();

  struct Case {
    const char* name;
    std::string id;
    std::string sku;
    std::string barcode;
    const char* error;
  };
  // LIFT's own SKU is allowed, so only an unknown id, a blank id, or a code owned by SAW or its
  // asset fails; the clash message is the same one create gives.
  const Case cases[] = {
      {"unknown id", "no-such-product", "LIFT", "", "Product not found"},
      {"blank id", " ", "LIFT", "", "id is required (maximum 10000 characters)"},
      {"another product's sku", lift, "SAW", "", kCodeTaken},
      {"an asset's serial as barcode", lift, "LIFT", "SAW-S1", kCodeTaken},
      {"an asset's tag as sku", lift, "SAW-1", "", kCodeTaken},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json payload = product_payload(c.sku);
    payload["id"] = c.id;
    payload["barcode"] = c.barcode;
    payload["name"] = "Renamed";
    EXPECT_EQ(fail("product.update", payload), c.error);
  }
  // Every case tried to rename; the name is still the payload's Folding chair.
  EXPECT_EQ(db().query_text("SELECT name FROM products WHERE id=?1", {lift}), "Folding chair");
  EXPECT_EQ(audit_count(), audits);
}

TEST_F(ProductsTest, FailureAfterTheFirstWritesLeavesNoProductAssetOrAudit) {
  // Refuse the journal entry, the last write before the audit: product and assets already exist
  // inside the transaction by then.
  db().exec_batch(
      "CREATE TEMP TRIGGER refuse_movements BEFORE INSERT ON movements "
      "BEGIN SELECT RAISE(ABORT,'journal refused'); END");
  // The trigger's RAISE message comes back as the command's error.
  EXPECT_EQ(fail("product.create",
                 serialized_payload("TENT", json::array({{{"tag", "TN-1"}}, {{"tag", "TN-2"}}}))),
            "journal refused");
  // Product, both assets and the audit are all absent, so the create is rolled back as a whole.
  EXPECT_EQ(count("SELECT COUNT(*) FROM products"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM assets"), 0);
  EXPECT_EQ(audit_count(), 0);
  db().exec_batch("DROP TRIGGER refuse_movements");
  // With the trigger dropped, the same SKU and tag are accepted, so the failed attempt left
  // nothing that could clash.
  call("product.create", serialized_payload("TENT", json::array({{{"tag", "TN-1"}}})));
}

TEST_F(ProductsTest, OnlyRolesWithInventoryRightsSaveProducts) {
  struct Case {
    const char* role;
    bool allowed;
  };
  const Case cases[] = {{"staff", false},    {"accountant", false}, {"auditor", false},
                        {"inventory", true}, {"manager", true},     {"owner", true}};
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.role);
    // The token from sign_in_as makes each request under that role; a refused request must leave
    // no product with its SKU.
    const std::string token = sign_in_as(c.role);
    // The counter gives each role its own SKU, so the allowed roles do not clash with one another.
    const json payload = product_payload("ROLE-" + std::to_string(++serial));
    if (c.allowed) {
      ok("product.create", payload, token);
    } else {
      EXPECT_EQ(error("product.create", payload, token), "Your role does not permit this action");
      EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM products WHERE sku=?1",
                               {payload["sku"].get<std::string>()}),
                0);
    }
  }
}

}  // namespace
}  // namespace korvel::testing
