/*
 * Exercises the planner call over a seven-day window. It checks which bookings become allocation
 * lines and how much each holds, how available is worked out, how products are paged and searched,
 * which assets and open maintenance come along, and which windows and page sizes are refused.
 * PlannerTest gives each test one customer and a six-unit tent, places bookings in any status
 * through hold, and asks for the week through week.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>

#include "rental_fixtures.h"
#include "rentals/availability.h"

namespace korvel::testing {
namespace {

constexpr UnixSeconds kDay = kDaySeconds;
// A Monday 00:00 UTC, eleven days after the test clock's start.
constexpr UnixSeconds kMonday = kTestEpoch + 11 * kDay;

class PlannerTest : public RentalTest {
 protected:
  RecordId customer_ = add_party("Ada Lovelace");
  RecordId tent_ = add_product("Tent", 6);

  // A booking of the tent in `status`, `returned` units back, set up directly.
  RecordId hold(int64_t quantity, UnixSeconds start, UnixSeconds end, const std::string& status,
                int64_t returned = 0) {
    return hold_directly(customer_, json::array({line(tent_, quantity)}), start, end, status,
                         returned);
  }

  json week(json extra = json::object()) {
    json payload = {{"start_at", kMonday}, {"end_at", kMonday + 7 * kDay}, {"limit", 50}};
    // update overwrites matching keys, so week({{"limit", 2}}) keeps the Monday window but pages
    // two at a time.
    payload.update(extra);
    return call("planner", payload);
  }
};

TEST_F(PlannerTest, ListsTheLinesThatMeetTheWindowWithWhatEachHolds) {
  const RecordId confirmed = hold(2, kMonday + kDay, kMonday + 3 * kDay, "confirmed");
  // Three units with one returned leave two held, which is what the partial line reports.
  const RecordId partial = hold(3, kMonday + 2 * kDay, kMonday + 4 * kDay, "partial", 1);
  const RecordId overdue = hold(1, kMonday - 5 * kDay, kMonday - 2 * kDay, "checked_out");
  const RecordId pending = hold(4, kMonday + 5 * kDay, kMonday + 6 * kDay, "pending");
  // These share the confirmed booking's days but produce no lines.
  hold(1, kMonday + kDay, kMonday + 2 * kDay, "cancelled");
  hold(1, kMonday + kDay, kMonday + 2 * kDay, "no_show");
  hold(1, kMonday - 5 * kDay, kMonday - 2 * kDay, "completed", 1);  // before the window
  // Starting exactly at the window's end, this booking is left out, so the window's end is
  // excluded.
  hold(1, kMonday + 7 * kDay, kMonday + 8 * kDay, "confirmed");     // touches its end
  db().exec("UPDATE products SET maintenance=1 WHERE id=?1", {tent_});

  const json answer = week();
  ASSERT_EQ(answer["products"].size(), 1u);
  const json& tent = answer["products"][0];
  EXPECT_EQ(tent["name"], "Tent");
  EXPECT_EQ(tent["tracking"], "quantity");
  EXPECT_EQ(tent["assets"], json::array());
  // Six owned, one in maintenance, the overdue unit all week, and the peak of 2 + 2 on day three.
  EXPECT_EQ(tent["available"], 6 - 1 - 1 - 4);
  // The planner's figure must equal available_quantity over the same window with no asset and an
  // empty RecordId.
  EXPECT_EQ(tent["available"],
            available_quantity(db(), tent_, std::nullopt, kMonday, kMonday + 7 * kDay, RecordId()));

  struct Expected {
    RecordId booking;
    const char* status;
    int64_t quantity;
    int64_t held;
    bool out;  // the goods are with the customer
  };
  // Ordered by start: the overdue rental first.
  const Expected expected[] = {{overdue, "checked_out", 1, 1, true},
                               {confirmed, "confirmed", 2, 2, false},
                               {partial, "partial", 3, 2, true},
                               {pending, "pending", 4, 0, false}};
  const json& lines = answer["allocations"];
  ASSERT_EQ(lines.size(), std::size(expected));
  // held differs from quantity for the partial line, which has a unit back, and for the pending
  // line, which holds nothing; out is true only for checked_out and partial.
  for (std::size_t index = 0; index < lines.size(); ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(lines[index]["booking_id"], expected[index].booking);
    EXPECT_EQ(lines[index]["status"], expected[index].status);
    EXPECT_EQ(lines[index]["quantity"], expected[index].quantity);
    EXPECT_EQ(lines[index]["held"], expected[index].held);
    EXPECT_EQ(lines[index]["out"], expected[index].out);
    EXPECT_EQ(lines[index]["customer"], "Ada Lovelace");
    EXPECT_EQ(lines[index]["product_id"], tent_);
    EXPECT_TRUE(lines[index]["asset_id"].is_null());
  }
  // total counts products, not lines, so it is one.
  EXPECT_EQ(answer["total"], 1);
}

TEST_F(PlannerTest, PagesSearchesAndCarriesAssetsAndOpenMaintenance) {
  const RecordId camera = add_serialized("Camera", 2);
  // cam2 is added before cam1, yet the asset list below puts CAM-1 first.
  const RecordId cam2 = add_asset(camera, "CAM-2");
  const RecordId cam1 = add_asset(camera, "CAM-1");
  add_product("Stove", 2);
  const RecordId retired = add_product("Awning", 1);
  // An inactive product is dropped from the listing and from every search, as the awning search
  // below shows.
  db().exec("UPDATE products SET active=0 WHERE id=?1", {retired});
  call("maintenance.save", {{"product_id", camera},
                            {"asset_id", cam2},
                            {"quantity", 1},
                            {"description", "Lens"},
                            {"cost", 0}});
  book(customer_, json::array({asset_line(camera, cam1)}), kMonday, kMonday + kDay);

  // Two per page over three active products, listed Camera then Stove, which leaves Tent for the
  // second page.
  const json first = week({{"limit", 2}});
  EXPECT_EQ(first["total"], 3);
  ASSERT_EQ(first["products"].size(), 2u);
  EXPECT_EQ(first["products"][0]["name"], "Camera");
  EXPECT_EQ(first["products"][1]["name"], "Stove");
  const json& assets = first["products"][0]["assets"];
  ASSERT_EQ(assets.size(), 2u);
  EXPECT_EQ(assets[0], json({{"id", cam1}, {"status", "available"}, {"tag", "CAM-1"}}));
  // The asset named in the saved maintenance record shows status maintenance, and the record
  // itself is listed under maintenance.
  EXPECT_EQ(assets[1]["status"], "maintenance");
  ASSERT_EQ(first["maintenance"].size(), 1u);
  EXPECT_EQ(first["maintenance"][0]["asset_id"], cam2);
  EXPECT_EQ(first["maintenance"][0]["product_id"], camera);
  ASSERT_EQ(first["allocations"].size(), 1u);
  EXPECT_EQ(first["allocations"][0]["asset_id"], cam1);

  // The second page carries no allocations or maintenance, since the camera's booking and repair
  // belong to a product on the first page.
  const json second = week({{"limit", 2}, {"offset", 2}});
  ASSERT_EQ(second["products"].size(), 1u);
  EXPECT_EQ(second["products"][0]["name"], "Tent");
  EXPECT_EQ(second["allocations"], json::array());
  EXPECT_EQ(second["maintenance"], json::array());

  struct Search {
    const char* text;
    std::set<std::string> names;
  };
  // Search text is trimmed and compared without regard to case. "sku-" matches all three products
  // though it appears in none of their names, and an empty search lists everything.
  const Search searches[] = {{"  CAM ", {"Camera"}},
                             {"sku-", {"Camera", "Stove", "Tent"}},
                             {"awning", {}},
                             {"100%", {}},
                             {"", {"Camera", "Stove", "Tent"}}};
  for (const Search& search : searches) {
    SCOPED_TRACE(search.text);
    const json answer = week({{"search", search.text}});
    std::set<std::string> names;
    for (const json& product : answer["products"]) names.insert(product["name"]);
    EXPECT_EQ(names, search.names);
    // total follows the search, not the full product count.
    EXPECT_EQ(answer["total"], search.names.size());
  }
}

TEST_F(PlannerTest, RefusesABadWindowOrPage) {
  struct Case {
    json payload;
    const char* message;
  };
  // A missing limit is refused as out of range rather than given a default.
  const Case cases[] = {
      {{{"end_at", kMonday}, {"limit", 10}}, "start_at must be an integer"},
      {{{"start_at", kMonday}, {"end_at", kMonday}, {"limit", 10}}, "End must be after start"},
      {{{"start_at", kMonday}, {"end_at", kMonday + 62 * kDay + 1}, {"limit", 10}},
       "Choose a planner window of at most 62 days"},
      {{{"start_at", kMonday}, {"end_at", kMonday + kDay}}, "Page size must be between 1 and 100"},
      {{{"start_at", kMonday}, {"end_at", kMonday + kDay}, {"limit", 101}},
       "Page size must be between 1 and 100"},
      {{{"start_at", kMonday}, {"end_at", kMonday + kDay}, {"limit", 10}, {"offset", -1}},
       "Page offset must not be negative"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload.dump());
    EXPECT_EQ(fail("planner", c.payload), c.message);
  }
  // Exactly 62 days with the largest page size is accepted, while one second more was refused
  // above.
  EXPECT_EQ(call("planner",
                 {{"start_at", kMonday}, {"end_at", kMonday + 62 * kDay}, {"limit", 100}})["total"],
            1);
}

}  // namespace
}  // namespace korvel::testing
