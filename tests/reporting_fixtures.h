// Fixtures for the reporting tests: bookings, lines, returns and ledger entries inserted directly,
// and one small shop whose figures the report and dashboard tests check.
#pragma once

#include <optional>
#include <string>

#include "rental_fixtures.h"

namespace korvel::testing {

// An instant in January 2026 UTC; day 0 is 2025-12-31.
constexpr UnixSeconds utc(int day, int hour, int minute = 0) {
  return kTestEpoch + (day - 1) * kDaySeconds + hour * kHourSeconds + minute * 60;
}

class ReportingTest : public RentalTest {
 protected:
  struct BookingSpec {
    RecordId customer_id;
    std::string reference;
    std::string status = "confirmed";
    UnixSeconds start_at = utc(10, 8);
    UnixSeconds end_at = utc(11, 8);
    int64_t total = 0;
    int64_t tax = 0;
    int64_t charges = 0;
    UnixSeconds created_at = utc(1, 0);
  };

  // A snapshot as large as a real one with a logo: lists must not carry it.
  static std::string big_snapshot() {
    return json({{"business_name", "Harbour Hire"}, {"logo", std::string(50000, 'A')}}).dump();
  }

  RecordId add_booking(const BookingSpec& spec) {
    const RecordId id = new_record_id();
    db().exec(
        "INSERT INTO bookings(id,reference,customer_id,start_at,end_at,status,subtotal,discount,"
        "tax,total,deposit,charges,snapshot,created_at,created_by) "
        "VALUES(?1,?2,?3,?4,?5,?6,?7,0,?8,?9,0,?10,?11,?12,?13)",
        {id, spec.reference.empty() ? "RNT-" + id.substr(0, 8) : spec.reference, spec.customer_id,
         spec.start_at, spec.end_at, spec.status, spec.total - spec.tax, spec.tax, spec.total,
         spec.charges, big_snapshot(), spec.created_at, admin_id_});
    return id;
  }

  RecordId add_line(const RecordId& booking_id, const RecordId& product_id, const std::string& name,
                    int64_t quantity, int64_t total, int64_t returned = 0) {
    const RecordId id = new_record_id();
    db().exec(
        "INSERT INTO booking_items(id,booking_id,product_id,name,quantity,returned,interval,rate,"
        "units,total) VALUES(?1,?2,?3,?4,?5,?6,'daily',?7,1,?7)",
        {id, booking_id, product_id, name, quantity, returned, total});
    return id;
  }

  RecordId add_entry(const RecordId& booking_id, const std::string& kind, SqlValue amount,
                     UnixSeconds created_at, const std::optional<RecordId>& reverses = {}) {
    const RecordId id = new_record_id();
    db().exec("INSERT INTO ledger VALUES(?1,?2,?3,?4,'cash','','',?5,?6,?7)",
              {id, booking_id, kind, std::move(amount),
               reverses ? SqlValue(*reverses) : SqlValue(nullptr), created_at, admin_id_});
    return id;
  }

  RecordId add_stocked_product(const std::string& name, int64_t quantity, int64_t maintenance,
                               int64_t cost, int64_t replacement) {
    const RecordId id = add_product(name, quantity);
    db().exec("UPDATE products SET sku=?2,maintenance=?3,cost=?4,replacement=?5 WHERE id=?1",
              {id, "SKU-" + name, maintenance, cost, replacement});
    return id;
  }

  void set_timezone(const std::string& zone) { patch_settings({{"timezone", zone}}); }
};

// A small shop in Asia/Colombo (UTC+05:30), seen at `kNow` = 2026-01-05 06:00 UTC (11:30 local).
//
//   RNT-5 Bimal  completed    Dec 30-31, total 1000, paid 1500 (a credit of 500)
//   RNT-1 Amaya  checked_out  Jan 1-3, 2 generators, total 10000: overdue; paid 10000 at 23:30
//                             local on Jan 1, refunded 2500 at 00:10 local on Jan 2
//   RNT-2 Bimal  partial      Jan 2-5 (due back today), 2 tile cutters, one returned damaged;
//                             total 8000 + charges 2000; a payment reversed, a refund reversed,
//                             a deposit of 3000 of which 1000 was deducted
//   RNT-3 Amaya  confirmed    Jan 8-9, 1 generator, total 6000; deposit 5000, paid 2000
//   RNT-4 Bimal  quotation    Jan 10-11, 1 ladder, total 3000
class ShopTest : public ReportingTest {
 protected:
  static constexpr UnixSeconds kNow = utc(5, 6);

