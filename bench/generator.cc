/*
 * Fills an empty database with a seeded, made-up rental shop: settings, nine users, customers,
 * suppliers, products with their assets, then years of bookings with their lines, returns, ledger
 * entries and audit rows, all inside one immediate write transaction. Every random choice comes
 * from a single Random built from options.seed, so the same seed and options on the same standard
 * library draw the same sequence. generate_workspace writes the fixed rows itself and hands each
 * booking to Writer, which shares the database, the Random, the staff list and an audit buffer
 * with it. Audit rows are held until the end, then written sorted by time just before the commit.
 */
#include "bench/generator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

#include "access/passwords.h"
#include "base/failure.h"
#include "base/json.h"
#include "base/money.h"
#include "rentals/pricing.h"
#include "storage/settings.h"
#include "storage/transaction.h"

namespace korvel::bench {
namespace {

constexpr int64_t kDay = 86400;
constexpr int64_t kHour = 3600;
// Five years of 365 days, 1825 in all; customers and older bookings are spread across this span
// before now.
constexpr int64_t kHistoryDays = 5 * 365;
constexpr int64_t kLeadDays = 21;  // bookings are made up to three weeks ahead

// Duplicates weight the draw made by pick: 1 appears three times among 13 entries, so a one-day
// rental has a 3/13 chance, while 14 days has 1/13.
constexpr std::array kRentalDays = {1, 1, 1, 2, 2, 3, 3, 4, 5, 7, 7, 10, 14};
constexpr std::array kFirstNames = {"Amaya", "Bimal",    "Chathura", "Dilani", "Eranga", "Fathima",
                                    "Gayan", "Harini",   "Isuru",    "Janaki", "Kasun",  "Lakmini",
                                    "Manoj", "Nadeesha", "Oshan",    "Priya",  "Ruwan",  "Sanduni"};
constexpr std::array kLastNames = {
    "Silva",       "Fernando",  "Perera", "Jayasinghe",  "Bandara", "Wijesinghe", "Dias",
    "Gunawardena", "Rajapaksa", "Herath", "Karunaratne", "Mendis",  "Senanayake", "Wickramasinghe"};
// Products take a category and a kind by index modulo ten, so product 12 is a Concrete Mixer.
constexpr std::array kCategories = {"Power",  "Access",   "Concrete", "Garden",   "Lighting",
                                    "Events", "Cleaning", "Lifting",  "Plumbing", "Survey"};
constexpr std::array kKinds = {"Generator",    "Scissor lift", "Mixer",           "Hedge trimmer",
                               "Flood light",  "Marquee",      "Pressure washer", "Chain hoist",
                               "Drain camera", "Laser level"};

// Deterministic draws from one seed.
class Random {
 public:
  // The engine is the only state, and every method draws from it, so the order of calls decides
  // every later value.
  explicit Random(uint64_t seed) : engine_(seed) {}
  // Both ends are included, and low must not exceed high.
  int64_t between(int64_t low, int64_t high) {  // inclusive
    return std::uniform_int_distribution<int64_t>(low, high)(engine_);
  }
  // True when a draw from 0 to 99 is below chance: percent(0) is never true, percent(100) always
  // is, and percent(3) holds about three times in a hundred.
  bool percent(int64_t chance) { return between(0, 99) < chance; }
  template <typename T, std::size_t N>
  const T& pick(const std::array<T, N>& values) {
    // values must be non-empty; N - 1 is the last valid index.
    return values[static_cast<std::size_t>(between(0, N - 1))];
  }
  // A version-4 UUID in the stored form, drawn from the seed rather than the system.
  RecordId record_id() {
    // Two raw 64-bit draws fill the hex fields: the top 32 and next 16 bits of high, a fixed 4 and
    // the low 12 bits of high, 14 bits of low with the top bits set to binary 10 so the field
    // starts with 8, 9, a or b, then the low 48 bits of low.
    const uint64_t high = engine_();
    const uint64_t low = engine_();
    // 36 characters plus the terminating NUL.
    char text[37];
    std::snprintf(text, sizeof text, "%08x-%04x-4%03x-%04x-%012llx",
                  static_cast<unsigned>(high >> 32), static_cast<unsigned>((high >> 16) & 0xffff),
                  static_cast<unsigned>(high & 0x0fff),
                  static_cast<unsigned>(0x8000 | ((low >> 48) & 0x3fff)),
                  static_cast<unsigned long long>(low & 0xffffffffffffULL));
    return text;
  }
  // An index in [0, count) where low indexes are much more likely: a few products are busy.
  std::size_t popular(std::size_t count) {
    // Squaring u skews the result toward zero: P(index < k) = sqrt(k / count), so with count 100
    // index 0 comes up about 10% of the time and index 99 about 0.5%.
    const double u = std::uniform_real_distribution<double>(0.0, 1.0)(engine_);
    // The min covers rounding at the top end; count must be positive, or count - 1 wraps.
    return std::min(count - 1, static_cast<std::size_t>(u * u * static_cast<double>(count)));
  }

