/*
 * Exercises the booking ledger through "payment.post" and the reads that report on it. The fixture
 * adds one customer and one product at a daily rate of 10000. confirmed_booking books that product
 * for one day, so each booking totals 10000. post builds the request body, and entry finds the
 * newest ledger row of a kind so that a reversal can point at it. balances reads paid, held and
 * outstanding from "booking.detail". The tests walk postings through their limits, check the order
 * of validation and the staff permissions, show that posted rows cannot change, and check totals
 * and paging in "customer.history".
 */
#include "rentals/ledger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rental_fixtures.h"

namespace korvel::testing {
namespace {

// Bookings start five days after the test epoch and last one day.
constexpr UnixSeconds kStart = kTestEpoch + 5 * kDaySeconds;

class LedgerTest : public RentalTest {
 protected:
  RecordId customer_ = add_party("Ada");
  // The lambda runs at construction so that the product spec can be set up inside a member
  // initializer, after customer_.
  RecordId product_ = [this] {
    ProductSpec spec;
    spec.daily = 10000;
    return add_product(spec);
  }();

  // A confirmed booking whose total is 10000.
  RecordId confirmed_booking(const std::string& status = "confirmed") {
    return book(customer_, json::array({line(product_)}), kStart, kStart + kDaySeconds,
                status)["booking"]["id"];
  }

  json post(const RecordId& booking_id, const std::string& kind, int64_t amount,
            json extra = json::object()) {
    // The default method and a non-blank note satisfy every kind that requires a reason, so a case
    // only changes what it tests.
    json payload = {{"booking_id", booking_id},
                    {"kind", kind},
                    {"amount", amount},
                    {"method", "cash"},
                    {"notes", "reason"}};
    // update replaces existing keys, so {"notes", nullptr} sends a null note rather than dropping
    // the field.
    payload.update(extra);
    return payload;
  }

  json balances(const RecordId& booking_id) {
    return call("booking.detail", {{"id", booking_id}})["balances"];
  }

