/*
 * Tests for the request gateway, run through the AppTest and WorkspaceTest fixtures. They cover
 * limits on request size and nesting, session checks and idle expiry, and roles and stored
 * permission switches read again on each action. They also cover what happens when an action
 * throws or runs out of memory. Several tests write rows with SQL or run a body through
 * run_exclusively to set up states the actions alone cannot reach. Tests that call reopen() start
 * a fresh App over the same data, which is how restart behaviour and a changed answer limit are
 * observed.
 */
#include <new>
#include <stdexcept>

#include "storage/transaction.h"
#include "test_support.h"

namespace korvel::testing {
namespace {

using GatewayTest = WorkspaceTest;

// Before any users row exists, both status and startup report setup; one inserted user flips
// status to false.
TEST_F(AppTest, StatusReportsSetupUntilAUserExists) {
  EXPECT_EQ(ok("status"), json({{"setup", true}}));
  EXPECT_EQ(ok("startup"), json({{"setup", true}}));
  db().exec(
      "INSERT INTO users(id,username,name,password_hash,role) "
      "VALUES('u1','a','A','h','administrator')");
  EXPECT_EQ(ok("status"), json({{"setup", false}}));
}

// The limit of 30000000 bytes of compact JSON is inclusive. at_limit holds limit-8 letters, so its
// dump is exactly the limit and passes. limit-7 letters is one byte over. The over-size request
// names an unknown action and still gets the size error, not a session or unknown-operation
// message, so size is checked before the action is looked up.
TEST_F(AppTest, RequestSizeIsMeasuredOnCompactJson) {
  // {"x":"…"} is 8 bytes of framing around the text.
  const std::size_t limit = 30000000;
  const json at_limit = {{"x", std::string(limit - 8, 'a')}};
  ASSERT_EQ(at_limit.dump().size(), limit);
  EXPECT_EQ(ok("status", at_limit), json({{"setup", true}}));
  const json over = {{"x", std::string(limit - 7, 'a')}};
  EXPECT_EQ(error("no.such.action", over), "Request is too large");

  // Escapes, replaced invalid UTF-8 and numbers count as the compact text writes them.
  const auto awkward = [](std::size_t padding) {
    return json{{"n", {1.5, -2, 1e300, nullptr, true}},
                {"s", "\"\\\u0001\xff\xfe" + std::string(padding, 'a')}};
  };
  // Padding brings the compact text to exactly the limit: measure the payload with no padding,
  // then add that many letters; one letter more is refused.
  const std::size_t padding = limit - to_compact_text(awkward(0)).size();
  EXPECT_EQ(ok("status", awkward(padding)), json({{"setup", true}}));
  EXPECT_EQ(error("status", awkward(padding + 1)), "Request is too large");
}

// `{"x":[[…]]}` nesting `depth` levels in all, built from text: building it by wrapping values
// would itself recurse.
json nested_payload(std::size_t depth) {
  // The object is one level and each '[' adds one, so depth 3 gives {"x":[[]]}; depth must be at
  // least 1.
  return json::parse("{\"x\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}");
}

TEST_F(AppTest, PayloadsNestedBeyondSixtyFourLevelsAreRefusedWithoutRecursing) {
  // 64 levels pass and 65 is the first refused; 100000 levels must be refused without a stack
  // overflow.
  EXPECT_EQ(ok("status", nested_payload(64)), json({{"setup", true}}));
  for (const std::size_t depth : {65, 100000}) {
    SCOPED_TRACE(depth);
    EXPECT_EQ(error("status", nested_payload(depth)), "Request is nested too deeply");
  }
  // Depth is judged along every branch, whatever comes before it and however wide a level is.
  json deep_last = {{"a", {1, {{"b", 2}}, 3}}, {"z", nested_payload(64)}};
  // deep_last's outer object adds a level, so nested_payload(64) under "z" reaches 65 and is
  // refused even though the shallow "a" branch comes first; 63 brings it back to 64, which passes.
  EXPECT_EQ(error("status", deep_last), "Request is nested too deeply");
  deep_last["z"] = nested_payload(63);
  EXPECT_EQ(ok("status", deep_last), json({{"setup", true}}));
  // wide is one array holding 100000 one-element arrays, depth 2 however wide; appending [[1]]
  // adds a single branch of depth 3.
  std::string wide = "[[1]";
  for (int n = 1; n < 100000; ++n) wide += ",[1]";
  EXPECT_FALSE(nested_deeper_than(json::parse(wide + "]"), 2));
  EXPECT_TRUE(nested_deeper_than(json::parse(wide + ",[[1]]]"), 2));
}

TEST_F(GatewayTest, UnknownActionNeedsASessionFirst) {
  // With no token, or a token no session knows, an unknown action gets the session message, so
  // sessions are judged before the action name; only then is the name rejected, and it must match
  // case exactly.
  EXPECT_EQ(error("no.such.action"), "Session locked. Sign in to continue.");
  EXPECT_EQ(error("no.such.action", json::object(), "not-a-token"),
            "Session locked. Sign in to continue.");
  EXPECT_EQ(fail("no.such.action"), "Unknown operation");
  EXPECT_EQ(fail("Status"), "Unknown operation");  // names are case-sensitive
}

TEST_F(GatewayTest, IdleSessionExpiresAfter1800SecondsAndStaysExpired) {
  // At exactly 1800 s idle the call passes and restarts the idle clock; 1800 s plus one nanosecond
  // after that it is refused, and the next call is refused the same way, so an expired session is
  // not revived.
  clock_->advance(std::chrono::seconds(1800));
  EXPECT_EQ(call("booking.pending_count"), 0);  // exactly 1800 s still passes, and renews
  clock_->advance(std::chrono::seconds(1800) + std::chrono::nanoseconds(1));
  EXPECT_EQ(fail("booking.pending_count"), "Session expired. Sign in to continue.");
  clock_->advance(std::chrono::seconds(1));
  EXPECT_EQ(fail("booking.pending_count"), "Session expired. Sign in to continue.");
}

// A manager may not save permissions. The role and active flag are then changed in the users table
// behind the open session. Each next action is judged on the stored values: the auditor role
// refuses booking.create, and active=0 gives the disabled-account message instead.
TEST_F(GatewayTest, RoleIsReadAgainOnEveryAction) {
  const RecordId clerk = add_user("clerk", "manager");
  const std::string token = open_session(clerk, "manager");
  const json permission = {{"role", "staff"}, {"permission", "x"}, {"allowed", true}};
  EXPECT_EQ(error("permission.save", permission, token), "Your role does not permit this action");

  // Demoted while signed in: the next action is judged by the stored role.
  db().exec("UPDATE users SET role='auditor' WHERE id=?1", {clerk});
  EXPECT_EQ(error("booking.create", json::object(), token),
            "Your role does not permit this action");

  db().exec("UPDATE users SET active=0 WHERE id=?1", {clerk});
  EXPECT_EQ(error("booking.pending_count", json::object(), token),
            "Account disabled or removed. Sign in with an active account.");
}

// Turning off dispatch for administrators refuses dispatch.save even for the fixture's
// administrator. Turning off bookings is saved, but booking.create gets some other error.
// Re-allowing dispatch lifts the refusal; EXPECT_NE is used because the empty payload still fails
// on its own.
TEST_F(GatewayTest, StoredSwitchRefusesOperationalKeysOnly) {
  const std::string refused = "Your role does not permit this action";
  EXPECT_EQ(call("permission.save",
                 {{"role", "administrator"}, {"permission", "dispatch"}, {"allowed", false}}),
            json({{"ok", true}}));
  EXPECT_EQ(fail("dispatch.save"), refused);
  // Not an operational key: the switch is stored but has no effect.
  call("permission.save",
       {{"role", "administrator"}, {"permission", "bookings"}, {"allowed", false}});
  EXPECT_NE(fail("booking.create"), refused);
  call("permission.save",
       {{"role", "administrator"}, {"permission", "dispatch"}, {"allowed", true}});
  EXPECT_NE(fail("dispatch.save"), refused);
}

TEST_F(GatewayTest, PermissionSaveChecksItsPayloadAndAudits) {
  struct Case {
    json payload;
    const char* message;
  };
  // Each case drops or mistypes one member; allowed must be a JSON boolean, so both 1 and "true"
  // are refused.
  const Case cases[] = {
      {{{"permission", "dispatch"}, {"allowed", true}},
       "role is required (maximum 10000 characters)"},
      {{{"role", "staff"}, {"allowed", true}}, "permission is required (maximum 10000 characters)"},
      {{{"role", "staff"}, {"permission", "dispatch"}, {"allowed", 1}}, "allowed must be boolean"},
      {{{"role", "staff"}, {"permission", "dispatch"}, {"allowed", "true"}},
       "allowed must be boolean"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload.dump());
    EXPECT_EQ(fail("permission.save", c.payload), c.message);
  }
  // A valid save writes allowed=0 and one audit row with the acting administrator, the action
  // name, the role as entity and the permission as details.
  call("permission.save", {{"role", "staff"}, {"permission", "dispatch"}, {"allowed", false}});
  EXPECT_EQ(db().query_int("SELECT allowed FROM role_permissions WHERE role='staff' AND "
                           "permission='dispatch'"),
            0);
  const json audit = db().query_rows("SELECT employee_id,action,entity_id,details FROM audit");
  EXPECT_EQ(audit, json::parse(R"([{"action":"permission.save","details":"dispatch",
                                    "employee_id":")" +
                               admin_id_ + R"(","entity_id":"staff"}])"));
}

TEST_F(GatewayTest, UnexpectedExceptionRollsBackAndMakesTheStateUnavailable) {
  AppState& state = app_->state_for_testing();
  // The body opens an immediate write transaction, inserts a party and throws a logic_error. The
  // reply and every later request report the state unavailable. The party count stays 0, so the
  // unfinished transaction rolled back during unwinding.
  const Reply crashed = run_exclusively(state, [&]() -> json {
    auto tx = begin_write(*state.db, Mode::Immediate);
    state.db->exec("INSERT INTO parties(id,kind,name,created_at) VALUES('c1','customer','C',1)");
    throw std::logic_error("a bug");
  });
  EXPECT_EQ(crashed.error, "Application state unavailable");
  EXPECT_EQ(error("status"), "Application state unavailable");
  EXPECT_EQ(state.db->query_int("SELECT COUNT(*) FROM parties"), 0);
}

// Memory that runs out fails the one request: its writes roll back, the state stays usable. A
// whole list is sized from its first rows, but never beyond the memory an answer may take, so a
// list whose first rows are large still fits when the rest are small.
TEST_F(GatewayTest, RunningOutOfMemoryFailsOnlyThatRequest) {
  // 300 products: the first 256 carry a 2000-character description and the last 44 an empty one,
  // so the leading rows are far larger than the rest.
  db().exec(
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM r WHERE n<300) INSERT INTO "
      "products(id,sku,name,description,tracking,quantity,hourly,daily,weekly,monthly,deposit) "
      "SELECT 'p'||n,'SKU'||n,printf('Product %03d',n),CASE WHEN n<=256 THEN "
      "printf('%.2000c','x') ELSE '' END,'quantity',1,0,0,0,0,0 FROM r");
  const json inventory = {{"kind", "inventory"}};
  // whole is the full list answer under the default limit; the two limits below are set from its
  // size.
  const std::string whole = to_compact_text(call("list", inventory));

