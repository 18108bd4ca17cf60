/*
 * Drives the location, location-stock and asset lifecycle commands through the workspace fixture,
 * then checks both the replies and the rows left in the locations, product_locations, assets,
 * asset_events, asset_locations and audit tables. Before each test LocationsTest creates one
 * serialized product with a single asset tagged DR-1 and two locations, and its helpers read the
 * asset's status and condition or count rows with raw SQL. Refused commands are checked to leave
 * the audit and history tables unchanged, and status_after_event and asset_location are also
 * called directly.
 */
#include "inventory/locations.h"

#include <string>
#include <vector>

#include "test_support.h"

namespace korvel::testing {
namespace {

// One message covers an unknown product, an unknown or inactive location and maintenance above
// quantity, so those cases cannot be told apart by text.
constexpr const char* kInvalidStock = "Invalid product, location, or maintenance quantity";

class LocationsTest : public WorkspaceTest {
 protected:
  // The product is created with one asset; only its id is taken from the reply, so the asset id is
  // read back by its tag.
  LocationsTest() {
    product_id_ =
        call("product.create", {{"sku", "DRILL"},
                                {"name", "Hammer drill"},
                                {"tracking", "serialized"},
                                {"assets", json::array({{{"tag", "DR-1"}, {"condition", "Good"}}})},
                                {"hourly", 0},
                                {"daily", 500},
                                {"weekly", 0},
                                {"monthly", 0},
                                {"deposit", 0},
                                {"cost", 0},
                                {"replacement", 0},
                                {"low_stock", 1}})["id"];
    asset_id_ = db().query_text("SELECT id FROM assets WHERE tag='DR-1'");
    // Two active locations, so every test starts with exactly two rows in locations.
    shop_ = save_location("Main shop", "SHOP");
    van_ = save_location("Van", "VAN");
  }

  std::string save_location(const std::string& name, const std::string& code) {
    return call("location.save", {{"name", name}, {"code", code}})["id"];
  }
  // Reads only status and condition, the two fields lifecycle events change.
  json asset_row() {
    return db().query_row("SELECT status,condition FROM assets WHERE id=?1", {asset_id_});
  }
  // Scalar SQL helper used for row counts before and after a command.
  int64_t count(const std::string& sql) { return db().query_int(sql); }

  std::string product_id_;
  std::string asset_id_;
  std::string shop_;
  std::string van_;
};

TEST_F(LocationsTest, SavingALocationCreatesThenEditsAndReactivatesIt) {
  // Name and code are trimmed when stored, but the address is kept as given, leading space
  // included.
  const std::string id =
      call("location.save",
           {{"name", " Warehouse "}, {"code", " WH "}, {"address", " 4 Dock Rd"}})["id"];
  EXPECT_EQ(
      db().query_row("SELECT name,code,address,active,created_at FROM locations WHERE id=?1", {id}),
      json({{"name", "Warehouse"},
            {"code", "WH"},
            {"address", " 4 Dock Rd"},
            {"active", 1},
            {"created_at", kTestEpoch}}));

  // Deactivating by hand and then saving with the same id shows that a save reactivates the
  // location.
  db().exec("UPDATE locations SET active=0 WHERE id=?1", {id});
  // The clock moves on ten minutes, so an unchanged created_at proves an edit keeps the original
  // creation time.
  clock_->advance(std::chrono::seconds(600));
  // An edit answers just the id; leaving address out of the payload stores an empty address
  // instead of keeping the old one.
  EXPECT_EQ(call("location.save", {{"id", id}, {"name", "North warehouse"}, {"code", "WH"}}),
            json({{"id", id}}));
  EXPECT_EQ(
      db().query_row("SELECT name,address,active,created_at FROM locations WHERE id=?1", {id}),
      json({{"name", "North warehouse"},
            {"address", ""},
            {"active", 1},
            {"created_at", kTestEpoch}}));
  // The create and the edit each write one location.save audit row with empty details.
  EXPECT_EQ(
      db().query_rows("SELECT entity_id,details FROM audit WHERE action='location.save' "
                      "AND entity_id=?1",
                      {id}),
      json::array({{{"entity_id", id}, {"details", ""}}, {{"entity_id", id}, {"details", ""}}}));
}

TEST_F(LocationsTest, NamesAndCodesAreUniqueRegardlessOfCase) {
  struct Case {
    const char* name;
    json payload;
    const char* error;
  };
  // A code or name matching the seeded SHOP or Main shop in another letter case collides and
  // surfaces the database's unique-constraint text; a name of only a space counts as blank.
  const Case cases[] = {
      {"code in other case",
       {{"name", "Second shop"}, {"code", "shop"}},
       "UNIQUE constraint failed: locations.code"},
      {"name in other case",
       {{"name", "MAIN SHOP"}, {"code", "S2"}},
       "UNIQUE constraint failed: locations.name"},
      {"blank name",
       {{"name", " "}, {"code", "S3"}},
       "name is required (maximum 10000 characters)"},
      {"missing code", {{"name", "Third"}}, "code is required (maximum 10000 characters)"},
  };
  // The audit count is taken before the loop so the check at the end shows that no refused save
  // wrote an audit row.
  const int64_t audits = count("SELECT COUNT(*) FROM audit");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fail("location.save", c.payload), c.error);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM locations"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit"), audits);
}

