/*
 * Tests sign-in end to end through the app's login, logout and session.restore actions, along with
 * the password hashing and Unicode lower-casing those actions rely on. SignInTest inserts users
 * straight into the users table with a cheap Argon2 hash. It then drives the actions while the
 * test clock is advanced to probe the 300-second failure windows and the idle limit. Failed
 * guesses are counted per case-folded name and per client, and either count can block. Remembered
 * sign-ins live in a separate signin.db in the workspace folder, keyed by this installation's
 * device id and a kind, and session.restore removes any stale one it finds.
 */
#include "access/signin.h"

#include <argon2.h>
#include <sodium.h>

#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <regex>

#include "access/passwords.h"
#include "base/failure.h"
#include "test_support.h"

namespace korvel::testing {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

constexpr const char* kPassword = "correct horse battery";
// Expected messages: kTooMany for a blocked name or client, and kInvalid for every rejected
// credential, whatever the cause.
constexpr const char* kTooMany = "Too many attempts. Try again in five minutes.";
constexpr const char* kInvalid = "Invalid username or password";

// An Argon2 string at the smallest cost the library allows, so that sign-ins verify quickly; the
// parameters come from the string, so these sign in like any other.
std::string cheap_hash(const std::string& password, argon2_type type = Argon2_id,
                       uint32_t lanes = 1) {
  // A fixed salt keeps the hash repeatable; verification reads the salt back from the encoded
  // string.
  const std::string salt = "0123456789abcdef";
  // Time cost 1 and 8 KiB of memory per lane, the least Argon2 accepts for that many lanes; the
  // buffer is sized for the whole encoded text of a 32-byte hash.
  std::string encoded(argon2_encodedlen(1, 8 * lanes, lanes, salt.size(), 32, type), '\0');
  EXPECT_EQ(
      argon2_hash(1, 8 * lanes, lanes, password.data(), password.size(), salt.data(), salt.size(),
                  nullptr, 32, encoded.data(), encoded.size(), type, ARGON2_VERSION_13),
      ARGON2_OK);
  // The size given is an upper bound, so the text is cut at its terminating NUL.
  encoded.resize(encoded.find('\0'));
  return encoded;
}

class SignInTest : public AppTest {
 protected:
  // Inserts the row directly, bypassing hash_password's length rule, and sets the display name to
  // the username plus " name", which later checks compare against.
  RecordId add_user(const std::string& username, const std::string& role = "staff",
                    const std::string& password = kPassword) {
    const RecordId id = new_record_id();
    db().exec("INSERT INTO users(id,username,name,password_hash,role) VALUES(?1,?2,?3,?4,?5)",
              {id, username, username + " name", cheap_hash(password), role});
    return id;
  }

  // remember defaults to "yes", so a plain sign_in leaves a remembered sign-in behind.
  json login_payload(const std::string& username, const std::string& password,
                     const std::string& remember = "yes") {
    return {{"username", username}, {"password", password}, {"remember", remember}};
  }
  json sign_in(const std::string& username, const std::string& password = kPassword,
               const std::string& remember = "yes") {
    return ok("login", login_payload(username, password, remember));
  }
  std::string sign_in_error(const std::string& username,
                            const std::string& password = "wrong password") {
    return error("login", login_payload(username, password));
  }

