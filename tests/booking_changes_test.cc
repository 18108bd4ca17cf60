/*
 * Drives booking.extend and booking.update through the RentalTest fixture, then checks the stored
 * booking, its lines, events and audit rows after each call. Extensions bill added periods at the
 * rate, discount and tax stored with the booking. They never drop below what was already charged,
 * and they refuse an end that is not later, a clash with held stock, and statuses that cannot be
 * extended. Edits move dates without repricing and recheck stock only for bookings that hold it.
 * They require an active customer and record the whole prior row together with the changes as
 * sent.
 */
#include <gtest/gtest.h>

#include <string>

#include "rental_fixtures.h"

namespace korvel::testing {
namespace {

constexpr UnixSeconds kDay = kDaySeconds;
// Ten days after the test epoch, where the clock starts, so every window below lies in the clock's
// future.
constexpr UnixSeconds kStart = kTestEpoch + 10 * kDaySeconds;

// Each test gets one customer and a product with 4 units; the expectations below assume its daily
// rate of 1000.
class BookingChangeTest : public RentalTest {
 protected:
  RecordId customer_ = add_party("Ada");
  RecordId product_ = add_product("Generator", 4);

  // Books quantity units of the product on one line and returns only the new booking's id. It is
  // confirmed by default, so those units count against other bookings.
  RecordId reserve(int64_t quantity, UnixSeconds start, UnixSeconds end,
                   const std::string& status = "confirmed") {
    return book(customer_, json::array({line(product_, quantity)}), start, end,
                status)["booking"]["id"];
  }
};

TEST_F(BookingChangeTest, ExtensionChargesExtraPeriodsAtTheAgreedRate) {
  // Tax is in basis points: 1000 of 10000 is 10%.
  patch_settings({{"tax_bps", 1000}});
  json request =
      booking_request(customer_, json::array({line(product_, 2)}), kStart, kStart + 3 * kDay);
  // A fixed 500 off, which the extension must keep unchanged.
  request["discount"] = 500;
  const RecordId id = call("booking.create", request)["booking"]["id"];
  // Later changes to rates, tax and periods must not reach this booking.
  db().exec("UPDATE products SET daily=9999 WHERE id=?1", {product_});
  // A 50% tax and a 30-period minimum would both change the numbers below if the extension read
  // the current settings.
  patch_settings({{"tax_bps", 5000}, {"minimum_periods", 30}});

  const json extended = call("booking.extend", {{"id", id}, {"end_at", kStart + 5 * kDay}});
  const json& booking = extended["booking"];
  EXPECT_EQ(booking["end_at"], kStart + 5 * kDay);
  // 2 units × 3 agreed days × 1000, plus 2 units × 2 added days × 1000.
  EXPECT_EQ(booking["subtotal"], 6000 + 4000);
  EXPECT_EQ(booking["discount"], 500);
  // 10% of 10000 − 500 = 9500, taken at the stored rate rather than today's 50%.
  EXPECT_EQ(booking["tax"], 950);
  EXPECT_EQ(booking["total"], 10000 - 500 + 950);
  // units counts billed periods per unit: 5 days at the daily interval.
  EXPECT_EQ(extended["items"][0]["units"], 5);
  EXPECT_EQ(extended["items"][0]["total"], 10000);
  EXPECT_EQ(extended["items"][0]["rate"], 1000);
  // The audit details hold the old end, an arrow, the new end, then the added rent after a
  // semicolon.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit WHERE action='booking.extend' AND details=?1",
                  {std::to_string(kStart + 3 * kDay) + " \u2192 " +
                   std::to_string(kStart + 5 * kDay) + "; additional rent 4000"}),
            1);

  // One second past a period boundary bills a whole period.
  const json nudged = call("booking.extend", {{"id", id}, {"end_at", kStart + 5 * kDay + 1}});
  // 5 days plus one second bills 6 periods: 2 × 6 × 1000.
  EXPECT_EQ(nudged["booking"]["subtotal"], 12000);
  EXPECT_EQ(nudged["items"][0]["units"], 6);
}

