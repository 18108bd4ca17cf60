// The desktop bridge's protocol (what the page posts, what it is answered) and the command dispatch
// both bridges share.
#include <gtest/gtest.h>

#include <string>

#include "base/failure.h"
#include "host/bridge.h"
#include "host/commands.h"
#include "test_support.h"

namespace korvel {
namespace {

// Anything that is not an object with an integer or string id yields no message at all, so the
// page is never answered for it: an array, a bare string, a missing, null, fractional or boolean
// id, or an object as id.
TEST(BridgeMessage, DropsMessagesWithoutAUsableId) {
  const char* dropped[] = {
      R"([1, "execute"])",
      R"("execute")",
      R"({"cmd": "execute", "args": {}})",
      R"({"id": null, "cmd": "execute"})",
      R"({"id": 1.5, "cmd": "execute"})",
      R"({"id": true, "cmd": "execute"})",
      R"({"id": {"n": 1}, "cmd": "execute"})",
  };
  for (const char* text : dropped) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_bridge_message(json::parse(text)).has_value());
  }
}

// A usable id always yields a message, even when the command or args are wrong, so the page can be
// told what is wrong. A missing or null args reads as an empty object; command and args are
// compared only when there is no error.
TEST(BridgeMessage, ReadsCommandAndArgumentsOrNamesWhatIsWrong) {
  struct Case {
    const char* message;
    json id;
    const char* command;
    json args;
    const char* error;
  };
  const Case cases[] = {
      {R"({"id": 7, "cmd": "execute", "args": {"action": "startup"}})",
       7,
       "execute",
       {{"action", "startup"}},
       ""},
      {R"({"id": "a-1", "cmd": "window_close"})", "a-1", "window_close", json::object(), ""},
      {R"({"id": -3, "cmd": "window_close", "args": null})", -3, "window_close", json::object(),
       ""},
      {R"({"id": 8, "args": {}})", 8, "", json::object(), "cmd must be the name of a command"},
      {R"({"id": 9, "cmd": "", "args": {}})", 9, "", json::object(),
       "cmd must be the name of a command"},
      {R"({"id": 10, "cmd": 4})", 10, "", json::object(), "cmd must be the name of a command"},
      {R"({"id": 11, "cmd": "execute", "args": [1]})", 11, "execute", json::object(),
       "args must be a JSON object"},
      {R"({"id": 12, "cmd": "execute", "args": "action=startup"})", 12, "execute", json::object(),
       "args must be a JSON object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const std::optional<BridgeMessage> message = parse_bridge_message(json::parse(c.message));
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->id, c.id);
    EXPECT_EQ(message->error, c.error);
    // An empty error text means the message was read successfully.
    if (*c.error == '\0') {
      EXPECT_EQ(message->command, c.command);
      EXPECT_EQ(message->args, c.args);
    }
  }
}

// The script's call arguments, read back as JSON: [id, reply].
json reply_arguments(const std::string& script) {
  // The reply is a call guarded by a typeof check. Stripping that head and the closing tail and
  // wrapping the rest in brackets turns the call's arguments into a JSON array: "...(4, {...});"
  // becomes "[4, {...}]".
  const std::string head = "typeof window.__korvelReply === \"function\" && window.__korvelReply(";
  const std::string tail = ");";
  EXPECT_EQ(script.substr(0, head.size()), head);
  EXPECT_EQ(script.substr(script.size() - tail.size()), tail);
  return json::parse("[" + script.substr(head.size(), script.size() - head.size() - tail.size()) +
                     "]");
}

