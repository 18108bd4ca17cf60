#include <gtest/gtest.h>

#include <string>

#include "rental_fixtures.h"

namespace korvel::testing {
namespace {

constexpr UnixSeconds kDay = kDaySeconds;
constexpr UnixSeconds kHour = kHourSeconds;
constexpr UnixSeconds kGrace = 30 * 60;  // grace_minutes of the test workspace

class ReturnTest : public RentalTest {
 protected:
  ReturnTest() { patch_settings({{"late_daily", 1000}}); }

  RecordId customer_ = add_party("Ada");
  UnixSeconds start_ = kTestEpoch + kHour;
  UnixSeconds end_ = start_ + 2 * kDay;

  // A booking of `items` checked out at its start; returns its id.
  RecordId checked_out(const json& items) {
    const json detail = book(customer_, items, start_, end_);
    const RecordId id = detail["booking"]["id"];
    const int64_t deposit = detail["booking"]["deposit"];
    if (deposit > 0) {
      call("payment.post",
           {{"booking_id", id}, {"kind", "deposit"}, {"amount", deposit}, {"method", "cash"}});
    }
    check_out_at(id, start_);
    return id;
  }

  json give_back(const RecordId& id, const json& item, int64_t quantity, json extra = {}) {
    json payload = {{"id", id},
                    {"item_id", item["id"]},
                    {"quantity", quantity},
                    {"damage", 0},
                    {"condition", "Good"}};
    if (extra.is_object()) payload.update(extra);
    return payload;
  }

  json detail(const RecordId& id) { return call("booking.detail", {{"id", id}}); }
};

TEST_F(ReturnTest, ALifecycleFromReservationToSettledLedger) {
  ProductSpec spec;
  spec.name = "Generator";
  spec.deposit = 2000;
  const RecordId generator = add_product(spec);
  spec.name = "Camera";
  spec.tracking = "serialized";
  spec.quantity = 1;
  spec.daily = 3000;
  const RecordId camera = add_product(spec);
  const RecordId cam1 = add_asset(camera, "CAM-1");

  // Create: 3 × 1000 × 2 days + 3000 × 2 days = 12000, deposit 4 × 2000.
  json current =
      book(customer_, json::array({line(generator, 3), asset_line(camera, cam1)}), start_, end_);
  const RecordId id = current["booking"]["id"];
  EXPECT_EQ(current["booking"]["total"], 12000);
  EXPECT_EQ(current["booking"]["deposit"], 8000);
  EXPECT_EQ(current["balances"], json({{"held", 0}, {"outstanding", 12000}, {"paid", 0}}));
  const json generators = current["items"][0];
  const json camera_line = current["items"][1];

  current = call("booking.transition", {{"id", id}, {"status", "ready"}});
  EXPECT_EQ(current["booking"]["status"], "ready");
  current = call("payment.post",
                 {{"booking_id", id}, {"kind", "deposit"}, {"amount", 8000}, {"method", "card"}});
  EXPECT_EQ(current["balances"]["held"], 8000);
  clock_->set_now(start_);
  current =
      call("booking.transition", {{"id", id}, {"status", "checked_out"}, {"condition", "Good"}});
  EXPECT_EQ(current["booking"]["status"], "checked_out");

  // Two generators back early: no late fee, still partly out.
  clock_->set_now(end_ - kHour);
  current = call("booking.return", give_back(id, generators, 2));
  EXPECT_EQ(current["booking"]["status"], "partial");
  EXPECT_EQ(current["booking"]["charges"], 0);
  EXPECT_EQ(current["items"][0]["returned"], 2);
  ASSERT_EQ(current["returns"].size(), 1u);
  EXPECT_EQ(current["returns"][0]["late"], 0);

  // A later settings change does not touch this booking's late fee.
  patch_settings({{"late_daily", 9999}, {"grace_minutes", 0}});
  clock_->set_now(end_ + kGrace + 1);
  current = call("booking.return", give_back(id, generators, 1));
  EXPECT_EQ(current["booking"]["status"], "partial");
  EXPECT_EQ(current["booking"]["charges"], 1000);

  // The camera comes back damaged and goes to maintenance.
  current = call("booking.return", give_back(id, camera_line, 1,
                                             {{"damage", 3000},
                                              {"condition", "Cracked lens"},
                                              {"maintenance", true},
                                              {"notes", "Meter 130"}}));
  EXPECT_EQ(current["booking"]["status"], "completed");
  EXPECT_EQ(current["booking"]["charges"], 1000 + 1000 + 3000);
  EXPECT_EQ(current["balances"], json({{"held", 8000}, {"outstanding", 17000}, {"paid", 0}}));
  EXPECT_EQ(db().query_text("SELECT status FROM assets WHERE id=?1", {cam1}), "maintenance");
  EXPECT_EQ(db().query_text("SELECT condition FROM assets WHERE id=?1", {cam1}), "Cracked lens");
  EXPECT_EQ(count("SELECT maintenance FROM products WHERE id=?1", {camera}), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM maintenance_jobs WHERE asset_id=?1 AND quantity=1 AND "
                  "description='Cracked lens' AND cost=0 AND status='open'",
                  {cam1}),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit WHERE action='rental.return' AND "
                  "details='quantity=1, late=1000, damage=3000'"),
            1);
  EXPECT_EQ(fail("booking.return", give_back(id, generators, 1)),
            "Only checked out rentals can be returned");

