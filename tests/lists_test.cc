/*
 * Exercises the shop fixture's "list" command: each test sends a payload naming a kind, through
 * the fixture's call or fail helpers or through the app's execute with a signed-in role's token,
 * and checks the rows, columns, order and error text that come back. An unpaged request answers a
 * bare JSON array, while adding a limit turns the answer into an object holding a rows window and
 * a total count. Expected counts and references, such as five bookings and fourteen payments, hold
 * only for the ShopTest seed plus whatever rows a test inserts itself.
 */
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "reporting_fixtures.h"

namespace korvel::testing {
namespace {

// Exact refusal text for a role that lacks a kind's permission; both the role table test and the
// paged permission check compare against it.
constexpr const char* kRefused = "Your role does not permit this action";

// Builds the smallest list payload, {"kind": kind}; kind is a json so tests can also pass a number
// or other non-text value.
json of_kind(const json& kind) { return {{"kind", kind}}; }

// Collects the member names of a JSON object row so a row's column set can be compared without
// caring about order or values; an empty object gives an empty set.
std::set<std::string> member_names(const json& row) {
  std::set<std::string> names;
  for (const auto& [name, value] : row.items()) names.insert(name);
  return names;
}

using ShopListsTest = ShopTest;

// Every kind runs on the real schema, and the gateway asks for the kind's own permission.
TEST_F(ShopListsTest, EveryKindAnswersRowsToTheRolesItsPermissionAllows) {
  // One row of expectations per kind: whether each of the three signed-in roles may list it.
  struct Case {
    const char* kind;
    bool manager;  // holds read and audit, not admin
    bool staff;    // holds read only of these
    bool auditor;  // holds read and audit
  };
  const Case cases[] = {
      {"inventory", true, true, true},
      {"assets", true, true, true},
      {"movements", true, true, true},
      {"maintenance", true, true, true},
      {"bookings", true, true, true},
      {"payments", true, true, true},
      {"customers", true, true, true},
      {"suppliers", true, true, true},
      {"employees", false, false, false},
      {"audit", true, false, true},
      {"backups", false, false, false},
      {"locations", true, true, true},
      {"product_locations", true, true, true},
      {"asset_events", true, true, true},
      {"booking_events", true, true, true},
      {"documents", true, true, true},
      {"inspection_templates", true, true, true},
      {"inspections", true, true, true},
      {"dispatch", true, true, true},
      {"purchase_orders", true, true, true},
      {"notifications", true, true, true},
      {"permissions", true, true, true},
  };
  // Tokens are taken once, before the loop, and reused for every kind.
  const std::string manager = sign_in_as("manager");
  const std::string staff = sign_in_as("staff");
  const std::string auditor = sign_in_as("auditor");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // The unpaged call through the fixture must answer an array for every kind, so each kind's
    // query runs even where all three roles below are refused.
    EXPECT_TRUE(call("list", of_kind(c.kind)).is_array());
    // Pairs each token with its expected outcome; the references bind to the locals above, which
    // outlive the loop.
    const std::pair<const std::string&, bool> roles[] = {
        {manager, c.manager}, {staff, c.staff}, {auditor, c.auditor}};
    for (const auto& [token, allowed] : roles) {
      const Reply reply = app_->execute("list", token, of_kind(c.kind));
      // Streaming reply.error shows the message of any unexpected failure in the test output.
      EXPECT_EQ(reply.ok, allowed) << reply.error;
      if (!allowed) {
        EXPECT_EQ(reply.error, kRefused);
      }
    }
  }
}

TEST_F(ShopListsTest, OnlyExactKindNamesAreLists) {
  // Letter case and trailing space variants, an empty name, a number and a missing kind (null maps
  // to an empty payload object) must all be rejected rather than matched loosely.
  for (const json& kind : {json("Inventory"), json("inventory "), json(""), json(3), json()}) {
    SCOPED_TRACE(kind.dump());
    EXPECT_EQ(fail("list", kind.is_null() ? json::object() : of_kind(kind)), "Unknown list");
  }
}

TEST_F(ShopListsTest, BookingRowsCarryEveryColumnButTheSnapshot) {
  const json rows = call("list", of_kind("bookings"));
  // ASSERT stops the test before at(4) below could throw on a shorter list.
  ASSERT_EQ(rows.size(), 5u);
  // Every booking column except snapshot, plus the joined customer name; an exact set also catches
  // extra columns leaking out.
  const std::set<std::string> expected = {
      "id",       "reference", "customer_id", "start_at",   "end_at",  "status",
      "subtotal", "discount",  "tax",         "total",      "deposit", "charges",
      "notes",    "delivery",  "created_at",  "created_by", "customer"};
  for (const json& row : rows) {
    SCOPED_TRACE(row.value("reference", ""));
    EXPECT_EQ(member_names(row), expected);
  }
  // RNT-4 first and RNT-5 last shows the order is not by reference text.
  EXPECT_EQ(rows.at(0).at("reference"), "RNT-4");  // newest first
  EXPECT_EQ(rows.at(0).at("customer"), "Bimal Fernando");
  EXPECT_EQ(rows.at(4).at("reference"), "RNT-5");
}

TEST_F(ShopListsTest, JoinedListsNameTheirRelatedRecords) {
  const json payments = call("list", of_kind("payments"));
  ASSERT_EQ(payments.size(), 14u);
  EXPECT_EQ(payments.at(0).at("created_at"), utc(4, 19));  // newest first
  // The booking reference and the customer name come from related records joined onto each payment
  // row.
  EXPECT_EQ(payments.at(0).at("booking_reference"), "RNT-2");
  EXPECT_EQ(payments.at(0).at("customer"), "Bimal Fernando");
  EXPECT_EQ(payments.at(0).at("kind"), "payment");

  const json inventory = call("list", of_kind("inventory"));
  ASSERT_EQ(inventory.size(), 4u);
  EXPECT_EQ(inventory.at(0).at("name"), "Generator");  // by name
  EXPECT_EQ(inventory.at(0).at("rented"), 2);          // RNT-1 is out
  EXPECT_EQ(inventory.at(3).at("name"), "Tile cutter");
  EXPECT_EQ(inventory.at(3).at("rented"), 1);  // one of RNT-2's two has come back

  const json maintenance = call("list", of_kind("maintenance"));
  ASSERT_EQ(maintenance.size(), 2u);
  EXPECT_EQ(maintenance.at(0).at("description"), "Service engine");  // newest first
  EXPECT_EQ(maintenance.at(0).at("product"), "Generator");

  const json customers = call("list", of_kind("customers"));
  ASSERT_EQ(customers.size(), 2u);
  EXPECT_EQ(customers.at(0).at("name"), "Amaya Silva");
  // A kind with no rows answers an empty array, not an error.
  EXPECT_EQ(call("list", of_kind("suppliers")), json::array());

  const json employees = call("list", of_kind("employees"));
  ASSERT_EQ(employees.size(), 1u);
  // Employee rows expose only these five columns.
  EXPECT_EQ(member_names(employees.at(0)),
            std::set<std::string>({"id", "username", "name", "role", "active"}));
}

TEST_F(ShopListsTest, AuditListHoldsTheNewest5000Entries) {
  db().exec("BEGIN");  // one commit, not five thousand
  // 5003 test rows plus the login row below make 5004, four more than the cap of 5000, so the
  // oldest four must drop out.
  for (int n = 0; n < 5003; ++n) {
    db().exec(
        "INSERT INTO audit(employee_id,action,entity_id,details,created_at) "
        "VALUES(?1,'test.entry',?2,'',?3)",
        {admin_id_, std::to_string(n), kNow});
  }
  // Inserted last with no employee, so it has the largest id and shows an entry without an
  // employee still appears, with a null employee.
  db().exec(
      "INSERT INTO audit(employee_id,action,entity_id,details,created_at) "
      "VALUES(NULL,'login','last','',?1)",
      {kNow});
  db().exec("COMMIT");
  // The row with the largest id is the one the list must put first.
  const int64_t newest = db().query_int("SELECT MAX(id) FROM audit");

  const json rows = call("list", of_kind("audit"));
  ASSERT_EQ(rows.size(), 5000u);
  EXPECT_EQ(rows.at(0).at("id"), newest);
  EXPECT_EQ(rows.at(0).at("entity_id"), "last");
  EXPECT_TRUE(rows.at(0).at("employee").is_null());  // no employee: still listed
  EXPECT_EQ(rows.at(1).at("employee"), "admin name");
  // The 5000 rows are consecutive ids from newest down to newest - 4999; the four older ones are
  // left out.
  EXPECT_EQ(rows.at(4999).at("id"), newest - 4999);
}

// The paged form is a window of the list's own rows with the count of all rows that match; the
// search and status filter work as the client's table does.
TEST_F(ShopListsTest, PagesAreWindowsOfTheListWithTheCountOfTheirMatches) {
  // Wraps extra paging fields into a bookings payload; extra is taken by value, so each case gets
  // its own copy.
  const auto page = [](json extra) {
    extra["kind"] = "bookings";
    return extra;
  };
  // references are expected in page order; total counts every matching row, whatever the window.
  struct Case {
    const char* name;
    json payload;
    std::vector<std::string> references;
    int64_t total;
  };
  // With five bookings, limit 2 at offsets 0, 2 and 4 gives two, two and one rows, and an offset
  // past the end gives none, while total stays 5 because it counts matches, not the window. Search
  // is trimmed and ignores case, SQL-looking text is matched literally and finds nothing, an
  // all-blank search acts as none, and an empty statuses list matches no rows.
  const Case cases[] = {
      {"first page", page({{"limit", 2}}), {"RNT-4", "RNT-3"}, 5},
      {"middle page", page({{"limit", 2}, {"offset", 2}}), {"RNT-2", "RNT-1"}, 5},
      {"last page", page({{"limit", 2}, {"offset", 4}}), {"RNT-5"}, 5},
      {"past the end", page({{"limit", 2}, {"offset", 9}}), {}, 5},
      {"search in any letter case",
       page({{"limit", 9}, {"search", "  bIMAL "}}),
       {"RNT-4", "RNT-2", "RNT-5"},
       3},
      {"search over any column", page({{"limit", 9}, {"search", "rnt-3"}}), {"RNT-3"}, 1},
      {"search past its end", page({{"limit", 2}, {"offset", 4}, {"search", "bimal"}}), {}, 3},
      {"search is text, not SQL", page({{"limit", 9}, {"search", "%' OR 1=1 --"}}), {}, 0},
      {"blank search", page({{"limit", 1}, {"search", "   "}}), {"RNT-4"}, 5},
      {"statuses",
       page({{"limit", 9}, {"statuses", {"checked_out", "partial"}}}),
       {"RNT-2", "RNT-1"},
       2},
      {"statuses and search",
       page({{"limit", 1}, {"statuses", {"partial", "completed"}}, {"search", "bimal"}}),
       {"RNT-2"},
       2},
      {"no statuses", page({{"limit", 9}, {"statuses", json::array()}}), {}, 0},
      {"sorted", page({{"limit", 3}, {"sort", "reference"}}), {"RNT-1", "RNT-2", "RNT-3"}, 5},
      {"sorted descending",
       page({{"limit", 2}, {"sort", "reference"}, {"descending", true}}),
       {"RNT-5", "RNT-4"},
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const json answer = call("list", c.payload);
    std::vector<std::string> references;
    // Only references are compared, which is enough to pin both the order and the window.
    for (const json& row : answer.at("rows")) references.push_back(row.at("reference"));
    EXPECT_EQ(references, c.references);
    EXPECT_EQ(answer.at("total"), c.total);
  }
}

// Every kind's pages hold exactly the rows of its whole list, whichever way it is counted.
TEST_F(ShopListsTest, PagesOfEveryGrowingKindEqualSlicesOfTheWholeList) {
  // Three extra audit rows and three extra assets give the growing kinds more rows to page
  // through.
  for (int n = 0; n < 3; ++n) {
    db().exec(
        "INSERT INTO audit(employee_id,action,entity_id,details,created_at) "
        "VALUES(?1,'settings.save','','',?2)",
        {admin_id_, utc(4, n)});
    db().exec("INSERT INTO assets(id,product_id,tag) VALUES(?1,?2,?3)",
              {new_record_id(), generator_, "GEN-" + std::to_string(n)});
  }
  for (const char* kind : {"bookings", "payments", "audit", "customers", "assets", "inventory"}) {
    SCOPED_TRACE(kind);
    const json all = call("list", of_kind(kind));
    // At least two rows are needed so that offset 1 leaves a non-empty window to compare.
    ASSERT_GE(all.size(), 2u);
    const json answer = call("list", {{"kind", kind}, {"limit", 3}, {"offset", 1}});
    // The slice ends at min(4, size): a list of six gives rows 1 to 3, and a list of two gives
    // only row 1; size is converted to a signed difference so min compares like types.
    const auto end = all.begin() + std::min<std::ptrdiff_t>(4, all.size());
    EXPECT_EQ(answer.at("rows"), json(std::vector<json>(all.begin() + 1, end)));
    // No filter is sent, so total must equal the whole list's size.
    EXPECT_EQ(answer.at("total"), all.size());
  }
}

TEST_F(ShopListsTest, MalformedPagesAreRefusedWithTheirMessage) {
  struct Case {
    json payload;
    std::string message;
  };
  // Limit must be an integer from 1 to 500, so zero, 501, a numeric string and a fraction share
  // one message, and a text offset gets the negative-offset message. Sort must name a known
  // column, ruling out the hidden snapshot column and any SQL text; statuses must be an array of
  // texts, and a kind without a status column refuses the filter.
  const Case cases[] = {
      {{{"kind", "bookings"}, {"limit", 0}}, "Page size must be between 1 and 500"},
      {{{"kind", "bookings"}, {"limit", 501}}, "Page size must be between 1 and 500"},
      {{{"kind", "bookings"}, {"limit", "12"}}, "Page size must be between 1 and 500"},
      {{{"kind", "bookings"}, {"limit", 2.5}}, "Page size must be between 1 and 500"},
      {{{"kind", "bookings"}, {"limit", 5}, {"offset", -1}}, "Page offset must not be negative"},
      {{{"kind", "bookings"}, {"limit", 5}, {"offset", "1"}}, "Page offset must not be negative"},
      {{{"kind", "bookings"}, {"limit", 5}, {"sort", "snapshot"}}, "Unknown sort column"},
      {{{"kind", "bookings"}, {"limit", 5}, {"sort", "status; DROP TABLE audit"}},
       "Unknown sort column"},
      {{{"kind", "bookings"}, {"limit", 5}, {"statuses", "partial"}},
       "statuses must be a list of texts"},
      {{{"kind", "bookings"}, {"limit", 5}, {"statuses", {1}}}, "statuses must be a list of texts"},
      {{{"kind", "payments"}, {"limit", 5}, {"statuses", {"payment"}}},
       "This list has no status filter"},
      {{{"kind", "Bookings"}, {"limit", 5}}, "Unknown list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload.dump());
    EXPECT_EQ(fail("list", c.payload), c.message);
  }
  // A page needs the kind's own permission.
  const std::string staff = sign_in_as("staff");
  // Staff were refused the unpaged audit list above, and adding a limit must not bypass that.
  const Reply reply = app_->execute("list", staff, {{"kind", "audit"}, {"limit", 5}});
  EXPECT_EQ(reply.error, kRefused);
}

}  // namespace
}  // namespace korvel::testing