  struct Case {
    std::size_t limit;
    bool answered;
  };
  // Half of whole is too small, while whole plus 64 bytes answers with text identical to whole.
  // After each, a one-row list still reports all 300, so the failed request left the state usable.
  for (const Case c : {Case{whole.size() / 2, false}, Case{whole.size() + 64, true}}) {
    SCOPED_TRACE(c.limit);
    config_.answer_limit = c.limit;
    // reopen applies the new answer_limit and drops every session, so a fresh administrator token
    // is opened.
    reopen();
    token_ = open_session(admin_id_, "administrator");
    const Reply reply = app_->execute("list", token_, inventory);
    if (c.answered) {
      ASSERT_TRUE(reply.ok) << reply.error;
      EXPECT_EQ(reply.written, whole);
    } else {
      EXPECT_EQ(reply.error, "Not enough memory to answer this request");
    }
    EXPECT_EQ(call("list", {{"kind", "inventory"}, {"limit", 1}})["total"], 300);
  }

  AppState& state = app_->state_for_testing();
  // The body has the same shape as the crash test but throws bad_alloc: only this reply fails with
  // the memory message, the insert rolls back, and status still answers setup false because users
  // exist.
  const Reply failed = run_exclusively(state, [&]() -> json {
    auto tx = begin_write(*state.db, Mode::Immediate);
    state.db->exec("INSERT INTO parties(id,kind,name,created_at) VALUES('c1','customer','C',1)");
    throw std::bad_alloc();
  });
  EXPECT_EQ(failed.error, "Not enough memory to answer this request");
  EXPECT_EQ(state.db->query_int("SELECT COUNT(*) FROM parties"), 0);
  EXPECT_EQ(ok("status"), json({{"setup", false}}));
}