TEST_F(LocationsTest, StockAtALocationNeedsAProductAnActiveLocationAndRoomForMaintenance) {
  // A location made inactive by hand, to show that stock cannot be recorded there.
  const std::string closed = save_location("Closed depot", "OLD");
  db().exec("UPDATE locations SET active=0 WHERE id=?1", {closed});
  struct Case {
    const char* name;
    std::string product_id;
    std::string location_id;
    json quantity;
    json maintenance;
    const char* error;  // empty: accepted
  };
  // Maintenance may equal quantity but not exceed it: 3 stored with 3 in maintenance is accepted,
  // 3 with 4 is not. Type, range and required-field checks give their own messages.
  const std::vector<Case> cases = {
      {"more in maintenance than stored", product_id_, shop_, 3, 4, kInvalidStock},
      {"all of it in maintenance", product_id_, shop_, 3, 3, ""},
      {"unknown product", "no-such-product", shop_, 1, 0, kInvalidStock},
      {"unknown location", product_id_, "no-such-location", 1, 0, kInvalidStock},
      {"inactive location", product_id_, closed, 1, 0, kInvalidStock},
      {"quantity as text", product_id_, shop_, "3", 0, "quantity must be an integer"},
      {"negative maintenance", product_id_, shop_, 3, -1,
       "maintenance is outside the supported range"},
      {"missing product", "", shop_, 1, 0, "product_id is required (maximum 10000 characters)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const json payload = {{"product_id", c.product_id},
                          {"location_id", c.location_id},
                          {"quantity", c.quantity},
                          {"maintenance", c.maintenance}};
    const int64_t audits = count("SELECT COUNT(*) FROM audit");
    // An empty error text marks the one case expected to succeed.
    if (std::string(c.error).empty()) {
      EXPECT_EQ(call("location.stock", payload), json({{"ok", true}}));
    } else {
      EXPECT_EQ(fail("location.stock", payload), c.error);
      EXPECT_EQ(count("SELECT COUNT(*) FROM audit"), audits);
    }
  }
  // Only the accepted case left a product_locations row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM product_locations"), 1);
}

TEST_F(LocationsTest, RecordingStockAgainReplacesTheFigures) {
  const json first = {
      {"product_id", product_id_}, {"location_id", van_}, {"quantity", 5}, {"maintenance", 1}};
  call("location.stock", first);
  json second = first;
  second["quantity"] = 2;
  second["maintenance"] = 0;
  // The second call overwrites rather than adds: one row remains holding 2 and 0, not 7 and 1.
  call("location.stock", second);
  // Kept by hand: the product's own quantity is not touched.
  EXPECT_EQ(db().query_rows("SELECT quantity,maintenance FROM product_locations"),
            json::array({{{"quantity", 2}, {"maintenance", 0}}}));
  EXPECT_EQ(db().query_int("SELECT quantity FROM products WHERE id=?1", {product_id_}), 1);
  // Each call writes its own audit row naming the location in details, even when it overwrites the
  // earlier figures.
  EXPECT_EQ(db().query_rows("SELECT entity_id,details FROM audit WHERE action='location.stock'"),
            json::array({{{"entity_id", product_id_}, {"details", "location=" + van_}},
                         {{"entity_id", product_id_}, {"details", "location=" + van_}}}));
}

