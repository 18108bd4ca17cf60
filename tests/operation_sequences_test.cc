// Random sequences of a shop's day through App::execute: bookings created, confirmed, checked out,
// returned, extended and cancelled, payments, deposits, refunds and reversals posted, stock
// adjusted and sent to maintenance, the clock moved on. After every step the rules that no
// sequence of accepted actions may break are checked against the stored rows:
//   - no product is over-allocated: at every instant from now on, the units its holding bookings
//     reserve for that instant are at most quantity − maintenance, and no asset is reserved twice;
//   - no booking's paid or held balance is negative;
//   - the audit trail and the ledger only grow: earlier rows stay, unchanged and in order.
// A refused action is part of the game; only a broken rule or a handler escaping with a bug fails.
//
// Each sequence is seeded. KORVEL_SEQUENCES (default 20) sequences of KORVEL_SEQUENCE_STEPS
// (default 80) steps run with seeds KORVEL_SEED (default 1) onwards; a failure names the seed and
// the steps taken. A return into maintenance is left out on purpose: damaged goods leave service
// whatever later reservations counted on them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "rental_fixtures.h"

namespace korvel::testing {
namespace {

int64_t setting_from_environment(const char* name, int64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return std::strtoll(text, nullptr, 10);
}

const int64_t kSequences = setting_from_environment("KORVEL_SEQUENCES", 20);
const int64_t kSteps = setting_from_environment("KORVEL_SEQUENCE_STEPS", 80);
const int64_t kFirstSeed = setting_from_environment("KORVEL_SEED", 1);

class OperationSequence : public RentalTest, public ::testing::WithParamInterface<int64_t> {
 protected:
  OperationSequence() {
    customers_ = {add_party("Ada"), add_party("Ben")};
    ProductSpec generators;
    generators.name = "Generator";
    generators.quantity = 3;
    generators.deposit = 400;
    ProductSpec tents;
    tents.name = "Tent";
    tents.quantity = 2;
    counted_ = {add_product(generators), add_product(tents)};
    drill_ = add_serialized("Drill", 2);
    drill_assets_ = {add_asset(drill_, "DR-1"), add_asset(drill_, "DR-2")};
  }

  uint64_t below(uint64_t bound) { return random_() % bound; }
  template <typename T>
  const T& pick(const std::vector<T>& values) {
    return values[below(values.size())];
  }

  // Runs one action as the administrator. A refusal is fine; a bug that poisons the state is not.
  void act(const std::string& action, const json& payload) {
    const Reply reply = app_->execute(action, token_, payload);
    steps_.push_back(action + " " + payload.dump() + " -> " +
                     (reply.ok ? std::string("ok") : reply.error));
    if (reply.ok) ++accepted_[action];
    ASSERT_NE(reply.error, "Application state unavailable") << steps_.back();
  }

  json rows(const std::string& sql, const SqlParams& params = {}) {
    return db().query_rows(sql, params);
  }
  std::vector<std::string> ids(const std::string& sql, const SqlParams& params = {}) {
    std::vector<std::string> found;
    for (const json& row : rows(sql, params)) found.push_back(row["id"].get<std::string>());
    return found;
  }

  void create_booking() {
    const UnixSeconds start = clock_->now() + (static_cast<int64_t>(below(5 * 24)) - 24) * 3600;
    const UnixSeconds end = start + (1 + static_cast<int64_t>(below(5 * 24))) * 3600;
    json items = json::array();
    std::vector<std::string> assets = drill_assets_;
    for (uint64_t n = 1 + below(3); n > 0; --n) {
      if (below(3) == 0 && !assets.empty()) {
        const std::size_t index = below(assets.size());
        items.push_back(asset_line(drill_, assets[index]));
        assets.erase(assets.begin() + index);
      } else {
        items.push_back(line(pick(counted_), 1 + below(3), below(2) ? "daily" : "hourly"));
      }
    }
    const std::vector<std::string> statuses = {"draft", "pending", "confirmed", "confirmed"};
    act("booking.create", booking_request(pick(customers_), items, start, end, pick(statuses)));
  }

  // Mostly a move the booking's status allows, sometimes any status at all.
  void transition_booking(const std::string& booking_id) {
    const std::string status =
        db().query_text("SELECT status FROM bookings WHERE id=?1", {booking_id});
    std::vector<std::string> targets = {"pending",     "confirmed", "ready",
                                        "checked_out", "cancelled", "no_show"};
    if (below(5) != 0) {
      if (status == "draft") targets = {"pending", "confirmed", "confirmed", "cancelled"};
      if (status == "pending") targets = {"confirmed", "confirmed", "cancelled"};
      if (status == "confirmed") targets = {"ready", "ready", "cancelled", "no_show"};
      if (status == "ready") targets = {"checked_out", "checked_out", "cancelled", "no_show"};
    }
    act("booking.transition", {{"id", booking_id},
                               {"status", pick(targets)},
                               {"condition", "good"},
                               {"fee", static_cast<int64_t>(below(3) * 500)}});
  }