  std::string device_id() { return read_device_id(db()); }
  // The remembered sign-in for this installation: the store in the workspace folder, under this
  // database's device id and the kind "remembered".
  std::optional<std::string> remembered() {
    return signin_store_read(dir_.path(), device_id(), "remembered");
  }
  int64_t audit_count(const std::string& action) {
    return db().query_int("SELECT COUNT(*) FROM audit WHERE action=?1", {action});
  }
};

TEST_F(SignInTest, LoginOpensASessionAndWritesOneAuditEntry) {
  const RecordId id = add_user("Maya", "manager");
  const json result = sign_in("  maya\u00a0", kPassword, "no");  // trimmed, any letter case
  EXPECT_EQ(result["id"], id);
  EXPECT_EQ(result["name"], "Maya name");
  EXPECT_EQ(result["role"], "manager");
  ASSERT_TRUE(result["token"].is_string());
  EXPECT_EQ(result["token"].get<std::string>().size(), 36u);
  // picture appears only when one is stored for the user, as the restart test shows.
  EXPECT_FALSE(result.contains("picture"));

  // The new token authorises an ordinary action.
  EXPECT_EQ(ok("booking.pending_count", {}, result["token"].get<std::string>()), 0);
  // One audit row, with the user as both actor and subject and empty details.
  EXPECT_EQ(db().query_rows("SELECT employee_id,action,entity_id,details FROM audit"),
            json::array(
                {{{"action", "login"}, {"details", ""}, {"employee_id", id}, {"entity_id", id}}}));
}

TEST_F(SignInTest, UnknownNamesWrongPasswordsAndDisabledAccountsGetTheSameAnswer) {
  add_user("maya");
  const RecordId disabled = add_user("omar");
  db().exec("UPDATE users SET active=0 WHERE id=?1", {disabled});
  const RecordId broken = add_user("ravi");
  // A stored hash that cannot be parsed verifies as a mismatch, not as an error.
  db().exec("UPDATE users SET password_hash='not a hash' WHERE id=?1", {broken});

  struct Case {
    json payload;
    std::string message;
  };
  // Every credential failure shares kInvalid, so the answer never tells whether the name exists,
  // is disabled or has a broken hash; only a blank or missing username gets its own message.
  const Case cases[] = {
      {{{"username", "maya"}, {"password", "wrong password"}}, kInvalid},
      {{{"username", "maya"}, {"password", 12345}}, kInvalid},  // not text: an empty password
      {{{"username", "nobody"}, {"password", kPassword}}, kInvalid},
      {{{"username", "omar"}, {"password", kPassword}}, kInvalid},
      {{{"username", "ravi"}, {"password", kPassword}}, kInvalid},
      {{{"username", " \t "}, {"password", kPassword}},
       "username is required (maximum 10000 characters)"},
      {{{"password", kPassword}}, "username is required (maximum 10000 characters)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload.dump());
    EXPECT_EQ(error("login", c.payload), c.message);
  }
  // No case opened a session or wrote a login audit entry.
  EXPECT_TRUE(app_->state_for_testing().access.sessions.empty());
  EXPECT_EQ(audit_count("login"), 0);
}

TEST_F(SignInTest, NamesWithNonAsciiCapitalsCanSignIn) {
  add_user("Łukasz");
  add_user("émile");
  EXPECT_EQ(sign_in("Łukasz")["name"], "Łukasz name");
  EXPECT_EQ(sign_in("ŁUKASZ")["name"], "Łukasz name");  // SQLite folds the ASCII letters
  EXPECT_EQ(sign_in("ÉMILE")["name"], "émile name");    // the lower-cased name matches
  EXPECT_EQ(sign_in("łukasz")["name"], "Łukasz name");  // folded the way the throttle folds

  // Names that differ only in a non-ASCII capital are two accounts; each signs in as itself.
  add_user("łukasz", "staff", "another password 2026");
  EXPECT_EQ(sign_in("Łukasz")["name"], "Łukasz name");
  EXPECT_EQ(sign_in("łukasz", "another password 2026")["name"], "łukasz name");
  // łukasz with Łukasz's password fails: the lookup picks the exact account and does not fall back
  // to the other one.
  EXPECT_EQ(sign_in_error("łukasz", kPassword), kInvalid);
}

TEST_F(SignInTest, FourFailuresThenTheRightPasswordSignInAndResetTheCount) {
  add_user("maya");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // Four failures ten seconds apart stay under the five that block; over two rounds that makes
    // eight failures, which pass only because each success in between resets the count.
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(sign_in_error("maya"), kInvalid);
      clock_->advance(seconds(10));
    }
    // Eight failures in a row would block; the sign-in between them starts the count again.
    EXPECT_EQ(sign_in("maya")["name"], "maya name");
  }
}

TEST_F(SignInTest, FiveFailuresBlockEvenTheRightPasswordFor300Seconds) {
  add_user("maya");
  // Five failures at one instant, call it t.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(sign_in_error("maya"), kInvalid);

  clock_->advance(seconds(100));
  EXPECT_EQ(error("login", login_payload("maya", kPassword)), kTooMany);
  // Blocked attempts do not move the block: it ends 300 seconds after the fifth failure.
  clock_->advance(seconds(199) + nanoseconds(999999999));
  EXPECT_EQ(error("login", login_payload("MAYA", kPassword)), kTooMany);
  // At exactly t + 300 the block has ended.
  clock_->advance(nanoseconds(1));
  EXPECT_EQ(sign_in("maya")["name"], "maya name");
}