 private:
  std::mt19937_64 engine_;
};

int64_t scaled(double scale, int64_t full) {
  return std::max<int64_t>(1, std::llround(scale * static_cast<double>(full)));
}

// Zero-pads n to at least six digits after the prefix, so numbered("RNT-", 42) is RNT-000042;
// wider numbers keep all their digits.
std::string numbered(const char* prefix, int64_t n) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%06lld", prefix, static_cast<long long>(n));
  return text;
}

json shop_settings() {
  // Passed through validate_settings before use; tax_bps, late_daily and grace_minutes are read
  // back by name when bookings are priced and returned.
  return {{"business_name", "Korvel Bench Hire"},
          {"currency", "LKR"},
          {"timezone", "Asia/Colombo"},
          {"date_format", "DD/MM/YYYY"},
          {"tax_bps", 800},
          {"late_daily", 500},
          {"grace_minutes", 30},
          {"invoice_prefix", "RNT"}};
}

// One generated product as bookings see it. assets holds only rentable assets, never those put in
// maintenance, and next_asset walks them round-robin so serialized lines reuse them in turn.
struct Product {
  RecordId id;
  json row;  // the rate columns price_line reads
  std::string name;
  bool serialized = false;
  std::vector<RecordId> assets;  // those that can be rented
  std::size_t next_asset = 0;
};

// An audit entry held until the end so that all can be written in time order. employee points into
// the staff vector, which is filled before the first row is taken and never grows afterwards, so
// the pointer stays valid.
struct AuditRow {
  UnixSeconds at;
  const RecordId* employee;
  const char* action;
  RecordId entity;
  std::string details;
};

// One booking line while it is built: serialized lines carry an asset and quantity 1, counted
// lines carry no asset and 1 to 3 units, and returned grows as returns() records parts.
struct Line {
  RecordId id;
  const Product* product;
  std::optional<RecordId> asset;
  int64_t quantity = 0;
  int64_t returned = 0;
};

// Writes one booking's history: its row, lines, returns and ledger, collecting its audit rows.
class Writer {
 public:
  // Keeps references to everything it is given, so each of them must outlive the Writer.
  Writer(Database& db, Random& random, const json& settings, UnixSeconds now,
         std::vector<RecordId>& staff, std::vector<AuditRow>& audit)
      : db_(db), random_(random), settings_(settings), now_(now), staff_(staff), audit_(audit) {}

  // Running totals of bookings, lines, returns and ledger entries, copied into the result at the
  // end.
  GeneratedWorkspace counts;

