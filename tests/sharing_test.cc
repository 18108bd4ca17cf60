// Sharing a workspace with desks, inside one process: pairing codes and desk keys, the change
// feed every desk watches, the host's memory of requests, and what a desk's request may not do.
#include "sharing/sharing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "access/passwords.h"
#include "app/app.h"
#include "sharing/desks.h"
#include "sharing/request_memory.h"
#include "storage/database.h"
#include "test_support.h"

namespace korvel::testing {
namespace {

// Payload for party.save with every field present: empty contact fields, the business type,
// duplicates not allowed and an empty id. The reply carries the record's id, which the feed test
// compares with a change's ids.
json customer(const std::string& name) {
  return {{"kind", "customer"},      {"name", name}, {"phone", ""}, {"email", ""},
          {"address", ""},           {"notes", ""},  {"id", ""},    {"customer_type", "business"},
          {"allow_duplicate", false}};
}

class SharingTest : public WorkspaceTest {
 protected:
  // Direct access to the registry of paired desks in the app's sharing state, without going
  // through an action.
  DeskRegistry& desks() { return app_->state_for_testing().sharing.desks; }

  // Reads the change feed as the given session. With no after it answers the current sequence, and
  // at the start an empty change list; otherwise it answers the changes numbered above after. A
  // refused reply adds a test failure with its error but still returns the reply's value.
  json feed(std::optional<uint64_t> after, const std::string& token) {
    const Reply reply = app_->changes(token, after);
    EXPECT_TRUE(reply.ok) << reply.error;
    return reply.value;
  }

  // A code from "Add a desk", as an administrator at the host asks for it.
  std::string new_code() {
    // The workspace counts as shared only once an address is set; without it, sharing.add_desk
    // fails as the first pairing test shows.
    app_->set_shared_at(SharedAt{"192.168.1.20:47800", "AB:CD"});
    return call("sharing.add_desk")["code"];
  }

  // The administrator's call as the network host runs it for a desk.
  Reply from_desk(std::string_view action, const json& payload) {
    // Runs an action with the test session but marked as arriving from the desk client desk-1, so
    // the host applies the limits it puts on desk requests.
    return app_->execute(action, token_, payload, desk_client("desk-1"));
  }

  // Pairs from a fixed peer address, which the desk.pair audit entry repeats in its details.
  Reply pair(const std::string& code, const std::string& name = "Counter") {
    return app_->pair_desk(code, name, "192.168.1.31");
  }
};

TEST_F(SharingTest, ACodePairsOneDeskWhoseKeyTheHostKeepsOnlyAsAHash) {
  EXPECT_EQ(fail("sharing.add_desk"),
            "This workspace is not shared. Run korvel-rental host on this computer to share it.");
  const std::string code = new_code();
  ASSERT_EQ(code.size(), 8u);
  EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos);

  const Reply paired = pair(code);
  ASSERT_TRUE(paired.ok) << paired.error;
  const std::string desk = paired.value["desk"], key = paired.value["key"];
  EXPECT_EQ(key.size(), 43u);  // 32 bytes
  EXPECT_EQ(app_->check_desk(desk, key), DeskStanding::Paired);
  // Dropping the first character and appending one keeps the key's length, so only the issued key
  // itself is known.
  EXPECT_EQ(app_->check_desk(desk, key.substr(1) + "A"), DeskStanding::Unknown);
  // The code that already paired a desk is spent: a second pairing with it is refused as a wrong
  // code.
  EXPECT_EQ(pair(code).error,
            "This pairing code is not right. Check it at the host, or ask for a new one.");

