// Quotes answer what the real action then does, and revisions re-price through booking.create's
// own path.
#include <gtest/gtest.h>

#include <string>

#include "rental_fixtures.h"

namespace korvel::testing {
namespace {

constexpr UnixSeconds kDay = kDaySeconds;
constexpr UnixSeconds kHour = kHourSeconds;

// Fixture for the quote actions: each quote is compared with the result of the action it predicts,
// on an identical booking.
class BookingQuoteTest : public RentalTest {
 protected:
  // The body runs after the member initializers below, so the customer and product exist first.
  // late_daily charges 1000 per unit for each started late day, and tax_bps 1000 adds 10%.
  BookingQuoteTest() { patch_settings({{"late_daily", 1000}, {"tax_bps", 1000}}); }

  RecordId customer_ = add_party("Ada");
  RecordId product_ = add_product("Generator", 4);
  // One hour after the epoch, where the clock starts, so the booking begins in the future and
  // lasts exactly two days.
  UnixSeconds start_ = kTestEpoch + kHour;
  UnixSeconds end_ = start_ + 2 * kDay;

  // A booking of `quantity` units checked out at its start, with 1500 paid; returns its detail.
  json checked_out(int64_t quantity) {
    const RecordId id =
        book(customer_, json::array({line(product_, quantity)}), start_, end_)["booking"]["id"];
    call("payment.post",
         {{"booking_id", id}, {"kind", "payment"}, {"amount", 1500}, {"method", "cash"}});
    return check_out_at(id, start_);
  }

