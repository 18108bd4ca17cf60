// The desk's day sheet and agenda, and the Google link every signed-in user manages for
// themselves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access/signin.h"
#include "rental_fixtures.h"

namespace korvel::testing {
namespace {

constexpr UnixSeconds kDay = kDaySeconds;
constexpr UnixSeconds kHour = kHourSeconds;
// 2026-01-15 begins at 18:30 UTC the day before in the workspace's zone, Asia/Colombo (+05:30).
constexpr UnixSeconds kDayStart = kTestEpoch + 13 * kDay + 18 * kHour + 30 * 60;
// The end is exclusive: `kDayEnd` is already the first second of Jan 16, local time.
constexpr UnixSeconds kDayEnd = kDayStart + kDay;

class DeskDayTest : public RentalTest {
 protected:
  // These members are initialized for each test, so every test starts with its own customer and
  // product.
  RecordId customer_ = add_party("Ada");
  RecordId product_ = add_product("Generator", 50);

  // A one-line booking over [start, end) in `status` (set directly past creation); returns its
  // reference.
  std::string booking(UnixSeconds start, UnixSeconds end, const std::string& status,
                      json items = nullptr) {
    if (items.is_null()) items = json::array({line(product_)});
    // The booking is created as a draft, a quotation or pending, then its status is overwritten in
    // the database, which reaches states such as checked_out without going through their own
    // actions.
    const std::string initial = status == "draft" || status == "quotation" ? status : "pending";
    const json detail = book(customer_, items, start, end, initial);
    db().exec("UPDATE bookings SET status=?1 WHERE id=?2",
              {status, detail["booking"]["id"].get<std::string>()});
    return detail["booking"]["reference"];
  }