TEST_F(SignInTest, FailuresCountTogetherOnlyWithin300SecondsOfTheLastOne) {
  struct Case {
    const char* name;
    nanoseconds gap;  // between the fourth and the fifth failure
    bool blocked;
  };
  // A gap of exactly 300 seconds still joins the earlier four failures, so the fifth blocks; one
  // nanosecond more and the fifth starts a fresh count.
  const Case cases[] = {
      {"exactly", seconds(300), true},
      {"later", seconds(300) + nanoseconds(1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case uses its own name so the two counters do not mix.
    add_user(c.name);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(sign_in_error(c.name), kInvalid);
    clock_->advance(c.gap);
    EXPECT_EQ(sign_in_error(c.name), kInvalid);
    if (c.blocked) {
      EXPECT_EQ(error("login", login_payload(c.name, kPassword)), kTooMany);
    } else {
      // The count restarted at 1, so three more failures still leave the account open.
      for (int i = 0; i < 3; ++i) EXPECT_EQ(sign_in_error(c.name), kInvalid);
      EXPECT_EQ(sign_in(c.name)["name"], std::string(c.name) + " name");
    }
  }
}

TEST_F(SignInTest, LetterCaseFormsOfOneNameShareOneCounter) {
  struct Case {
    std::array<const char*, 5> failing_forms;
    const char* blocked_form;
  };
  // Each row gives five differently cased forms of one name, then a sixth form that must already
  // be blocked; none of these names is a user, so failures for unknown names are counted too. The
  // Greek row relies on final sigma folding, and the Turkish İ lower-cases to i plus a combining
  // dot.
  const Case cases[] = {
      {{"Maya", "MAYA", "maya", "mAyA", "MaYa"}, "maya"},
      {{"ÄRGER", "ärger", "Ärger", "äRGER", "ÄrGeR"}, "ärger"},
      {{"ΟΔΥΣΣΕΑΣ", "οδυσσεας", "Οδυσσεας", "ΟΔΥΣΣΕΑΣ", "οδυσσεας"}, "ΟδυσσεαΣ"},
      {{"İLKE", "i̇lke", "İlke", "İLKE", "i̇lke"}, "İlke"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocked_form);
    for (const char* form : c.failing_forms) EXPECT_EQ(sign_in_error(form), kInvalid);
    EXPECT_EQ(sign_in_error(c.blocked_form), kTooMany);
  }
  // A different name has its own count and is not blocked.
  EXPECT_EQ(sign_in_error("someone else"), kInvalid);
}

// Wrong guesses are counted per client (the serve bridge's peer address): a stranger who blocks a
// name from one client leaves the person at another client free to sign in with it.
TEST_F(SignInTest, OneClientsWrongGuessesBlockTheNameOnlyFromThatClient) {
  add_user("maya");
  // Returns the user's name on success or the error text otherwise, so successes and refusals
  // compare alike.
  const auto login_from = [&](const std::string& client, const std::string& password) {
    const Reply reply = app_->execute("login", "", login_payload("maya", password), client);
    return reply.ok ? reply.value["name"].get<std::string>() : reply.error;
  };
  // Five failures from one client, with no time passing.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(login_from("192.0.2.66", "wrong password"), kInvalid);
  EXPECT_EQ(login_from("192.0.2.66", kPassword), kTooMany);
  EXPECT_EQ(login_from("192.0.2.10", kPassword), "maya name");
  EXPECT_EQ(sign_in("maya")["name"], "maya name");  // the window on this computer
  // A success elsewhere does not lift the stranger's block.
  EXPECT_EQ(login_from("192.0.2.66", kPassword), kTooMany);
  // 300 seconds after the fifth failure, the block on that client ends.
  clock_->advance(seconds(300));
  EXPECT_EQ(login_from("192.0.2.66", kPassword), "maya name");
}

// A client that guesses across many names is blocked as a whole at its thirtieth failure within
// 300 seconds, even for a name it has not tried; other clients are not.
TEST_F(SignInTest, AClientFailingWithManyNamesIsBlockedForEveryName) {
  add_user("maya");
  const auto login_from = [&](const std::string& client, const std::string& username,
                              const std::string& password) {
    const Reply reply = app_->execute("login", "", login_payload(username, password), client);
    return reply.ok ? reply.value["name"].get<std::string>() : reply.error;
  };
  // i / 4 spreads the 29 failures over name 0 to name 7, at most four per name, so no single name
  // reaches five; at 10 seconds apart they all fall within 290 seconds.
  for (int i = 0; i < 29; ++i) {
    EXPECT_EQ(login_from("192.0.2.66", "name " + std::to_string(i / 4), "guess"), kInvalid);
    clock_->advance(seconds(10));
  }
  EXPECT_EQ(login_from("192.0.2.66", "maya", kPassword), "maya name");  // 29 still let it in
  EXPECT_EQ(login_from("192.0.2.66", "someone", "guess"), kInvalid);    // the thirtieth
  // The success just before did not reset the client's count: after the thirtieth failure, the
  // client is blocked even with maya's right password.
  EXPECT_EQ(login_from("192.0.2.66", "maya", kPassword), kTooMany);
  EXPECT_EQ(login_from("192.0.2.10", "maya", kPassword), "maya name");
  // 300 seconds after the thirtieth failure, the client's block ends.
  clock_->advance(seconds(300));
  EXPECT_EQ(login_from("192.0.2.66", "maya", kPassword), "maya name");
}

TEST(UnicodeLower, MapsEveryScriptWithoutTheProcessLocale) {
  struct Case {
    const char* text;
    const char* lower;
  };
  // A capital sigma becomes final ς when a cased letter comes before it and none comes after,
  // skipping punctuation and combining marks in both directions; a lone Σ has nothing cased before
  // it and becomes σ.
  const Case cases[] = {
      {"MAYA", "maya"},
      {"ÄÖÜ Straße", "äöü straße"},
      {"ПЁТР", "пётр"},
      {"Ա", "ա"},              // Armenian
      {"Ა", "ა"},            // Georgian Mtavruli
      {"ＡＢ", "ａｂ"},        // full width
      {"𐐀", "𐐨"},              // outside the basic plane
      {"\u212a\u2126", "kω"},  // Kelvin and Ohm signs
      {"ǅ", "ǆ"},              // title case
      {"ẞ", "ß"},
      {"İstanbul", "i̇stanbul"},  // two code points
      {"ΟΔΥΣΣΕΑΣ", "οδυσσεας"},  // final sigma
      {"Σ", "σ"},                // nothing cased before it
      {"ΑΣΑ", "ασα"},
      {"ΑΣ ΒΣ", "ας βς"},
      {"ΑΣ.", "ας."},  // punctuation is skipped
      {"Α'Σ", "α'ς"},
      {"ΑΣ\u0301", "ας\u0301"},  // so is a combining accent
      {"ΑΣ\u0301Β", "ασ\u0301β"},
      {"a\xff", "a\xef\xbf\xbd"},  // invalid UTF-8 is replaced
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(unicode_lower(c.text), c.lower);
  }
}

TEST_F(SignInTest, IdleTimeSlidesWithAuthorisedActionsOnly) {
  add_user("maya", "staff");
  const std::string token = sign_in("maya")["token"];
  // 1799 seconds is within the idle limit, and an authorised action resets the idle clock.
  clock_->advance(seconds(1799));
  EXPECT_EQ(ok("booking.pending_count", {}, token), 0);  // renews
  clock_->advance(seconds(1000));
  // A refused action neither ends the session nor renews it.
  EXPECT_EQ(error("updates.authorize", {}, token), "Your role does not permit this action");
  clock_->advance(seconds(801));  // 1801 s after the last authorised action
  EXPECT_EQ(error("booking.pending_count", {}, token), "Session expired. Sign in to continue.");
  // Asking again gives the same answer: an expired session stays known as expired rather than
  // becoming unknown.
  EXPECT_EQ(error("booking.pending_count", {}, token), "Session expired. Sign in to continue.");
}

TEST_F(SignInTest, RememberedSignInSurvivesARestartWithoutAnAuditEntry) {
  const RecordId id = add_user("maya", "accountant");
  EXPECT_EQ(ok("session.restore"), nullptr);  // nothing remembered yet
  sign_in("maya");
  // Reopens the app, so only what was stored carries over.
  reopen();

  const json restored = ok("session.restore");
  EXPECT_EQ(restored["id"], id);
  EXPECT_EQ(restored["name"], "maya name");
  EXPECT_EQ(restored["role"], "accountant");
  EXPECT_FALSE(restored.contains("picture"));
  EXPECT_EQ(ok("booking.pending_count", {}, restored["token"].get<std::string>()), 0);
  // Restoring opens a session without another login audit entry.
  EXPECT_EQ(audit_count("login"), 1);

  // A picture stored for this user under its own kind on this device is returned by the next
  // restore.
  signin_store_write(dir_.path(), device_id(), "google-photo:" + id, "https://example.org/m.png");
  const json again = ok("session.restore");
  // Each restore opens a new session with a new token.
  EXPECT_NE(again["token"], restored["token"]);
  EXPECT_EQ(again["picture"], "https://example.org/m.png");
}

TEST_F(SignInTest, StaleRememberedSignInAnswersNullAndIsRemoved) {
  const RecordId id = add_user("maya");
  const std::string hash = db().query_text("SELECT password_hash FROM users WHERE id=?1", {id});
  struct Case {
    const char* name;
    std::function<void()> make_stale;
  };
  const Case cases[] = {
      {"password changed",
       [&] {
         db().exec("UPDATE users SET password_hash=?1 WHERE id=?2",
                   {cheap_hash("new one 12345"), id});
       }},
      {"account disabled", [&] { db().exec("UPDATE users SET active=0 WHERE id=?1", {id}); }},
      {"not JSON", [&] { signin_store_write(dir_.path(), device_id(), "remembered", "{user"); }},
      {"credential not text",
       [&] {
         signin_store_write(dir_.path(), device_id(), "remembered",
                            json({{"credential", 5}, {"user", id}}).dump());
       }},
      {"another device's data",
       [&] {
         // Moves this device's remembered data to another device id, so this installation has none
         // of its own while the other's remains.
         const std::string data = *remembered();
         signin_store_delete(dir_.path(), device_id(), "remembered");
         signin_store_write(dir_.path(), "other-device", "remembered", data);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Restores the original hash and active flag, so each case starts from a working account and a
    // fresh remembered row.
    db().exec("UPDATE users SET password_hash=?1,active=1 WHERE id=?2", {hash, id});
    sign_in("maya");
    ASSERT_TRUE(remembered().has_value());
    c.make_stale();
    // Every stale case restores nothing and leaves no remembered row for this device.
    EXPECT_EQ(ok("session.restore"), nullptr);
    EXPECT_FALSE(remembered().has_value());
  }
  // Another installation's row is not this one's to remove.
  EXPECT_TRUE(signin_store_read(dir_.path(), "other-device", "remembered").has_value());
}

TEST_F(SignInTest, SignInWithoutRememberYesForgetsTheEarlierOne) {
  add_user("maya");
  // Only the exact text "yes" remembers; other casing, empty text, a JSON true and null all count
  // as not remembering.
  const json not_yes[] = {"no", "YES", "", true, nullptr};
  for (const json& remember : not_yes) {
    SCOPED_TRACE(remember.dump());
    sign_in("maya");
    ASSERT_TRUE(remembered().has_value());
    ok("login", {{"username", "maya"}, {"password", kPassword}, {"remember", remember}});
    // A sign-in that does not remember also deletes the one kept from before.
    EXPECT_FALSE(remembered().has_value());
  }
}

TEST_F(SignInTest, RememberingReplacesTheEarlierUser) {
  add_user("maya");
  const RecordId omar = add_user("omar");
  sign_in("maya");
  sign_in("omar");
  // There is one remembered row per device, so the later sign-in's user replaces the earlier one.
  EXPECT_EQ(json::parse(*remembered())["user"], omar);
  EXPECT_EQ(ok("session.restore")["id"], omar);
}

TEST_F(SignInTest, LogoutEndsTheSessionAndForgetsTheRememberedSignIn) {
  add_user("maya");
  const std::string token = sign_in("maya")["token"];
  // An unknown token is refused as locked and leaves the remembered sign-in in place.
  EXPECT_EQ(error("logout", {}, "no-such-token"), "Session locked. Sign in to continue.");
  EXPECT_TRUE(remembered().has_value());

  clock_->advance(seconds(1801));  // an expired session can still sign out
  EXPECT_EQ(ok("logout", {}, token), json({{"ok", true}}));
  EXPECT_FALSE(remembered().has_value());
  // After logout the token is unknown, so it reads as locked rather than expired, and a second
  // logout is refused.
  EXPECT_EQ(error("booking.pending_count", {}, token), "Session locked. Sign in to continue.");
  EXPECT_EQ(error("logout", {}, token), "Session locked. Sign in to continue.");
  EXPECT_EQ(ok("session.restore"), nullptr);
}

TEST_F(SignInTest, OpenSessionForUserRefusesInactiveOrMissingAccounts) {
  AppState& state = app_->state_for_testing();
  Context ctx = state.context("");
  const RecordId id = add_user("maya", "inventory");
  // Opens a session without a password and registers it in the sessions map under its token.
  const json result = open_session_for_user(ctx, id);
  EXPECT_EQ(result["role"], "inventory");
  EXPECT_EQ(state.access.sessions.at(result["token"].get<std::string>()).user_id, id);

  db().exec("UPDATE users SET active=0 WHERE id=?1", {id});
  // A disabled account and an id with no user row both throw the same Failure.
  for (const RecordId& user : {id, new_record_id()}) {
    try {
      open_session_for_user(ctx, user);
      ADD_FAILURE() << "opened a session for " << user;
    } catch (const Failure& failure) {
      EXPECT_STREQ(failure.what(), "Account disabled or removed");
    }
  }
  // Only the first, successful session was registered.
  EXPECT_EQ(state.access.sessions.size(), 1u);
}

TEST_F(SignInTest, SignInStoreKeepsOneRowPerDeviceAndKind) {
  const std::filesystem::path& folder = dir_.path();
  EXPECT_FALSE(signin_store_read(folder, "d1", "k").has_value());
  signin_store_write(folder, "d1", "k", "first");
  // A second write for d1 and k replaces the first rather than adding a row.
  signin_store_write(folder, "d1", "k", "second");
  signin_store_write(folder, "d2", "k", "other device");
  signin_store_write(folder, "d1", "k2", "other kind");
  EXPECT_EQ(signin_store_read(folder, "d1", "k"), "second");
  EXPECT_EQ(signin_store_read(folder, "d2", "k"), "other device");

  signin_store_delete(folder, "d1", "k");
  // Deleting a kind that has no row is not an error.
  signin_store_delete(folder, "d1", "missing");
  EXPECT_FALSE(signin_store_read(folder, "d1", "k").has_value());
  EXPECT_EQ(signin_store_read(folder, "d1", "k2"), "other kind");
  EXPECT_EQ(signin_store_read(folder, "d2", "k"), "other device");
  EXPECT_TRUE(std::filesystem::exists(folder / "signin.db"));
  // Two rows remain: d1 with k2, and d2 with k.
  EXPECT_EQ(open_signin_store(folder)->query_int("SELECT COUNT(*) FROM sign_in"), 2);
}

TEST(PasswordHash, IsAnArgon2idPhcStringWithAFreshSaltReadableByAnotherImplementation) {
  const std::string first = hash_password(kPassword);
  const std::string second = hash_password(kPassword);
  // The pattern fixes the variant, version and cost parameters; the 22-character salt and
  // 43-character hash are unpadded base64 of 16 and 32 bytes.
  const std::regex phc(
      R"(\$argon2id\$v=19\$m=19456,t=2,p=1\$[A-Za-z0-9+/]{22}\$[A-Za-z0-9+/]{43})");
  EXPECT_TRUE(std::regex_match(first, phc)) << first;
  // Position 31 is just past the fixed prefix, so this compares the two salts.
  EXPECT_NE(first.substr(31, 22), second.substr(31, 22));  // salts differ
  EXPECT_TRUE(verify_password(kPassword, first));
  EXPECT_FALSE(verify_password("correct horse batterY", first));
  ASSERT_GE(sodium_init(), 0);
  // libsodium's verifier accepts the string, so the format is the standard encoding.
  EXPECT_EQ(crypto_pwhash_str_verify(first.c_str(), kPassword, std::strlen(kPassword)), 0);
}

TEST(PasswordHash, AcceptsTwelveTo256BytesOfUtf8) {
  struct Case {
    const char* name;
    std::string password;
    bool accepted;
  };
  // Limits count UTF-8 bytes, not characters: five é and an a make 11 bytes and fail, twelve é
  // make 24 bytes and pass, and 100 € make 300 bytes and fail.
  std::string euros;
  for (int i = 0; i < 100; ++i) euros += "€";
  std::string twelve_accents;
  for (int i = 0; i < 12; ++i) twelve_accents += "é";
  const Case cases[] = {
      {"11 bytes", std::string(11, 'a'), false},
      {"12 bytes", std::string(12, 'a'), true},
      {"6 characters, 11 bytes",
       "ééééé"
       "a",
       false},
      {"12 two-byte characters", twelve_accents, true},
      {"256 bytes", std::string(256, 'a'), true},
      {"257 bytes", std::string(257, 'a'), false},
      {"100 three-byte characters", euros, false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.accepted) {
      EXPECT_TRUE(verify_password(c.password, hash_password(c.password)));
    } else {
      try {
        hash_password(c.password);
        ADD_FAILURE() << "accepted";
      } catch (const Failure& failure) {
        EXPECT_STREQ(failure.what(), "Password must have 12–256 characters");
      }
    }
  }
}

TEST(PasswordVerify, RecomputesWithTheVariantAndParametersTheStringNames) {
  ASSERT_GE(sodium_init(), 0);
  const std::string password = "a password from elsewhere";
  // Strings written by another implementation, with their own costs.
  std::array<char, crypto_pwhash_STRBYTES> argon2id{};
  // libsodium hashes with its own costs: time 1 here and 3 for the argon2i string, both with 8192
  // bytes of memory.
  ASSERT_EQ(crypto_pwhash_str_alg(argon2id.data(), password.data(), password.size(), 1, 8192,
                                  crypto_pwhash_ALG_ARGON2ID13),
            0);
  std::array<char, crypto_pwhash_STRBYTES> argon2i{};
  ASSERT_EQ(crypto_pwhash_str_alg(argon2i.data(), password.data(), password.size(), 3, 8192,
                                  crypto_pwhash_ALG_ARGON2I13),
            0);
  // An Argon2d string and a four-lane string join them; verify_password must read every parameter
  // from the string to match each one.
  const std::string stored[] = {argon2id.data(), argon2i.data(), cheap_hash(password, Argon2_d),
                                cheap_hash(password, Argon2_id, 4)};
  for (const std::string& hash : stored) {
    SCOPED_TRACE(hash);
    EXPECT_TRUE(verify_password(password, hash));
    // A trailing space or an empty password fails against every string.
    EXPECT_FALSE(verify_password(password + " ", hash));
    EXPECT_FALSE(verify_password("", hash));
  }
}

TEST(PasswordVerify, UnparsableStringsAreMismatches) {
  const std::string good = cheap_hash(kPassword);
  // Index just past the last $, where the encoded hash begins.
  const std::size_t hash_start = good.rfind('$') + 1;
  std::string relabelled = cheap_hash(kPassword, Argon2_i);
  // An argon2i string relabelled as argon2id: its first eight characters, $argon2i, become
  // $argon2id.
  relabelled.replace(0, 8, "$argon2id");
  // Each entry is malformed in one way: empty, plain text, missing fields, an unknown variant, a
  // bcrypt-format string, a short or non-base64 hash, a non-numeric memory cost, or a mislabelled
  // variant. Each must verify as a mismatch rather than throw.
  const std::string stored[] = {
      "",
      kPassword,
      "$argon2id$",
      "$argon2id$v=19$m=8,t=1,p=1$",
      "$argon2x" + good.substr(9),
      "$2b$12$abcdefghijklmnopqrstuuJ0QqUhoH7YA4uYY5g2m/Ey0nM1Fi1Gy",
      good.substr(0, hash_start + 2),                                  // hash cut short
      good.substr(0, hash_start) + "!" + good.substr(hash_start + 1),  // not base64
      "$argon2id$v=19$m=abc,t=1,p=1" + good.substr(good.find("$", 20)),
      relabelled,  // parses, but names the wrong variant for its hash
  };
  for (const std::string& hash : stored) {
    SCOPED_TRACE(hash);
    EXPECT_FALSE(verify_password(kPassword, hash));
  }
  // The untouched string still verifies, so each mismatch comes from its damage alone.
  EXPECT_TRUE(verify_password(kPassword, good));
}

}  // namespace
}  // namespace korvel::testing