  void return_goods(const std::string& booking_id) {
    const std::vector<std::string> lines =
        ids("SELECT id FROM booking_items WHERE booking_id=?1 ORDER BY rowid", {booking_id});
    if (lines.empty()) return;
    act("booking.return", {{"id", booking_id},
                           {"item_id", pick(lines)},
                           {"quantity", static_cast<int64_t>(1 + below(2))},
                           {"damage", static_cast<int64_t>(below(2) * 300)},
                           {"condition", "used"},
                           {"maintenance", false}});
  }

  void extend_booking(const std::string& booking_id) {
    const int64_t end = db().query_int("SELECT end_at FROM bookings WHERE id=?1", {booking_id});
    act("booking.extend",
        {{"id", booking_id}, {"end_at", end + static_cast<int64_t>(below(4 * 24)) * 3600}});
  }

  void post_money(const std::string& booking_id) {
    const json balance = db().query_row(
        "SELECT t.paid,t.held,t.due-t.paid outstanding,b.deposit-t.held deposit FROM "
        "booking_balances t JOIN bookings b ON b.id=t.booking_id WHERE t.booking_id=?1",
        {booking_id});
    const std::vector<std::string> kinds = {"payment",        "deposit",           "refund",
                                            "deposit_refund", "deposit_deduction", "reversal"};
    // Often the deposit a checkout waits for, else any kind.
    const bool deposit_due = balance["deposit"].get<int64_t>() > 0 && below(2) == 0;
    const std::string kind = deposit_due ? "deposit" : pick(kinds);
    // Amounts around the limits each kind has: what is held, paid or owed, and a little more.
    std::vector<int64_t> amounts = {1 + static_cast<int64_t>(below(3000))};
    for (const char* figure : {"paid", "held", "outstanding", "deposit"}) {
      const int64_t value = balance[figure].get<int64_t>();
      if (value > 0) amounts.insert(amounts.end(), {value, value + 1});
    }
    const int64_t amount = deposit_due ? balance["deposit"].get<int64_t>() : pick(amounts);
    json payload = {{"booking_id", booking_id},
                    {"kind", kind},
                    {"amount", amount},
                    {"method", "cash"},
                    {"notes", "counter"}};
    if (kind == "reversal") {
      const json entries = rows("SELECT id,amount FROM ledger WHERE booking_id=?1", {booking_id});
      if (entries.empty()) return;
      const json& entry = entries[below(entries.size())];
      payload["reverses"] = entry["id"];
      payload["amount"] = entry["amount"];
    }
    act("payment.post", payload);
  }

  void adjust_stock() {
    const int64_t delta = static_cast<int64_t>(below(6)) - 3;
    act("product.adjust",
        {{"id", pick(counted_)}, {"delta", delta == 0 ? 1 : delta}, {"reason", "count"}});
  }

  void maintain() {
    const std::vector<std::string> open =
        ids("SELECT id FROM maintenance_jobs WHERE status='open' ORDER BY rowid");
    if (!open.empty() && below(2) == 0) {
      act("maintenance.save",
          {{"action", "complete"}, {"id", pick(open)}, {"cost", 100}, {"condition", "good"}});
    } else if (below(3) == 0) {
      act("maintenance.save", {{"product_id", drill_},
                               {"asset_id", pick(drill_assets_)},
                               {"quantity", 1},
                               {"description", "Chuck"},
                               {"cost", 0}});
    } else {
      act("maintenance.save", {{"product_id", pick(counted_)},
                               {"quantity", static_cast<int64_t>(1 + below(2))},
                               {"description", "Service"},
                               {"cost", 0}});
    }
  }

  // The bookings in one of `statuses` (SQL text of a fixed list) when there are any, else all:
  // most steps go where they can succeed, a few go anywhere.
  std::vector<std::string> among(const std::vector<std::string>& bookings,
                                 const std::string& statuses) {
    std::vector<std::string> found =
        ids("SELECT id FROM bookings WHERE status IN (" + statuses + ") ORDER BY rowid");
    return found.empty() || below(8) == 0 ? bookings : found;
  }

