/*
 * Tests for first-run setup and the employee account commands, run through the app's command
 * interface and checked against the database's users, settings and audit tables. Setup creates the
 * first administrator and the settings once, and its checks run in a fixed order: password, then
 * settings, then account fields. Creating, updating and disabling employees is tested for
 * trimming, role rules, audit rows and the ending of sessions. Password changes need the current
 * password, end other sessions and share the sign-in throttle, which is keyed on the username.
 */
#include "access/employees.h"

#include "access/passwords.h"
#include "access/signin.h"
#include "app/app_state.h"
#include "base/failure.h"
#include "test_support.h"

namespace korvel::testing {
namespace {

// At 21 characters it falls within the 12–256 rule.
constexpr const char* kPassword = "correct horse battery";
constexpr const char* kPasswordLength = "Password must have 12–256 characters";

json setup_payload(const json& settings = default_settings()) {
  // The padded username checks that setup trims it before saving.
  return {{"username", " owner "},
          {"name", "Asha Perera"},
          {"password", kPassword},
          {"settings", settings}};
}

using SetupTest = AppTest;

TEST_F(SetupTest, FirstRunCreatesTheAdministratorAndTheSettingsOnce) {
  json settings = default_settings();
  settings["return_policy"] = "Return clean";
  // status reports whether setup is still needed: true before it runs and false after.
  EXPECT_EQ(ok("status"), json({{"setup", true}}));
  EXPECT_EQ(ok("setup", setup_payload(settings)), json({{"ok", true}}));
  EXPECT_EQ(ok("status"), json({{"setup", false}}));

  const json user = db().query_row("SELECT id,username,name,password_hash,role,active FROM users");
  EXPECT_EQ(user["username"], "owner");
  EXPECT_EQ(user["name"], "Asha Perera");
  EXPECT_EQ(user["role"], "administrator");
  EXPECT_EQ(user["active"], 1);
  // The settings are stored as compact JSON text in the single row with id 1.
  EXPECT_EQ(db().query_text("SELECT data FROM settings WHERE id=1"), to_compact_text(settings));
  const RecordId id = user["id"];
  // Setup writes one audit row, naming the new user as both the actor and the entity.
  EXPECT_EQ(db().query_rows("SELECT employee_id,action,entity_id,details FROM audit"),
            json::array({{{"action", "setup.complete"},
                          {"details", ""},
                          {"employee_id", id},
                          {"entity_id", id}}}));
  EXPECT_TRUE(app_->state_for_testing().access.sessions.empty());  // the client signs in next

  // The username matches without regard to case: "OWNER" finds the stored "owner".
  EXPECT_EQ(ok("login", {{"username", "OWNER"}, {"password", kPassword}})["id"], id);

  json other = setup_payload();
  other["username"] = "second";
  // A second setup is refused, and none of the users, settings or audit rows change.
  EXPECT_EQ(error("setup", other), "Setup is already complete");
  EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM users"), 1);
  EXPECT_EQ(db().query_text("SELECT data FROM settings WHERE id=1"), to_compact_text(settings));
  EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM audit WHERE action='setup.complete'"), 1);
}

TEST_F(SetupTest, ChecksPasswordThenSettingsThenTheAccountFields) {
  struct Case {
    const char* name;
    json payload;
    const char* message;
  };
  json short_password = setup_payload({{"business_name", ""}});
  // At 11 characters this is one below the minimum, and it is paired with bad settings to show
  // that the password is checked first.
  short_password["password"] = "11 bytes ok";
  json no_username = setup_payload();
  no_username.erase("username");
  json blank_name = setup_payload();
  blank_name["name"] = "   ";
  const Case cases[] = {
      {"short password, bad settings", short_password, kPasswordLength},
      {"missing password", {{"username", "a"}, {"name", "b"}}, kPasswordLength},
      {"bad settings", setup_payload({{"currency", "LKR"}}),
       "business_name is required (maximum 10000 characters)"},
      {"no settings",
       {{"username", "a"}, {"name", "b"}, {"password", kPassword}},
       "business_name is required (maximum 10000 characters)"},
      {"no username", no_username, "username is required (maximum 10000 characters)"},
      {"blank name", blank_name, "name is required (maximum 10000 characters)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error("setup", c.payload), c.message);
  }
  // No failed setup writes anything.
  EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM users"), 0);
  EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM settings"), 0);
  EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM audit"), 0);

  // The password rule comes before everything, even on a configured workspace.
  db().exec(
      "INSERT INTO users(id,username,name,password_hash,role) "
      "VALUES('u1','a','A','h','administrator')");
  // With a user present, setup is already complete, yet the password rule is still reported
  // instead.
  EXPECT_EQ(error("setup", short_password), kPasswordLength);
}

class EmployeeTest : public WorkspaceTest {
 protected:
  RecordId create(const std::string& username, const std::string& role,
                  const std::string& password = kPassword) {
    // Runs as the workspace administrator from the fixture.
    return call("employee.create", {{"username", username},
                                    {"name", username + " name"},
                                    {"role", role},
                                    {"password", password}})["id"];
  }
  json update_payload(const RecordId& id, const std::string& role, bool active) {
    return {{"id", id}, {"name", "Renamed"}, {"role", role}, {"active", active}};
  }
  std::string sign_in(const std::string& username, const std::string& password = kPassword) {
    // "remember" makes the sign-in restorable later through session.restore.
    return ok("login",
              {{"username", username}, {"password", password}, {"remember", "yes"}})["token"];
  }
  std::string hash_of(const RecordId& id) {
    return db().query_text("SELECT password_hash FROM users WHERE id=?1", {id});
  }
  json audit_of(const std::string& action) {
    return db().query_rows(
        "SELECT employee_id,entity_id,details FROM audit WHERE action=?1 ORDER BY id", {action});
  }
  std::string next_action_of(const std::string& token) {
    // A cheap command that probes whether the session still works; it returns "ok" or the error
    // text.
    Reply reply = app_->execute("booking.pending_count", token, json::object());
    return reply.ok ? "ok" : reply.error;
  }
};

TEST_F(EmployeeTest, CreateAddsAnAccountThatCanSignIn) {
  // The username is trimmed to "Nadia". The name is built from the untrimmed value " Nadia " + "
  // name" and trimmed at its ends only, so its inner double space stays.
  const RecordId id = create(" Nadia ", "accountant");
  const json row = db().query_row("SELECT username,name,role,active FROM users WHERE id=?1", {id});
  EXPECT_EQ(
      row,
      json(
          {{"active", 1}, {"name", "Nadia  name"}, {"role", "accountant"}, {"username", "Nadia"}}));
  EXPECT_EQ(
      audit_of("employee.create"),
      json::array({{{"details", "accountant"}, {"employee_id", admin_id_}, {"entity_id", id}}}));
  EXPECT_EQ(next_action_of(sign_in("nadia")), "ok");

  // A username that differs only in case hits the unique constraint, and no audit row is written.
  EXPECT_EQ(
      fail("employee.create",
           {{"username", "NADIA"}, {"name", "Other"}, {"role", "staff"}, {"password", kPassword}}),
      "UNIQUE constraint failed: users.username");
  EXPECT_EQ(audit_of("employee.create").size(), 1u);
}

TEST_F(EmployeeTest, CreateChecksRoleThenPasswordThenNames) {
  struct Case {
    json payload;
    const char* message;
  };
  // The first case has both a bad role and a short password, and the role is reported, so the role
  // is checked first.
  const Case cases[] = {
      {{{"username", "x"}, {"name", "X"}, {"role", "Manager"}, {"password", "short"}},
       "Invalid role"},
      {{{"username", "x"}, {"name", "X"}, {"password", kPassword}},
       "role is required (maximum 10000 characters)"},
      {{{"username", "x"}, {"name", "X"}, {"role", "staff"}, {"password", "short"}},
       kPasswordLength},
      {{{"name", "X"}, {"role", "staff"}, {"password", kPassword}},
       "username is required (maximum 10000 characters)"},
      {{{"username", "x"}, {"role", "staff"}, {"password", kPassword}},
       "name is required (maximum 10000 characters)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload.dump());
    EXPECT_EQ(fail("employee.create", c.payload), c.message);
  }
  // Only the fixture's administrator exists, and no audit row was written.
  EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM users"), 1);
  EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM audit"), 0);
}

TEST_F(EmployeeTest, UpdateRefusesBrokenRulesAndChangesNothing) {
  const RecordId clerk = add_user("clerk", "staff");
  json no_status = update_payload(clerk, "staff", true);
  no_status.erase("active");
  json status_text = update_payload(clerk, "staff", true);
  status_text["active"] = "true";
  json short_password = update_payload(clerk, "staff", true);
  short_password["password"] = "short";
  json no_name = update_payload(clerk, "staff", true);
  no_name.erase("name");
  struct Case {
    json payload;
    const char* message;
  };
  const Case cases[] = {
      {update_payload(clerk, "boss", true), "Invalid role"},
      {no_name, "name is required (maximum 10000 characters)"},
      {no_status, "Choose an account status"},
      {status_text, "Choose an account status"},
      {update_payload(admin_id_, "administrator", false),
       "You cannot disable or remove your own administrative access"},
      {update_payload(admin_id_, "manager", true),
       "You cannot disable or remove your own administrative access"},
      {short_password, kPasswordLength},
      {update_payload("no-such-id", "staff", true), "Employee not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload.dump());
    EXPECT_EQ(fail("employee.update", c.payload), c.message);
  }
  // No case renamed anyone or wrote an audit row.
  EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM users WHERE name='Renamed'"), 0);
  EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM audit"), 0);
}

TEST_F(EmployeeTest, UpdateKeepsOneActiveAdministratorOrOwner) {
  // Two owners and no administrator: one owner may demote the other.
  db().exec("UPDATE users SET active=0 WHERE id=?1", {admin_id_});
  const RecordId first = add_user("first", "owner");
  const RecordId second = add_user("second", "owner");
  const std::string first_token = open_session(first, "owner");
  EXPECT_EQ(ok("employee.update", update_payload(second, "manager", true), first_token)["id"],
            second);

  // Only the caller's own change could remove the last owner, and that is refused earlier; the
  // count still guards a caller that is not the owner being changed.
  AppState& state = app_->state_for_testing();
  Context ctx = state.context("");
  // Calling update_employee directly as the second owner skips the self-change refusal. After the
  // demotion above, the first owner is the last one, so the count check is reached.
  ctx.user_id = second;
  try {
    update_employee(ctx, update_payload(first, "manager", true));
    ADD_FAILURE() << "demoted the last owner";
  } catch (const Failure& failure) {
    EXPECT_STREQ(failure.what(), "Keep at least one active administrator or owner");
  }
  EXPECT_EQ(db().query_text("SELECT role FROM users WHERE id=?1", {first}), "owner");
  // The refused change leaves no transaction open.
  EXPECT_FALSE(db().in_transaction());
  // Only the earlier successful demotion was audited.
  EXPECT_EQ(audit_of("employee.update").size(), 1u);
}

TEST_F(EmployeeTest, UpdateAuditsTheChangeAndEndsTheEmployeesSessions) {
  const RecordId clerk = create("clerk", "staff");
  const std::string clerk_token = sign_in("clerk");
  const std::string other_clerk_token = open_session(clerk, "staff");
  const std::string admin_elsewhere = open_session(admin_id_, "administrator");
  const std::string hash = hash_of(clerk);

  // An empty password keeps the current one.
  json keep = update_payload(clerk, "inventory", true);
  keep["password"] = "";
  EXPECT_EQ(call("employee.update", keep), json({{"id", clerk}}));
  EXPECT_EQ(db().query_row("SELECT name,role,active FROM users WHERE id=?1", {clerk}),
            json({{"active", 1}, {"name", "Renamed"}, {"role", "inventory"}}));
  EXPECT_EQ(hash_of(clerk), hash);
  // Both of the clerk's sessions end, while the administrator's unrelated session goes on.
  EXPECT_EQ(next_action_of(clerk_token), "Session locked. Sign in to continue.");
  EXPECT_EQ(next_action_of(other_clerk_token), "Session locked. Sign in to continue.");
  EXPECT_EQ(next_action_of(admin_elsewhere), "ok");

  json reset = update_payload(clerk, "inventory", false);
  reset["password"] = "a brand new password";
  call("employee.update", reset);
  EXPECT_TRUE(verify_password("a brand new password", hash_of(clerk)));
  // The remembered sign-in of the clerk holds the old hash and no longer restores.
  EXPECT_EQ(ok("session.restore"), nullptr);

  // Administrators may move between administrator and owner; their other sessions end.
  call("employee.update", update_payload(admin_id_, "owner", true));
  EXPECT_EQ(next_action_of(token_), "ok");
  EXPECT_EQ(next_action_of(admin_elsewhere), "Session locked. Sign in to continue.");

  EXPECT_EQ(
      db().query_rows("SELECT entity_id,details FROM audit WHERE action='employee.update' "
                      "ORDER BY id"),
      json::array(
          {{{"details", "role=inventory; active=true; password reset=false"}, {"entity_id", clerk}},
           {{"details", "role=inventory; active=false; password reset=true"}, {"entity_id", clerk}},
           {{"details", "role=owner; active=true; password reset=false"},
            {"entity_id", admin_id_}}}));
}

TEST_F(EmployeeTest, DisableEndsSessionsAndSignIn) {
  // An administrator cannot disable their own account, and a missing id is refused before any
  // lookup.
  EXPECT_EQ(fail("employee.disable", {{"id", admin_id_}}), "You cannot disable your own account");
  EXPECT_EQ(fail("employee.disable", json::object()), "id is required (maximum 10000 characters)");

  create("clerk", "staff");
  const std::string clerk_token = sign_in("clerk");
  const RecordId clerk = db().query_text("SELECT id FROM users WHERE username='clerk'");
  EXPECT_EQ(call("employee.disable", {{"id", clerk}}), json({{"ok", true}}));
  EXPECT_EQ(db().query_int("SELECT active FROM users WHERE id=?1", {clerk}), 0);
  EXPECT_EQ(next_action_of(clerk_token), "Session locked. Sign in to continue.");
  EXPECT_EQ(error("login", {{"username", "clerk"}, {"password", kPassword}}),
            "Invalid username or password");
  EXPECT_EQ(ok("session.restore"), nullptr);

  // Disabling an unknown id succeeds and is still audited, as the second expected row shows.
  EXPECT_EQ(call("employee.disable", {{"id", "no-such-id"}}), json({{"ok", true}}));
  EXPECT_EQ(audit_of("employee.disable"),
            json::parse(R"([{"details":"","employee_id":")" + admin_id_ + R"(","entity_id":")" +
                        clerk + R"("},{"details":"","employee_id":")" + admin_id_ +
                        R"(","entity_id":"no-such-id"}])"));
}

TEST_F(EmployeeTest, PasswordChangeNeedsTheCurrentPasswordAndEndsOtherSessions) {
  create("clerk", "auditor");
  const std::string here = sign_in("clerk");
  // Both sign-ins are remembered, so session.restore would find one.
  const std::string elsewhere = sign_in("clerk");  // also remembered
  const std::string fresh = "another good password";

  const auto change = [&](const json& payload) {
    return app_->execute("password.change", here, payload);
  };
  EXPECT_EQ(change({{"current", "not my password"}, {"password", fresh}}).error,
            "Current password is incorrect");
  // A missing current password counts as an incorrect one.
  EXPECT_EQ(change({{"password", fresh}}).error, "Current password is incorrect");
  EXPECT_EQ(change({{"current", kPassword}, {"password", "short"}}).error, kPasswordLength);
  // Failed attempts leave other sessions open.
  EXPECT_EQ(next_action_of(elsewhere), "ok");

  const Reply changed = change({{"current", kPassword}, {"password", fresh}});
  ASSERT_TRUE(changed.ok) << changed.error;
  EXPECT_EQ(changed.value, json({{"ok", true}}));
  // The session that made the change stays open.
  EXPECT_EQ(next_action_of(here), "ok");
  EXPECT_EQ(next_action_of(elsewhere), "Session locked. Sign in to continue.");
  EXPECT_EQ(ok("session.restore"), nullptr);  // the remembered sign-in is stale now
  EXPECT_EQ(error("login", {{"username", "clerk"}, {"password", kPassword}}),
            "Invalid username or password");
  EXPECT_EQ(next_action_of(sign_in("clerk", fresh)), "ok");
  // A password change writes no audit row; only the creation and the logins appear.
  EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM audit WHERE action NOT IN "
                           "('employee.create','login')"),
            0);
}

// A session left open must not be a way around the sign-in throttle: wrong current passwords
// count against the user's name like wrong sign-ins do.
TEST_F(EmployeeTest, PasswordChangeGuessesAreThrottledLikeSignIns) {
  create("clerk", "auditor");
  const std::string here = sign_in("clerk");
  const std::string fresh = "another good password";
  const auto change = [&](const std::string& current) {
    return app_->execute("password.change", here, {{"current", current}, {"password", fresh}});
  };
  // Five wrong guesses in a row.
  for (int attempt = 0; attempt < 5; ++attempt) {
    EXPECT_EQ(change("guess " + std::to_string(attempt)).error, "Current password is incorrect");
  }
  const char* too_many = "Too many attempts. Try again in five minutes.";
  // The sixth attempt is refused even with the right password.
  EXPECT_EQ(change(kPassword).error, too_many);
  // Sign-in for the same name, in any case, shares the same counter.
  EXPECT_EQ(error("login", {{"username", "CLERK"}, {"password", kPassword}}), too_many);

  // Three hundred seconds, the five minutes named in the message, lift the lock.
  clock_->advance(std::chrono::seconds(300));
  const Reply changed = change(kPassword);
  EXPECT_TRUE(changed.ok) << changed.error;
}

}  // namespace
}  // namespace korvel::testing
