#include "access/roles.h"

#include <array>
#include <map>

#include "test_support.h"

namespace korvel::testing {
namespace {

constexpr const char* kRefused = "Your role does not permit this action";
constexpr std::array<const char*, 7> kRoles = {"administrator", "owner",      "manager", "staff",
                                               "inventory",     "accountant", "auditor"};

class RoleTest : public WorkspaceTest {
 protected:
  RoleTest() {
    for (const char* role : kRoles) tokens_[role] = sign_in_as(role);
  }

  // The gateway's verdict for `token`: a refusal is the role message (or, for refunds, the
  // ledger's); any other answer, a result, a payload message or "Unknown operation" for an action
  // not built yet, means the action was let through.
  bool is_allowed(const std::string& token, const std::string& action, const json& payload) {
    const Reply reply = app_->execute(action, token, payload);
    return reply.ok ||
           (reply.error != kRefused && reply.error != "Refund and adjustment permission required");
  }

  // A confirmed booking, so that posting a refund reaches the refund permission check.
  RecordId confirmed_booking() {
    db().exec("INSERT INTO parties(id,kind,name,created_at) VALUES('c1','customer','C',1)");
    db().exec(
        "INSERT INTO bookings(id,reference,customer_id,start_at,end_at,status,subtotal,"
        "discount,tax,total,deposit,snapshot,created_at,created_by) "
        "VALUES('b1','R1','c1',1,2,'confirmed',0,0,0,0,0,'{}',1,?1)",
        {admin_id_});
    return "b1";
  }

  std::map<std::string, std::string> tokens_;
};

TEST_F(RoleTest, EveryRoleHoldsExactlyTheKeysOfTheFixedRule) {
  const RecordId booking = confirmed_booking();
  struct Case {
    const char* key;
    const char* action;
    json payload;
    const char* allowed;  // one letter per role, in the order of kRoles
  };
  const Case cases[] = {
      {"read", "booking.pending_count", json::object(), "yyyyyyy"},
      {"read", "no.such.action", json::object(), "yyyyyyy"},
      {"customers", "party.save", {{"kind", "customer"}}, "yyyynnn"},
      {"bookings", "booking.create", json::object(), "yyyynnn"},
      {"bookings", "booking.quote", json::object(), "yyyynnn"},
      {"read", "planner", json::object(), "yyyyyyy"},
      {"payments", "payment.post", json::object(), "yyyynyn"},
      {"refunds",
       "payment.post",
       {{"booking_id", booking},
        {"kind", "refund"},
        {"amount", 1},
        {"method", "cash"},
        {"notes", "overcharged"}},
       "yyynnyn"},
      {"inventory", "product.create", json::object(), "yyynynn"},
      {"inventory", "party.save", {{"kind", "supplier"}}, "yyynynn"},
      {"reports", "report", json::object(), "yyynnyy"},
      {"audit", "list", {{"kind", "audit"}}, "yyynnny"},
      {"locations", "location.save", json::object(), "yyyyyyn"},
      {"dispatch", "dispatch.save", json::object(), "yyyyyyn"},
      {"documents", "document.issue", json::object(), "yyyyyyn"},
      {"inspections", "inspection.record", json::object(), "yyyyyyn"},
      {"purchasing", "purchasing.save", json::object(), "yyyyyyn"},
      {"notifications", "notification.enqueue", json::object(), "yyyyyyn"},
      {"asset_lifecycle", "asset.event", json::object(), "yyyyyyn"},
      {"admin", "updates.authorize", json::object(), "yynnnnn"},
      {"admin", "employee.create", json::object(), "yynnnnn"},
      {"admin", "list", {{"kind", "employees"}}, "yynnnnn"},
      {"admin", "list", {{"kind", "backups"}}, "yynnnnn"},
  };
  for (const Case& c : cases) {
    for (std::size_t r = 0; r < kRoles.size(); ++r) {
      SCOPED_TRACE(std::string(c.key) + " via " + c.action + " as " + kRoles[r]);
      EXPECT_EQ(is_allowed(tokens_[kRoles[r]], c.action, c.payload), c.allowed[r] == 'y');
      EXPECT_EQ(role_allows(kRoles[r], c.key), c.allowed[r] == 'y');
    }
  }
}

TEST_F(RoleTest, KeysOutsideTheRuleAndUnknownRolesAreRefused) {
  for (const char* role : kRoles) {
    SCOPED_TRACE(role);
    const bool administrative =
        std::string(role) == "administrator" || std::string(role) == "owner";
    EXPECT_EQ(role_allows(role, "backups"), administrative);
    EXPECT_EQ(role_allows(role, ""), administrative);
  }
  for (const char* role : {"Administrator", "admin", "", "staff "}) {
    SCOPED_TRACE(role);
    EXPECT_FALSE(is_known_role(role));
    EXPECT_FALSE(role_allows(role, "read"));
  }
}

TEST_F(RoleTest, StoredSwitchesRefuseOperationalKeysForTheirRoleOnly) {
  struct Case {
    const char* role;
    const char* permission;
    const char* action;
    bool switch_applies;
  };
  const Case cases[] = {
      {"administrator", "dispatch", "dispatch.save", true},
      {"owner", "locations", "location.save", true},
      {"staff", "documents", "document.issue", true},
      {"accountant", "asset_lifecycle", "asset.event", true},
      {"manager", "bookings", "booking.create", false},  // not an operational key
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.role) + " " + c.permission);
    const json off = {{"role", c.role}, {"permission", c.permission}, {"allowed", false}};
    const bool allowed_before = is_allowed(tokens_[c.role], c.action, json::object());
    call("permission.save", off);
    EXPECT_EQ(is_allowed(tokens_[c.role], c.action, json::object()),
              allowed_before && !c.switch_applies);
    // Other roles keep their access.
    const std::string other = std::string(c.role) == "manager" ? "owner" : "manager";
    EXPECT_TRUE(is_allowed(tokens_[other], c.action, json::object()));

    call("permission.save", {{"role", c.role}, {"permission", c.permission}, {"allowed", true}});
    EXPECT_EQ(is_allowed(tokens_[c.role], c.action, json::object()), allowed_before);
  }
}

TEST_F(RoleTest, ARoleChangeDecidesTheNextActionWithoutSigningInAgain) {
  const std::string token = tokens_["inventory"];
  EXPECT_TRUE(is_allowed(token, "product.create", json::object()));
  db().exec("UPDATE users SET role='auditor' WHERE id=?1",
            {app_->state_for_testing().access.sessions.at(token).user_id});
  EXPECT_FALSE(is_allowed(token, "product.create", json::object()));
  EXPECT_FALSE(is_allowed(token, "location.save", json::object()));
  EXPECT_TRUE(is_allowed(token, "report", json::object()));
  EXPECT_EQ(app_->state_for_testing().access.sessions.at(token).role, "auditor");
}

TEST_F(RoleTest, ADisabledAccountIsRefusedAlthoughItsSessionRemains) {
  const std::string token = tokens_["manager"];
  const RecordId user = app_->state_for_testing().access.sessions.at(token).user_id;
  db().exec("UPDATE users SET active=0 WHERE id=?1", {user});
  for (const char* action : {"booking.pending_count", "no.such.action", "password.change"}) {
    SCOPED_TRACE(action);
    EXPECT_EQ(error(action, json::object(), token),
              "Account disabled or removed. Sign in with an active account.");
  }
  EXPECT_EQ(app_->state_for_testing().access.sessions.count(token), 1u);
}

}  // namespace
}  // namespace korvel::testing
