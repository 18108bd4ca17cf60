/*
 * Tests available_quantity, which answers how many units of a product are free over a window: its
 * stock less maintenance less the peak number of units held at any instant, where only some
 * booking statuses hold units, partial rentals hold only their unreturned units and checked-out
 * rentals past their end keep blocking. AvailabilityTest builds on RentalTest's database, clock
 * and action helpers; `hold` writes bookings straight into any status, while `book` and the
 * `availability` actions go through the application. The last test drives random operations and
 * checks the same rule with its own SQL.
 */
#include "rentals/availability.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "rental_fixtures.h"

namespace korvel::testing {
namespace {

// Short local names for the fixture's hour and day lengths, used to build windows below.
constexpr UnixSeconds kHour = kHourSeconds;
constexpr UnixSeconds kDay = kDaySeconds;
// A Monday 00:00 UTC two weeks after the test clock's start.
constexpr UnixSeconds kMonday = kTestEpoch + 11 * kDay;

// Each test starts from the RentalTest fixture; `customer_` is created once per test and used as
// the customer of every hold.
class AvailabilityTest : public RentalTest {
 protected:
  RecordId customer_ = add_party("Ada");

  // A booking of `quantity` units in `status` with `returned` units back, set up directly so the
  // stock rule can be examined in every state.
  RecordId hold(const RecordId& product_id, int64_t quantity, UnixSeconds start, UnixSeconds end,
                const std::string& status, int64_t returned = 0) {
    // Goes around the booking actions, so states such as partial, overdue or cancelled can be set
    // up without walking through transitions; every line is hourly.
    return hold_directly(customer_, json::array({line(product_id, quantity, "hourly")}), start, end,
                         status, returned);
  }