  // Settle: the deposit covers part of the charges, the customer pays the rest, then a wrong
  // payment is reversed and paid again.
  current = call("payment.post", {{"booking_id", id},
                                  {"kind", "deposit_deduction"},
                                  {"amount", 8000},
                                  {"method", "adjustment"},
                                  {"notes", "Charges"}});
  EXPECT_EQ(current["balances"], json({{"held", 0}, {"outstanding", 9000}, {"paid", 8000}}));
  current = call("payment.post",
                 {{"booking_id", id}, {"kind", "payment"}, {"amount", 9500}, {"method", "cash"}});
  EXPECT_EQ(current["balances"]["outstanding"], -500);  // a credit
  current = call("payment.post", {{"booking_id", id},
                                  {"kind", "refund"},
                                  {"amount", 500},
                                  {"method", "cash"},
                                  {"notes", "Change"}});
  EXPECT_EQ(current["balances"], json({{"held", 0}, {"outstanding", 0}, {"paid", 17000}}));
  const RecordId payment = db().query_text("SELECT id FROM ledger WHERE kind='payment'");
  current = call("payment.post", {{"booking_id", id},
                                  {"kind", "reversal"},
                                  {"amount", 9500},
                                  {"reverses", payment},
                                  {"method", "cash"},
                                  {"notes", "Card declined"}});
  EXPECT_EQ(current["balances"]["paid"], 7500);
  EXPECT_EQ(current["ledger"].size(), 5u);
  EXPECT_EQ(current["booking"]["status"], "completed");
}

