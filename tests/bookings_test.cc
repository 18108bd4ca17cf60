/*
 * Exercises booking creation, quoting, status transitions, checkout and cancellation through the
 * RentalTest fixture, checking prices, snapshots, stock and audit rows. Creation prices lines with
 * the rule discounts and tax from settings and stores a compact snapshot whose settings copy is
 * shared between bookings. It rejects bad requests in a fixed order and writes nothing.
 * booking.quote reads the same request the same way and writes nothing. Only stock-holding
 * statuses are checked against other bookings, never against themselves, and transitions follow a
 * fixed table that booking.detail also offers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/money.h"
#include "rental_fixtures.h"

namespace korvel::testing {
namespace {

constexpr UnixSeconds kDay = kDaySeconds;
constexpr UnixSeconds kHour = kHourSeconds;
// 2026-01-10 00:00 UTC, a Saturday; the test clock starts on 2026-01-01.
constexpr UnixSeconds kSaturday = kTestEpoch + 9 * kDay;

// Shared by every test below: one customer and a Generator with 4 units at a daily rate of 1000.
class BookingTest : public RentalTest {
 protected:
  RecordId customer_ = add_party("Ada");
  RecordId generator_ = add_product("Generator", 4);

  // Runs booking.transition directly on app_ so that a refusal comes back as its message; success
  // returns empty text. extra is merged over id and status only when it is an object, so the
  // default adds nothing.
  std::string transition(const json& detail, const std::string& status, json extra = {}) {
    json payload = {{"id", detail["booking"]["id"]}, {"status", status}};
    if (extra.is_object()) payload.update(extra);
    const Reply reply = app_->execute("booking.transition", token_, payload);
    return reply.ok ? "" : reply.error;
  }
};

TEST_F(BookingTest, CreationPricesTheBookingAndKeepsASortedSnapshot) {
  // Percentages are basis points: 1500 is 15% and 250 is 2.5%. A threshold of 3 turns on the
  // quantity discount once the lines reach 3 units in all.
  patch_settings({{"tax_bps", 1500},
                  {"weekend_surcharge_bps", 1500},
                  {"quantity_discount_threshold", 3},
                  {"quantity_discount_bps", 1000},
                  {"coupon_code", "SPRING"},
                  {"coupon_discount_bps", 250},
                  {"invoice_prefix", "HH-26"},
                  {"timezone", "UTC"}});
  ProductSpec spec;
  spec.name = "Light tower";
  spec.daily = 1000;
  spec.deposit = 2500;
  const RecordId tower = add_product(spec);
  // Saturday to Monday plus one second: the extra second starts a third day.
  json request = booking_request(customer_, json::array({line(tower, 2), line(generator_, 1)}),
                                 kSaturday, kSaturday + 2 * kDay + 1);
  // Coupon and manual discount stack on top of the rule discount.
  request["coupon"] = "SPRING";
  request["discount"] = 100;
  request["delivery_fee"] = 700;
  request["cleaning_fee"] = 300;
  request["notes"] = "Gate code 42";
  const json detail = call("booking.create", request);

  // Each line: Saturday rate 1150 × 3 days; 3 units in all, so the quantity rule applies.
  // Lines 6900 + 3450 = 10350 -> 9315 -> 9082 (rule discount 1268).
  const json& booking = detail["booking"];
  // The prefix, a dash, and the row number padded to six digits.
  EXPECT_EQ(booking["reference"], "HH-26-000001");
  EXPECT_EQ(booking["status"], "confirmed");
  // The subtotal is the line totals plus both fees; rule and manual discounts are kept apart in
  // discount.
  EXPECT_EQ(booking["subtotal"], 10350 + 700 + 300);
  EXPECT_EQ(booking["discount"], 1268 + 100);
  EXPECT_EQ(booking["tax"], 1497);  // 9982 × 15% = 1497.3
  // 11350 − 1368 + 1497 = 11479.
  EXPECT_EQ(booking["total"], 11350 - 1368 + 1497);
  // The tower's 2500 deposit for each of its 2 units; the generator adds none.
  EXPECT_EQ(booking["deposit"], 5000);
  EXPECT_EQ(booking["charges"], 0);
  EXPECT_EQ(booking["notes"], "Gate code 42");
  EXPECT_EQ(booking["customer_name"], "Ada");
  // created_by is the signed-in admin.
  EXPECT_EQ(booking["created_by"], admin_id_);
  ASSERT_EQ(detail["items"].size(), 2u);
  EXPECT_EQ(detail["items"][0]["rate"], 1150);
  EXPECT_EQ(detail["items"][0]["units"], 3);
  EXPECT_EQ(detail["items"][0]["total"], 6900);
  EXPECT_EQ(detail["items"][0]["name"], "Light tower");
  // A quantity line has no asset tag.
  EXPECT_TRUE(detail["items"][0]["tag"].is_null());
  // Nothing has been paid, so the whole total is outstanding.
  EXPECT_EQ(detail["balances"],
            json({{"held", 0}, {"outstanding", booking["total"]}, {"paid", 0}}));

  const std::string text = booking["snapshot"];
  const json snapshot = json::parse(text);
  EXPECT_EQ(text, snapshot.dump());  // compact, keys in order
  // The snapshot keeps the rule discount, coupon, fees and tax rate that made the price.
  EXPECT_EQ(snapshot["rule_discount"], 1268);
  EXPECT_EQ(snapshot["coupon"], "SPRING");
  EXPECT_EQ(snapshot["cleaning_fee"], 300);
  EXPECT_EQ(snapshot["delivery_fee"], 700);
  EXPECT_EQ(snapshot["tax_bps"], 1500);
  // A full copy of the current settings row is kept.
  EXPECT_EQ(snapshot["settings"], json::parse(db().query_text("SELECT data FROM settings")));
  // Snapshot lines follow item order and carry the stored item ids.
  EXPECT_EQ(snapshot["lines"][1]["id"], detail["items"][1]["id"]);
  EXPECT_EQ(snapshot["lines"][1]["product_id"], generator_);
  EXPECT_TRUE(snapshot["lines"][1]["asset_id"].is_null());
  // One audit row for the creation, with the initial status as its details.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit WHERE action='booking.create' AND entity_id=?1 AND "
                  "details='confirmed'",
                  {booking["id"].get<std::string>()}),
            1);
  // Creation adds no booking event.
  EXPECT_EQ(count("SELECT COUNT(*) FROM booking_events"), 0);
}

// A booking keeps the settings it was priced under; a document with a large logo is stored once
// for every booking made under it, and every reader sees the whole snapshot as before.
TEST_F(BookingTest, SettingsCopiesAreStoredOnceAndReadBackWhole) {
  // A 100000-character data URL makes the settings far larger than the snapshot size allowed
  // below.
  const std::string logo = "data:image/png;base64," + std::string(100000, 'A');
  patch_settings({{"logo", logo}, {"tax_bps", 1200}});
  // The first two bookings, a quotation included, share one settings state.
  const json first =
      book(customer_, json::array({line(generator_, 1)}), kSaturday, kSaturday + kDay);
  const json second =
      book(customer_, json::array({line(generator_, 1)}), kSaturday, kSaturday + kDay, "quotation");
  // Changing the tax creates a second, distinct settings state.
  patch_settings({{"tax_bps", 1300}});
  const json third =
      book(customer_, json::array({line(generator_, 1)}), kSaturday, kSaturday + kDay);

  // Two distinct settings states give two stored copies.
  EXPECT_EQ(count("SELECT COUNT(*) FROM settings_copies"), 2);
  // No stored snapshot holds the logo inline.
  EXPECT_LT(count("SELECT MAX(length(snapshot)) FROM bookings"), 2000);
  const json settings = json::parse(db().query_text("SELECT data FROM settings"));
  for (const json* detail : {&first, &second, &third}) {
    // Read back through the API, each snapshot is whole again.
    const std::string text = (*detail)["booking"]["snapshot"];
    const json snapshot = json::parse(text);
    EXPECT_EQ(text, snapshot.dump());  // compact, keys in order, as it was stored whole
    EXPECT_EQ(snapshot["settings"]["logo"], logo);
  }
  EXPECT_EQ(json::parse(first["booking"]["snapshot"].get<std::string>())["settings"]["tax_bps"],
            1200);
  // The third booking's copy matches the current settings.
  EXPECT_EQ(json::parse(third["booking"]["snapshot"].get<std::string>())["settings"], settings);
  // The rules that read the snapshot later still find the settings in it.
  EXPECT_EQ(transition(second, "confirmed"), "");

  // A snapshot stored whole (written before copies were shared) reads back as it stands, and a
  // copy that has gone missing is reported rather than guessed.
  db().exec(
      "UPDATE bookings SET snapshot=?1 WHERE id=?2",
      {third["booking"]["snapshot"].get<std::string>(), first["booking"]["id"].get<std::string>()});
  // The whole text stored on the first booking is returned as it stands.
  EXPECT_EQ(call("booking.detail", {{"id", first["booking"]["id"]}})["booking"]["snapshot"],
            third["booking"]["snapshot"]);
  // Deletes every copy without tax_bps 1200, so the third booking's snapshot refers to a copy that
  // no longer exists.
  db().exec("DELETE FROM settings_copies WHERE data NOT LIKE '%\"tax_bps\":1200%'");
  // booking.detail then refuses the third booking with this message.
  EXPECT_EQ(fail("booking.detail", {{"id", third["booking"]["id"]}}),
            "Booking snapshot is unreadable");
}

TEST_F(BookingTest, RejectsRequestsInTheStatedOrderAndWritesNothing) {
  // A serialized product of 2 units with one asset, CAM-1, for the asset cases.
  const RecordId camera = add_serialized("Camera", 2);
  const RecordId cam1 = add_asset(camera, "CAM-1");
  const RecordId retired = add_party("Old customer", "inactive");
  // An active party with the supplier role cannot be a customer.
  const RecordId supplier = add_party("Parts Co", "active", "supplier");
  // One generator for one Saturday; each case changes only a few of its keys.
  const json good =
      booking_request(customer_, json::array({line(generator_)}), kSaturday, kSaturday + kDay);
  struct Case {
    const char* name;
    json patch;  // merged into the good request
    const char* message;
  };
  // Cases that break two things expect the earlier check's message: a missing customer wins over a
  // missing start, an unknown interval over an unknown product, a bad coupon over a missing
  // discount. The discount limit is the 1000 gross of one generator-day.
  const Case cases[] = {
      {"customer missing",
       {{"customer_id", nullptr}, {"start_at", nullptr}},
       "customer_id is required (maximum 10000 characters)"},
      {"inactive customer", {{"customer_id", retired}}, "Choose an active customer"},
      {"supplier", {{"customer_id", supplier}}, "Choose an active customer"},
      {"start missing", {{"start_at", nullptr}, {"status", "nope"}}, "start_at must be an integer"},
      {"zero duration",
       {{"end_at", kSaturday}, {"status", "nope"}},
       "Rental duration must be positive and at most ten years"},
      {"over ten years",
       {{"end_at", kSaturday + 315360001}},
       "Rental duration must be positive and at most ten years"},
      {"status",
       {{"status", "checked_out"}, {"items", json::array()}},
       "Invalid initial booking status"},
      {"status absent", {{"status", nullptr}}, "Invalid initial booking status"},
      {"no items", {{"items", json::array()}}, "Add between 1 and 200 items"},
      {"items not a list", {{"items", "x"}}, "Add between 1 and 200 items"},
      {"quantity zero",
       {{"items", {{{"product_id", generator_}, {"quantity", 0}}}}},
       "Quantity must be positive"},
      {"quantity fraction",
       {{"items", {{{"product_id", generator_}, {"quantity", 1.5}}}}},
       "quantity must be an integer"},
      {"interval missing",
       {{"items", {{{"product_id", generator_}, {"quantity", 1}}}}},
       "interval is required (maximum 10000 characters)"},
      {"interval unknown before product",
       {{"items", {{{"product_id", "nope"}, {"quantity", 1}, {"interval", "yearly"}}}}},
       "Unknown rental interval"},
      {"product unknown", {{"items", {line("nope")}}}, "Product not found"},
      {"serialized without asset",
       {{"items", {line(camera)}}},
       "Choose one asset per serialized booking line"},
      {"serialized quantity 2 with asset",
       {{"items",
         {{{"product_id", camera}, {"quantity", 2}, {"interval", "daily"}, {"asset_id", cam1}}}}},
       "Choose one asset per serialized booking line"},
      {"asset on a quantity product",
       {{"items", {asset_line(generator_, cam1)}}},
       "Quantity products cannot select serial assets"},
      {"asset twice",
       {{"items", {asset_line(camera, cam1), asset_line(camera, cam1)}}},
       "An asset cannot appear twice"},
      {"second line short when confirmed",
       {{"items", {line(generator_, 2), line(generator_, 3)}}},
       "Insufficient availability for \"Generator\""},
      {"coupon", {{"coupon", "FREE"}, {"discount", nullptr}}, "Coupon is invalid"},
      {"discount missing", {{"discount", nullptr}}, "discount must be an integer"},
      {"discount above gross", {{"discount", 1001}}, "Invalid discount or tax rate"},
      {"delivery fee negative",
       {{"delivery_fee", -1}},
       "delivery_fee is outside the supported range"},
      {"cleaning fee negative", {{"cleaning_fee", -1}}, "Cleaning fee cannot be negative"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json request = good;
    // A null in the patch removes the key; any other value replaces it.
    for (auto& [key, value] : c.patch.items()) {
      if (value.is_null()) {
        request.erase(key);
      } else {
        request[key] = value;
      }
    }
    // Each case must fail creation with its message.
    EXPECT_EQ(fail("booking.create", request), c.message);
    // A quote reads the same request the same way, but reports a shortage instead of refusing.
    if (std::string_view(c.message).starts_with("Insufficient availability")) {
      // The shortage case asks for 2 and then 3 generators: a running 2 fits in 4, a running 5
      // does not.
      const json lines = call("booking.quote", request)["lines"];
      EXPECT_EQ(lines[0]["fits"], true);
      EXPECT_EQ(lines[1]["fits"], false);
    } else {
      // Every other case fails the quote with the same message.
      EXPECT_EQ(fail("booking.quote", request), c.message);
    }
  }
  // None of the refused requests left a booking, line, settings copy or audit row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM bookings"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM booking_items"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM settings_copies"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit WHERE action='booking.create'"), 0);
}

// The full discount is summed as soon as the manual part is read, so its limit is reported
// before anything read after it.
TEST_F(BookingTest, ReportsTheDiscountLimitBeforeTheFees) {
  // A threshold of 1 lets the quantity rule apply to a single unit.
  patch_settings({{"quantity_discount_threshold", 1}, {"quantity_discount_bps", 1000}});
  json request =
      booking_request(customer_, json::array({line(generator_)}), kSaturday, kSaturday + kDay);
  // The manual part alone sits at the ceiling, so adding the rule discount goes past it.
  request["discount"] = kMoneyCeiling;
  // A bad fee that would be reported first if fees were read before the discount.
  request["delivery_fee"] = -1;
  EXPECT_EQ(fail("booking.create", request), "Amount exceeds supported limits");
  // The quote reports the same limit.
  EXPECT_EQ(fail("booking.quote", request), "Amount exceeds supported limits");
}

TEST_F(BookingTest, QuoteEqualsTheStoredBookingAndWritesNothing) {
  // Set as the special customer in the settings, so the customer discount applies to it.
  const RecordId special = add_party("Regular");
  // Turns on every pricing rule at once, so each case runs through several of them.
  patch_settings({{"tax_bps", 1500},
                  {"weekend_surcharge_bps", 1500},
                  {"season_start", "2026-02-01"},
                  {"season_end", "2026-02-28"},
                  {"season_surcharge_bps", 2000},
                  {"special_customer_id", special},
                  {"customer_discount_bps", 1000},
                  {"quantity_discount_threshold", 3},
                  {"quantity_discount_bps", 500},
                  {"long_term_threshold", 5},
                  {"long_term_discount_bps", 700},
                  {"coupon_code", "SPRING"},
                  {"coupon_discount_bps", 250},
                  {"custom_hours", 6},
                  {"minimum_periods", 2},
                  {"timezone", "UTC"}});
  ProductSpec spec;
  spec.name = "Camera";
  spec.tracking = "serialized";
  spec.quantity = 2;
  spec.deposit = 4000;
  // A serialized camera with a 4000 deposit, used for the asset line.
  const RecordId camera = add_product(spec);
  const RecordId cam1 = add_asset(camera, "CAM-1");
  // Two days after the Saturday.
  const UnixSeconds monday = kSaturday + 2 * kDay;
  // Forty days after the epoch, inside the season configured above.
  const UnixSeconds february = kTestEpoch + 40 * kDay;

  struct Case {
    const char* name;
    json request;
  };
  // 2 units for three days from Saturday, with every manual input set.
  json coupon = booking_request(customer_, json::array({line(generator_, 2)}), kSaturday,
                                kSaturday + 3 * kDay, "pending");
  coupon["coupon"] = "SPRING";
  coupon["discount"] = 150;
  coupon["delivery_fee"] = 900;
  coupon["cleaning_fee"] = 250;
  // A weekday draft with a cleaning fee that is not an integer.
  json fraction_fee =
      booking_request(customer_, json::array({line(generator_)}), monday, monday + kDay, "draft");
  fraction_fee["cleaning_fee"] = 12.5;
  // Each case is quoted first and then created with the identical request.
  const Case cases[] = {
      {"one weekday, below the minimum periods",
       booking_request(customer_, json::array({line(generator_)}), monday, monday + kHour)},
      {"weekend, coupon, manual discount and fees", coupon},
      {"special customer by the hour",
       booking_request(special, json::array({line(generator_, 1, "hourly")}), monday,
                       monday + 5 * kHour, "quotation")},
      {"long term and quantity discounts by the week",
       booking_request(customer_, json::array({line(generator_, 3, "weekly")}), monday,
                       monday + 40 * kDay, "pending")},
      {"custom interval", booking_request(customer_, json::array({line(generator_, 1, "custom")}),
                                          monday, monday + 20 * kHour)},
      {"season, monthly, an asset with a deposit",
       booking_request(customer_, json::array({asset_line(camera, cam1), line(generator_)}),
                       february, february + 3 * kDay)},
      {"a fractional cleaning fee counts nothing", fraction_fee},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sums the rows of every table that creation writes, to show that the quote adds none.
    const auto writes = [&] {
      return count(
          "SELECT (SELECT COUNT(*) FROM bookings)+(SELECT COUNT(*) FROM booking_items)+"
          "(SELECT COUNT(*) FROM audit)+(SELECT COUNT(*) FROM settings_copies)");
    };
    const int64_t before = writes();
    const json quote = call("booking.quote", c.request);
    EXPECT_EQ(writes(), before);

    const json detail = call("booking.create", c.request);
    const json& booking = detail["booking"];
    // The quote's price fields equal the stored booking's.
    for (const char* amount : {"deposit", "discount", "subtotal", "tax", "total"}) {
      EXPECT_EQ(quote[amount], booking[amount]) << amount;
    }
    const json snapshot = json::parse(booking["snapshot"].get<std::string>());
    // rule_discount is kept only in the snapshot, so it is compared there.
    EXPECT_EQ(quote["rule_discount"], snapshot["rule_discount"]);
    ASSERT_EQ(quote["lines"].size(), detail["items"].size());
    int64_t lines_subtotal = 0;
    for (std::size_t index = 0; index < detail["items"].size(); ++index) {
      const json& quoted = quote["lines"][index];
      const json& stored = detail["items"][index];
      // The line columns must match item by item, in order.
      for (const char* column :
           {"asset_id", "interval", "name", "product_id", "quantity", "rate", "total", "units"}) {
        EXPECT_EQ(quoted[column], stored[column]) << index << " " << column;
      }
      lines_subtotal += stored["total"].get<int64_t>();
    }
    // lines_subtotal is the sum of the line totals, before fees and discounts.
    EXPECT_EQ(quote["lines_subtotal"], lines_subtotal);
  }
  EXPECT_NE(count("SELECT COUNT(DISTINCT rate) FROM booking_items"), 1);  // the rules did apply
}

TEST_F(BookingTest, QuoteReportsEachLinesStockAgainstItsRunningTotal) {
  const RecordId camera = add_serialized("Camera", 2);
  const RecordId cam1 = add_asset(camera, "CAM-1");
  const RecordId cam2 = add_asset(camera, "CAM-2");
  // A confirmed booking holds 1 generator and CAM-1 over the same day.
  book(customer_, json::array({line(generator_, 1), asset_line(camera, cam1)}), kSaturday,
       kSaturday + kDay);
  // Confirmed, so the quote reports stock as confirmed creation would check it.
  json request = booking_request(customer_,
                                 json::array({line(generator_, 2), line(generator_, 2),
                                              asset_line(camera, cam1), asset_line(camera, cam2)}),
                                 kSaturday, kSaturday + kDay, "confirmed");
  const json lines = call("booking.quote", request)["lines"];
  struct Expected {
    int64_t available;
    int64_t requested;
    bool fits;
  };
  // Four generators, one held: 3 free against a running 2 then 4. One camera left, whose asset
  // is the other one.
  const Expected expected[] = {{3, 2, true}, {3, 4, false}, {1, 1, false}, {1, 2, false}};
  ASSERT_EQ(lines.size(), 4u);
  for (std::size_t index = 0; index < 4; ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(lines[index]["available"], expected[index].available);
    EXPECT_EQ(lines[index]["requested"], expected[index].requested);
    EXPECT_EQ(lines[index]["fits"], expected[index].fits);
  }
  // 3 generators fit the 3 free units, and CAM-2 is free.
  request["items"] = json::array({line(generator_, 3), asset_line(camera, cam2)});
  const json fitting = call("booking.quote", request);
  for (const json& quoted : fitting["lines"]) {
    EXPECT_EQ(quoted["fits"], true);
  }
}

TEST_F(BookingTest, RunningTotalsGuardOnlyConfirmedCreation) {
  // 5 units in all against the 4 owned.
  const json two_lines = json::array({line(generator_, 2), line(generator_, 3)});
  // A pending booking is not refused for the shortage.
  EXPECT_EQ(book(customer_, two_lines, kSaturday, kSaturday + kDay, "pending")["booking"]["status"],
            "pending");
  // Four owned, nothing held: draft and pending take nothing, so a second pending passes too.
  book(customer_, two_lines, kSaturday, kSaturday + kDay, "draft");
  // A confirmed one is refused, because each line's running total is checked.
  EXPECT_EQ(
      fail("booking.create", booking_request(customer_, two_lines, kSaturday, kSaturday + kDay)),
      "Insufficient availability for \"Generator\"");
  // A confirmed booking of 4 units holds every generator for the day.
  book(customer_, json::array({line(generator_, 4)}), kSaturday, kSaturday + kDay);
  // Every unit is now held: the same window is refused, an adjoining one is not.
  EXPECT_EQ(fail("booking.create", booking_request(customer_, json::array({line(generator_)}),
                                                   kSaturday + kHour, kSaturday + 2 * kHour)),
            "Insufficient availability for \"Generator\"");
  // The next day starts exactly where the held window ends, so it does not overlap.
  book(customer_, json::array({line(generator_, 4)}), kSaturday + kDay, kSaturday + 2 * kDay);
  // A draft may still be written for stock that is not free.
  EXPECT_EQ(book(customer_, json::array({line(generator_, 4)}), kSaturday, kSaturday + kDay,
                 "draft")["booking"]["status"],
            "draft");
}

TEST_F(BookingTest, ShortageNamesTheProductAsAJsonValue) {
  // Zero units, so any booking of it is short; the name contains quotes and a backslash.
  const RecordId drill = add_product("Drill \"XL\" \\ 18V", 0);
  // The name appears as a JSON string, with its quotes and backslash escaped.
  EXPECT_EQ(fail("booking.create", booking_request(customer_, json::array({line(drill)}), kSaturday,
                                                   kSaturday + kDay)),
            "Insufficient availability for \"Drill \\\"XL\\\" \\\\ 18V\"");
}

TEST_F(BookingTest, AnAssetIsNeverOnTwoOverlappingBookings) {
  const RecordId camera = add_serialized("Camera", 2);
  const RecordId cam1 = add_asset(camera, "CAM-1");
  const RecordId cam2 = add_asset(camera, "CAM-2");
  const json first =
      book(customer_, json::array({asset_line(camera, cam1)}), kSaturday, kSaturday + kDay);
  // The item shows the asset's tag and serial.
  EXPECT_EQ(first["items"][0]["tag"], "CAM-1");
  EXPECT_EQ(first["items"][0]["serial"], "SN-CAM-1");
  // An overlap of one hour on the same asset is refused.
  EXPECT_EQ(
      fail("booking.create", booking_request(customer_, json::array({asset_line(camera, cam1)}),
                                             kSaturday + kHour, kSaturday + 2 * kDay)),
      "Insufficient availability for \"Camera\"");
  // The other asset over the same window is accepted.
  book(customer_, json::array({asset_line(camera, cam2)}), kSaturday + kHour, kSaturday + 2 * kDay);
  // A pending booking of the taken asset cannot be confirmed while the first one holds it.
  const json pending = book(customer_, json::array({asset_line(camera, cam1)}), kSaturday,
                            kSaturday + kDay, "pending");
  // The pending booking was accepted; confirming it checks the asset and fails.
  EXPECT_EQ(transition(pending, "confirmed"),
            "Availability changed; this booking conflicts with inventory or another reservation");
}

TEST_F(BookingTest, ListAndFeeEdges) {
  json many = json::array();
  // 1000 units, so stock never limits the 200 lines.
  const RecordId big = add_product("Chair", 1000);
  for (int i = 0; i < 200; ++i) many.push_back(line(big));
  // 200 lines, the upper bound, are accepted.
  EXPECT_EQ(book(customer_, many, kSaturday, kSaturday + kDay)["items"].size(), 200u);
  // A 201st line makes the same request fail.
  many.push_back(line(big));
  EXPECT_EQ(fail("booking.create", booking_request(customer_, many, kSaturday, kSaturday + kDay)),
            "Add between 1 and 200 items");

  // An empty asset id on a quantity product counts as no asset rather than as a refused asset.
  json request = booking_request(customer_, json::array({asset_line(generator_, "")}), kSaturday,
                                 kSaturday + kDay, "quotation");
  request["cleaning_fee"] = 12.5;  // not an integer: no fee
  const json detail = call("booking.create", request);
  // 1 unit × 1 day × 1000; the cleaning fee adds nothing.
  EXPECT_EQ(detail["booking"]["subtotal"], 1000);
  EXPECT_TRUE(detail["items"][0]["asset_id"].is_null());
  // A quotation has nothing outstanding.
  EXPECT_EQ(detail["balances"], json({{"held", 0}, {"outstanding", 0}, {"paid", 0}}));
}

TEST_F(BookingTest, ReferencesCountRowsWithAtLeastSixDigits) {
  const json items = json::array({line(generator_)});
  // With the prefix in force here, the first row gives RNT-000001.
  EXPECT_EQ(book(customer_, items, kSaturday, kSaturday + kDay, "draft")["booking"]["reference"],
            "RNT-000001");
  // Moves the only row to id 999999, so the next row gets 1000000.
  db().exec("UPDATE bookings SET rowid=999999");
  // Seven digits are printed, since six is only the minimum width.
  EXPECT_EQ(book(customer_, items, kSaturday, kSaturday + kDay, "draft")["booking"]["reference"],
            "RNT-1000000");
}

TEST_F(BookingTest, TransitionsFollowTheTableExactly) {
  // All ten statuses, tried as every from-to pair: 100 attempts.
  const std::vector<std::string> statuses = {"draft",     "quotation",   "pending", "confirmed",
                                             "ready",     "checked_out", "partial", "completed",
                                             "cancelled", "no_show"};
  // The 14 allowed moves; every other pair, including a move to the same status, must be refused.
  const std::vector<std::pair<std::string, std::string>> allowed = {
      {"draft", "pending"},       {"draft", "quotation"},     {"draft", "confirmed"},
      {"draft", "cancelled"},     {"quotation", "confirmed"}, {"quotation", "cancelled"},
      {"pending", "confirmed"},   {"pending", "cancelled"},   {"confirmed", "ready"},
      {"confirmed", "cancelled"}, {"confirmed", "no_show"},   {"ready", "checked_out"},
      {"ready", "cancelled"},     {"ready", "no_show"}};
  // A condition for checkout and a zero fee for cancellation, so that allowed moves pass their
  // other checks.
  const json extra = {{"condition", "Good"}, {"fee", 0}};
  for (const std::string& from : statuses) {
    for (const std::string& to : statuses) {
      SCOPED_TRACE(from + " -> " + to);
      // A new draft for each pair, starting at the epoch so that a checkout falls inside its
      // period.
      const json detail =
          book(customer_, json::array({line(generator_)}), kTestEpoch, kTestEpoch + kDay, "draft");
      // The starting status is forced directly, skipping the transition rules.
      db().exec("UPDATE bookings SET status=?1 WHERE id=?2",
                {from, detail["booking"]["id"].get<std::string>()});
      const bool is_allowed =
          std::find(allowed.begin(), allowed.end(), std::make_pair(from, to)) != allowed.end();
      EXPECT_EQ(transition(detail, to, extra),
                is_allowed ? "" : "Invalid booking status transition");
      // Leave the stock free for the next pair.
      db().exec("UPDATE bookings SET status='cancelled' WHERE id=?1",
                {detail["booking"]["id"].get<std::string>()});
    }
  }
  // Only successful moves are audited, one row each.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit WHERE action='booking.status'"),
            static_cast<int64_t>(allowed.size()));
}

// The detail tells the desk what to offer, so the client keeps no copy of the lifecycle; the
// actions themselves still decide on the stored status.
TEST_F(BookingTest, DetailOffersTheMovesAndChangesOfItsStatus) {
  struct Case {
    const char* status;
    json next;
    bool can_extend;
    bool can_return;
    bool can_edit;
  };
  // next lists each status's targets from the transition table. Extending is offered while
  // confirmed, ready or out; returning once out or partly back; editing until the booking is
  // closed.
  const Case cases[] = {
      {"draft", {"quotation", "pending", "confirmed", "cancelled"}, false, false, true},
      {"quotation", {"confirmed", "cancelled"}, false, false, true},
      {"pending", {"confirmed", "cancelled"}, false, false, true},
      {"confirmed", {"ready", "cancelled", "no_show"}, true, false, true},
      {"ready", {"checked_out", "cancelled", "no_show"}, true, false, true},
      {"checked_out", json::array(), true, true, true},
      {"partial", json::array(), false, true, true},
      {"completed", json::array(), false, false, false},
      {"cancelled", json::array(), false, false, false},
      {"no_show", json::array(), false, false, false},
  };
  // One booking whose status is forced to each value in turn.
  const RecordId id = book(customer_, json::array({line(generator_)}), kSaturday, kSaturday + kDay,
                           "draft")["booking"]["id"];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    db().exec("UPDATE bookings SET status=?1 WHERE id=?2", {c.status, id});
    const json detail = call("booking.detail", {{"id", id}});
    EXPECT_EQ(detail["next_statuses"], c.next);
    EXPECT_EQ(detail["can_extend"], c.can_extend);
    EXPECT_EQ(detail["can_return"], c.can_return);
    EXPECT_EQ(detail["can_edit"], c.can_edit);
  }
}

TEST_F(BookingTest, ConfirmationRechecksStockButCancellationDoesNot) {
  const json items = json::array({line(generator_, 3)});
  // 3 pending units, which hold nothing yet.
  const json waiting = book(customer_, items, kSaturday, kSaturday + kDay, "pending");
  // Another 3 units as a draft.
  const json draft = book(customer_, items, kSaturday, kSaturday + kDay, "draft");
  EXPECT_EQ(transition(draft, "pending"), "");  // holds nothing, checks nothing
  // 2 confirmed units inside the same day: 2 + 3 would exceed 4 once the pending booking is
  // confirmed.
  book(customer_, json::array({line(generator_, 2)}), kSaturday + kHour, kSaturday + 2 * kHour);
  EXPECT_EQ(transition(waiting, "confirmed"),
            "Availability changed; this booking conflicts with inventory or another reservation");
  // Cancelling needs no stock, only a fee.
  EXPECT_EQ(transition(waiting, "cancelled", {{"fee", 0}}), "");

  // Re-checking a booking against everybody else never counts its own lines.
  const json mine = book(customer_, json::array({line(generator_, 2)}), kSaturday + 3 * kDay,
                         kSaturday + 4 * kDay);
  // Another confirmed 2 in the same window fills all 4 units.
  book(customer_, json::array({line(generator_, 2)}), kSaturday + 3 * kDay, kSaturday + 4 * kDay);
  // mine's own 2 units count only once: 2 + 2 = 4 fits.
  EXPECT_EQ(transition(mine, "ready"), "");
  // The audit details give the old status, an arrow and the new status.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit WHERE action='booking.status' AND details=?1",
                  {std::string("confirmed \u2192 ready")}),
            1);
}

TEST_F(BookingTest, CheckoutNeedsTheRentalPeriodTheDepositAndACondition) {
  ProductSpec spec;
  spec.name = "Excavator";
  spec.deposit = 5000;
  const RecordId excavator = add_product(spec);
  const UnixSeconds start = kTestEpoch + kHour;
  const UnixSeconds end = start + kDay;
  // Two lines of one excavator each.
  const json detail = book(customer_, json::array({line(excavator), line(excavator)}), start, end);
  // 5000 per line.
  EXPECT_EQ(detail["booking"]["deposit"], 10000);
  // ready is reached without any deposit paid.
  EXPECT_EQ(transition(detail, "ready"), "");
  const json out = {{"condition", "Scratched bucket"}, {"accessories", "Manual"}, {"meter", "120"}};

  // One second before the start.
  clock_->set_now(start - 1);
  EXPECT_EQ(transition(detail, "checked_out", out),
            "Checkout must be within the reserved rental period. Adjust the reservation dates "
            "first.");
  clock_->set_now(start);
  // 9999 of the 10000 deposit, paid in cash.
  call("payment.post", {{"booking_id", detail["booking"]["id"]},
                        {"kind", "deposit"},
                        {"amount", 9999},
                        {"method", "cash"}});
  EXPECT_EQ(transition(detail, "checked_out", out), "Collect the required deposit before checkout");
  // The last unit arrives by card; deposit payments add up across methods.
  call("payment.post", {{"booking_id", detail["booking"]["id"]},
                        {"kind", "deposit"},
                        {"amount", 1},
                        {"method", "card"}});
  // A condition of spaces only counts as missing.
  EXPECT_EQ(transition(detail, "checked_out", {{"condition", "  "}}),
            "condition is required (maximum 10000 characters)");
  // Exactly at the end, checkout is refused; the period excludes its end.
  clock_->set_now(end);
  EXPECT_EQ(transition(detail, "checked_out", out),
            "Checkout must be within the reserved rental period. Adjust the reservation dates "
            "first.");
  clock_->set_now(end - 1);
  // The last second of the period is accepted.
  EXPECT_EQ(transition(detail, "checked_out", out), "");
  const json after = call("booking.detail", {{"id", detail["booking"]["id"]}});
  EXPECT_EQ(after["booking"]["status"], "checked_out");
  // The checkout fields are copied onto every item.
  for (const json& item : after["items"]) {
    EXPECT_EQ(item["outgoing_condition"], "Scratched bucket");
    EXPECT_EQ(item["accessories"], "Manual");
    EXPECT_EQ(item["meter"], "120");
  }
}

TEST_F(BookingTest, CheckoutWithoutDepositNeedsNoLedgerEntry) {
  // A booking whose product has no deposit goes out with no deposit payment posted.
  const json detail =
      book(customer_, json::array({line(generator_)}), kTestEpoch, kTestEpoch + kDay);
  EXPECT_EQ(transition(detail, "ready"), "");
  EXPECT_EQ(transition(detail, "checked_out", {{"condition", "Good"}}), "");
}

TEST_F(BookingTest, CancellationChargeReplacesTheRentalTotal) {
  // 2 units × 3 days × 1000 = 6000; the total shows that no tax applies.
  const json detail =
      book(customer_, json::array({line(generator_, 2)}), kSaturday, kSaturday + 3 * kDay);
  EXPECT_EQ(detail["booking"]["total"], 6000);
  call("payment.post", {{"booking_id", detail["booking"]["id"]},
                        {"kind", "payment"},
                        {"amount", 1000},
                        {"method", "cash"}});
  // Cancelling a confirmed booking requires a fee.
  EXPECT_EQ(transition(detail, "cancelled"), "fee must be an integer");
  EXPECT_EQ(transition(detail, "cancelled", {{"fee", -5}}), "fee is outside the supported range");
  // A 2500 fee takes the place of the rental price.
  EXPECT_EQ(transition(detail, "cancelled", {{"fee", 2500}}), "");
  const json after = call("booking.detail", {{"id", detail["booking"]["id"]}});
  for (const char* column : {"subtotal", "discount", "tax", "total"}) {
    EXPECT_EQ(after["booking"][column], 0) << column;
  }
  EXPECT_EQ(after["booking"]["charges"], 2500);
  EXPECT_EQ(after["items"][0]["total"], 6000);  // lines keep their prices
  // The 2500 charge less the 1000 paid leaves 1500 outstanding.
  EXPECT_EQ(after["balances"], json({{"held", 0}, {"outstanding", 1500}, {"paid", 1000}}));
  // A cancelled booking cannot be moved again.
  EXPECT_EQ(transition(detail, "confirmed"), "Invalid booking status transition");
}

TEST_F(BookingTest, NoShowKeepsTheTotalDue) {
  // 1 unit × 1 day at 1000.
  const json detail = book(customer_, json::array({line(generator_)}), kSaturday, kSaturday + kDay);
  // no_show is allowed from confirmed and keeps the total due.
  EXPECT_EQ(transition(detail, "no_show"), "");
  const json after = call("booking.detail", {{"id", detail["booking"]["id"]}});
  EXPECT_EQ(after["balances"]["outstanding"], 1000);
  // An unknown id is reported as not found.
  EXPECT_EQ(fail("booking.transition", {{"id", "missing"}, {"status", "ready"}}),
            "Booking not found");
}

}  // namespace
}  // namespace korvel::testing
