/*
 * Tests the `party.save` action. Each test builds a complete payload with `contact()`, sends it
 * through the `WorkspaceTest` helpers (`call` and `fail` as the fixture's signed-in admin, `ok`
 * and `error` with a given session token), then reads the `parties` and `audit` tables directly.
 * Table-driven cases run inside one test under `SCOPED_TRACE`, so a failure names its case. Rows
 * saved by earlier cases stay in place for later ones.
 */
#include <string>
#include <vector>

#include "test_support.h"

namespace korvel::testing {
namespace {

// The tests compare whole message texts, so any change in wording must be made here as well.
constexpr const char* kDuplicate =
    "A similar contact already exists. Review it or explicitly allow a duplicate.";
constexpr const char* kRefused = "Your role does not permit this action";

// Sends every member the action reads, with blank address, notes and id. The first test shows that
// an empty id creates a new contact, while an id of only spaces is refused in
// SaveReadsKindNameAndIdWithTheirMessages.
json contact(const std::string& kind, const std::string& name, const std::string& phone = "",
             const std::string& email = "") {
  return {{"kind", kind},
          {"name", name},
          {"phone", phone},
          {"email", email},
          {"address", ""},
          {"notes", ""},
          {"id", ""},
          {"customer_type", "business"},
          {"allow_duplicate", false}};
}

class ContactsTest : public WorkspaceTest {
 protected:
  // These two counts let a refused save prove that it wrote neither a party row nor an audit row.
  int64_t party_count() { return db().query_int("SELECT COUNT(*) FROM parties"); }
  int64_t audit_count() { return db().query_int("SELECT COUNT(*) FROM audit"); }
};

TEST_F(ContactsTest, SaveStoresTheContactAndAuditsItsKind) {
  // The padded name, the padded phone and the mixed-case e-mail check which fields are trimmed and
  // which are kept exactly as sent.
  json payload = contact("customer", "  Dilan Perera ", " 077 123 ", "Dilan@Example.test");
  // With `customer_type` removed, the stored column is expected to be the empty text, not the
  // default of "business" that `contact` sends.
  payload.erase("customer_type");
  payload["address"] = "12 Galle Rd";
  const std::string id = call("party.save", payload)["id"];
  ASSERT_EQ(id.size(), 36u);

  const json row = db().query_row("SELECT * FROM parties WHERE id=?1", {id});
  // Only the name is trimmed: the phone keeps its spaces and the e-mail keeps its case.
  // `created_at` is the test clock's `kTestEpoch`, and `status` starts as "active".
  EXPECT_EQ(row, json({{"id", id},
                       {"kind", "customer"},
                       {"name", "Dilan Perera"},
                       {"phone", " 077 123 "},
                       {"email", "Dilan@Example.test"},
                       {"address", "12 Galle Rd"},
                       {"notes", ""},
                       {"customer_type", ""},
                       {"status", "active"},
                       {"created_at", kTestEpoch}}));
  // Each save writes exactly one audit row, whose details hold the contact's kind and whose
  // employee is the admin signed in by the fixture.
  EXPECT_EQ(db().query_rows("SELECT action,entity_id,details,employee_id FROM audit"),
            json::array({{{"action", "contact.save"},
                          {"entity_id", id},
                          {"details", "customer"},
                          {"employee_id", admin_id_}}}));
}

// Existing: customer "acme ltd" (phone 0771234567, e-mail Sales@Acme.test), customer "Émile"
// without phone or e-mail, supplier "Bolt Supplies" (phone 0119999999).
TEST_F(ContactsTest, SimilarContactOfTheSameKindNeedsAnExplicitDuplicate) {
  call("party.save", contact("customer", "acme ltd", "0771234567", "Sales@Acme.test"));
  call("party.save", contact("customer", "Émile"));
  call("party.save", contact("supplier", "Bolt Supplies", "0119999999"));

  // Takes the payload by value, so each case gets its own copy with `allow_duplicate` set to any
  // JSON value, including values that are not booleans.
  const auto allowing = [](json payload, json allow) {
    payload["allow_duplicate"] = std::move(allow);
    return payload;
  };
  struct Case {
    const char* name;
    json payload;
    bool saved;
  };
  // Only a boolean true lets a similar contact through, so "yes" and 1 are still refused. Names
  // match after trimming and ASCII case folding, e-mails match without regard to case, and phones
  // match only exactly, so a trailing space makes them differ. Empty phones never match, and
  // matching happens only within one kind. Saved cases stay stored, so the order of this list
  // matters.
  const std::vector<Case> cases = {
      {"name in other case", contact("customer", "ACME Ltd"), false},
      {"name in other case, padded", contact("customer", "  ACME LTD  "), false},
      {"name in other case, duplicate allowed", allowing(contact("customer", "ACME Ltd"), true),
       true},
      {"duplicate allowed as text", allowing(contact("customer", "ACME Ltd"), "yes"), false},
      {"duplicate allowed as number", allowing(contact("customer", "ACME Ltd"), 1), false},
      {"same phone", contact("customer", "Nimal", "0771234567"), false},
      {"phone differing by a space", contact("customer", "Nimal", "0771234567 "), true},
      {"e-mail in other case", contact("customer", "Kumari", "", "sales@ACME.test"), false},
      {"both phones empty", contact("customer", "Ravi"), true},
      {"non-ASCII letters fold nothing", contact("customer", "émile"), true},
      {"supplier named like a customer", contact("supplier", "ACME LTD"), true},
      {"customer with a supplier's phone", contact("customer", "Sunil", "0119999999"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The counts are taken again before each case, because the saved cases earlier in the list
    // have already added rows.
    const int64_t before = party_count();
    const int64_t audits = audit_count();
    if (c.saved) {
      call("party.save", c.payload);
      EXPECT_EQ(party_count(), before + 1);
    } else {
      EXPECT_EQ(fail("party.save", c.payload), kDuplicate);
      EXPECT_EQ(party_count(), before);
      EXPECT_EQ(audit_count(), audits);
    }
  }
}

// A save whose id names an existing row updates that row in place instead of adding a new one.
TEST_F(ContactsTest, UpsertKeepsKindStatusAndCreationTime) {
  const std::string id =
      call("party.save", contact("customer", "Lanka Events", "011222", "ops@lanka.test"))["id"];
  // The status is set in the database directly, so the test can show that a save leaves it
  // untouched.
  db().exec("UPDATE parties SET status='blocked' WHERE id=?1", {id});
  // Moving the clock forward ten minutes means a rewritten `created_at` would no longer equal
  // `kTestEpoch`.
  clock_->advance(std::chrono::seconds(600));

  // Its own unchanged name, phone and e-mail do not count as a duplicate of itself; the padded id
  // names the same row; the kind sent is ignored on update.
  json payload = contact("supplier", "Lanka Events", "011222", "ops@lanka.test");
  payload["id"] = " " + id + " ";
  payload["notes"] = "Prefers morning delivery";
  // The reply carries the trimmed id, which shows the padded id was resolved to the same row.
  EXPECT_EQ(call("party.save", payload), json({{"id", id}}));

  const json row =
      db().query_row("SELECT kind,status,created_at,notes FROM parties WHERE id=?1", {id});
  // The sent kind "supplier" is ignored and the blocked status and original creation time survive,
  // while notes take the new value.
  EXPECT_EQ(row, json({{"kind", "customer"},
                       {"status", "blocked"},
                       {"created_at", kTestEpoch},
                       {"notes", "Prefers morning delivery"}}));
  EXPECT_EQ(party_count(), 1);
}

// An id that names no row is kept as given, and the payload's kind is used for the new row.
TEST_F(ContactsTest, UnknownIdCreatesTheContactWithThatId) {
  const std::string id = new_record_id();
  json payload = contact("supplier", "Volt Repairs");
  payload["id"] = id;
  EXPECT_EQ(call("party.save", payload), json({{"id", id}}));
  EXPECT_EQ(db().query_text("SELECT kind FROM parties WHERE id=?1", {id}), "supplier");
}

// Each case either removes a member or replaces it in an otherwise valid payload and checks the
// exact message. "Customer" is refused, so kind values are matched case-sensitively. A name of
// only spaces counts as missing.
TEST_F(ContactsTest, SaveReadsKindNameAndIdWithTheirMessages) {
  struct Case {
    const char* name;
    const char* field;
    json value;  // null: member removed
    const char* error;
  };
  const Case cases[] = {
      {"missing kind", "kind", nullptr, "kind is required (maximum 10000 characters)"},
      {"kind in capitals", "kind", "Customer", "Invalid contact type"},
      {"unknown kind", "kind", "employee", "Invalid contact type"},
      {"blank name", "name", "   ", "name is required (maximum 10000 characters)"},
      {"id of white space", "id", "  ", "id is required (maximum 10000 characters)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json payload = contact("customer", "Valid Name");
    if (c.value.is_null()) {
      payload.erase(c.field);
    } else {
      payload[c.field] = c.value;
    }
    EXPECT_EQ(fail("party.save", payload), c.error);
  }
  // None of the refused cases wrote anything.
  EXPECT_EQ(party_count(), 0);
  EXPECT_EQ(audit_count(), 0);
}

// The key follows the payload's kind; for an existing contact the stored kind's key is needed too.
TEST_F(ContactsTest, RoleMustHoldTheKeyOfTheKindSentAndOfTheStoredKind) {
  // Both contacts are saved by the fixture's admin before any narrower role is used.
  const std::string customer = call("party.save", contact("customer", "Harbour Cafe"))["id"];
  const std::string supplier = call("party.save", contact("supplier", "Steel Works"))["id"];
  const std::string inventory = sign_in_as("inventory");
  const std::string staff = sign_in_as("staff");
  const std::string manager = sign_in_as("manager");

  const auto edit = [](const std::string& kind, const std::string& id, const std::string& name) {
    json payload = contact(kind, name);
    payload["id"] = id;
    return payload;
  };
  struct Case {
    const char* name;
    std::string token;
    json payload;
    bool allowed;
  };
  // Inventory may save suppliers only and staff may save customers only, while the manager may
  // save either. When an id is given, the contact's stored kind must also be allowed, so changing
  // the sent kind does not get past the check.
  const std::vector<Case> cases = {
      {"inventory adds a supplier", inventory, contact("supplier", "New Supplier"), true},
      {"inventory adds a customer", inventory, contact("customer", "New Customer"), false},
      {"inventory edits a customer posing as supplier", inventory,
       edit("supplier", customer, "Renamed by inventory"), false},
      {"inventory edits a supplier", inventory, edit("supplier", supplier, "Steel Works Ltd"),
       true},
      {"staff adds a customer", staff, contact("customer", "Walk-in"), true},
      {"staff adds a supplier", staff, contact("supplier", "Other Supplier"), false},
      {"staff edits a supplier posing as customer", staff,
       edit("customer", supplier, "Renamed by staff"), false},
      {"manager edits a supplier posing as customer", manager,
       edit("customer", supplier, "Steel Works PLC"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t audits = audit_count();
    if (c.allowed) {
      ok("party.save", c.payload, c.token);
      EXPECT_EQ(audit_count(), audits + 1);
    } else {
      EXPECT_EQ(error("party.save", c.payload, c.token), kRefused);
      EXPECT_EQ(audit_count(), audits);
    }
  }
  // Two refused edits aimed at the customer and supplier rows leave the customer's name unchanged.
  // The supplier's name is the manager's, the last allowed edit, and its kind stays "supplier"
  // even though "customer" was sent.
  EXPECT_EQ(db().query_text("SELECT name FROM parties WHERE id=?1", {customer}), "Harbour Cafe");
  EXPECT_EQ(db().query_text("SELECT name FROM parties WHERE id=?1", {supplier}), "Steel Works PLC");
  EXPECT_EQ(db().query_text("SELECT kind FROM parties WHERE id=?1", {supplier}), "supplier");
}

}  // namespace
}  // namespace korvel::testing