TEST_F(BookingChangeTest, ExtensionAfterAShorteningEditNeverLowersThePrice) {
  const RecordId id = reserve(2, kStart, kStart + 4 * kDay);        // 4 days at 1000 for 2 units
  call("booking.update", {{"id", id}, {"end_at", kStart + kDay}});  // dates only, price stays

  // Two days still lie inside the 4 days already paid for, so the line keeps its 4 units and the
  // subtotal stays at 8000 instead of falling to 4000.
  const json extended = call("booking.extend", {{"id", id}, {"end_at", kStart + 2 * kDay}});
  EXPECT_EQ(extended["booking"]["subtotal"], 8000);
  EXPECT_EQ(extended["booking"]["total"], 8000);
  EXPECT_EQ(extended["items"][0]["units"], 4);
  EXPECT_EQ(extended["items"][0]["total"], 8000);
  // The audit entry records that nothing was added.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit WHERE action='booking.extend' AND details LIKE "
                  "'%; additional rent 0'"),
            1);
  // Past the agreed periods the extension charges again.
  EXPECT_EQ(
      call("booking.extend", {{"id", id}, {"end_at", kStart + 5 * kDay}})["booking"]["subtotal"],
      10000);
}

// Every refusal leaves the booking as it was; they are tried one by one against a 1-day, 2-unit
// confirmed booking.
TEST_F(BookingChangeTest, ExtensionRefusals) {
  const RecordId id = reserve(2, kStart, kStart + kDay);
  // An end equal to the current end does not count as later.
  EXPECT_EQ(fail("booking.extend", {{"id", id}, {"end_at", kStart + kDay}}),
            "New return date must be later");
  EXPECT_EQ(fail("booking.extend", {{"id", "missing"}, {"end_at", kStart}}), "Booking not found");
  // 3 more units starting at the first booking's end: with 2 already held, any overlap would need
  // 5 of the 4 units.
  reserve(3, kStart + kDay, kStart + 2 * kDay);
  // One second past the old end already overlaps the other booking, since that booking starts
  // exactly there.
  EXPECT_EQ(fail("booking.extend", {{"id", id}, {"end_at", kStart + kDay + 1}}),
            "Extension conflicts with another booking");
  // The refused extension left end_at untouched.
  EXPECT_EQ(count("SELECT end_at FROM bookings WHERE id=?1", {id}), kStart + kDay);

  // A quotation holds no stock and cannot be extended.
  const RecordId quote = reserve(1, kStart, kStart + kDay, "quotation");
  EXPECT_EQ(fail("booking.extend", {{"id", quote}, {"end_at", kStart + 2 * kDay}}),
            "This booking cannot be extended");
  // The status is forced in the database, skipping the transition rules, to show that partial is
  // refused too.
  db().exec("UPDATE bookings SET status='partial' WHERE id=?1", {id});
  EXPECT_EQ(fail("booking.extend", {{"id", id}, {"end_at", kStart + 2 * kDay}}),
            "This booking cannot be extended");
}

TEST_F(BookingChangeTest, EditRecordsTheWholeRowBeforeAndTheChangesAsSent) {
  // before captures every column of the stored row, which the event must repeat field for field.
  const RecordId id = reserve(1, kStart, kStart + kDay, "pending");
  const json before = db().query_row("SELECT * FROM bookings WHERE id=?1", {id});
  // Moving the clock 60 seconds lets the event's timestamp differ from the creation time.
  clock_->advance(std::chrono::seconds(60));
  // A null start_at is ignored, and a number sent as delivery is stored as empty text.
  const json edited =
      call("booking.update",
           {{"id", id}, {"notes", "Call first"}, {"start_at", nullptr}, {"delivery", 7}});
  EXPECT_EQ(edited["booking"]["notes"], "Call first");
  EXPECT_EQ(edited["booking"]["delivery"], "");  // a non-string text becomes empty
  EXPECT_EQ(edited["booking"]["start_at"], kStart);
  // Editing notes and delivery does not reprice.
  EXPECT_EQ(edited["booking"]["total"], before["total"]);
  // The whole edit yields a single event.
  ASSERT_EQ(edited["events"].size(), 1u);
  const json& event = edited["events"][0];
  EXPECT_EQ(event["kind"], "edited");
  EXPECT_EQ(event["employee"], "admin name");
  EXPECT_EQ(event["created_at"], kTestEpoch + 60);
  const std::string details = event["details"];
  // details is the compact dump of before and changes. changes repeats the values as sent,
  // delivery as 7 included, and leaves out the null start_at. Object keys sort in nlohmann::json,
  // so the text is fixed.
  EXPECT_EQ(
      details,
      json({{"before", before}, {"changes", {{"delivery", 7}, {"notes", "Call first"}}}}).dump());
  // The audit row carries the very same details text.
  EXPECT_EQ(
      count("SELECT COUNT(*) FROM audit WHERE action='booking.edit' AND details=?1", {details}), 1);
}