  void booking(int64_t number, const RecordId& customer, UnixSeconds created_at,
               std::vector<Product>& products) {
    // Starts 1 to 504 hours after creation, rounded down to a whole hour and then moved one hour
    // on, so start lies on an hour boundary more than an hour after created_at: created_at 1000
    // with a draw of 2 gives 8200, floored to 7200, then 10800.
    const UnixSeconds start =
        (created_at + random_.between(1, kLeadDays * 24) * kHour) / kHour * kHour + kHour;
    const UnixSeconds end = start + random_.pick(kRentalDays) * kDay;
    std::string status = status_for(start, end);
    // Indexes 0 to 5 are the administrator, the manager and the four counter users.
    const RecordId& employee = staff_[static_cast<std::size_t>(random_.between(0, 5))];

    // Lines on distinct products, priced by the engine as booking.create prices them.
    std::vector<Line> lines;
    json snapshot_lines = json::array();
    std::vector<LinePrice> prices;
    // Capped at the product count so the distinct-product loop below can always finish.
    const int64_t line_count =
        std::min<int64_t>(random_.between(1, 5), static_cast<int64_t>(products.size()));
    // Draws use the popularity skew, and a product already on the booking is simply drawn again.
    while (static_cast<int64_t>(lines.size()) < line_count) {
      Product& product = products[random_.popular(products.size())];
      if (std::any_of(lines.begin(), lines.end(),
                      [&](const Line& line) { return line.product == &product; })) {
        continue;
      }
      Line line{random_.record_id(), &product, std::nullopt, 1, 0};
      if (product.serialized) {
        // Every serialized product has at least one rentable asset, since only products with more
        // than two assets lose one to maintenance, so the modulo never divides by zero.
        line.asset = product.assets[product.next_asset++ % product.assets.size()];
      } else {
        line.quantity = random_.between(1, 3);
      }
      // Windows of seven days or more are priced weekly half the time, drawn per line; shorter
      // ones are always daily.
      const std::string interval =
          end - start >= 7 * kDay && random_.percent(50) ? "weekly" : "daily";
      const int64_t units = period_units(start, end, interval, settings_);
      const LinePrice price =
          price_line(product.row, interval, units, line.quantity, start, customer, settings_);
      prices.push_back(price);
      // Kept in the same order as lines, so index n pairs a line with its priced entry when the
      // items are inserted.
      snapshot_lines.push_back({{"asset_id", line.asset ? json(*line.asset) : json(nullptr)},
                                {"id", line.id},
                                {"interval", interval},
                                {"name", product.name},
                                {"product_id", product.id},
                                {"quantity", line.quantity},
                                {"rate", price.rate},
                                {"total", price.total},
                                {"units", units}});
      lines.push_back(std::move(line));
    }
    // A lone single-unit line cannot be partly back, because returns() would return quantity - 1 =
    // 0 of it, so such a booking counts as checked out instead.
    if (status == "partial" && lines.size() == 1 && lines[0].quantity == 1) status = "checked_out";

    // One booking in ten gets a fixed manual discount of 500; price_booking gets no coupon and
    // zero delivery and cleaning fees, matching the snapshot.
    const int64_t manual_discount = random_.percent(10) ? 500 : 0;
    const BookingPrice price = price_booking(prices, "", manual_discount, 0, 0, settings_);
    const json snapshot = {{"cleaning_fee", 0},
                           {"coupon", ""},
                           {"delivery_fee", 0},
                           {"lines", snapshot_lines},
                           {"rule_discount", price.rule_discount},
                           {"settings", settings_},
                           {"tax_bps", integer_setting(settings_, "tax_bps").value_or(0)}};

    const RecordId id = random_.record_id();
    const bool cancelled = status == "cancelled";
    // A fifth of cancelled bookings carry a fee of a tenth of the total, at least 1: a total of
    // 12345 gives 1234.
    const Money fee = cancelled && random_.percent(20) ? std::max<Money>(1, price.total / 10) : 0;
    // Cancelled bookings store zero amounts but keep the deposit; charges starts as the fee, and
    // the delivery column is left empty.
    db_.exec(
        "INSERT INTO bookings(id,reference,customer_id,start_at,end_at,status,subtotal,discount,"
        "tax,total,deposit,charges,notes,delivery,snapshot,created_at,created_by) "
        "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,'',?14,?15,?16)",
        {id, numbered("RNT-", number), customer, start, end, status, cancelled ? 0 : price.subtotal,
         cancelled ? 0 : price.discount, cancelled ? 0 : price.tax, cancelled ? 0 : price.total,
         price.deposit, fee, std::string(random_.percent(5) ? "Customer collects at the yard" : ""),
         snapshot.dump(), created_at, employee});
    // Only lines that left the yard get an outgoing condition.
    const bool went_out = status == "checked_out" || status == "partial" || status == "completed";
    for (std::size_t n = 0; n < lines.size(); ++n) {
      const Line& line = lines[n];
      const json& priced = snapshot_lines[n];
      db_.exec(
          "INSERT INTO booking_items(id,booking_id,product_id,asset_id,name,quantity,interval,"
          "rate,units,total,outgoing_condition) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11)",
          {line.id, id, line.product->id, line.asset ? SqlValue(*line.asset) : SqlValue(nullptr),
           line.product->name, line.quantity, priced["interval"].get<std::string>(),
           priced["rate"].get<int64_t>(), priced["units"].get<int64_t>(),
           priced["total"].get<int64_t>(), std::string(went_out ? "good" : "")});
    }
    ++counts.bookings;
    counts.lines += static_cast<int64_t>(lines.size());

    // Order matters: history audits the status moves, and returns adds damage and late charges,
    // which raise what payments treats as due. A cancelled booking owes only its fee.
    history(id, status, created_at, start, end, employee);
    const Money charges = fee + returns(id, status, start, end, lines);
    if (charges != fee) db_.exec("UPDATE bookings SET charges=?1 WHERE id=?2", {charges, id});
    const Money due = cancelled ? charges : add_money(price.total, charges);
    payments(id, status, created_at, start, end, due, price.deposit);
  }