TEST_F(ReturnTest, RefusesBadReturnsAndRecordsNothing) {
  const RecordId product = add_product("Pump", 3);
  const json ready = book(customer_, json::array({line(product)}), start_, end_);
  call("booking.transition", {{"id", ready["booking"]["id"]}, {"status", "ready"}});
  EXPECT_EQ(fail("booking.return", give_back(ready["booking"]["id"], ready["items"][0], 1)),
            "Only checked out rentals can be returned");
  EXPECT_EQ(fail("booking.return", give_back("missing", ready["items"][0], 1)),
            "Booking not found");

  const RecordId id = checked_out(json::array({line(product, 2)}));
  const json item = detail(id)["items"][0];
  EXPECT_EQ(fail("booking.return", give_back(id, ready["items"][0], 1)), "Item not in booking");
  EXPECT_EQ(fail("booking.return", give_back(id, item, 0)), "Invalid return quantity");
  EXPECT_EQ(fail("booking.return", give_back(id, item, 3)), "Invalid return quantity");
  EXPECT_EQ(fail("booking.return", give_back(id, item, 1, {{"damage", nullptr}})),
            "damage must be an integer");
  EXPECT_EQ(fail("booking.return", give_back(id, item, 1, {{"condition", ""}})),
            "condition is required (maximum 10000 characters)");
  const std::string staff = sign_in_as("staff");
  EXPECT_EQ(error("booking.return", give_back(id, item, 1, {{"damage", 1}}), staff),
            "Manager or accountant approval is required for damage charges");
  EXPECT_EQ(count("SELECT COUNT(*) FROM returns"), 0);
  EXPECT_EQ(
      count("SELECT returned FROM booking_items WHERE id=?1", {item["id"].get<std::string>()}), 0);
  // Without damage the same staff member may take the goods back.
  EXPECT_EQ(ok("booking.return", give_back(id, item, 2), staff)["booking"]["status"], "completed");
}

TEST_F(ReturnTest, LateFeeCountsEveryStartedDayPerReturnedUnit) {
  struct Case {
    const char* name;
    UnixSeconds after_due;
    int64_t late;
  };
  const Case cases[] = {
      {"at due time plus grace", kGrace, 0},
      {"one second later", kGrace + 1, 2000},
      {"a full day later", kGrace + kDay, 2000},
      {"25 hours and a second later", kGrace + 25 * kHour + 1, 4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RecordId product = add_product(c.name, 2);
    const RecordId id = checked_out(json::array({line(product, 2)}));
    clock_->set_now(end_ + c.after_due);
    const json after = call("booking.return", give_back(id, detail(id)["items"][0], 2));
    EXPECT_EQ(after["booking"]["charges"], c.late);
    EXPECT_EQ(after["returns"][0]["late"], c.late);
  }
}

TEST_F(ReturnTest, ReturnedQuantityIsFreeAgainUnlessSentToMaintenance) {
  const RecordId product = add_product("Scaffold", 4);
  const RecordId id = checked_out(json::array({line(product, 4)}));
  const json query = {{"product_id", product}, {"start_at", start_}, {"end_at", end_}};
  EXPECT_EQ(call("availability", query)["available"], 0);
  const json item = detail(id)["items"][0];
  call("booking.return", give_back(id, item, 1));
  EXPECT_EQ(call("availability", query)["available"], 1);
  call("booking.return", give_back(id, item, 2, {{"maintenance", true}, {"condition", "Bent"}}));
  EXPECT_EQ(call("availability", query)["available"], 1);  // two more back, both in repair
  EXPECT_EQ(count("SELECT maintenance FROM products WHERE id=?1", {product}), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM maintenance_jobs WHERE product_id=?1 AND asset_id IS NULL "
                  "AND quantity=2",
                  {product}),
            1);
  call("booking.return", give_back(id, item, 1, {{"maintenance", "yes"}}));  // not JSON true
  EXPECT_EQ(count("SELECT maintenance FROM products WHERE id=?1", {product}), 2);
  EXPECT_EQ(call("availability", query)["available"], 2);
}

TEST_F(ReturnTest, AssetConditionFollowsTheReturn) {
  const RecordId camera = add_serialized("Camera", 1);
  const RecordId cam = add_asset(camera, "CAM-9");
  const RecordId id = checked_out(json::array({asset_line(camera, cam)}));
  call("booking.return", give_back(id, detail(id)["items"][0], 1, {{"condition", "Dusty"}}));
  EXPECT_EQ(db().query_text("SELECT condition FROM assets WHERE id=?1", {cam}), "Dusty");
  EXPECT_EQ(db().query_text("SELECT status FROM assets WHERE id=?1", {cam}), "available");
}

}  // namespace
}  // namespace korvel::testing