  // Desk keys live in a separate store file in the workspace folder; no key_hash there contains
  // the raw key, so only a derived form is kept.
  const auto store = Database::open_file(dir_.path() / kDeskStoreFile);
  EXPECT_EQ(
      store->query_int("SELECT COUNT(*) FROM desks WHERE key_hash LIKE '%' || ?1 || '%'", {key}),
      0);
  // The pairing is audited in the workspace database under the new desk's id.
  EXPECT_EQ(db().query_rows("SELECT action,entity_id,details FROM audit WHERE action='desk.pair'"),
            json::array({{{"action", "desk.pair"},
                          {"entity_id", desk},
                          {"details", "Paired desk Counter from 192.168.1.31"}}}));
  const json status = call("sharing.status");
  EXPECT_EQ(status["address"], "192.168.1.20:47800");
  ASSERT_EQ(status["desks"].size(), 1u);
  EXPECT_EQ(status["desks"][0]["name"], "Counter");
  EXPECT_EQ(status["desks"][0]["paired_at"], kTestEpoch);
}

TEST_F(SharingTest, ExpiredCodesAndTooManyWrongTriesPairNothing) {
  const std::string expiring = new_code();
  // Advancing by exactly the code's life expires it, so a code is good only strictly before that
  // moment.
  clock_->advance(std::chrono::seconds(kPairingCodeLife));
  EXPECT_EQ(pair(expiring).error, "This pairing code has expired. Ask for a new one at the host.");

  const std::string code = new_code();
  // Any eight-digit code other than the real one; the choice keeps wrong from equalling code.
  const std::string wrong = code == "00000000" ? "00000001" : "00000000";
  for (int i = 0; i < kPairingTries; ++i) EXPECT_FALSE(pair(wrong).ok);
  // Reaching kPairingTries wrong tries voids the open code as well, so even the right code then
  // fails.
  EXPECT_FALSE(pair(code).ok) << "five wrong tries make every open code void";

  const std::string fresh = new_code();
  EXPECT_EQ(pair(fresh, "").error, "A desk name is required");
  EXPECT_TRUE(pair(fresh).ok) << "a refused name does not use the code up";
  // Of the three codes, only the fresh one paired a desk.
  EXPECT_EQ(call("sharing.status")["desks"].size(), 1u);
}

TEST_F(SharingTest, ARemovedDeskIsKnownAsRemovedAndOnlyAnAdministratorRemovesOne) {
  const Reply paired = pair(new_code());
  const std::string desk = paired.value["desk"], key = paired.value["key"];
  // A manager session is refused, because removing a desk is for administrators.
  EXPECT_EQ(error("sharing.revoke", {{"id", desk}}, sign_in_as("manager")),
            "Your role does not permit this action");
  // The administrator session, but arriving as the very desk being removed: a desk cannot remove
  // itself.
  const Reply itself = app_->execute("sharing.revoke", token_, {{"id", desk}}, desk_client(desk));
  EXPECT_EQ(itself.error,
            "You are working at this desk. Remove it from the host or from another desk.");
  EXPECT_EQ(app_->check_desk(desk, key), DeskStanding::Paired);
  call("sharing.revoke", {{"id", desk}});
  // Revoked is a standing of its own, distinct from Unknown, so a removed desk's key is recognised
  // as removed rather than as wrong.
  EXPECT_EQ(app_->check_desk(desk, key), DeskStanding::Revoked);
  // A second removal finds no desk to remove, though the desk stays listed in the status with its
  // revoked_at time.
  EXPECT_EQ(fail("sharing.revoke", {{"id", desk}}), "Desk not found");
  EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM audit WHERE action='desk.revoke' AND "
                           "entity_id=?1 AND details='Removed desk Counter'",
                           {desk}),
            1);
  EXPECT_EQ(call("sharing.status")["desks"][0]["revoked_at"], kTestEpoch);
}

TEST_F(SharingTest, TheFeedNumbersWritesWithTheRecordsTheyTouchedAndNothingElse) {
  const json start = feed(std::nullopt, token_);
  EXPECT_EQ(start["changes"], json::array());
  // The current sequence; every later write numbers its change from here.
  const uint64_t at = start["sequence"];

  // A second session, so the feed can tell the reader's own writes from others'.
  const std::string other = sign_in_as("staff");
  const std::string id = call("party.save", customer("Dilan"))["id"];
  call("list", {{"kind", "customers"}});  // a read: not in the feed
  ok("party.save", customer("Nimal"), other);

  const json mine = feed(at, token_);
  ASSERT_EQ(mine["changes"].size(), 2u) << mine.dump();
  // Each write takes the next sequence number, and its ids list the records it touched.
  EXPECT_EQ(mine["changes"][0]["sequence"], at + 1);
  EXPECT_EQ(mine["changes"][0]["action"], "party.save");
  EXPECT_EQ(mine["changes"][0]["ids"], json::array({id}));
  EXPECT_EQ(mine["changes"][0]["mine"], true);
  EXPECT_EQ(mine["changes"][1]["mine"], false);
  // mine is judged per reader: the same change is true for the session that wrote it and false for
  // the other.
  EXPECT_EQ(feed(at, other)["changes"][1]["mine"], true);
  // at + 2 is the newest sequence, so nothing lies after it.
  EXPECT_EQ(feed(at + 2, token_)["changes"], json::array());
  EXPECT_FALSE(feed(at, token_)["reset"]);

  // Ahead of this feed (a reader from before a restart): told to reload everything.
  EXPECT_TRUE(feed(at + 50, token_)["reset"]);
  // An unknown token is answered as a locked session, not with an empty feed.
  EXPECT_EQ(app_->changes("no such token", at).error, "Session locked. Sign in to continue.");
}

TEST_F(SharingTest, WatchingTheFeedDoesNotKeepASessionOpen) {
  // Thirty-one minutes pass one at a time, and the feed is read after each of the first 29. The
  // session still ends by the final check, so reading the feed never renews its idle time.
  for (int minute = 0; minute < 31; ++minute) {
    clock_->advance(std::chrono::minutes(1));
    if (minute < 29) {
      EXPECT_TRUE(app_->changes(token_, std::nullopt).ok);
    }
  }
  EXPECT_EQ(app_->changes(token_, std::nullopt).kind, FailureKind::Session);
}