 private:
  // Status as the booking stands at `now_`, judged from where its window lies.
  std::string status_for(UnixSeconds start, UnixSeconds end) {
    // One draw decides a past booking: rolls 0 to 7 give cancelled, 8 to 11 no-show, and 12 to 14
    // still out if the window ended within 60 days (12 and 13 checked out, 14 partial). Anything
    // else is completed, including those three rolls when the window ended longer ago.
    const int64_t roll = random_.between(0, 99);
    if (end <= now_) {
      if (roll < 8) return "cancelled";
      if (roll < 12) return "no_show";
      if (roll < 15 && end > now_ - 60 * kDay) return roll < 14 ? "checked_out" : "partial";
      return "completed";
    }
    // Open bookings take their statuses in turn, so even a small workspace has each of them.
    static constexpr std::array kOut = {"checked_out", "partial", "ready",       "confirmed",
                                        "checked_out", "partial", "checked_out", "checked_out"};
    // Twelve entries: a third confirmed, a sixth each pending, quotation and draft, and one each
    // ready and cancelled.
    static constexpr std::array kAhead = {"confirmed", "ready",     "pending",   "quotation",
                                          "draft",     "cancelled", "confirmed", "pending",
                                          "confirmed", "quotation", "confirmed", "draft"};
    // Windows that have already started cycle through kOut, where half the entries are checked_out
    // and a quarter partial; future ones cycle through kAhead. The turn counters live on the
    // Writer, so each cycle runs across bookings rather than restarting on every call.
    if (start <= now_) return kOut[out_turn_++ % kOut.size()];
    return kAhead[ahead_turn_++ % kAhead.size()];
  }

  void audit(UnixSeconds at, const RecordId& employee, const char* action, const RecordId& entity,
             std::string details) {
    // Times past now are pulled back to now; the employee is stored by address, so it must be an
    // element of the staff vector.
    audit_.push_back({std::min(at, now_), &employee, action, entity, std::move(details)});
  }

  // The status moves that led to `status`, as booking.create and booking.transition audit them.
  void history(const RecordId& id, const std::string& status, UnixSeconds created_at,
               UnixSeconds start, UnixSeconds end, const RecordId& employee) {
    // Draft, pending and quotation bookings are created in that status; others are created
    // confirmed, except 40% of cancelled ones, which were still pending when cancelled. The
    // percent draw only happens for cancelled bookings, because && stops first.
    const bool unconfirmed = status == "pending" || status == "quotation" || status == "draft";
    const bool pending_cancel = status == "cancelled" && random_.percent(40);
    audit(created_at, employee, "booking.create", id,
          unconfirmed ? status : (pending_cancel ? "pending" : "confirmed"));
    const auto move = [&](UnixSeconds at, const char* from, const char* to) {
      audit(at, employee, "booking.status", id, std::string(from) + " \u2192 " + to);
    };
    // Cancellation lands at the earlier of start and a day after creation, and a no-show at the
    // window's end. Bookings that reached ready or beyond move from confirmed to ready two hours
    // before start and, unless still ready, from ready to checked_out at start. Return moves are
    // audited by returns(), not here.
    if (status == "cancelled") {
      move(std::min(start, created_at + kDay), pending_cancel ? "pending" : "confirmed",
           "cancelled");
    } else if (status == "no_show") {
      move(end, "confirmed", "no_show");
    } else if (status != "confirmed" && !unconfirmed) {
      move(start - 2 * kHour, "confirmed", "ready");
      if (status != "ready") move(start, "ready", "checked_out");
    }
  }

  // Returns of lines that came back; the damage and late charges they add to the booking.
  Money returns(const RecordId& id, const std::string& status, UnixSeconds start, UnixSeconds end,
                std::vector<Line>& lines) {
    // Only completed and partial bookings have returns; every other status adds no charges.
    if (status != "completed" && status != "partial") return 0;
    Money charges = 0;
    // Grace is read in minutes and turned into seconds; a missing setting counts as zero.
    const int64_t grace = integer_setting(settings_, "grace_minutes").value_or(0) * 60;
    const Money late_daily = integer_setting(settings_, "late_daily").value_or(0);
    for (std::size_t n = 0; n < lines.size(); ++n) {
      Line& line = lines[n];
      int64_t quantity = line.quantity;
      // For a partial booking only the first line comes back, and when it is the only line, one
      // unit of it stays out.
      if (status == "partial") {
        if (n > 0) break;  // the first line (or part of it) is back, the rest still out
        if (lines.size() == 1) quantity = line.quantity - 1;
      }
      // Now and then a line comes back in two visits.
      const bool split = quantity > 1 && random_.percent(30);
      // A split return brings one unit first and the rest later: quantity 3 becomes parts of 1 and
      // 2.
      for (int64_t part :
           split ? std::vector<int64_t>{1, quantity - 1} : std::vector<int64_t>{quantity}) {
        // Returns fall between a day early and six hours late, one in twenty up to three days
        // late, and are then clamped between an hour after start and a minute before now.
        UnixSeconds at = end + random_.between(-24, 6) * kHour;
        if (random_.percent(5)) at = end + random_.between(1, 72) * kHour;
        at = std::clamp(at, start + kHour, now_ - 60);
        const bool damaged = random_.percent(3);
        // Damage costs half the daily rate per unit: a daily rate of 20000 on a part of 2 gives
        // 20000.
        const Money damage = damaged ? line.product->row["daily"].get<int64_t>() * part / 2 : 0;
        const Money late = late_fee(end, at, grace, late_daily, part);
        const RecordId& employee = staff_[static_cast<std::size_t>(random_.between(0, 5))];
        // Columns are given by position, and the ninth is a fixed 0.
        db_.exec(
            "INSERT INTO returns VALUES(?1,?2,?3,?4,?5,?6,?7,?8,0,?9,?10)",
            {random_.record_id(), id, line.id, part, at, std::string(damaged ? "damaged" : "good"),
             damage, late, std::string(damaged ? "Cracked housing" : ""), employee});
        line.returned += part;
        charges = add_money(charges, add_money(damage, late));
        audit(at, employee, "rental.return", id,
              "quantity=" + std::to_string(part) + ", late=" + std::to_string(late) +
                  ", damage=" + std::to_string(damage));
        ++counts.returns;
      }
      // Written once per line, after all its parts, with the summed returned count.
      db_.exec("UPDATE booking_items SET returned=?1 WHERE id=?2", {line.returned, line.id});
    }
    return charges;
  }