  // Counts every audit row, to show that a quote writes none.
  int64_t audit_rows() { return count("SELECT COUNT(*) FROM audit"); }
};

// Each case books, hands over, quotes a return and then performs it with the same payload, so the
// quote must match the recorded return field for field.
TEST_F(BookingQuoteTest, ReturnQuoteIsWhatTheReturnThenRecords) {
  struct Case {
    const char* name;
    int64_t out;       // units checked out
    int64_t quantity;  // units returned
    int64_t damage;
    UnixSeconds at;  // seconds after the booking's end
    const char* status;
  };
  // at is relative to end_: an hour early, exactly at the end, and more than one day late, which
  // starts a second late day.
  const Case cases[] = {
      {"part back on time", 3, 2, 0, -kHour, "partial"},
      {"all back with damage", 2, 2, 700, 0, "completed"},
      {"late by two started days", 2, 1, 0, 30 * 60 + kDay + 1, "partial"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts again at the epoch, since the previous case left the clock past its
    // booking's end.
    clock_->set_now(kTestEpoch);
    const json before = checked_out(c.out);
    const RecordId id = before["booking"]["id"];
    // The return happens at end_ + at, which decides how many late days have started.
    clock_->set_now(end_ + c.at);
    const json payload = {{"id", id},
                          {"item_id", before["items"][0]["id"]},
                          {"quantity", c.quantity},
                          {"damage", c.damage},
                          {"condition", "Scratched"}};
    // The quote must leave both the audit log and the returns table unchanged.
    const int64_t audited = audit_rows();
    const json quote = call("booking.return_quote", payload);
    EXPECT_EQ(audit_rows(), audited);
    EXPECT_EQ(count("SELECT COUNT(*) FROM returns WHERE booking_id=?1", {id}), 0);

    const json after = call("booking.return", payload);
    const json& recorded = after["returns"][0];
    // The quote's six keys are read from the real return's booking, balances and first return row;
    // remaining is what is still out after this return, 3 − 2 = 1 in the first case.
    EXPECT_EQ(quote, json({{"charges", after["booking"]["charges"]},
                           {"damage", recorded["damage"]},
                           {"late", recorded["late"]},
                           {"outstanding", after["balances"]["outstanding"]},
                           {"remaining", c.out - c.quantity},
                           {"status", after["booking"]["status"]}}));
    // Returning only some units leaves the booking partial; returning all of them completes it.
    EXPECT_EQ(quote["status"], c.status);
    // charges is damage plus late: 700 + 0 in the damage case, 0 + 2000 in the late one.
    EXPECT_EQ(quote["charges"], c.damage + quote["late"].get<int64_t>());
  }
  // The late case really charged: two started days for one unit.
  EXPECT_EQ(count("SELECT MAX(late) FROM returns"), 2000);
}

// The real action refuses each case, and its quote, sent with the same payload and token, must
// refuse with the same message.
TEST_F(BookingQuoteTest, QuotesRefuseWithTheRealActionsMessages) {
  clock_->set_now(kTestEpoch);
  const json out = checked_out(2);
  const RecordId id = out["booking"]["id"];
  // A confirmed booking five days later that has not been handed over, so it has nothing to
  // return.
  const RecordId confirmed = book(customer_, json::array({line(product_, 1)}), start_ + 5 * kDay,
                                  end_ + 5 * kDay)["booking"]["id"];
  // Confirmed behind the stock rule's back: the goods out already block every later window.
  const json taken =
      book(customer_, json::array({line(product_, 3)}), end_, end_ + kDay, "pending");
  // Forcing the status skips the stock check. With the 2 units out plus these 3, more than the 4
  // owned are in use, so extending the handed-over booking past end_ clashes.
  db().exec("UPDATE bookings SET status='confirmed' WHERE id=?1",
            {taken["booking"]["id"].get<std::string>()});
  // A second token for a staff sign-in; one return case uses it to send a damage amount.
  const std::string staff = sign_in_as("staff");
  struct Case {
    const char* action;
    json payload;
    std::string token;
  };
  // The item id of the handed-over line, reused by every return case.
  const json item = out["items"][0]["id"];
  // In order: a return on a booking not yet handed over, more units than are out, damage sent by
  // staff, an end that is not later, an extension into the taken window, and an unknown id.
  const Case cases[] = {
      {"booking.return",
       {{"id", confirmed},
        {"item_id", item},
        {"quantity", 1},
        {"damage", 0},
        {"condition", "Good"}},
       token_},
      {"booking.return",
       {{"id", id}, {"item_id", item}, {"quantity", 3}, {"damage", 0}, {"condition", "Good"}},
       token_},
      {"booking.return",
       {{"id", id}, {"item_id", item}, {"quantity", 1}, {"damage", 5}, {"condition", "Good"}},
       staff},
      {"booking.extend", {{"id", id}, {"end_at", end_}}, token_},
      {"booking.extend", {{"id", id}, {"end_at", end_ + kDay}}, token_},
      {"booking.extend", {{"id", "missing"}, {"end_at", end_ + kDay}}, token_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + c.payload.dump());
    // The quote action's name is the action's name with _quote appended.
    const std::string quote = error(std::string(c.action) + "_quote", c.payload, c.token);
    // A non-empty message proves that each case really is refused.
    EXPECT_FALSE(quote.empty());
    // The real action gives exactly the same text.
    EXPECT_EQ(quote, error(c.action, c.payload, c.token));
  }
}

// For three new ends, a fresh booking of 2 tents is quoted and then extended, and the quote must
// equal the result.
TEST_F(BookingQuoteTest, ExtendQuoteIsWhatTheExtensionThenCharges) {
  // With 10 units, the 2-tent bookings left by earlier cases never limit later ones.
  const RecordId tents = add_product("Tent", 10);
  struct Case {
    UnixSeconds new_end;
    int64_t additional;  // 2 units at 1000 a day
  };
  // One second past a period boundary bills a whole day more.
  for (const Case& c :
       {Case{end_ + kDay, 2000}, Case{end_ + kDay + 1, 4000}, Case{end_ + 3 * kDay, 6000}}) {
    // Each case is traced by the seconds added past the old end.
    SCOPED_TRACE(c.new_end - end_);
    const json created = book(customer_, json::array({line(tents, 2)}), start_, end_);
    const RecordId id = created["booking"]["id"];
    call("payment.post",
         {{"booking_id", id}, {"kind", "payment"}, {"amount", 1500}, {"method", "cash"}});
    const json payload = {{"id", id}, {"end_at", c.new_end}};
    const json quote = call("booking.extend_quote", payload);
    // The quote did not move the stored end.
    EXPECT_EQ(count("SELECT end_at FROM bookings WHERE id=?1", {id}), end_);

    const json after = call("booking.extend", payload);
    const json& booking = after["booking"];
    // additional is the added rent; the other keys mirror the booking and balances after the
    // extension, including the 10% tax and the 1500 already paid.
    EXPECT_EQ(quote, json({{"additional", c.additional},
                           {"end_at", c.new_end},
                           {"outstanding", after["balances"]["outstanding"]},
                           {"subtotal", booking["subtotal"]},
                           {"tax", booking["tax"]},
                           {"total", booking["total"]}}));
    // The subtotal grows by exactly the added rent: 2 units × 2 days × 1000 = 4000 for one second
    // past a day.
    EXPECT_EQ(booking["subtotal"], created["booking"]["subtotal"].get<int64_t>() + c.additional);
  }
}

TEST_F(BookingQuoteTest, RevisionRepricesThroughCreationAndKeepsTheBookingsIdentity) {
  // The coupon SPRING takes off 10%.
  patch_settings({{"coupon_code", "SPRING"}, {"coupon_discount_bps", 1000}});
  // Pending, starting two days after start_, with every optional input set so that each one must
  // come back unchanged.
  json request = booking_request(customer_, json::array({line(product_, 2)}), start_ + 2 * kDay,
                                 end_ + 2 * kDay, "pending");
  request.update({{"discount", 300},
                  {"delivery_fee", 400},
                  {"cleaning_fee", 250},
                  {"coupon", "SPRING"},
                  {"notes", "Gate code 12"},
                  {"delivery", "Harbour"}});
  const json created = call("booking.create", request);
  const RecordId id = created["booking"]["id"];

  // With only the id, the stored inputs come back as the request, and the price is unchanged.
  const json current = call("booking.revise_quote", {{"id", id}});
  // The expected echo is the request without status, which revision does not take, and with an
  // explicit null asset on the line.
  json stored = request;
  stored.erase("status");
  stored["items"][0]["asset_id"] = nullptr;
  EXPECT_EQ(current["request"], stored);
  EXPECT_EQ(current["total"], created["booking"]["total"]);
  EXPECT_EQ(current["discount"], created["booking"]["discount"]);

  // Starting a day earlier and at today's rate: priced as a new booking of the same request.
  db().exec("UPDATE products SET daily=1200 WHERE id=?1", {product_});
  // Moving the clock on makes the created_at kept below differ from the time of the revision.
  clock_->advance(std::chrono::seconds(90));
  // notes is sent as null, but the stored notes are kept, as checked below; only start_at counts
  // as a change.
  const json change = {{"id", id}, {"start_at", start_ + kDay}, {"notes", nullptr}};
  const json quote = call("booking.revise_quote", change);
  json same = stored;
  same["start_at"] = start_ + kDay;
  // booking.quote refuses a request without a status, so the stored pending status is added for
  // the comparison and then removed from the echoed request.
  same["status"] = "pending";
  json expected = call("booking.quote", same);
  same.erase("status");
  expected["request"] = same;
  EXPECT_EQ(quote, expected);
  // From start_ + kDay to end_ + 2 days is 3 days.
  EXPECT_EQ(quote["lines"][0]["units"], 3);
  // Today's rate is used, not the 1000 stored at creation.
  EXPECT_EQ(quote["lines"][0]["rate"], 1200);

  const json revised = call("booking.revise", change);
  const json& booking = revised["booking"];
  // The identity fields survive the revision.
  for (const char* kept : {"reference", "status", "created_at", "created_by", "customer_id"}) {
    EXPECT_EQ(booking[kept], created["booking"][kept]) << kept;
  }
  // The price fields are exactly those of the revise_quote.
  for (const char* priced : {"subtotal", "discount", "tax", "total", "deposit"}) {
    EXPECT_EQ(booking[priced], quote[priced]) << priced;
  }
  EXPECT_EQ(booking["start_at"], start_ + kDay);
  EXPECT_EQ(booking["notes"], "Gate code 12");
  ASSERT_EQ(revised["items"].size(), 1u);
  // The line is replaced by a new row instead of being updated, and the old row is gone.
  EXPECT_NE(revised["items"][0]["id"], created["items"][0]["id"]);
  // 2 units × 3 days × 1200 = 7200, before the coupon and the fees.
  EXPECT_EQ(revised["items"][0]["total"], 2 * 3 * 1200);
  EXPECT_EQ(count("SELECT COUNT(*) FROM booking_items WHERE booking_id=?1", {id}), 1);
  // The snapshot is rewritten to point at the new line and its new rate.
  const json snapshot = json::parse(booking["snapshot"].get<std::string>());
  EXPECT_EQ(snapshot["lines"][0]["id"], revised["items"][0]["id"]);
  EXPECT_EQ(snapshot["lines"][0]["rate"], 1200);

  ASSERT_EQ(revised["events"].size(), 1u);
  const std::string details = revised["events"][0]["details"];
  const json before = created["booking"];
  // changes lists only start_at; the null notes is left out.
  EXPECT_EQ(json::parse(details)["changes"], json({{"start_at", start_ + kDay}}));
  // before holds the booking as it stood before the revision.
  EXPECT_EQ(json::parse(details)["before"]["total"], before["total"]);
  EXPECT_EQ(
      count("SELECT COUNT(*) FROM audit WHERE action='booking.revise' AND details=?1", {details}),
      1);
}

TEST_F(BookingQuoteTest, RevisionChecksStockOnlyWhileTheBookingHoldsItAndNeverAgainstItself) {
  // A confirmed booking holds 3 of the 4 units.
  const RecordId holding =
      book(customer_, json::array({line(product_, 3)}), start_, end_)["booking"]["id"];
  // A quotation of 1 unit holds nothing.
  const RecordId quotation =
      book(customer_, json::array({line(product_, 1)}), start_, end_, "quotation")["booking"]["id"];
  // mine holds the fourth unit.
  const RecordId mine =
      book(customer_, json::array({line(product_, 1)}), start_, end_)["booking"]["id"];
  const json two = json::array({line(product_, 2)});

  // Raising mine to 2 would need 3 + 2 = 5 units; its own single unit is not counted against it.
  EXPECT_EQ(fail("booking.revise", {{"id", mine}, {"items", two}}),
            "Insufficient availability for \"Generator\"");
  // The refused revision left the line at 1.
  EXPECT_EQ(count("SELECT quantity FROM booking_items WHERE booking_id=?1", {mine}), 1);
  const json short_quote = call("booking.revise_quote", {{"id", mine}, {"items", two}});
  EXPECT_EQ(short_quote["lines"][0]["available"], 1);  // the other booking's 3 of 4 count
  // fits is false because the 2 requested exceed the 1 available.
  EXPECT_FALSE(short_quote["lines"][0]["fits"]);
  // A quotation's revision skips the stock check, so 2 units are stored.
  EXPECT_EQ(call("booking.revise", {{"id", quotation}, {"items", two}})["items"][0]["quantity"], 2);

  // The 3 units the holding booking has are its own: a longer stay still fits.
  const json longer = {{"id", holding}, {"end_at", end_ + kDay}};
  EXPECT_TRUE(call("booking.revise_quote", longer)["lines"][0]["fits"]);
  EXPECT_EQ(call("booking.revise", longer)["booking"]["end_at"], end_ + kDay);
}

TEST_F(BookingQuoteTest, RevisionIsRefusedOnceTheGoodsAreHandedOver) {
  clock_->set_now(kTestEpoch);
  // Handed over at start_, so its lines and prices can no longer change.
  const RecordId out = checked_out(1)["booking"]["id"];
  const std::string message = "Lines and prices can be changed only before handover";
  EXPECT_EQ(fail("booking.revise_quote", {{"id", out}}), message);
  EXPECT_EQ(fail("booking.revise", {{"id", out}, {"notes", "x"}}), message);
  // A cancelled booking is refused with the same message as a handed-over one.
  db().exec("UPDATE bookings SET status='cancelled' WHERE id=?1", {out});
  EXPECT_EQ(fail("booking.revise", {{"id", out}}), message);
  EXPECT_EQ(fail("booking.revise", {{"id", "missing"}}), "Booking not found");
  // The rest of booking.create's checks apply to the merged request.
  const RecordId pending =
      book(customer_, json::array({line(product_, 1)}), start_, end_, "pending")["booking"]["id"];
  // An end equal to the start gives a zero duration, which creation's own checks catch on the
  // merged request.
  EXPECT_EQ(fail("booking.revise", {{"id", pending}, {"end_at", start_}}),
            "Rental duration must be positive and at most ten years");
  EXPECT_EQ(fail("booking.revise", {{"id", pending}, {"items", json::array()}}),
            "Add between 1 and 200 items");
  // None of the refused revisions wrote an event.
  EXPECT_EQ(count("SELECT COUNT(*) FROM booking_events"), 0);
}

}  // namespace
}  // namespace korvel::testing