  void step() {
    const std::vector<std::string> bookings = ids("SELECT id FROM bookings ORDER BY rowid");
    const uint64_t choice = bookings.empty() ? 0 : below(16);
    if (choice < 4) {
      create_booking();
    } else if (choice < 8) {
      // Few bookings get as far as going out: most moves push one that is on its way.
      const std::vector<std::string> stages = {"'ready'", "'ready'", "'confirmed'",
                                               "'draft','pending','confirmed','ready'"};
      transition_booking(pick(among(bookings, pick(stages))));
    } else if (choice < 10) {
      return_goods(pick(among(bookings, "'checked_out','partial'")));
    } else if (choice < 11) {
      extend_booking(pick(bookings));
    } else if (choice < 14) {
      post_money(pick(among(bookings, "'confirmed','ready','checked_out','partial'")));
    } else if (choice < 15) {
      below(2) ? adjust_stock() : maintain();
    } else {
      // Time passes; the administrator signs in again after the idle limit.
      clock_->advance(std::chrono::hours(1 + below(30)));
      token_ = open_session(admin_id_, "administrator");
      steps_.push_back("clock now " + std::to_string(clock_->now()));
    }
  }

  // Units reserved for each instant from now on never exceed what is in service, per product;
  // no asset is on two lines that reserve the same instant. The sum is largest at the start of
  // some reservation (or now), so those instants are enough.
  void expect_no_over_allocation() {
    const UnixSeconds now = clock_->now();
    constexpr const char* kHeld =
        "FROM bookings b JOIN booking_items i ON i.booking_id=b.id WHERE b.status IN "
        "('confirmed','ready','checked_out','partial') AND i.quantity>i.returned AND "
        "b.start_at<=?1 AND b.end_at>?1";
    const json instants = rows(
        "SELECT ?1 t UNION SELECT start_at FROM bookings WHERE start_at>?1 AND status IN "
        "('confirmed','ready','checked_out','partial')",
        {now});
    for (const json& instant : instants) {
      const int64_t t = instant["t"];
      const json over = rows(std::string("SELECT p.name,p.quantity,p.maintenance,(SELECT "
                                         "COALESCE(SUM(i.quantity-i.returned),0) ") +
                                 kHeld + " AND i.product_id=p.id) held FROM products p",
                             {t});
      for (const json& product : over) {
        EXPECT_LE(product["held"].get<int64_t>(),
                  product["quantity"].get<int64_t>() - product["maintenance"].get<int64_t>())
            << product["name"] << " over-allocated at " << t;
      }
      EXPECT_EQ(db().query_int(std::string("SELECT COUNT(*) FROM (SELECT i.asset_id ") + kHeld +
                                   " AND i.asset_id IS NOT NULL GROUP BY i.asset_id HAVING "
                                   "COUNT(*)>1)",
                               {t}),
                0)
          << "an asset is reserved twice at " << t;
    }
  }

  void expect_no_negative_balance() {
    EXPECT_EQ(count("SELECT COUNT(*) FROM (" + kBalancesOfBookingsSql + ") WHERE paid<0 OR held<0"),
              0);
  }

  // Rows of an append-only table, oldest first.
  void expect_only_appended(const std::string& sql, json& seen) {
    const json now = rows(sql);
    ASSERT_GE(now.size(), seen.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
      ASSERT_EQ(now[i], seen[i]) << "row " << i << " of " << sql << " changed";
    }
    seen = now;
  }

  std::string trail() const {
    std::ostringstream text;
    for (const std::string& taken : steps_) text << "  " << taken << "\n";
    return text.str();
  }

  std::mt19937_64 random_;
  std::vector<std::string> steps_;
  std::map<std::string, int64_t> accepted_;  // action -> calls that succeeded
  std::vector<RecordId> customers_;
  std::vector<RecordId> counted_;
  RecordId drill_;
  std::vector<RecordId> drill_assets_;
};

TEST_P(OperationSequence, KeepsStockBalancesAndHistoryWhole) {
  const int64_t seed = kFirstSeed + GetParam();
  random_.seed(static_cast<uint64_t>(seed));
  json audit = json::array();
  json ledger = json::array();
  for (int64_t n = 0; n < kSteps; ++n) {
    step();
    expect_no_over_allocation();
    expect_no_negative_balance();
    expect_only_appended("SELECT * FROM audit ORDER BY id", audit);
    expect_only_appended("SELECT * FROM ledger ORDER BY rowid", ledger);
    if (HasFailure()) {
      FAIL() << "seed " << seed << " (KORVEL_SEED=" << seed
             << " KORVEL_SEQUENCES=1 reproduces it), after step " << n << ":\n"
             << trail();
    }
  }
  // A sequence whose every action was refused would prove nothing.
  EXPECT_GT(accepted_["booking.create"], 0) << "seed " << seed << ":\n" << trail();
}

INSTANTIATE_TEST_SUITE_P(Seeds, OperationSequence, ::testing::Range<int64_t>(0, kSequences));

}  // namespace
}  // namespace korvel::testing