  // The product form of the query: no asset, and `exclude` empty unless a test wants one booking's
  // own lines left out.
  int64_t free(const RecordId& product_id, UnixSeconds start, UnixSeconds end,
               const RecordId& exclude = "") {
    return available_quantity(db(), product_id, std::nullopt, start, end, exclude);
  }
};

// Every case uses a product of stock 5, so each expected figure is 5 less maintenance less the
// peak of held units; for example "touching bookings" peaks at 3 (2 units end at the hour the 3
// begin), leaving 2, while "overlapping bookings" hold 2+3 between 11h and 12h, leaving 0.
TEST_F(AvailabilityTest, CountsThePeakOfHeldUnitsNotTheirSum) {
  struct Hold {
    int64_t quantity;
    UnixSeconds start;
    UnixSeconds end;
    const char* status;
    int64_t returned;
  };
  // One scenario: the product's maintenance count, the holds placed on it, the window asked about
  // and the free units expected.
  struct Case {
    const char* name;
    int64_t maintenance;
    std::vector<Hold> holds;
    UnixSeconds from;
    UnixSeconds until;
    int64_t available;
  };
  const UnixSeconds h = kHour;
  const UnixSeconds m = kMonday;
  // More worked figures: the partial rental of 5 with 3 back holds 2, leaving 3; the overdue
  // partial of 4 with 1 back holds 3, leaving 2; overdue plus current with maintenance 1 is
  // 5-1-2-2 = 0; a confirmed booking whose end has passed is not overdue and holds nothing.
  const Case cases[] = {
      {"stock less maintenance", 1, {}, m, m + h, 4},
      {"touching bookings never add up",
       0,
       {{2, m + 10 * h, m + 12 * h, "confirmed", 0}, {3, m + 12 * h, m + 14 * h, "confirmed", 0}},
       m + 9 * h,
       m + 15 * h,
       2},
      {"overlapping bookings do",
       0,
       {{2, m + 10 * h, m + 12 * h, "confirmed", 0}, {3, m + 11 * h, m + 14 * h, "ready", 0}},
       m + 9 * h,
       m + 15 * h,
       0},
      {"Monday and Wednesday rentals leave four free all week",
       0,
       {{1, m, m + kDay, "confirmed", 0}, {1, m + 2 * kDay, m + 3 * kDay, "confirmed", 0}},
       m,
       m + 7 * kDay,
       4},
      {"a booking ending as the window starts does not block",
       0,
       {{5, m - kDay, m, "confirmed", 0}},
       m,
       m + kDay,
       5},
      {"a booking starting as the window ends does not block",
       0,
       {{5, m + kDay, m + 2 * kDay, "confirmed", 0}},
       m,
       m + kDay,
       5},
      {"statuses that hold nothing",
       0,
       {{1, m, m + kDay, "draft", 0},
        {1, m, m + kDay, "quotation", 0},
        {1, m, m + kDay, "pending", 0},
        {1, m, m + kDay, "completed", 0},
        {1, m, m + kDay, "cancelled", 0},
        {1, m, m + kDay, "no_show", 0}},
       m,
       m + kDay,
       5},
      {"a partial rental holds only its outstanding units",
       0,
       {{5, m, m + kDay, "partial", 3}},
       m,
       m + kDay,
       3},
      {"an overdue rental blocks any later window",
       0,
       {{2, m - 3 * kDay, m - 2 * kDay, "checked_out", 0}},
       m + 30 * kDay,
       m + 31 * kDay,
       3},
      {"an overdue partial rental blocks its outstanding units",
       0,
       {{4, m - 3 * kDay, m - 2 * kDay, "partial", 1}},
       m,
       m + h,
       2},
      {"a confirmed booking whose time passed blocks nothing",
       0,
       {{2, m - 3 * kDay, m - 2 * kDay, "confirmed", 0}},
       m,
       m + h,
       5},
      {"overdue and current rentals add up",
       1,
       {{2, m - 3 * kDay, m - 2 * kDay, "checked_out", 0}, {2, m, m + kDay, "confirmed", 0}},
       m,
       m + h,
       0},
      {"never below zero", 3, {{2, m, m + kDay, "confirmed", 0}}, m, m + h, 0},
  };
  // SCOPED_TRACE labels any failure with the case name, since all cases share one test.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh product per case keeps one case's holds from counting against another's.
    const RecordId product = add_product(c.name, 5);
    // Maintenance is written directly rather than through an action, so the case's number is
    // exactly what the query sees.
    db().exec("UPDATE products SET maintenance=?1 WHERE id=?2", {c.maintenance, product});
    for (const Hold& held : c.holds) {
      hold(product, held.quantity, held.start, held.end, held.status, held.returned);
    }
    // The window is the case's own, not the holds', which is how the overdue case asks about a
    // window thirty days later.
    EXPECT_EQ(free(product, c.from, c.until), c.available);
  }
}

// Two confirmed bookings of 3 and 1 leave 5-4 = 1 free; excluding the first hides only its 3
// units, giving 4, because the other booking still holds 1.
TEST_F(AvailabilityTest, ExcludingABookingHidesOnlyItsOwnLines) {
  const RecordId product = add_product("Mixer", 5);
  const RecordId mine = hold(product, 3, kMonday, kMonday + kDay, "confirmed");
  hold(product, 1, kMonday, kMonday + kDay, "confirmed");
  EXPECT_EQ(free(product, kMonday, kMonday + kDay), 1);
  EXPECT_EQ(free(product, kMonday, kMonday + kDay, mine), 4);
}

// An empty or reversed window is refused while the product exists, but an inactive or unknown
// product fails its lookup first, even with the same empty window.
TEST_F(AvailabilityTest, RejectsUnknownProductsBeforeTheWindow) {
  const RecordId product = add_product("Saw", 5);
  EXPECT_EQ(failure_of([&] { free(product, kMonday, kMonday); }), "End must be after start");
  EXPECT_EQ(failure_of([&] { free(product, kMonday, kMonday - 1); }), "End must be after start");
  db().exec("UPDATE products SET active=0 WHERE id=?1", {product});
  // The window here is empty too, so this message shows the product lookup runs before the window
  // is checked.
  EXPECT_EQ(failure_of([&] { free(product, kMonday, kMonday); }), "Query returned no rows");
  EXPECT_EQ(failure_of([&] { free("no-such-product", kMonday, kMonday + 1); }),
            "Query returned no rows");
}

// The asset form answers 0 or 1: the asset must belong to the product, be available and not held
// in the window, and the product must still have a free unit.
TEST_F(AvailabilityTest, AssetFormNeedsAnAvailableAssetOfTheProductAndAFreeUnit) {
  const RecordId camera = add_serialized("Camera", 2);
  const RecordId first = add_asset(camera, "CAM-1");
  const RecordId second = add_asset(camera, "CAM-2");
  const RecordId lens = add_serialized("Lens", 1);
  const RecordId lens_asset = add_asset(lens, "LENS-1");
  const auto asset_free = [&](const RecordId& product, const RecordId& asset, UnixSeconds from,
                              UnixSeconds until) {
    // Passes the asset id, which switches available_quantity to the asset form; no booking is
    // excluded.
    return available_quantity(db(), product, asset, from, until, "");
  };
  EXPECT_EQ(asset_free(camera, first, kMonday, kMonday + kDay), 1);
  EXPECT_EQ(asset_free(camera, lens_asset, kMonday, kMonday + kDay), 0);  // another product's
  // An empty asset id is still the asset form, and it names no asset of the product, so nothing is
  // free.
  EXPECT_EQ(asset_free(camera, "", kMonday, kMonday + kDay), 0);

  // The asset on a held line blocks it, until it has come back.
  const json booked =
      book(customer_, json::array({asset_line(camera, first)}), kMonday, kMonday + kDay);
  // Booked through the real action, the asset is taken for the booked day; the next day is free
  // because the window's end is exclusive, and the camera's other asset is unaffected.
  EXPECT_EQ(asset_free(camera, first, kMonday, kMonday + kDay), 0);
  EXPECT_EQ(asset_free(camera, first, kMonday + kDay, kMonday + 2 * kDay), 1);
  EXPECT_EQ(asset_free(camera, second, kMonday, kMonday + kDay), 1);
  // Excluding the booking that holds the asset makes it free again, as when that booking is being
  // edited.
  EXPECT_EQ(available_quantity(db(), camera, first, kMonday, kMonday + kDay,
                               booked["booking"]["id"].get<std::string>()),
            1);
  // Marking the booking partial with its one unit returned means the asset is back, so it no
  // longer blocks.
  db().exec("UPDATE bookings SET status='partial' WHERE id=?1",
            {booked["booking"]["id"].get<std::string>()});
  db().exec("UPDATE booking_items SET returned=1 WHERE booking_id=?1",
            {booked["booking"]["id"].get<std::string>()});
  EXPECT_EQ(asset_free(camera, first, kMonday, kMonday + kDay), 1);

  // An asset in maintenance is not available even with free units in the pool.
  db().exec("UPDATE assets SET status='maintenance' WHERE id=?1", {second});
  EXPECT_EQ(asset_free(camera, second, kMonday, kMonday + kDay), 0);

  // A free asset still needs a free unit of its product.
  db().exec("UPDATE products SET maintenance=1 WHERE id=?1", {lens});
  // The lens has one unit; with that unit in maintenance no unit is left, so even its available
  // asset answers 0.
  EXPECT_EQ(asset_free(lens, lens_asset, kMonday, kMonday + kDay), 0);
}

// The action trims the product id (it is sent padded with spaces) and answers 3-1 = 2 for the
// product form; an asset_id that is a string, even empty, selects the asset form, while null keeps
// the product form.
TEST_F(AvailabilityTest, ActionReadsProductOrAssetForm) {
  const RecordId product = add_product("Pump", 3);
  hold(product, 1, kMonday, kMonday + kDay, "confirmed");
  const json query = {
      {"product_id", " " + product + " "}, {"start_at", kMonday}, {"end_at", kMonday + kDay}};
  EXPECT_EQ(call("availability", query), json({{"available", 2}}));
  json as_asset = query;
  as_asset["asset_id"] = "";  // a string, even empty, asks for the asset form
  EXPECT_EQ(call("availability", as_asset), json({{"available", 0}}));
  json with_null = query;
  with_null["asset_id"] = nullptr;
  EXPECT_EQ(call("availability", with_null), json({{"available", 2}}));
  json negative = query;
  negative["start_at"] = -1;
  // Range and presence errors come from reading the request, before any stock is counted.
  EXPECT_EQ(fail("availability", negative), "start_at is outside the supported range");
  EXPECT_EQ(fail("availability", json::object()),
            "product_id is required (maximum 10000 characters)");
  // A staff session may ask too, with the same answer as the administrator's.
  const std::string staff = sign_in_as("staff");
  EXPECT_EQ(ok("availability", query, staff), json({{"available", 2}}));
}

// The inventory's figures come from the stock rule: a reservation whose period has begun takes its
// units before they are handed over, and maintenance and retired products count as everywhere.
TEST_F(AvailabilityTest, NowAnswersTheStockRuleForEveryActiveProduct) {
  // Pump has 5 units, Tent 2 with 1 in maintenance, and Awning is made inactive so it should not
  // appear at all.
  const RecordId pump = add_product("Pump", 5);
  const RecordId tent = add_product("Tent", 2);
  const RecordId retired = add_product("Awning", 1);
  db().exec("UPDATE products SET active=0 WHERE id=?1", {retired});
  db().exec("UPDATE products SET maintenance=1 WHERE id=?1", {tent});
  // The clock sits one hour into Monday, so the first hold has begun, the second is overdue and
  // the third has not begun: Pump has 5-2-1 = 2 free and Tent 2-1 = 1.
  clock_->set_now(kMonday + kHour);
  hold(pump, 2, kMonday, kMonday + kDay, "confirmed");              // under way, not picked up
  hold(pump, 1, kMonday - kDay, kMonday, "checked_out");            // out past its end
  hold(pump, 1, kMonday + 2 * kHour, kMonday + kDay, "confirmed");  // later today
  EXPECT_EQ(call("availability.now", json::object()),
            json({{"available", {{pump, 2}, {tent, 1}}}}));
}

// Random sequences of creations, confirmations, cancellations, stock adjustments and
// maintenance never leave any instant with more units held than a product owns.
TEST_F(AvailabilityTest, RandomOperationsNeverOverAllocate) {
  // A fixed seed makes the 150 steps the same on every run, so any failure can be replayed.
  std::mt19937 random(20260101);
  const auto pick = [&](int64_t low, int64_t high) {
    return std::uniform_int_distribution<int64_t>(low, high)(random);
  };
  const std::vector<RecordId> products = {add_product("Tent", 4), add_product("Stove", 2)};
  std::vector<RecordId> waiting;
  std::vector<RecordId> held;
  const UnixSeconds base = kMonday;
  for (int step = 0; step < 150; ++step) {
    const RecordId& product = products[pick(0, 1)];
    // Starts fall on 6-hour boundaries within ten days, and ends 6 to 48 hours later, so every
    // booking lies inside the 12 days checked below and every start lands on a checked instant.
    const UnixSeconds start = base + pick(0, 9) * kDay + pick(0, 3) * 6 * kHour;
    const UnixSeconds end = start + pick(1, 8) * 6 * kHour;
    Reply reply;
    // Values 0 and 1 create (two chances in five), 2 confirms a waiting booking, 3 cancels a held
    // one, and 4 adjusts stock or logs maintenance.
    switch (pick(0, 4)) {
      case 0:
      case 1: {
        const std::string status = pick(0, 1) ? "confirmed" : "pending";
        reply = app_->execute(
            "booking.create", token_,
            booking_request(customer_, json::array({line(product, pick(1, 3), "hourly")}), start,
                            end, status));
        // Only accepted creations are remembered; a refused one, such as one that would
        // over-allocate, leaves nothing to confirm or cancel later.
        if (reply.ok)
          (status == "pending" ? waiting : held).push_back(reply.value["booking"]["id"]);
        break;
      }
      case 2:
        if (waiting.empty()) break;
        // A waiting booking stays in `waiting` after it is confirmed, so later picks may ask to
        // confirm it again; the result is not examined, only the stock rule afterwards.
        reply =
            app_->execute("booking.transition", token_,
                          {{"id", waiting[pick(0, waiting.size() - 1)]}, {"status", "confirmed"}});
        break;
      case 3:
        if (held.empty()) break;
        reply = app_->execute(
            "booking.transition", token_,
            {{"id", held[pick(0, held.size() - 1)]}, {"status", "cancelled"}, {"fee", 0}});
        break;
      default:
        reply = pick(0, 1)
                    ? app_->execute("product.adjust", token_,
                                    {{"id", product}, {"delta", pick(-2, 2)}, {"reason", "Count"}})
                    : app_->execute("maintenance.save", token_,
                                    {{"product_id", product},
                                     {"quantity", 1},
                                     {"description", "Service"},
                                     {"cost", 0}});
    }
    for (const RecordId& id : products) {
      // Read again after every step, because adjustments and maintenance change what the product
      // owns.
      const int64_t owned = count("SELECT quantity-maintenance FROM products WHERE id=?1", {id});
      // Held units only rise at a booking's start, and every start is on a 6-hour boundary from
      // `base`, so checking these instants covers every peak.
      for (UnixSeconds at = base; at < base + 12 * kDay; at += 6 * kHour) {
        SCOPED_TRACE("step " + std::to_string(step) + " at " + std::to_string(at));
        // The same rule written independently: outstanding units of holding statuses whose period
        // contains the instant, start inclusive and end exclusive.
        EXPECT_LE(count("SELECT COALESCE(SUM(i.quantity-i.returned),0) FROM booking_items i JOIN "
                        "bookings b ON b.id=i.booking_id WHERE i.product_id=?1 AND b.status IN "
                        "('confirmed','ready','checked_out','partial') AND b.start_at<=?2 AND "
                        "b.end_at>?2",
                        {id, at}),
                  owned);
      }
    }
  }
  // Guards against a run where almost every creation was refused, which would make the checks
  // above prove little.
  EXPECT_GT(count("SELECT COUNT(*) FROM bookings WHERE status='confirmed'"), 5);
}

}  // namespace
}  // namespace korvel::testing