  ShopTest() {
    clock_->set_now(kNow);
    amaya_ = add_party("Amaya Silva");
    bimal_ = add_party("Bimal Fernando");
    generator_ = add_stocked_product("Generator", 5, 1, 20000, 50000);
    cutter_ = add_stocked_product("Tile cutter", 2, 0, 15000, 40000);
    ladder_ = add_stocked_product("Ladder", 3, 0, 3000, 8000);
    washer_ = add_stocked_product("Pressure washer", 1, 0, 9000, 12000);

    rnt5_ =
        add_booking({bimal_, "RNT-5", "completed", utc(-1, 8), utc(0, 8), 1000, 0, 0, utc(1, 6)});
    rnt1_ = add_booking(
        {amaya_, "RNT-1", "checked_out", utc(1, 10), utc(3, 10), 10000, 900, 0, utc(1, 8)});
    rnt2_ = add_booking(
        {bimal_, "RNT-2", "partial", utc(2, 10), utc(5, 12), 8000, 700, 2000, utc(1, 9)});
    rnt3_ =
        add_booking({amaya_, "RNT-3", "confirmed", utc(8, 8), utc(9, 8), 6000, 500, 0, utc(2, 5)});
    rnt4_ =
        add_booking({bimal_, "RNT-4", "quotation", utc(10, 8), utc(11, 8), 3000, 0, 0, utc(3, 5)});

    add_line(rnt5_, generator_, "Generator", 1, 1000);
    add_line(rnt1_, generator_, "Generator", 2, 10000);
    const RecordId cutters = add_line(rnt2_, cutter_, "Tile cutter", 2, 8000, 1);
    add_line(rnt3_, generator_, "Generator", 1, 6000);
    add_line(rnt4_, ladder_, "Ladder", 1, 3000);
    db().exec("INSERT INTO returns VALUES(?1,?2,?3,1,?4,'damaged',1500,500,0,'Cracked blade',?5)",
              {new_record_id(), rnt2_, cutters, utc(4, 9), admin_id_});
    db().exec(
        "INSERT INTO maintenance_jobs(id,product_id,quantity,description,cost,status,opened_at) "
        "VALUES(?1,?2,1,'Service engine',4500,'open',?3),(?4,?2,1,'Old repair',100,'completed',"
        "?5)",
        {new_record_id(), generator_, utc(3, 12), new_record_id(), utc(0, 1)});

    add_entry(rnt5_, "payment", int64_t{1000}, utc(0, 10));     // 2025-12-31 15:30 local
    add_entry(rnt5_, "payment", int64_t{500}, utc(0, 19));      // 2026-01-01 00:30 local
    add_entry(rnt1_, "payment", int64_t{10000}, utc(1, 18));    // 2026-01-01 23:30 local
    add_entry(rnt1_, "refund", int64_t{2500}, utc(1, 18, 40));  // 2026-01-02 00:10 local
    const RecordId paid = add_entry(rnt2_, "payment", int64_t{4000}, utc(2, 10));
    add_entry(rnt2_, "reversal", int64_t{4000}, utc(2, 11), paid);
    add_entry(rnt2_, "payment", int64_t{5000}, utc(2, 12));
    const RecordId refunded = add_entry(rnt2_, "refund", int64_t{500}, utc(3, 6));
    add_entry(rnt2_, "reversal", int64_t{500}, utc(3, 7), refunded);
    add_entry(rnt2_, "deposit", int64_t{3000}, utc(3, 9));
    add_entry(rnt2_, "deposit_deduction", int64_t{1000}, utc(3, 10));
    add_entry(rnt3_, "deposit", int64_t{5000}, utc(4, 3));   // a day with a deposit only …
    add_entry(rnt3_, "payment", int64_t{2000}, utc(4, 18));  // … until 23:30 local
    add_entry(rnt2_, "payment", int64_t{1000}, utc(4, 19));  // 2026-01-05 00:30 local: today
  }

  RecordId amaya_, bimal_;
  RecordId generator_, cutter_, ladder_, washer_;
  RecordId rnt1_, rnt2_, rnt3_, rnt4_, rnt5_;
};

}  // namespace korvel::testing