  // The id of the newest entry of `kind` on the booking.
  RecordId entry(const RecordId& booking_id, const std::string& kind) {
    // Ordering by rowid descending picks the most recently inserted row, so a repeated reversal
    // targets the same already-reversed entry.
    return db().query_text(
        "SELECT id FROM ledger WHERE booking_id=?1 AND kind=?2 ORDER BY rowid DESC LIMIT 1",
        {booking_id, kind});
  }
};

TEST_F(LedgerTest, PostingsMoveBalancesAndRespectEveryLimit) {
  const RecordId id = confirmed_booking();
  struct Step {
    const char* name;
    std::string kind;
    int64_t amount;
    std::string reverses_kind;  // reverse the newest entry of this kind
    const char* message;        // nullptr: accepted
    int64_t paid;
    int64_t held;
  };
  // A deposit adds to held and leaves paid alone. A deduction moves money from held to paid: 3000
  // moves held from 5000 to 2000 and paid from 3000 to 6000. A reversal undoes its target, so
  // reversing that deduction moves paid from 7000 to 4000 and held from 0 back to 5000. A reversal
  // must cover its target's full amount and cannot target another reversal.
  const std::vector<Step> steps = {
      {"payment", "payment", 4000, "", nullptr, 4000, 0},
      {"deposit", "deposit", 5000, "", nullptr, 4000, 5000},
      {"refund above paid", "refund", 4001, "", "Refund exceeds payments received", 4000, 5000},
      {"refund of part", "refund", 1000, "", nullptr, 3000, 5000},
      {"deposit refund above held", "deposit_refund", 5001, "", "Amount exceeds the held deposit",
       3000, 5000},
      {"deduction above held", "deposit_deduction", 5001, "", "Amount exceeds the held deposit",
       3000, 5000},
      // outstanding is 10000 − 3000 = 7000, so a deduction is bounded by held first.
      {"deduction", "deposit_deduction", 3000, "", nullptr, 6000, 2000},
      {"deposit refund", "deposit_refund", 2000, "", nullptr, 6000, 0},
      {"deduction with nothing held", "deposit_deduction", 1, "", "Amount exceeds the held deposit",
       6000, 0},
      {"reverse the refund", "reversal", 1000, "refund", nullptr, 7000, 0},
      {"reverse the refund again", "reversal", 1000, "refund",
       "Select an unreversed entry and reverse its full amount", 7000, 0},
      {"reverse a deposit no longer held", "reversal", 5000, "deposit",
       "Deposit has already been settled", 7000, 0},
      {"reverse the deposit refund", "reversal", 2000, "deposit_refund", nullptr, 7000, 2000},
      {"reverse part of the payment", "reversal", 3999, "payment",
       "Select an unreversed entry and reverse its full amount", 7000, 2000},
      {"reverse a reversal", "reversal", 2000, "reversal",
       "Select an unreversed entry and reverse its full amount", 7000, 2000},
      {"reverse the deduction", "reversal", 3000, "deposit_deduction", nullptr, 4000, 5000},
      {"reverse the payment", "reversal", 4000, "payment", nullptr, 0, 5000},
      {"refund with nothing paid", "refund", 1, "", "Refund exceeds payments received", 0, 5000},
      {"deposit refund in full", "deposit_refund", 5000, "", nullptr, 0, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    json payload = post(id, step.kind, step.amount);
    // The target is looked up just before posting, so it is the newest entry of that kind at this
    // step.
    if (!step.reverses_kind.empty()) payload["reverses"] = entry(id, step.reverses_kind);
    if (step.message) {
      EXPECT_EQ(fail("payment.post", payload), step.message);
    } else {
      call("payment.post", payload);
    }
    // Balances are checked after refused steps too, which shows that a refusal leaves them
    // unchanged. Outstanding is always the 10000 total minus paid.
    EXPECT_EQ(balances(id),
              json({{"held", step.held}, {"outstanding", 10000 - step.paid}, {"paid", step.paid}}));
  }
  // Every accepted posting is one entry and one audit row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM ledger"), 10);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit WHERE action='ledger.post'"), 10);
  // An audit row's details record the kind and amount. Only the first payment has this pair.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit WHERE details='payment: 4000'"), 1);
}

TEST_F(LedgerTest, DeductionIsBoundedByOutstandingCharges) {
  const RecordId id = confirmed_booking();
  // Held is 12000 but only 2000 is still owed, so the outstanding charges set the limit on a
  // deduction.
  call("payment.post", post(id, "deposit", 12000));
  call("payment.post", post(id, "payment", 8000));
  EXPECT_EQ(fail("payment.post", post(id, "deposit_deduction", 2001)),
            "Deduction exceeds outstanding charges");
  call("payment.post", post(id, "deposit_deduction", 2000));
  EXPECT_EQ(balances(id), json({{"held", 10000}, {"outstanding", 0}, {"paid", 10000}}));
}

TEST_F(LedgerTest, ReversalThatWouldLeavePaidNegativeIsRolledBack) {
  const RecordId id = confirmed_booking();
  call("payment.post", post(id, "deposit", 3000));
  // Reversing the deduction would move 3000 from paid back to held, leaving paid at −3000. The
  // request is refused and no reversal row remains.
  call("payment.post", post(id, "deposit_deduction", 3000));  // paid 3000, held 0
  call("payment.post", post(id, "refund", 3000));             // paid 0
  json reversal = post(id, "reversal", 3000);
  reversal["reverses"] = entry(id, "deposit_deduction");
  EXPECT_EQ(fail("payment.post", reversal), "Adjustment would create an invalid balance");
  EXPECT_EQ(count("SELECT COUNT(*) FROM ledger WHERE kind='reversal'"), 0);
  EXPECT_EQ(balances(id), json({{"held", 0}, {"outstanding", 10000}, {"paid", 0}}));
}

TEST_F(LedgerTest, ValidatesInTheStatedOrder) {
  const RecordId id = confirmed_booking();
  const RecordId pending = confirmed_booking("pending");
  const std::string staff = sign_in_as("staff");
  struct Case {
    const char* name;
    json payload;
    const char* message;
  };
  // The cases show the order of checks. A zero amount fails before the unknown booking is looked
  // up, a negative amount gets a range message instead, a blank note counts as missing, and a
  // deposit needs no note. A reversal target that is not on this booking gets the same message as
  // an already-reversed one.
  const Case cases[] = {
      {"zero before booking", post("missing", "payment", 0), "Amount must be positive"},
      {"negative", post(id, "payment", -5), "amount is outside the supported range"},
      {"unknown booking", post("missing", "payment", 5), "Query returned no rows"},
      {"pending booking", post(pending, "payment", 5),
       "Confirm the reservation before posting financial transactions"},
      {"unknown kind", post(id, "gift", 5), "Invalid ledger type"},
      {"unknown method", post(id, "payment", 5, {{"method", "cheque"}}), "Invalid payment method"},
      {"deposit needs no reason", post(id, "deposit", 5, {{"notes", nullptr}}), nullptr},
      {"reversal target of another booking", post(id, "reversal", 5, {{"reverses", "x"}}),
       "Select an unreversed entry and reverse its full amount"},
      {"reversal without a target", post(id, "reversal", 5),
       "reverses is required (maximum 10000 characters)"},
      {"reason needed", post(id, "deposit_refund", 5, {{"notes", " "}}),
       "notes is required (maximum 10000 characters)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.message) {
      EXPECT_EQ(fail("payment.post", c.payload), c.message);
    } else {
      call("payment.post", c.payload);
    }
  }
  // "refund with a reason" needs paid ≥ 5: the deposit above paid nothing.
  EXPECT_EQ(fail("payment.post", post(id, "refund", 5)), "Refund exceeds payments received");

  // Staff take payments and deposits but nothing that gives money back.
  EXPECT_TRUE(ok("payment.post", post(id, "payment", 700), staff).is_object());
  EXPECT_TRUE(ok("payment.post", post(id, "deposit", 700), staff).is_object());
  for (const char* kind : {"refund", "reversal", "deposit_refund", "deposit_deduction"}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(error("payment.post", post(id, kind, 5), staff),
              "Refund and adjustment permission required");
  }
  // A staff user posting an unknown kind still gets the kind error, so the kind is checked before
  // the permission.
  EXPECT_EQ(error("payment.post", post(id, "gift", 5), staff), "Invalid ledger type");
}

TEST_F(LedgerTest, ClosedBookingsAcceptPostingsAndEntriesStayImmutable) {
  const RecordId cancelled = confirmed_booking();
  // Cancelling with a 2500 fee makes the fee the amount owed, which is why paying 1000 leaves 1500
  // outstanding.
  call("booking.transition", {{"id", cancelled}, {"status", "cancelled"}, {"fee", 2500}});
  const json detail = call("payment.post", post(cancelled, "payment", 1000,
                                                {{"reference", "TX-9"}, {"method", "bank"}}));
  EXPECT_EQ(detail["balances"], json({{"held", 0}, {"outstanding", 1500}, {"paid", 1000}}));
  ASSERT_EQ(detail["ledger"].size(), 1u);
  EXPECT_EQ(detail["ledger"][0]["reference"], "TX-9");
  // The entry records the signed-in employee who posted it.
  EXPECT_EQ(detail["ledger"][0]["employee_id"], admin_id_);
  EXPECT_EQ(detail["booking"]["status"], "cancelled");  // posting never moves the status
  // Writes made directly to the database are refused as well, so posted entries stay fixed even
  // outside the API.
  EXPECT_EQ(failure_of([&] { db().exec("UPDATE ledger SET amount=1"); }),
            "Posted ledger entries cannot be edited");
  EXPECT_EQ(failure_of([&] { db().exec("DELETE FROM ledger"); }),
            "Posted ledger entries cannot be deleted");

  const RecordId no_show = confirmed_booking();
  call("booking.transition", {{"id", no_show}, {"status", "no_show"}});
  // A no-show still owes the full 10000, which a full payment clears.
  call("payment.post", post(no_show, "payment", 10000));
  EXPECT_EQ(balances(no_show)["outstanding"], 0);
}

TEST_F(LedgerTest, DraftBookingsOweNothing) {
  const RecordId draft = confirmed_booking("draft");
  // A draft owes nothing even though it has a priced line. An unknown id throws instead of
  // returning zeros.
  EXPECT_EQ(booking_balances(db(), draft).outstanding, 0);
  EXPECT_EQ(failure_of([&] { booking_balances(db(), "missing"); }), "Query returned no rows");
}

TEST_F(LedgerTest, CustomerHistorySumsBalancesAndLeavesSnapshotsOut) {
  const RecordId other = add_party("Bo");
  EXPECT_EQ(call("customer.history", {{"id", other}}), json({{"bookings", json::array()},
                                                             {"held", 0},
                                                             {"ledger", json::array()},
                                                             {"outstanding", 0}}));
  const RecordId overpaid = confirmed_booking();
  // Paying 10500 on a 10000 booking leaves −500 outstanding. This overpayment is netted against
  // the 2000 still owed on the second booking.
  call("payment.post", post(overpaid, "payment", 10500));
  call("payment.post", post(overpaid, "deposit", 700));
  // Moving the clock forward makes the second booking strictly newer, so the newest-first order
  // below does not depend on a tie.
  clock_->advance(std::chrono::seconds(10));
  const RecordId owing = confirmed_booking();
  call("payment.post", post(owing, "payment", 8000));
  const json history = call("customer.history", {{"id", customer_}});
  EXPECT_EQ(history["outstanding"], 1500);  // −500 + 2000
  EXPECT_EQ(history["held"], 700);
  ASSERT_EQ(history["bookings"].size(), 2u);
  EXPECT_EQ(history["bookings"][0]["id"], owing);  // newest first
  EXPECT_FALSE(history["bookings"][0].contains("snapshot"));
  EXPECT_TRUE(history["bookings"][0].contains("reference"));
  ASSERT_EQ(history["ledger"].size(), 3u);
  // The newest entry belongs to the second booking, which has the second reference number.
  EXPECT_EQ(history["ledger"][0]["booking_reference"], "RNT-000002");
  EXPECT_TRUE(call("booking.detail", {{"id", owing}})["booking"].contains("snapshot"));
  EXPECT_EQ(fail("booking.detail", {{"id", "nope"}}), "Booking not found");
}

TEST_F(LedgerTest, CustomerHistoryPagesEachPartWithItsWholeSums) {
  add_party("Bo");  // another customer's booking is in neither part
  std::vector<RecordId> bookings;
  for (int n = 0; n < 5; ++n) {
    // The payments are 1000 through 5000, 15000 in all, against five bookings of 10000.
    bookings.push_back(confirmed_booking());
    call("payment.post", post(bookings.back(), "payment", 1000 * (n + 1),
                              {{"notes", n == 2 ? "paid for the ladder" : "reason"}}));
    clock_->advance(std::chrono::seconds(10));
  }
  const json whole = call("customer.history", {{"id", customer_}});
  ASSERT_EQ(whole["bookings"].size(), 5u);
  ASSERT_EQ(whole["ledger"].size(), 5u);

  // Each page is the whole answer's rows from the offset on, with the sums of every booking.
  struct Case {
    const char* part;  // nullptr: the default part
    const char* rows;  // the whole answer's member it pages
    int offset;
    std::size_t shown;
  };
  // The default part is bookings. An offset equal to the row count returns an empty page but still
  // reports the full totals.
  for (const Case& c : {Case{nullptr, "bookings", 0, 2}, Case{"bookings", "bookings", 4, 1},
                        Case{"ledger", "ledger", 2, 2}, Case{"ledger", "ledger", 5, 0}}) {
    SCOPED_TRACE(std::string(c.rows) + " from " + std::to_string(c.offset));
    json payload = {{"id", customer_}, {"limit", 2}, {"offset", c.offset}};
    if (c.part != nullptr) payload["part"] = c.part;
    const json page = call("customer.history", payload);
    EXPECT_EQ(page["held"], whole["held"]);
    EXPECT_EQ(page["outstanding"], whole["outstanding"]);
    EXPECT_EQ(page["outstanding"], 5 * 10000 - 15000);
    EXPECT_EQ(page["total"], 5);
    ASSERT_EQ(page["rows"].size(), c.shown);
    for (std::size_t n = 0; n < c.shown; ++n) {
      EXPECT_EQ(page["rows"][n], whole[c.rows][c.offset + n]);
    }
  }

  // A search and a sort read the part as a list's page reads its list.
  const json searched = call("customer.history", {{"id", customer_},
                                                  {"part", "ledger"},
                                                  {"limit", 10},
                                                  {"search", "Ladder"},
                                                  {"sort", "amount"}});
  ASSERT_EQ(searched["rows"].size(), 1u);
  EXPECT_EQ(searched["rows"][0]["booking_id"], bookings[2]);
  EXPECT_EQ(searched["total"], 1);
  const json sorted = call("customer.history", {{"id", customer_},
                                                {"part", "ledger"},
                                                {"limit", 1},
                                                {"sort", "amount"},
                                                {"descending", true}});
  // The largest of the five payments is 5000.
  EXPECT_EQ(sorted["rows"][0]["amount"], 5000);

  // The part name and the page size are both validated, with limits of 1 to 500.
  EXPECT_EQ(fail("customer.history", {{"id", customer_}, {"limit", 2}, {"part", "events"}}),
            "Unknown customer history part");
  EXPECT_EQ(fail("customer.history", {{"id", customer_}, {"limit", 0}}),
            "Page size must be between 1 and 500");
}

TEST_F(LedgerTest, PendingCountCountsOnlyPending) {
  // Drafts and quotations are not counted. Only the two pending bookings are.
  EXPECT_EQ(call("booking.pending_count"), 0);
  confirmed_booking("pending");
  confirmed_booking("draft");
  confirmed_booking("quotation");
  confirmed_booking("pending");
  EXPECT_EQ(call("booking.pending_count"), 2);
}

}  // namespace
}  // namespace korvel::testing