  // The references are kept in row order, so comparisons also check how the action sorts its rows.
  static std::vector<std::string> references(const json& rows) {
    std::vector<std::string> found;
    for (const json& row : rows) found.push_back(row.at("reference"));
    return found;
  }
};

TEST_F(DeskDayTest, DaySheetBucketsBookingsByTheBusinessDay) {
  // `p2` starts in the last second of the local day and still counts as a pickup.
  const std::string p1 = booking(kDayStart, kDayStart + kDay, "confirmed");
  const std::string p2 = booking(kDayEnd - 1, kDayEnd + kDay, "pending");
  const std::string d1 = booking(kDayStart + kHour, kDayEnd, "draft");
  const std::string q1 = booking(kDayStart + 2 * kHour, kDayEnd, "quotation");
  booking(kDayStart - 1, kDayEnd, "ready");          // the day before, local time
  booking(kDayEnd, kDayEnd + kDay, "confirmed");     // the next day
  booking(kDayStart + kHour, kDayEnd, "cancelled");  // not collected

  const RecordId camera = add_serialized("Camera", 1);
  const RecordId cam1 = add_asset(camera, "CAM-1");
  // `r1` has a quantity line and a serialized asset line, which lets the expected row show both
  // shapes of item.
  const std::string r1 = booking(kDayStart - 2 * kDay, kDayStart + 3 * kHour, "checked_out",
                                 json::array({line(product_, 2), asset_line(camera, cam1)}));
  const std::string r2 = booking(kDayStart - kDay, kDayEnd - 1, "partial");
  const std::string o1 = booking(kDayStart - 3 * kDay, kDayStart - 1, "checked_out");
  booking(kDayStart - 3 * kDay, kDayEnd, "checked_out");          // due tomorrow, local time
  booking(kDayStart - 3 * kDay, kDayStart + kHour, "completed");  // back already
  const RecordId r1_id = db().query_text("SELECT id FROM bookings WHERE reference=?1", {r1});
  // The payment makes `r1`'s outstanding amount its total minus 500.
  call("payment.post",
       {{"booking_id", r1_id}, {"kind", "payment"}, {"amount", 500}, {"method", "cash"}});
  clock_->set_now(kDayStart + 12 * kHour);

  // Pickups are the bookings starting within the local day, ordered by start. Drafts and
  // quotations appear only when `drafts` is true, and cancelled bookings never do. Returns are the
  // checked_out or partial bookings ending that day. Overdue holds the checked_out bookings that
  // ended before the day began, which excludes the one due tomorrow and the completed one.
  const json sheet = call("booking.day_sheet", {{"date", "2026-01-15"}});
  EXPECT_EQ(sheet["date"], "2026-01-15");
  EXPECT_EQ(references(sheet["pickups"]), (std::vector<std::string>{p1, p2}));
  EXPECT_EQ(references(sheet["returns"]), (std::vector<std::string>{r1, r2}));
  EXPECT_EQ(references(sheet["overdue"]), (std::vector<std::string>{o1}));
  const json with_drafts = call("booking.day_sheet", {{"date", "2026-01-15"}, {"drafts", true}});
  EXPECT_EQ(references(with_drafts["pickups"]), (std::vector<std::string>{p1, d1, q1, p2}));

  const json booked = call("booking.detail", {{"id", r1_id}})["booking"];
  // Quantity lines have a null asset and tag, and each item reports how many units have come back
  // so far.
  EXPECT_EQ(sheet["returns"][0], json({{"customer", "Ada"},
                                       {"customer_id", customer_},
                                       {"end_at", kDayStart + 3 * kHour},
                                       {"id", r1_id},
                                       {"items",
                                        {{{"asset_id", nullptr},
                                          {"name", "Generator"},
                                          {"quantity", 2},
                                          {"returned", 0},
                                          {"tag", nullptr}},
                                         {{"asset_id", cam1},
                                          {"name", "Camera"},
                                          {"quantity", 1},
                                          {"returned", 0},
                                          {"tag", "CAM-1"}}}},
                                       {"outstanding", booked["total"].get<int64_t>() - 500},
                                       {"phone", "555-0100"},
                                       {"reference", r1},
                                       {"start_at", kDayStart - 2 * kDay},
                                       {"status", "checked_out"}}));
}

TEST_F(DeskDayTest, DaySheetAndAgendaRefuseMalformedRequests) {
  // The date must be a real calendar date written as zero-padded YYYY-MM-DD text, so Feb 30, other
  // layouts, numbers and null all get the same message.
  for (const json& date : {json("2026-02-30"), json("15/01/2026"), json("2026-1-15"), json(""),
                           json(20260115), json(nullptr)}) {
    SCOPED_TRACE(date.dump());
    EXPECT_EQ(fail("booking.day_sheet", {{"date", date}}), "Enter a date as YYYY-MM-DD");
  }
  struct Case {
    json payload;
    std::string message;
  };
  // The agenda window must end after it starts and span at most 62 days, and `statuses`, when
  // given, must be a list of texts.
  const Case cases[] = {
      {{{"start_at", kDayStart}, {"end_at", kDayStart}}, "End must be after start"},
      {{{"start_at", kDayStart}, {"end_at", kDayStart + 62 * kDay + 1}},
       "Choose an agenda window of at most 62 days"},
      {{{"start_at", kDayStart}, {"end_at", kDayEnd}, {"statuses", "confirmed"}},
       "statuses must be a list of texts"},
      {{{"start_at", kDayStart}, {"end_at", kDayEnd}, {"statuses", {1}}},
       "statuses must be a list of texts"},
      {{{"start_at", "today"}, {"end_at", kDayEnd}}, "start_at must be an integer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload.dump());
    EXPECT_EQ(fail("booking.agenda", c.payload), c.message);
  }
  // A window of exactly 62 days is accepted, which shows the limit is inclusive.
  EXPECT_EQ(call("booking.agenda", {{"start_at", kDayStart}, {"end_at", kDayStart + 62 * kDay}})
                .at("total"),
            0);
}

TEST_F(DeskDayTest, AgendaListsTheBookingsRowsStartingInTheWindow) {
  const RecordId bo = add_party("Bo Lind");
  const std::string a = booking(kDayStart, kDayEnd, "confirmed");
  const std::string b = booking(kDayStart + 2 * kHour, kDayEnd, "checked_out");
  const std::string c = booking(kDayStart + kHour, kDayEnd, "quotation");
  // `d` belongs to a different customer and starts one second before the window closes, so it is
  // inside the window.
  const json created = book(bo, json::array({line(product_)}), kDayEnd - 1, kDayEnd + kDay);
  const std::string d = created["booking"]["reference"];
  booking(kDayStart - 1, kDayEnd, "confirmed");   // before the window
  booking(kDayEnd, kDayEnd + kDay, "confirmed");  // after it

  const json window = {{"start_at", kDayStart}, {"end_at", kDayEnd}};
  const json all = call("booking.agenda", window);
  // Rows are ordered by start time: a at the start of the window, c at one hour, b at two hours
  // and d at the last second. Bookings starting just before or exactly at the end of the window
  // are left out.
  EXPECT_EQ(references(all["rows"]), (std::vector<std::string>{a, c, b, d}));
  EXPECT_EQ(all["total"], 4);
  // The rows are the bookings list's own.
  const json list = call("list", {{"kind", "bookings"}, {"limit", 1}, {"search", d}});
  // A bookings-list search for `d` returns the same row, field for field.
  EXPECT_EQ(all["rows"][3], list["rows"][0]);

  json filtered = window;
  // Only the listed statuses are kept, which drops the quotation `c`.
  filtered["statuses"] = {"confirmed", "checked_out"};
  EXPECT_EQ(references(call("booking.agenda", filtered)["rows"]),
            (std::vector<std::string>{a, b, d}));
  // The search is trimmed and case-insensitive and matches the customer name "Bo Lind". `total`
  // counts only the rows that match after filtering.
  filtered["search"] = "  LIND ";
  const json searched = call("booking.agenda", filtered);
  EXPECT_EQ(references(searched["rows"]), (std::vector<std::string>{d}));
  EXPECT_EQ(searched["total"], 1);
}

TEST_F(DeskDayTest, EveryRoleLinksAndUnlinksOnlyItsOwnGoogleAccount) {
  const RecordId staff = add_user("sam", "staff");
  const std::string token = open_session(staff, "staff");
  // Linking resolves to the caller, whoever they are.
  EXPECT_EQ(ok("google.link.authorize", json::object(), token), json({{"id", staff}}));

  // The sign-in store entries are keyed by the data folder and the workspace's device id.
  const std::string device = read_device_id(db());
  // Each link writes three entries: the profile pointing to the user, the user pointing to the
  // profile, and a photo entry for the user.
  const auto link = [&](const RecordId& user, const std::string& profile) {
    signin_store_write(dir_.path(), device, "google-account:" + profile, user);
    signin_store_write(dir_.path(), device, "google-user:" + user, profile);
    signin_store_write(dir_.path(), device, std::string(kGooglePhotoKind) + user, "https://p");
  };
  const auto stored = [&](const std::string& kind) {
    return signin_store_read(dir_.path(), device, kind);
  };
  link(staff, "g-staff");
  link(admin_id_, "g-admin");

  // Unlink removes only the caller's three entries and leaves the admin's link in place. A second
  // unlink finds nothing and reports false.
  EXPECT_EQ(ok("google.unlink", json::object(), token), json({{"unlinked", true}}));
  EXPECT_FALSE(stored("google-account:g-staff"));
  EXPECT_FALSE(stored("google-user:" + staff));
  EXPECT_FALSE(stored(std::string(kGooglePhotoKind) + staff));
  EXPECT_EQ(stored("google-account:g-admin"), admin_id_);
  EXPECT_EQ(stored("google-user:" + admin_id_), "g-admin");
  EXPECT_EQ(ok("google.unlink", json::object(), token), json({{"unlinked", false}}));

  // A profile that names someone else stays theirs even when the caller's side points at it.
  signin_store_write(dir_.path(), device, "google-user:" + staff, "g-admin");
  ok("google.unlink", json::object(), token);
  EXPECT_EQ(stored("google-account:g-admin"), admin_id_);
  EXPECT_FALSE(stored("google-user:" + staff));
}

}  // namespace
}  // namespace korvel::testing