TEST_F(GatewayTest, RestartKeepsDataAndSignsEveryoneOut) {
  // Sessions do not survive reopen, but the users row and the permission.save audit row written
  // before it do.
  call("permission.save", {{"role", "staff"}, {"permission", "dispatch"}, {"allowed", false}});
  reopen();
  EXPECT_EQ(fail("booking.pending_count"), "Session locked. Sign in to continue.");
  EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM users"), 1);
  EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM audit WHERE action='permission.save'"), 1);
}

TEST_F(GatewayTest, PendingCountCountsPendingBookingsOnly) {
  db().exec("INSERT INTO parties(id,kind,name,created_at) VALUES('c1','customer','C',1)");
  int n = 0;
  // Four bookings b0..b3 for one customer, with ?1 serving as both id and reference; only the two
  // pending ones are counted, not confirmed or draft.
  for (const char* status : {"pending", "pending", "confirmed", "draft"}) {
    db().exec(
        "INSERT INTO bookings(id,reference,customer_id,start_at,end_at,status,subtotal,"
        "discount,tax,total,deposit,snapshot,created_at,created_by) "
        "VALUES(?1,?1,'c1',1,2,?2,0,0,0,0,0,'{}',1,?3)",
        {"b" + std::to_string(n++), std::string(status), admin_id_});
  }
  EXPECT_EQ(call("booking.pending_count"), 2);
}

}  // namespace
}  // namespace korvel::testing
