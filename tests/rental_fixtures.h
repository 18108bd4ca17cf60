// Fixtures for the rental tests: a workspace with customers, products and assets inserted
// directly, and small builders for booking payloads.
#pragma once

#include <optional>
#include <string>

#include "storage/ledger_rules.h"
#include "test_support.h"

namespace korvel::testing {

constexpr UnixSeconds kHourSeconds = 3600;
constexpr UnixSeconds kDaySeconds = 86400;

class RentalTest : public WorkspaceTest {
 protected:
  // Whatever the test did, the running balances the schema keeps agree with the ledger (unless
  // the test pushed a booking's ledger past the 64-bit range on purpose).
  void TearDown() override {
    const std::string kept = "SELECT booking_id,due,paid,held FROM booking_balances";
    const std::optional<std::string> failure = failure_of([&] {
      EXPECT_EQ(count("SELECT COUNT(*) FROM (" + kept + " EXCEPT " + kBalancesOfBookingsSql + ")"),
                0);
      EXPECT_EQ(count("SELECT COUNT(*) FROM (" + kBalancesOfBookingsSql + " EXCEPT " + kept + ")"),
                0);
    });
    if (failure) {
      EXPECT_EQ(*failure, "integer overflow");
    }
  }

  // A customer (or supplier) contact.
  RecordId add_party(const std::string& name, const std::string& status = "active",
                     const std::string& kind = "customer") {
    const RecordId id = new_record_id();
    db().exec(
        "INSERT INTO parties(id,kind,name,email,phone,address,status,created_at) "
        "VALUES(?1,?2,?3,?4,'555-0100','1 Quay Road',?5,?6)",
        {id, kind, name, name + "@example.test", status, kTestEpoch});
    return id;
  }

  struct ProductSpec {
    std::string name = "Generator";
    std::string tracking = "quantity";
    int64_t quantity = 5;
    int64_t hourly = 200;
    int64_t daily = 1000;
    int64_t weekly = 5000;
    int64_t monthly = 15000;
    int64_t deposit = 0;
  };

  RecordId add_product(const ProductSpec& spec) {
    const RecordId id = new_record_id();
    db().exec(
        "INSERT INTO products(id,sku,name,barcode,tracking,quantity,hourly,daily,weekly,monthly,"
        "deposit) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11)",
        {id, "SKU-" + id.substr(0, 8), spec.name, "BC-" + id.substr(0, 8), spec.tracking,
         spec.quantity, spec.hourly, spec.daily, spec.weekly, spec.monthly, spec.deposit});
    return id;
  }
  RecordId add_product(const std::string& name, int64_t quantity) {
    ProductSpec spec;
    spec.name = name;
    spec.quantity = quantity;
    return add_product(spec);
  }

  // A serialized product with `count` available assets tagged <prefix>-1 …; returns the product.
  RecordId add_serialized(const std::string& name, int64_t count) {
    ProductSpec spec;
    spec.name = name;
    spec.tracking = "serialized";
    spec.quantity = count;
    return add_product(spec);
  }
  RecordId add_asset(const RecordId& product_id, const std::string& tag) {
    const RecordId id = new_record_id();
    db().exec("INSERT INTO assets(id,product_id,tag,serial) VALUES(?1,?2,?3,?4)",
              {id, product_id, tag, "SN-" + tag});
    return id;
  }

  // Merges `changes` into the stored settings document.
  void patch_settings(const json& changes) {
    json settings = json::parse(db().query_text("SELECT data FROM settings WHERE id=1"));
    settings.merge_patch(changes);
    db().exec("UPDATE settings SET data=?1 WHERE id=1", {settings.dump()});
  }

  static json line(const RecordId& product_id, int64_t quantity = 1,
                   const std::string& interval = "daily") {
    return {{"product_id", product_id},
            {"quantity", quantity},
            {"interval", interval},
            {"asset_id", nullptr}};
  }
  static json asset_line(const RecordId& product_id, const RecordId& asset_id) {
    json item = line(product_id);
    item["asset_id"] = asset_id;
    return item;
  }

  // A booking.create payload for `items` over [start, end).
  static json booking_request(const RecordId& customer_id, const json& items, UnixSeconds start,
                              UnixSeconds end, const std::string& status = "confirmed") {
    return {{"customer_id", customer_id}, {"start_at", start}, {"end_at", end},
            {"status", status},           {"items", items},    {"discount", 0},
            {"delivery_fee", 0}};
  }

  // Creates a booking through the action; returns its detail.
  json book(const RecordId& customer_id, const json& items, UnixSeconds start, UnixSeconds end,
            const std::string& status = "confirmed") {
    return call("booking.create", booking_request(customer_id, items, start, end, status));
  }

  // A booking of `items` with `returned` units of each line back, created as a draft and then set
  // to `status` directly, so the stock rule can be examined in every state; returns its id.
  RecordId hold_directly(const RecordId& customer_id, const json& items, UnixSeconds start,
                         UnixSeconds end, const std::string& status, int64_t returned = 0) {
    const RecordId id = book(customer_id, items, start, end, "draft")["booking"]["id"];
    db().exec("UPDATE bookings SET status=?1 WHERE id=?2", {status, id});
    db().exec("UPDATE booking_items SET returned=?1 WHERE booking_id=?2", {returned, id});
    return id;
  }

  // Takes a confirmed booking through ready to checked out, with the clock moved to `at`.
  json check_out_at(const RecordId& id, UnixSeconds at) {
    call("booking.transition", {{"id", id}, {"status", "ready"}});
    clock_->set_now(at);
    return call("booking.transition",
                {{"id", id}, {"status", "checked_out"}, {"condition", "Good"}});
  }

  int64_t count(const std::string& sql, const SqlParams& params = {}) {
    return db().query_int(sql, params);
  }
};

}  // namespace korvel::testing