// Every kind sets its status whatever the asset's status was before.
TEST_F(LocationsTest, EachEventKindSetsTheAssetStatusFromTheTable) {
  struct Case {
    const char* kind;
    const char* before;
    const char* after;
  };
  // Each starting status differs from the expected result, so a kind that left the status alone
  // would fail; disposed ends in retired, and condition, found, transferred and acquired all end
  // in available.
  const Case cases[] = {
      {"acquired", "retired", "available"}, {"transferred", "lost", "available"},
      {"found", "lost", "available"},       {"condition", "maintenance", "available"},
      {"lost", "available", "lost"},        {"retired", "maintenance", "retired"},
      {"disposed", "available", "retired"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // The starting status is forced directly in the table before each event.
    db().exec("UPDATE assets SET status=?1 WHERE id=?2", {std::string(c.before), asset_id_});
    const json result = call("asset.event", {{"asset_id", asset_id_}, {"kind", c.kind}});
    // The reply repeats the new status and the asset's condition, which stays Good because no
    // condition is sent.
    EXPECT_EQ(result, json({{"ok", true}, {"status", c.after}, {"condition", "Good"}}));
    EXPECT_EQ(asset_row()["status"], c.after);
    // The newest asset.lifecycle audit row carries the event kind as its details.
    EXPECT_EQ(db().query_text("SELECT details FROM audit WHERE action='asset.lifecycle' "
                              "ORDER BY id DESC"),
              c.kind);
  }
  // One history row per event, seven in all.
  EXPECT_EQ(count("SELECT COUNT(*) FROM asset_events"), 7);
  // Kinds outside the table, including a known kind in other letter case, map to no status.
  EXPECT_FALSE(status_after_event("stolen").has_value());
  EXPECT_FALSE(status_after_event("Lost").has_value());
}

TEST_F(LocationsTest, LostThenFoundBringsTheAssetBack) {
  EXPECT_EQ(call("asset.event", {{"asset_id", asset_id_}, {"kind", "lost"}})["status"], "lost");
  // Twenty minutes pass, so the second event's created_at is kTestEpoch + 1200 and ordering by
  // created_at gives lost, then found.
  clock_->advance(std::chrono::seconds(1200));
  EXPECT_EQ(call("asset.event", {{"asset_id", asset_id_}, {"kind", "found"}})["status"],
            "available");
  // Each history row also records the acting employee, here the fixture's admin.
  EXPECT_EQ(
      db().query_rows("SELECT kind,created_at,employee_id FROM asset_events "
                      "ORDER BY created_at"),
      json::array(
          {{{"kind", "lost"}, {"created_at", kTestEpoch}, {"employee_id", admin_id_}},
           {{"kind", "found"}, {"created_at", kTestEpoch + 1200}, {"employee_id", admin_id_}}}));
}

TEST_F(LocationsTest, TransferMovesTheAssetOnlyWhenADestinationIsGiven) {
  // A transfer naming both ends moves the asset to the destination.
  call("asset.event", {{"asset_id", asset_id_},
                       {"kind", "transferred"},
                       {"from_location", shop_},
                       {"to_location", van_},
                       {"notes", "Site job"}});
  EXPECT_EQ(asset_location(db(), asset_id_), van_);

  db().exec("UPDATE assets SET status='lost' WHERE id=?1", {asset_id_});
  // With a numeric from_location and no destination, the location stays unchanged, yet the lost
  // asset returns to available; the history below stores that from_location as null.
  call("asset.event", {{"asset_id", asset_id_}, {"kind", "transferred"}, {"from_location", 7}});
  EXPECT_EQ(asset_location(db(), asset_id_), van_);
  EXPECT_EQ(asset_row()["status"], "available");

  // A destination alone is enough to move the asset back.
  call("asset.event", {{"asset_id", asset_id_}, {"kind", "transferred"}, {"to_location", shop_}});
  EXPECT_EQ(asset_location(db(), asset_id_), shop_);
  // After two moves there is still one asset_locations row, so a move replaces the asset's
  // location rather than adding another row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM asset_locations"), 1);

  EXPECT_EQ(db().query_rows("SELECT from_location,to_location,notes FROM asset_events "
                            "ORDER BY rowid"),
            json::array({{{"from_location", shop_}, {"to_location", van_}, {"notes", "Site job"}},
                         {{"from_location", nullptr}, {"to_location", nullptr}, {"notes", ""}},
                         {{"from_location", nullptr}, {"to_location", shop_}, {"notes", ""}}}));
}

TEST_F(LocationsTest, ConditionIsReplacedOnlyByANonEmptyText) {
  // An empty condition text keeps the current condition.
  const json kept =
      call("asset.event", {{"asset_id", asset_id_}, {"kind", "condition"}, {"condition", ""}});
  EXPECT_EQ(kept["condition"], "Good");
  const json changed =
      call("asset.event",
           {{"asset_id", asset_id_}, {"kind", "condition"}, {"condition", "Cracked casing"}});
  EXPECT_EQ(changed["condition"], "Cracked casing");
  // A found event with no condition field keeps the last condition too.
  const json absent = call("asset.event", {{"asset_id", asset_id_}, {"kind", "found"}});
  EXPECT_EQ(absent["condition"], "Cracked casing");
  EXPECT_EQ(asset_row()["condition"], "Cracked casing");
  // Each event records the condition the asset was left with.
  EXPECT_EQ(db().query_rows("SELECT condition FROM asset_events ORDER BY rowid"),
            json::array({{{"condition", "Good"}},
                         {{"condition", "Cracked casing"}},
                         {{"condition", "Cracked casing"}}}));
}

TEST_F(LocationsTest, RefusedEventsChangeNothing) {
  struct Case {
    const char* name;
    json payload;
    const char* error;
  };
  // Unknown kind and missing fields fail on input checks; an unknown asset fails on its lookup
  // with the database's no-rows message.
  const Case cases[] = {
      {"unknown kind",
       {{"asset_id", asset_id_}, {"kind", "stolen"}},
       "Invalid asset lifecycle event"},
      {"missing asset", {{"kind", "lost"}}, "asset_id is required (maximum 10000 characters)"},
      {"missing kind", {{"asset_id", asset_id_}}, "kind is required (maximum 10000 characters)"},
      {"unknown asset",
       {{"asset_id", "no-such-asset"}, {"kind", "lost"}},
       "Query returned no rows"},
      // Fails on the last write, after the status change and the history row.
      {"unknown destination",
       {{"asset_id", asset_id_},
        {"kind", "lost"},
        {"condition", "Gone"},
        {"to_location", "no-such-location"}},
       "FOREIGN KEY constraint failed"},
  };
  // After each refusal the asset is still available and Good, and no history, location or
  // lifecycle audit row remains, even for the case that fails only at its last write.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fail("asset.event", c.payload), c.error);
    EXPECT_EQ(asset_row(), json({{"status", "available"}, {"condition", "Good"}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM asset_events"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM asset_locations"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit WHERE action='asset.lifecycle'"), 0);
  }
}

TEST_F(LocationsTest, StoredSwitchesCanRefuseLocationAndLifecycleWork) {
  // Staff can record stock and lifecycle events before any stored switch is changed.
  const std::string staff = sign_in_as("staff");
  const json stock = {
      {"product_id", product_id_}, {"location_id", shop_}, {"quantity", 1}, {"maintenance", 0}};
  const json event = {{"asset_id", asset_id_}, {"kind", "lost"}};
  ok("location.stock", stock, staff);
  ok("asset.event", event, staff);

  // Stored switches turn off the staff role's locations and asset_lifecycle permissions.
  call("permission.save", {{"role", "staff"}, {"permission", "locations"}, {"allowed", false}});
  call("permission.save",
       {{"role", "staff"}, {"permission", "asset_lifecycle"}, {"allowed", false}});
  EXPECT_EQ(error("location.save", {{"name", "Kiosk"}, {"code", "K"}}, staff),
            "Your role does not permit this action");
  EXPECT_EQ(error("asset.event", event, staff), "Your role does not permit this action");
  // The auditor is refused the same event as well.
  EXPECT_EQ(error("asset.event", event, sign_in_as("auditor")),
            "Your role does not permit this action");
  // The refused calls added nothing: still the two fixture locations and only the one event staff
  // recorded before the switches.
  EXPECT_EQ(count("SELECT COUNT(*) FROM locations"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM asset_events"), 1);
}

}  // namespace
}  // namespace korvel::testing
