/*
 * Exercises stock quantity adjustments and maintenance jobs through the workspace's action calls,
 * checking both the replies and the rows they leave in products, movements, maintenance_jobs,
 * assets and audit. StockTest builds on RentalTest and uses its helpers (add_product,
 * add_serialized, book, line, call, fail, count) as they are. Its own helpers only assemble
 * payloads and read one products column. Each test first books stock or sets maintenance so that
 * some units are allocated, then checks that adjustments and jobs can touch only the units still
 * free.
 */
#include <gtest/gtest.h>

#include <string>

#include "rental_fixtures.h"

namespace korvel::testing {
namespace {

// Day length for placing bookings, as in kTestEpoch + 400 * kDay.
constexpr UnixSeconds kDay = kDaySeconds;

class StockTest : public RentalTest {
 protected:
  // Initialised as a member, so it runs after the RentalTest constructor and every test starts
  // with one party to book for.
  RecordId customer_ = add_party("Ada");

  // A null delta leaves "delta" out of the payload entirely, which the "missing" case relies on.
  // The default reason lets tests that are not about reasons skip it.
  json adjust(const RecordId& id, const json& delta, const std::string& reason = "Count") {
    json payload = {{"id", id}, {"reason", reason}};
    if (!delta.is_null()) payload["delta"] = delta;
    return payload;
  }
  // The empty default asset suits interchangeable stock; serialized tests pass an asset id. The
  // cost of 1500 is what the stored job row is checked against.
  json open_job(const RecordId& product, int64_t quantity, const std::string& asset = "") {
    return {{"product_id", product},
            {"quantity", quantity},
            {"asset_id", asset},
            {"description", "Oil leak"},
            {"cost", 1500}};
  }
  // The column name is pasted into the SQL text, so it must be one of the fixed names the tests
  // pass; only the product id is bound.
  int64_t column(const std::string& column_name, const RecordId& product) {
    return db().query_int("SELECT " + column_name + " FROM products WHERE id=?1", {product});
  }
};

// With 10 units, 4 booked and 3 in maintenance, 3 are free: removing 4 fails and removing 3 leaves
// a quantity of 7.
TEST_F(StockTest, AdjustmentKeepsAllocatedAndMaintenanceUnits) {
  const RecordId product = add_product("Heater", 10);
  book(customer_, json::array({line(product, 4)}), kTestEpoch + 400 * kDay,
       kTestEpoch + 401 * kDay);  // far ahead still counts
  // Sets maintenance directly, so 3 units are held without any maintenance job row.
  db().exec("UPDATE products SET maintenance=3 WHERE id=?1", {product});
  EXPECT_EQ(fail("product.adjust", adjust(product, -4)),
            "Adjustment would remove inventory allocated to reservations or maintenance");
  // The padded reason is stored trimmed, as the movement and audit queries below expect.
  EXPECT_EQ(call("product.adjust", adjust(product, -3, "  Broken in storm ")),
            json({{"ok", true}}));
  EXPECT_EQ(column("quantity", product), 7);
  // The movement holds the signed delta and the administrator as the employee.
  EXPECT_EQ(count("SELECT COUNT(*) FROM movements WHERE product_id=?1 AND quantity=-3 AND "
                  "reason='Broken in storm' AND employee_id=?2",
                  {product, admin_id_}),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit WHERE action='inventory.adjust' AND entity_id=?1 "
                  "AND details='Broken in storm'",
                  {product}),
            1);
  // Both limits are inclusive. After +1000000 the quantity is 1000007, and -1000000 still leaves
  // the 7 allocated units, so the quantity returns to 7.
  EXPECT_EQ(call("product.adjust", adjust(product, 1000000)), json({{"ok", true}}));
  EXPECT_EQ(call("product.adjust", adjust(product, -1000000)), json({{"ok", true}}));
  EXPECT_EQ(column("quantity", product), 7);
}

// Every case must fail with its exact message, and none may write a movement.
TEST_F(StockTest, AdjustmentRejectsBadDeltasAndOtherStock) {
  const RecordId product = add_product("Heater", 10);
  const RecordId camera = add_serialized("Camera", 1);
  struct Case {
    const char* name;
    json payload;
    const char* message;
  };
  // A reason of only a space counts as missing. An unknown id gets the same message as serialized
  // stock. -11 on 10 units fails even with nothing allocated.
  const Case cases[] = {
      {"too large", adjust(product, 1000001),
       "Adjustment must be a nonzero integer within one million"},
      {"too small", adjust(product, -1000001),
       "Adjustment must be a nonzero integer within one million"},
      {"zero", adjust(product, 0), "Adjustment must be a nonzero integer within one million"},
      {"fraction", adjust(product, 2.5), "Adjustment must be a nonzero integer within one million"},
      {"text", adjust(product, "5"), "Adjustment must be a nonzero integer within one million"},
      {"missing", adjust(product, nullptr),
       "Adjustment must be a nonzero integer within one million"},
      {"no reason", adjust(product, 1, " "), "reason is required (maximum 10000 characters)"},
      {"serialized", adjust(camera, 1), "Quantity adjustment is only for interchangeable stock"},
      {"unknown", adjust("nope", 1), "Quantity adjustment is only for interchangeable stock"},
      {"below zero", adjust(product, -11),
       "Adjustment would remove inventory allocated to reservations or maintenance"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fail("product.adjust", c.payload), c.message);
  }
  // No rejected adjustment leaves a movement row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM movements"), 0);
}

// Of 3 units, the booking holds 2 and leaves 1 free, so only a one-unit job fits.
TEST_F(StockTest, MaintenanceJobTakesFreeUnitsAndGivesThemBack) {
  const RecordId product = add_product("Compressor", 3);
  const RecordId supplier = add_party("Fixit", "active", "supplier");
  // A booking next year holds two units for the rest of the ten-year window.
  book(customer_, json::array({line(product, 2)}), kTestEpoch + 365 * kDay,
       kTestEpoch + 366 * kDay);
  EXPECT_EQ(fail("maintenance.save", open_job(product, 2)), "Stock is reserved or unavailable");
  // Zero units is refused with the same message as too many.
  EXPECT_EQ(fail("maintenance.save", open_job(product, 0)), "Stock is reserved or unavailable");
  json job = open_job(product, 1);
  job["supplier_id"] = supplier;
  EXPECT_EQ(call("maintenance.save", job), json({{"ok", true}}));
  EXPECT_EQ(column("maintenance", product), 1);
  // query_row on the whole table works because exactly one job exists.
  const json row = db().query_row("SELECT * FROM maintenance_jobs");
  EXPECT_EQ(row["status"], "open");
  EXPECT_EQ(row["cost"], 1500);
  EXPECT_EQ(row["supplier_id"], supplier);
  // Interchangeable stock stores no asset, even though the payload sent an empty asset_id.
  EXPECT_TRUE(row["asset_id"].is_null());
  // The manual clock has not moved yet, so opened_at is the test epoch.
  EXPECT_EQ(row["opened_at"], kTestEpoch);
  // Its unit is now out of every booking's reach.
  EXPECT_EQ(
      fail("booking.create", booking_request(customer_, json::array({line(product)}),
                                             kTestEpoch + 365 * kDay, kTestEpoch + 366 * kDay)),
      "Insufficient availability for \"Compressor\"");

  // Completion carries a new cost that replaces the opening 1500.
  const json done = {{"id", row["id"]}, {"action", "complete"}, {"cost", 2750}};
  // Advancing 90 seconds makes completed_at distinguishable from opened_at.
  clock_->advance(std::chrono::seconds(90));
  EXPECT_EQ(call("maintenance.save", done), json({{"ok", true}}));
  // Completion hands the unit back, so maintenance drops from 1 to 0.
  EXPECT_EQ(column("maintenance", product), 0);
  const json closed = db().query_row("SELECT * FROM maintenance_jobs");
  EXPECT_EQ(closed["status"], "completed");
  EXPECT_EQ(closed["cost"], 2750);
  EXPECT_EQ(closed["completed_at"], kTestEpoch + 90);
  // Once completed, the job is no longer open, so repeating the completion fails.
  EXPECT_EQ(fail("maintenance.save", done), "Open maintenance job not found");
  // Opening and completion each write one audit row with empty details.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit WHERE action IN ('maintenance.open',"
                  "'maintenance.complete') AND details=''"),
            2);
}