TEST(BridgeReply, HandsThePageTheIdAndTheReplyAsJson) {
  // Texts that would end a string or a call if they were pasted rather than encoded.
  const std::string hostile = "\"); alert(1); (\"\\ </script> \u2028 '";
  struct Case {
    json id;
    Reply reply;
    json expected;
  };
  // A failure without a kind is reported as "user"; FailureKind::Session becomes "session".
  const Case cases[] = {
      {4, Reply::success({{"setup", true}}), {{"ok", true}, {"value", {{"setup", true}}}}},
      {"call-5", Reply::success(nullptr), {{"ok", true}, {"value", nullptr}}},
      {hostile, Reply::success(hostile), {{"ok", true}, {"value", hostile}}},
      {6, Reply::failure(hostile), {{"ok", false}, {"error", hostile}, {"kind", "user"}}},
      {7,
       Reply::failure("Session expired. Sign in to continue.", FailureKind::Session),
       {{"ok", false}, {"error", "Session expired. Sign in to continue."}, {"kind", "session"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id.dump());
    EXPECT_EQ(reply_arguments(reply_script(c.id, c.reply)), json::array({c.id, c.expected}));
  }
}

TEST(BridgeReply, ReplacesInvalidUtf8InsteadOfFailing) {
  // The stray byte 0xFF comes back as U+FFFD (EF BF BD) instead of making the reply fail.
  const std::string script = reply_script(1, Reply::failure("bad \xff byte"));
  EXPECT_EQ(reply_arguments(script)[1]["error"], "bad \xEF\xBF\xBD byte");
}

TEST(BridgeReply, OnlyASuccessfulStartupCountsAsTheClientComingUp) {
  struct Case {
    const char* message;
    bool ok;
    bool started;
  };
  // Only the execute command with action "startup" and a successful reply counts. The same action
  // under another command, another action, or a failed reply does not.
  const Case cases[] = {
      {R"({"id": 1, "cmd": "execute", "args": {"action": "startup", "payload": {}}})", true, true},
      {R"({"id": 1, "cmd": "execute", "args": {"action": "startup"}})", false, false},
      {R"({"id": 1, "cmd": "execute", "args": {"action": "status"}})", true, false},
      {R"({"id": 1, "cmd": "portal_update", "args": {"action": "startup"}})", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const BridgeMessage message = *parse_bridge_message(json::parse(c.message));
    const Reply reply = c.ok ? Reply::success({{"setup", true}}) : Reply::failure("no");
    EXPECT_EQ(is_successful_startup(message, reply), c.started);
  }
}

TEST(WindowCommands, ResizeDirectionIsOneOfTheEightEdges) {
  // Exactly these eight names are accepted, and case matters.
  const std::pair<const char*, ResizeEdge> edges[] = {
      {"North", ResizeEdge::North},         {"South", ResizeEdge::South},
      {"East", ResizeEdge::East},           {"West", ResizeEdge::West},
      {"NorthEast", ResizeEdge::NorthEast}, {"NorthWest", ResizeEdge::NorthWest},
      {"SouthEast", ResizeEdge::SouthEast}, {"SouthWest", ResizeEdge::SouthWest},
  };
  for (const auto& [name, edge] : edges) {
    SCOPED_TRACE(name);
    EXPECT_EQ(parse_resize_direction({{"direction", name}}), edge);
  }
  // A lowercase name, an empty text, a number, null or a missing direction all get one message,
  // thrown as a Failure.
  const json refused[] = {json::object(),
                          {{"direction", "north"}},
                          {{"direction", ""}},
                          {{"direction", 1}},
                          {{"direction", nullptr}}};
  for (const json& args : refused) {
    SCOPED_TRACE(args.dump());
    try {
      parse_resize_direction(args);
      ADD_FAILURE() << "accepted";
    } catch (const Failure& failure) {
      EXPECT_STREQ(failure.what(),
                   "direction must be one of North, South, East, West, NorthEast, NorthWest, "
                   "SouthEast, SouthWest");
    }
  }
}

TEST(DialogOptions, ReadsEveryMemberAndDefaultsTheAbsentOnes) {
  // Each extension becomes a case-insensitive glob. A leading dot is dropped, so ".KB2" becomes
  // "*.[kK][bB]2", with the digit kept as it is. A lone "*" stays "*", and "tar.gz" keeps its
  // inner dot.
  const DialogOptions full = parse_dialog_options(json::parse(R"({
      "title": "Choose a backup", "defaultPath": "/srv/backups", "directory": true,
      "multiple": true,
      "filters": [{"name": "Backups", "extensions": ["korvel", ".KB2"]},
                  {"name": "All files", "extensions": ["*"]},
                  {"name": "Archives", "extensions": ["tar.gz"]}]})"));
  EXPECT_EQ(full.title, "Choose a backup");
  EXPECT_EQ(full.default_path, "/srv/backups");
  EXPECT_TRUE(full.directory);
  EXPECT_TRUE(full.multiple);
  ASSERT_EQ(full.filters.size(), 3u);
  EXPECT_EQ(full.filters[0].name, "Backups");
  EXPECT_EQ(full.filters[0].patterns,
            (std::vector<std::string>{"*.[kK][oO][rR][vV][eE][lL]", "*.[kK][bB]2"}));
  EXPECT_EQ(full.filters[1].patterns, std::vector<std::string>{"*"});
  EXPECT_EQ(full.filters[2].patterns, std::vector<std::string>{"*.[tT][aA][rR].[gG][zZ]"});

  // Null members are treated the same as absent ones.
  for (const json& args : {json::object(), json::parse(R"({"title": null, "defaultPath": null,
           "filters": null, "directory": null, "multiple": null})")}) {
    SCOPED_TRACE(args.dump());
    const DialogOptions defaults = parse_dialog_options(args);
    EXPECT_EQ(defaults.title, "");
    EXPECT_EQ(defaults.default_path, "");
    EXPECT_TRUE(defaults.filters.empty());
    EXPECT_FALSE(defaults.directory);
    EXPECT_FALSE(defaults.multiple);
  }
}

TEST(DialogOptions, RefusesWrongTypesAndFilterPatternsThatWouldWidenTheFilter) {
  const std::string filters =
      "filters must be a list of {name, extensions} with extensions like \"csv\"";
  struct Case {
    const char* args;
    std::string message;
  };
  // Every way a filter can be malformed gets the same message. That includes an extension that is
  // empty, a lone dot, or one holding a wildcard, brackets or path separators, any of which would
  // match more than that literal extension.
  const Case cases[] = {
      {R"({"title": 3})", "title must be text"},
      {R"({"defaultPath": ["/tmp"]})", "defaultPath must be text"},
      {R"({"directory": "yes"})", "directory must be true or false"},
      {R"({"multiple": 1})", "multiple must be true or false"},
      {R"({"filters": {"name": "CSV", "extensions": ["csv"]}})", filters},
      {R"({"filters": ["csv"]})", filters},
      {R"({"filters": [{"extensions": ["csv"]}]})", filters},
      {R"({"filters": [{"name": "CSV"}]})", filters},
      {R"({"filters": [{"name": "CSV", "extensions": []}]})", filters},
      {R"({"filters": [{"name": "CSV", "extensions": [7]}]})", filters},
      {R"({"filters": [{"name": "CSV", "extensions": [""]}]})", filters},
      {R"({"filters": [{"name": "CSV", "extensions": ["."]}]})", filters},
      {R"({"filters": [{"name": "CSV", "extensions": ["c*"]}]})", filters},
      {R"({"filters": [{"name": "CSV", "extensions": ["[cC]sv"]}]})", filters},
      {R"({"filters": [{"name": "CSV", "extensions": ["csv/../x"]}]})", filters},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    try {
      parse_dialog_options(json::parse(c.args));
      ADD_FAILURE() << "accepted";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.what(), c.message);
    }
  }
}

// WorkspaceTest supplies app_ and token_, the latter for a signed-in session.
class SharedCommands : public testing::WorkspaceTest {};

TEST_F(SharedCommands, ExecuteForwardsActionTokenAndPayload) {
  // A fresh workspace has no pending bookings, so the signed-in call returns 0.
  const std::optional<Reply> signed_in = run_command(
      *app_, "execute", {{"action", "booking.pending_count"}, {"token", token_}, {"payload", {}}},
      kLocalClient);
  ASSERT_TRUE(signed_in.has_value());
  EXPECT_TRUE(signed_in->ok) << signed_in->error;
  EXPECT_EQ(signed_in->value, 0);

  const std::optional<Reply> anonymous =
      run_command(*app_, "execute", {{"action", "booking.pending_count"}}, kLocalClient);
  ASSERT_TRUE(anonymous.has_value());
  EXPECT_FALSE(anonymous->ok);
  // Without a token the action is refused with the message that error() gives for it.
  EXPECT_EQ(anonymous->error, error("booking.pending_count"));
}

// A page that posts a payload nested a hundred thousand levels deep is answered, not crashed on:
// neither the message reader nor the command dispatch copies the value before it is refused.
TEST_F(SharedCommands, DeeplyNestedPayloadsAreRefusedOnTheWayIn) {
  // The 100000 nested arrays are refused in both places with one message. The message reader still
  // returns the id, so the page is answered.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const json message = json::parse(
      R"({"id":7,"cmd":"execute","args":{"action":"status","payload":{"x":)" + deep + "}}}");
  const std::optional<BridgeMessage> parsed = parse_bridge_message(message);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->error, "Request is nested too deeply");

  const json args = json::parse(R"({"action":"status","payload":{"x":)" + deep + "}}");
  const std::optional<Reply> reply = run_command(*app_, "execute", args, kLocalClient);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->error, "Request is nested too deeply");
}

TEST_F(SharedCommands, AnswersMalformedExecuteAndLeavesUnknownNamesToTheBridge) {
  // A missing, numeric or null action is refused with one message, serialised by reply_text with
  // the "user" kind.
  for (const json& args : {json::object(), json{{"action", 5}}, json{{"action", nullptr}}}) {
    SCOPED_TRACE(args.dump());
    const std::optional<Reply> reply = run_command(*app_, "execute", args, kLocalClient);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(json::parse(reply_text(Reply(*reply))),
              json({{"ok", false}, {"error", "action must be text"}, {"kind", "user"}}));
  }
  // Window and dialog commands belong to the desktop bridge alone.
  for (const char* command : {"launch", "window_close", "dialog_open", "Execute"}) {
    SCOPED_TRACE(command);
    EXPECT_FALSE(run_command(*app_, command, json::object(), kLocalClient).has_value());
  }
}

}  // namespace
}  // namespace korvel