  // One ledger entry; returns its id. Times only move forward and never pass now.
  RecordId post(const RecordId& booking, const char* kind, Money amount, UnixSeconds at,
                const std::optional<RecordId>& reverses = std::nullopt) {
    // Each entry lands at least a minute after the booking's previous one, or at the requested
    // time if that is later, but never past now - 1: clock_ 1000 and at 500 give 1060.
    clock_ = std::min(std::max(clock_ + 60, at), now_ - 1);
    const RecordId id = random_.record_id();
    const std::string_view k = kind;
    // Every kind except payment and deposit, such as reversal, refund, deposit_refund and
    // deposit_deduction, gets a counter note.
    const bool adjustment = k != "payment" && k != "deposit";
    static constexpr std::array kMethods = {"cash", "card", "bank"};
    const RecordId& employee = staff_[static_cast<std::size_t>(random_.between(0, 5))];
    db_.exec("INSERT INTO ledger VALUES(?1,?2,?3,?4,?5,'',?6,?7,?8,?9)",
             {id, booking, std::string(kind), amount, std::string(random_.pick(kMethods)),
              std::string(adjustment ? "Adjusted at the counter" : ""),
              reverses ? SqlValue(*reverses) : SqlValue(nullptr), clock_, employee});
    audit(clock_, employee, "ledger.post", id, std::string(kind) + ": " + std::to_string(amount));
    ++counts.ledger;
    return id;
  }

  // Payments of what is due and the deposit's life, with the mistakes shops make and correct:
  // a payment posted twice and reversed, an overpayment refunded (once to the wrong card), a
  // deposit keyed wrongly, a deposit refund undone. Paid and held never drop below zero.
  void payments(const RecordId& id, const std::string& status, UnixSeconds created_at,
                UnixSeconds start, UnixSeconds end, Money due, Money deposit) {
    // Unconfirmed bookings take no money.
    if (status == "draft" || status == "quotation" || status == "pending") return;
    // Resets the ledger clock so this booking's entries start after its own creation, whatever the
    // previous booking posted.
    clock_ = created_at;
    // End of the window plus two hours, kept below now; final payments, overpayment refunds and
    // deposit refunds post then.
    const UnixSeconds settled = std::min(end + 2 * kHour, now_ - 1);
    const bool out = status == "checked_out" || status == "partial" || status == "completed";
    // A deposit is always taken for bookings that went out or were no-shows, and half the time for
    // confirmed, ready and cancelled ones.
    const bool takes_deposit = deposit > 0 && (out || status == "no_show" || random_.percent(50));
    Money held = 0;
    if (takes_deposit) {
      // One time in a hundred, the deposit is first keyed 1000 too high and then reversed.
      if (random_.percent(1)) {
        const RecordId wrong = post(id, "deposit", deposit + 1000, start - 3 * kHour);
        post(id, "reversal", deposit + 1000, start - 3 * kHour, wrong);
      }
      post(id, "deposit", deposit, start - 2 * kHour);
      held = deposit;
    }
    if (status == "cancelled") {
      // For a cancelled booking, due is just its fee, paid a day before start.
      if (due > 0) post(id, "payment", due, start - kDay);
      if (held > 0) post(id, "deposit_refund", held, start);
      return;
    }
    // Amounts of zero or less post nothing; 4% of payments are posted twice and the copy is
    // reversed.
    const auto pay = [&](Money amount, UnixSeconds at) {
      if (amount <= 0) return;
      post(id, "payment", amount, at);
      if (random_.percent(4)) {
        const RecordId twice = post(id, "payment", amount, at);
        post(id, "reversal", amount, at, twice);
      }
    };
    if (status == "no_show") {
      if (held > 0) {
        // Keeps what is due, up to the deposit, and refunds the rest: held 10000 with due 3000
        // keeps 3000 and refunds 7000, while held 4000 with due 10000 keeps all 4000.
        const Money kept = std::min(held, due);
        post(id, "deposit_deduction", kept, end);
        held -= kept;
        if (held > 0) post(id, "deposit_refund", held, end);
      }
      return;
    }
    if (status == "confirmed" || status == "ready") {
      // Confirmed and ready bookings are half paid an hour after creation 40% of the time, and are
      // otherwise unpaid.
      if (random_.percent(40)) pay(due / 2, created_at + kHour);
      return;
    }
    // Out or back: rent paid at checkout (sometimes in two parts), charges at the return.
    const Money rent = due;  // includes charges of returns already made
    // 30% of bookings still out have paid only half, at checkout.
    if (status != "completed" && random_.percent(30)) {
      pay(rent / 2, start);
      return;
    }
    // A split payment pays rent / 2 first and rent - rent / 2 later, so an odd amount is fully
    // covered: 10001 becomes 5000 and 5001. Bookings still out never get the second half.
    if (random_.percent(30)) {
      pay(rent / 2, start);
      if (status == "completed") pay(rent - rent / 2, settled);
    } else {
      pay(rent, start);
    }
    if (random_.percent(3)) {  // overpaid, then the extra went back
      const Money extra = 1000;
      // The extra is paid and then refunded; 30% of those refunds are reversed and refunded again.
      pay(extra, settled);
      const RecordId refund = post(id, "refund", extra, settled);
      if (random_.percent(30)) {
        post(id, "reversal", extra, settled, refund);
        post(id, "refund", extra, settled);
      }
    }
    // Completed bookings get the deposit back at settlement, and one refund in a hundred is first
    // undone and then redone.
    if (status == "completed" && held > 0) {
      if (random_.percent(1)) {
        const RecordId refund = post(id, "deposit_refund", held, settled);
        post(id, "reversal", held, settled, refund);
      }
      post(id, "deposit_refund", held, settled);
    }
  }