TEST_F(BookingChangeTest, EditMovesDatesWithoutRepricingAndRechecksHeldStock) {
  reserve(4, kStart + 5 * kDay, kStart + 6 * kDay);  // fully booked later on
  const RecordId confirmed = reserve(1, kStart, kStart + kDay);
  const RecordId quote = reserve(1, kStart, kStart + kDay, "quotation");
  // Two days that overlap the fully booked day.
  const json later = {{"start_at", kStart + 5 * kDay}, {"end_at", kStart + 7 * kDay}};
  json payload = later;
  payload["id"] = confirmed;
  // The confirmed booking holds a unit, so its move is checked against stock and refused.
  EXPECT_EQ(fail("booking.update", payload),
            "Updated dates conflict with inventory or another reservation");
  // The quotation holds nothing, so the same move is accepted.
  payload["id"] = quote;
  const json moved = call("booking.update", payload);
  EXPECT_EQ(moved["booking"]["end_at"], kStart + 7 * kDay);
  EXPECT_EQ(moved["booking"]["total"], 1000);  // two days now, still priced for one
  // units stays at the stored 1, since dates move without repricing.
  EXPECT_EQ(moved["items"][0]["units"], 1);

  // start_at is kept from the stored row, so an end_at equal to it is refused.
  EXPECT_EQ(fail("booking.update", {{"id", confirmed}, {"end_at", kStart}}),
            "End must be after start");
  // A shorter window inside the old one always fits.
  EXPECT_EQ(
      call("booking.update", {{"id", confirmed}, {"end_at", kStart + 60}})["booking"]["end_at"],
      kStart + 60);
}

TEST_F(BookingChangeTest, EditNeedsAnActiveCustomerAndAnOpenBooking) {
  const RecordId id = reserve(1, kStart, kStart + kDay, "pending");
  const RecordId other = add_party("Bo");
  // The id is sent padded with spaces and is stored trimmed.
  const json switched = call("booking.update", {{"id", id}, {"customer_id", " " + other + " "}});
  EXPECT_EQ(switched["booking"]["customer_id"], other);
  EXPECT_EQ(switched["booking"]["customer_name"], "Bo");
  // The new customer is made inactive directly in the database.
  db().exec("UPDATE parties SET status='inactive' WHERE id=?1", {other});
  // Every update checks the stored customer too, so even a notes-only edit now fails.
  EXPECT_EQ(fail("booking.update", {{"id", id}, {"notes", "x"}}), "Choose an active customer");
  EXPECT_EQ(fail("booking.update", {{"id", id}, {"customer_id", "nobody"}}),
            "Choose an active customer");
  // An empty customer id keeps the stored one.
  EXPECT_EQ(fail("booking.update", {{"id", id}, {"customer_id", ""}}), "Choose an active customer");
  // Switching back to the active customer makes the booking editable again.
  EXPECT_EQ(
      call("booking.update", {{"id", id}, {"customer_id", customer_}})["booking"]["customer_id"],
      customer_);

  // Cancelling with a zero fee closes the booking to edits.
  call("booking.transition", {{"id", id}, {"status", "cancelled"}, {"fee", 0}});
  EXPECT_EQ(fail("booking.update", {{"id", id}, {"notes", "x"}}),
            "Completed or cancelled bookings cannot be edited");
  // An unknown id is reported as not found.
  EXPECT_EQ(fail("booking.update", {{"id", "missing"}}), "Booking not found");
}

}  // namespace
}  // namespace korvel::testing