// Serialized stock goes into maintenance one asset at a time, and the asset's own status moves
// with it.
TEST_F(StockTest, SerializedMaintenanceMovesTheAsset) {
  const RecordId camera = add_serialized("Camera", 2);
  const RecordId cam = add_asset(camera, "CAM-1");
  // No asset, or a quantity other than 1, is refused with the same message.
  EXPECT_EQ(fail("maintenance.save", open_job(camera, 1)), "Select one serialized asset");
  EXPECT_EQ(fail("maintenance.save", open_job(camera, 2, cam)), "Select one serialized asset");
  // An unknown product fails with the storage layer's no-rows message, unlike product.adjust,
  // which reports it as not interchangeable.
  EXPECT_EQ(fail("maintenance.save", open_job("nope", 1)), "Query returned no rows");
  call("maintenance.save", open_job(camera, 1, cam));
  EXPECT_EQ(db().query_text("SELECT status FROM assets WHERE id=?1", {cam}), "maintenance");
  // The asset is now in maintenance, so a second job on it is refused.
  EXPECT_EQ(fail("maintenance.save", open_job(camera, 1, cam)), "Stock is reserved or unavailable");

  const RecordId job = db().query_text("SELECT id FROM maintenance_jobs");
  // An empty condition is refused on completion, and the job stays open.
  json done = {{"id", job}, {"action", "complete"}, {"cost", 0}, {"condition", ""}};
  EXPECT_EQ(fail("maintenance.save", done), "condition is required (maximum 10000 characters)");
  EXPECT_EQ(db().query_text("SELECT status FROM maintenance_jobs"), "open");
  done["condition"] = "Like new";
  call("maintenance.save", done);
  // Completion returns the asset to available and stores the given condition on it.
  EXPECT_EQ(db().query_text("SELECT status FROM assets WHERE id=?1", {cam}), "available");
  EXPECT_EQ(db().query_text("SELECT condition FROM assets WHERE id=?1", {cam}), "Like new");
  // The product's maintenance column is 0 after completion.
  EXPECT_EQ(column("maintenance", camera), 0);
}

}  // namespace
}  // namespace korvel::testing