  Database& db_;
  Random& random_;
  const json& settings_;
  const UnixSeconds now_;
  std::vector<RecordId>& staff_;
  std::vector<AuditRow>& audit_;
  UnixSeconds clock_ = 0;  // time of the booking's last ledger entry
  // Positions in kOut and kAhead, kept across bookings.
  std::size_t out_turn_ = 0;
  std::size_t ahead_turn_ = 0;
};

}  // namespace

// Refuses to run unless the users table is empty, and writes everything under one immediate
// transaction that is committed at the end.
GeneratedWorkspace generate_workspace(Database& db, const GeneratorOptions& options) {
  if (db.query_int("SELECT COUNT(*) FROM users") != 0) throw Failure("Workspace is not empty");
  // Hashed once, so all nine users share the same password.
  const std::string password_hash = hash_password(options.password);
  Random random(options.seed);
  const json settings = validate_settings(shop_settings());
  const UnixSeconds now = options.now;
  const UnixSeconds first = now - kHistoryDays * kDay;
  // Full sizes are 5000 customers, 2000 products, 20000 assets and 100000 bookings, each scaled
  // and never below one.
  const int64_t customer_count = scaled(options.scale, 5000);
  const int64_t product_count = scaled(options.scale, 2000);
  const int64_t asset_count = scaled(options.scale, 20000);
  const int64_t booking_count = scaled(options.scale, 100000);
  std::vector<AuditRow> audit;
  GeneratedWorkspace result;

  auto tx = begin_write(db, Mode::Immediate);
  db.exec("INSERT INTO settings VALUES(1,?1)", {settings.dump()});

  // Staff: the first six take bookings, payments and returns.
  struct Employee {
    const char* username;
    const char* role;
  };
  // The empty username is replaced by options.username, so the administrator gets the caller's
  // name. Positions matter: 0 to 5 handle bookings, 1 saves customers, and 6 records stock and
  // product creation.
  const Employee employees[] = {
      {"", "administrator"}, {"manager", "manager"},  {"counter1", "staff"},
      {"counter2", "staff"}, {"counter3", "staff"},   {"counter4", "staff"},
      {"yard", "inventory"}, {"books", "accountant"}, {"review", "auditor"}};
  std::vector<RecordId> staff;
  for (const Employee& employee : employees) {
    // *employee.username tests for an empty string by its first character.
    const std::string username = *employee.username ? employee.username : options.username;
    staff.push_back(random.record_id());
    db.exec("INSERT INTO users(id,username,name,password_hash,role) VALUES(?1,?2,?3,?4,?5)",
            {staff.back(), username, "Employee " + username, password_hash,
             std::string(employee.role)});
  }
  result.admin_id = staff[0];
  // Setup is dated 30 days before the history starts, ten days before the products are created.
  audit.push_back({first - 30 * kDay, &staff[0], "setup.complete", staff[0], ""});

  std::vector<RecordId> customers;
  for (int64_t n = 0; n < customer_count; ++n) {
    customers.push_back(random.record_id());
    const std::string first_name = random.pick(kFirstNames);
    const std::string last_name = random.pick(kLastNames);
    // Creation times spread evenly over the history in whole days: with 5000 customers, customer
    // 2500 is created 912 days after first.
    const UnixSeconds created_at = first + (n * kHistoryDays / customer_count) * kDay;
    db.exec(
        "INSERT INTO parties(id,kind,name,phone,email,address,customer_type,created_at) "
        "VALUES(?1,'customer',?2,?3,?4,?5,?6,?7)",
        {customers.back(), first_name + " " + last_name + " " + std::to_string(n + 1),
         numbered("077", n), first_name + "." + last_name + std::to_string(n + 1) + "@example.com",
         std::to_string(n % 400 + 1) + " Galle Road, Colombo",
         std::string(random.percent(20) ? "business" : "individual"), created_at});
    // Customer saves are audited by the manager, staff[1].
    audit.push_back({created_at, &staff[1], "contact.save", customers.back(), "customer"});
  }
  // Twenty suppliers, all created on the first day of the history.
  for (int64_t n = 0; n < 20; ++n) {
    db.exec("INSERT INTO parties(id,kind,name,created_at) VALUES(?1,'supplier',?2,?3)",
            {random.record_id(), "Supplier " + std::to_string(n + 1), first});
  }
  result.customers = customer_count;

  // Products: even ones counted, odd ones serialized. A product's stock follows how busy it is,
  // so the windows it is booked in overlap without overbooking it.
  const int64_t serialized_count = std::max<int64_t>(1, product_count / 2);
  // serialized_count equals the number of odd indexes, product_count / 2, and is 1 when a single
  // product is made serialized.
  std::vector<Product> products(static_cast<std::size_t>(product_count));
  const double lines_per_product_share = 3.0 * static_cast<double>(booking_count);
  for (int64_t n = 0; n < product_count; ++n) {
    Product& product = products[static_cast<std::size_t>(n)];
    product.id = random.record_id();
    product.serialized = n % 2 == 1 || product_count == 1;
    const std::string category = kCategories[static_cast<std::size_t>(n) % kCategories.size()];
    product.name = std::string(kKinds[static_cast<std::size_t>(n) % kKinds.size()]) + " " +
                   numbered("K", n + 1);
    // Daily rates run from 1000 to 50000 in steps of 100; a quarter of products ask a deposit of
    // two days, and the other rates are fixed multiples of the daily one.
    const Money daily = random.between(10, 500) * 100;
    const Money deposit = random.percent(25) ? daily * 2 : 0;
    product.row = {{"hourly", daily / 6},
                   {"daily", daily},
                   {"weekly", daily * 5},
                   {"monthly", daily * 18},
                   {"deposit", deposit}};
    // share is exactly the chance that popular() returns index n, since P(index < k) = sqrt(k /
    // count), and the shares sum to 1 across products.
    const double share = std::sqrt(static_cast<double>(n + 1) / product_count) -
                         std::sqrt(static_cast<double>(n) / product_count);
    // Counted stock follows the product's share of expected lines: for 100000 bookings and 2000
    // products, product 0 has share 0.02236, concurrent 29.07 and quantity ceil(116.3) + 5 = 122.
    const double concurrent = share * lines_per_product_share * 8.0 / (kHistoryDays + kLeadDays);
    int64_t quantity = static_cast<int64_t>(std::ceil(4.0 * concurrent)) + 5;
    std::vector<std::pair<RecordId, bool>> assets;  // (id, in maintenance)
    if (product.serialized) {
      const int64_t serial_index = n / 2;
      // Serialized products replace that figure by splitting the assets evenly, with the first
      // asset_count % serialized_count products getting one extra: 20000 assets over 1000 products
      // gives 20 each.
      quantity = asset_count / serialized_count + (serial_index < asset_count % serialized_count);
      quantity = std::max<int64_t>(1, quantity);
      for (int64_t a = 0; a < quantity; ++a) {
        // The last asset of every fifth serialized product with more than two assets is in
        // maintenance and stays out of product.assets.
        assets.emplace_back(random.record_id(),
                            quantity > 2 && a == quantity - 1 && serial_index % 5 == 0);
        if (!assets.back().second) product.assets.push_back(assets.back().first);
      }
    }
    const int64_t maintenance =
        std::count_if(assets.begin(), assets.end(), [](const auto& asset) { return asset.second; });
    db.exec(
        "INSERT INTO products(id,sku,name,category,description,barcode,brand,model,tracking,"
        "quantity,maintenance,hourly,daily,weekly,monthly,deposit,cost,replacement,low_stock) "
        "VALUES(?1,?2,?3,?4,?5,?6,'Korvel',?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,2)",
        {product.id, numbered("SKU-", n + 1), product.name, category,
         "Hire-ready " + category + " equipment", numbered("4790000", n + 1), numbered("M", n % 97),
         std::string(product.serialized ? "serialized" : "quantity"), quantity, maintenance,
         daily / 6, daily, daily * 5, daily * 18, deposit, daily * 20, daily * 30});
    for (std::size_t a = 0; a < assets.size(); ++a) {
      const auto& [asset_id, in_maintenance] = assets[a];
      db.exec(
          "INSERT INTO assets(id,product_id,tag,serial,condition,status) "
          "VALUES(?1,?2,?3,?4,?5,?6)",
          {asset_id, product.id, numbered("TAG-", result.assets + 1),
           numbered("SN", result.assets + 1), std::string(in_maintenance ? "damaged" : "good"),
           std::string(in_maintenance ? "maintenance" : "available")});
      if (in_maintenance) {
        // Each asset in maintenance also gets an open job, opened three days before now.
        db.exec(
            "INSERT INTO maintenance_jobs(id,product_id,asset_id,quantity,description,cost,status,"
            "opened_at) VALUES(?1,?2,?3,1,'damaged',0,'open',?4)",
            {random.record_id(), product.id, asset_id, now - 3 * kDay});
      }
      ++result.assets;
    }
    // Initial stock is moved in by staff[6], the yard user, 20 days before the history starts.
    db.exec("INSERT INTO movements VALUES(?1,?2,?3,'Initial stock',?4,?5)",
            {random.record_id(), product.id, quantity, first - 20 * kDay, staff[6]});
    // Every fourth product gets a completed annual service costing one day's rate, opened n days
    // after the history starts and closed a day later.
    if (n % 4 == 0) {
      db.exec(
          "INSERT INTO maintenance_jobs(id,product_id,quantity,description,cost,status,opened_at,"
          "completed_at) VALUES(?1,?2,1,'Annual service',?3,'completed',?4,?5)",
          {random.record_id(), product.id, daily, first + n * kDay, first + n * kDay + kDay});
    }
    audit.push_back({first - 20 * kDay, &staff[6], "product.create", product.id, ""});
  }
  result.products = product_count;
  // Index 0 is the most likely draw of popular(), so these are the busiest product and the most
  // frequent customer.
  result.busy_product = products[0].id;
  result.customer_id = customers[0];

  // The writer draws from the same Random, so its draws follow the ones made above.
  Writer writer(db, random, settings, now, staff, audit);
  // The newest 3% of the bookings fill the last three weeks: the open ones a busy shop has.
  const int64_t recent_count = std::max<int64_t>(1, booking_count * 3 / 100);
  const int64_t older_count = booking_count - recent_count;
  const UnixSeconds recent_from = now - kLeadDays * kDay;
  // With 100000 bookings, 3000 fall in the last 21 days and 97000 before them; each gets an even
  // slot in its span plus jitter of up to one slot, about 1606 seconds for older bookings and 604
  // for recent ones.
  for (int64_t n = 0; n < booking_count; ++n) {
    const bool recent = n >= older_count;
    const int64_t span = recent ? now - recent_from : recent_from - first;
    // The max avoids dividing by zero when every booking is recent, as with a single booking.
    const int64_t count = recent ? recent_count : std::max<int64_t>(1, older_count);
    const int64_t index = recent ? n - older_count : n;
    const UnixSeconds created_at =
        (recent ? recent_from : first) + span * index / count + random.between(0, span / count);
    const RecordId& customer = customers[random.popular(customers.size())];
    // Capped at now - 1 so no booking is created in the future; numbers start at 1, giving
    // RNT-000001.
    writer.booking(n + 1, customer, std::min(created_at, now - 1), products);
  }

  // The trail in time order, as the actions would have appended it.
  std::stable_sort(audit.begin(), audit.end(),
                   [](const AuditRow& a, const AuditRow& b) { return a.at < b.at; });
  // stable_sort kept rows with equal times in the order they were produced.
  for (const AuditRow& row : audit) {
    // Each row goes through write_audit on the open transaction, before the commit.
    write_audit(tx, *row.employee, row.action, row.entity, row.details, row.at);
  }
  tx.commit();

  result.bookings = writer.counts.bookings;
  result.lines = writer.counts.lines;
  result.returns = writer.counts.returns;
  result.ledger = writer.counts.ledger;
  // The audit count covers setup, customer and product rows as well as those the bookings
  // produced.
  result.audit = static_cast<int64_t>(audit.size());
  return result;
}

}  // namespace korvel::bench