TEST_F(SharingTest, AWaitingReaderWakesOnTheNextCommit) {
  const uint64_t at = feed(std::nullopt, token_)["sequence"];
  std::atomic<bool> woke{false};
  std::thread reader([&] {
    // Blocks until the sequence moves past at, or until the 20-second limit, which bounds the test
    // if no wake comes.
    app_->wait_for_changes(at, std::chrono::seconds(20));
    woke = true;
  });
  // Gives the reader time to begin waiting; it must not have woken while nothing has been
  // committed.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(woke);
  // The commit of this write is what wakes the reader.
  call("party.save", customer("Dilan"));
  reader.join();
  EXPECT_TRUE(woke);
}

TEST_F(SharingTest, ADesksBackupsStayInTheHostsBackupFolder) {
  const std::filesystem::path elsewhere = dir_.path() / "elsewhere";
  std::filesystem::create_directory(elsewhere);
  // A desk's chosen folder is ignored: only the file name is kept, and the file is placed in the
  // host's backup folder.
  const Reply written = from_desk("backup.create", {{"path", (elsewhere / "shop.krbk").string()},
                                                    {"passphrase", "a long passphrase"}});
  ASSERT_TRUE(written.ok) << written.error;
  EXPECT_EQ(written.value["path"], (dir_.path() / kHostBackupFolder / "shop.krbk").string());
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));

  // "/" has no file name to keep, so the backup is refused.
  EXPECT_EQ(from_desk("backup.create", {{"path", "/"}, {"passphrase", "a long passphrase"}}).error,
            "Choose a backup file name");
  // An export from a desk is refused outright rather than redirected, so elsewhere stays
  // untouched.
  EXPECT_EQ(from_desk("export.file", {{"path", (elsewhere / "a.csv").string()}, {"base64", "YQ=="}})
                .error,
            "A desk saves its files on its own computer");
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

TEST_F(SharingTest, ASignInRememberedAtOneDeskOpensNoOther) {
  // Gives the administrator a known password so the test can sign in through login.
  db().exec("UPDATE users SET password_hash=?1 WHERE id=?2",
            {hash_password("correct horse battery"), admin_id_});
  // Runs an action with no session token from the named desk client, as a desk's window does
  // before sign-in.
  const auto at = [&](const std::string& desk, std::string_view action, const json& payload) {
    return app_->execute(action, "", payload, desk_client(desk));
  };
  const json sign_in = {
      {"username", "admin"}, {"password", "correct horse battery"}, {"remember", "yes"}};
  ASSERT_TRUE(at("counter", "login", sign_in).ok);
  // Remembering is kept per desk: another desk, and the host's own window below, restore nothing.
  EXPECT_TRUE(at("warehouse", "session.restore", json::object()).value.is_null());
  EXPECT_EQ(ok("session.restore", json::object(), ""), nullptr) << "nor this computer's window";
  EXPECT_EQ(at("counter", "session.restore", json::object()).value["id"], admin_id_);

  // Signing in at another desk without remembering leaves the first desk's remembered sign-in.
  json once = sign_in;
  once["remember"] = "no";
  ASSERT_TRUE(at("warehouse", "login", once).ok);
  EXPECT_EQ(at("counter", "session.restore", json::object()).value["id"], admin_id_);
}

TEST(RequestMemory, ARepeatedWriteIsAnsweredWithTheFirstAnswerAndReadsRunAgain) {
  // answer runs the callback at most once per desk and request id when the callback sets keep, and
  // returns the kept answer to any repeat of the same pair.
  RequestMemory memory;
  int runs = 0;
  const auto write = [&](bool& keep) {
    keep = true;
    return "answer " + std::to_string(++runs);
  };
  EXPECT_EQ(memory.answer("desk", "r1", write), "answer 1");
  EXPECT_EQ(memory.answer("desk", "r1", write), "answer 1");
  EXPECT_EQ(memory.answer("other desk", "r1", write), "answer 2") << "ids are the desk's own";

  // This callback leaves keep as it came, so its answer is not stored and each repeat runs it
  // again, raising runs to 3 and then 4.
  const auto read = [&](bool&) { return "read " + std::to_string(++runs); };
  EXPECT_EQ(memory.answer("desk", "r2", read), "read 3");
  EXPECT_EQ(memory.answer("desk", "r2", read), "read 4");
}

TEST(RequestMemory, ARepeatArrivingWhileTheFirstRunsWaitsForItsAnswer) {
  RequestMemory memory;
  std::atomic<int> runs{0};
  std::atomic<bool> release{false};
  const auto slow_write = [&](bool& keep) {
    // runs counts entries into the callback; the loop holds this first run open until release is
    // set.
    ++runs;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    keep = true;
    return std::string("done");
  };
  std::string first, repeat;
  std::thread a([&] { first = memory.answer("desk", "r", slow_write); });
  while (runs == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::thread b([&] { repeat = memory.answer("desk", "r", slow_write); });
  // Gives the repeat time to reach answer and start waiting before the first run finishes.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  release = true;
  a.join();
  b.join();
  // The repeat never ran the write; it waited and received the first run's answer.
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(first, "done");
  EXPECT_EQ(repeat, "done");
}

}  // namespace
}  // namespace korvel::testing
