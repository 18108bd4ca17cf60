// The serve bridge, driven as a user's browser would: the real program as a child process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <regex>
#include <thread>
#include <vector>

#include "program.h"
#include "storage/database.h"
#include "test_support.h"

namespace korvel::testing {
namespace {

class ServeBridge : public ::testing::Test {
 protected:
  ServeBridge() : program_({"serve", "--data-dir", dir_.path().string(), "--port", "0"}) {
    const ServeAddress address = read_serve_address(program_);
    port_ = address.port;
    key_ = address.key;
  }

  httplib::Result post(const std::string& command, const std::string& body,
                       httplib::Headers headers) {
    httplib::Client client("127.0.0.1", port_);
    return client.Post(("/ipc/" + command).c_str(), headers, body, "application/json");
  }
  httplib::Headers with_key() { return {{"X-Korvel-Key", key_}}; }

  TempDir dir_;
  Program program_;
  int port_ = 0;
  std::string key_;
};

TEST_F(ServeBridge, ExecuteRoundTrip) {
  auto res = post("execute", R"({"action":"status"})", with_key());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(json::parse(res->body), json::parse(R"({"ok":true,"value":{"setup":true}})"));

  res = post("execute", R"({"action":"list","token":null,"payload":{"kind":"audit"}})", with_key());
  ASSERT_TRUE(res);
  EXPECT_EQ(json::parse(res->body),
            json::parse(
                R"({"ok":false,"error":"Session locked. Sign in to continue.","kind":"session"})"));
}

// Compressing on the loopback only costs time (a busy shop's booking list once took minutes), so
// answers and the client's assets go out as they are even to a browser that accepts Brotli.
TEST_F(ServeBridge, AnswersUncompressedToBrowsersThatAcceptCompression) {
  httplib::Client client("127.0.0.1", port_);
  client.set_decompress(false);
  httplib::Headers headers = with_key();
  headers.emplace("Accept-Encoding", "gzip, deflate, br");
  auto res = client.Post("/ipc/execute", headers, R"({"action":"status"})", "application/json");
  ASSERT_TRUE(res);
  EXPECT_FALSE(res->has_header("Content-Encoding"));
  EXPECT_EQ(json::parse(res->body)["ok"], true);

  res = client.Get("/");
  ASSERT_TRUE(res);
  std::smatch script;
  ASSERT_TRUE(std::regex_search(res->body, script, std::regex(R"re(src="\.?/?([^"]+\.js)")re")));
  res = client.Get(("/" + script[1].str()).c_str(), headers);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_FALSE(res->has_header("Content-Encoding"));
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
}

TEST_F(ServeBridge, RefusesStrangersAndMalformedRequests) {
  // The key with its first character changed: never the key itself, whatever it starts with.
  const auto other_key = [&] { return (key_.front() == 'x' ? "y" : "x") + key_.substr(1); };
  struct Case {
    const char* what;
    std::string command;
    std::string body;
    httplib::Headers headers;
    int status;
  };
  const Case cases[] = {
      {"no key", "execute", R"({"action":"status"})", {}, 403},
      {"wrong key", "execute", R"({"action":"status"})", {{"X-Korvel-Key", other_key()}}, 403},
      {"foreign host",
       "execute",
       R"({"action":"status"})",
       {{"X-Korvel-Key", key_}, {"Host", "attacker.example:" + std::to_string(port_)}},
       403},
      {"foreign origin",
       "execute",
       R"({"action":"status"})",
       {{"X-Korvel-Key", key_}, {"Origin", "http://attacker.example"}},
       403},
      {"array body", "execute", "[1]", with_key(), 400},
      {"not json", "execute", "{", with_key(), 400},
      {"nested too deeply", "execute",
       R"({"action":"status","payload":)" + std::string(100000, '[') + std::string(100000, ']') +
           "}",
       with_key(), 400},
      {"unknown command", "format_disk", "{}", with_key(), 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto res = post(c.command, c.body, c.headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
  }
  httplib::Client client("127.0.0.1", port_);
  auto res = client.Get("/ipc/execute", with_key());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 405);
  res = client.Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_NE(res->get_header_value("Content-Security-Policy").find("default-src 'self'"),
            std::string::npos);
}

// A connection to the server that sends what it is told, when it is told.
class RawClient {
 public:
  explicit RawClient(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() { close(fd_); }
  bool connected() const { return connected_; }
  // False once the server has closed the connection.
  bool send_text(const std::string& text) {
    return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  // Everything the server sends until it closes the connection; nullopt when it is still open
  // after `wait`.
  std::optional<std::string> answer_within(std::chrono::milliseconds wait) {
    const auto give_up = std::chrono::steady_clock::now() + wait;
    std::string text;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          give_up - std::chrono::steady_clock::now());
      pollfd ready{fd_, POLLIN, 0};
      if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) != 1) {
        return std::nullopt;
      }
      char chunk[4096];
      const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return text;
      text.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // True when the server closed the connection within `wait`, whatever it answered first.
  bool closed_within(std::chrono::milliseconds wait) { return answer_within(wait).has_value(); }

 private:
  int fd_;
  bool connected_ = false;
};

// Clients that trickle a request a byte at a time, or open connections and say nothing, neither
// hold up a normal request nor keep their connection past the deadline for a request's head.
TEST_F(ServeBridge, SlowAndIdleClientsNeitherStallOthersNorStayForever) {
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int n = 0; n < 300; ++n) {
    idle.push_back(std::make_unique<RawClient>(port_));
    ASSERT_TRUE(idle.back()->connected());
  }
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int n = 0; n < 100; ++n) {
    slow.push_back(std::make_unique<RawClient>(port_));
    ASSERT_TRUE(slow.back()->send_text("POST /ipc/execute HTTP/1.1\r\n"));
  }
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  std::atomic<bool> trickling = true;
  std::thread trickle([&] {
    for (std::size_t at = 0; trickling && at < host.size(); ++at) {
      for (auto& client : slow) client->send_text(host.substr(at, 1));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });

  // Well within the deadline the slow clients have, a normal request is answered.
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(std::chrono::seconds(5));
  auto res = client.Post("/ipc/execute", with_key(), R"({"action":"status"})", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(json::parse(res->body)["ok"], true);
  trickling = false;
  trickle.join();

  // Whatever they still send, every one of them is cut off once the head's deadline ends.
  int cut_off = 0;
  for (auto& slow_client : slow) cut_off += slow_client->closed_within(std::chrono::seconds(15));
  EXPECT_EQ(cut_off, 100);
  EXPECT_TRUE(idle.front()->closed_within(std::chrono::seconds(5)));
}

// More strangers than there are connection places, idle or sending a byte at a time, and one who
// keeps reconnecting: a request with the key still gets in and is answered, every time.
TEST_F(ServeBridge, CrowdsOfStrangersNeverKeepOutARequestWithTheKey) {
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int n = 0; n < 600; ++n) idle.push_back(std::make_unique<RawClient>(port_));
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int n = 0; n < 50; ++n) {
    slow.push_back(std::make_unique<RawClient>(port_));
    slow.back()->send_text("P");
  }
  std::atomic<bool> attacking = true;
  std::thread trickle([&] {
    const std::string rest = "OST /ipc/execute HTTP/1.1\r\n";
    for (std::size_t at = 0; attacking && at < rest.size(); ++at) {
      for (auto& client : slow) client->send_text(rest.substr(at, 1));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  std::thread reconnect([&] {
    std::vector<std::unique_ptr<RawClient>> held;
    while (attacking) {
      held.push_back(std::make_unique<RawClient>(port_));
      if (held.size() > 300) held.erase(held.begin());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });

  int answered = 0;
  for (int n = 0; n < 20; ++n) {
    httplib::Client client("127.0.0.1", port_);
    auto res =
        client.Post("/ipc/execute", with_key(), R"({"action":"status"})", "application/json");
    answered += res && res->status == 200 && json::parse(res->body)["ok"] == true;
  }
  attacking = false;
  trickle.join();
  reconnect.join();
  EXPECT_EQ(answered, 20);
}

// A request that cannot be read whole is told why before the connection closes.
TEST_F(ServeBridge, AnswersWhyARequestWasNotRead) {
  const std::string head =
      "POST /ipc/execute HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
      "\r\nX-Korvel-Key: " + key_ + "\r\n";
  struct Case {
    const char* what;
    std::string head;
    std::string status;
    const char* message;
  };
  const Case cases[] = {
      {"a body one byte over the limit", head + "Content-Length: 67108865\r\n\r\n", "413",
       "Request is too large"},
      {"a head that stops halfway", head, "408", "The request did not arrive in time"},
      {"a head over 16 KiB", head + "X-Filler: " + std::string(20000, 'x') + "\r\n\r\n", "431",
       "Request is too large"},
      {"a page asked for with a body",
       "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
           "\r\nContent-Length: 5\r\n\r\nhello",
       "413", "Request is too large"},
  };
  std::vector<std::unique_ptr<RawClient>> clients;
  for (const Case& c : cases) {
    clients.push_back(std::make_unique<RawClient>(port_));
    ASSERT_TRUE(clients.back()->send_text(c.head));
  }
  for (std::size_t n = 0; n < std::size(cases); ++n) {
    SCOPED_TRACE(cases[n].what);
    const std::optional<std::string> answer = clients[n]->answer_within(std::chrono::seconds(30));
    ASSERT_TRUE(answer);
    EXPECT_THAT(*answer, ::testing::StartsWith("HTTP/1.1 " + cases[n].status + " "));
    EXPECT_THAT(*answer,
                ::testing::EndsWith(to_compact_text({{"error", cases[n].message}, {"ok", false}})));
  }
}

// A client that sends a whole 70 MiB chunked body before it reads reads the refusal: the server
// drops what still comes after answering rather than resetting the connection under the answer.
TEST_F(ServeBridge, ChunkedBodiesPastTheLimitAreRefusedWith413) {
  RawClient client(port_);
  ASSERT_TRUE(client.send_text(
      "POST /ipc/execute HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
      "\r\nX-Korvel-Key: " + key_ + "\r\nTransfer-Encoding: chunked\r\n\r\n4600000\r\n"));
  const std::string mebibyte(1 << 20, ' ');
  for (int mib = 0; mib < 70; ++mib) ASSERT_TRUE(client.send_text(mebibyte)) << mib << " MiB sent";
  ASSERT_TRUE(client.send_text("\r\n0\r\n\r\n"));
  const std::optional<std::string> answer = client.answer_within(std::chrono::seconds(30));
  ASSERT_TRUE(answer);
  EXPECT_THAT(*answer, ::testing::StartsWith("HTTP/1.1 413 "));
  EXPECT_THAT(*answer, ::testing::EndsWith(R"({"error":"Request is too large","ok":false})"));
}

// Large bodies in flight and the values they parse into share one memory budget: beyond it a
// request is refused with 503 and a message, while smaller requests are still answered, and the
// memory comes back when the large ones go.
TEST_F(ServeBridge, LargeRequestsBeyondTheMemoryBudgetAreRefusedAndServingGoesOn) {
  const std::string head =
      "POST /ipc/execute HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
      "\r\nX-Korvel-Key: " + key_ + "\r\nContent-Length: " + std::to_string(60 << 20) + "\r\n\r\n";
  std::vector<std::unique_ptr<RawClient>> large;
  for (int n = 0; n < 5; ++n) {
    large.push_back(std::make_unique<RawClient>(port_));
    ASSERT_TRUE(large.back()->send_text(head + "{"));
  }
  // Four fit in the budget and wait for the rest of their bodies; one is refused.
  const std::string busy = to_compact_text(
      {{"error", "Too many large requests at once. Try again in a moment."}, {"ok", false}});
  int refused = 0;
  const auto collect_answers = [&](std::chrono::milliseconds wait) {
    for (auto it = large.begin(); it != large.end();) {
      const std::optional<std::string> answer = (*it)->answer_within(wait);
      if (!answer) {
        ++it;
        continue;
      }
      EXPECT_THAT(*answer, ::testing::StartsWith("HTTP/1.1 503 "));
      EXPECT_THAT(*answer, ::testing::EndsWith(busy));
      ++refused;
      it = large.erase(it);
    }
  };
  for (int round = 0; round < 500 && refused == 0; ++round) {
    collect_answers(std::chrono::milliseconds(20));
  }
  collect_answers(std::chrono::milliseconds(300));  // and no other
  EXPECT_EQ(refused, 1);

  auto res = post("execute", R"({"action":"status"})", with_key());
  ASSERT_TRUE(res);
  EXPECT_EQ(json::parse(res->body)["ok"], true);

  // A small body whose parsed value would not fit: two million bytes of empty lists.
  std::string dense = R"({"action":"status","payload":[)";
  for (int n = 0; n < 700000; ++n) dense += "[],";
  dense += "[]]}";
  res = post("execute", dense, with_key());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 503);
  EXPECT_EQ(res->body, busy);

  large.clear();
  bool answered = false;
  for (int attempt = 0; attempt < 50 && !answered; ++attempt) {
    res = post("execute", dense, with_key());
    ASSERT_TRUE(res);
    answered = res->status == 200;
    if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(answered) << "the budget never came back";
  EXPECT_EQ(json::parse(res->body), json::parse(R"({"ok":true,"value":{"setup":true}})"));
}

TEST_F(ServeBridge, StopsCleanlyOnSigterm) {
  program_.signal(SIGTERM);
  EXPECT_EQ(program_.wait(), 0);
  // The database was closed: it opens again with its device row.
  auto db = Database::open_file(dir_.path() / "rental.db");
  EXPECT_EQ(db->query_int("SELECT COUNT(*) FROM device"), 1);
}

TEST(Startup, NewerDatabaseStopsTheProgramWithItsMessage) {
  TempDir dir;
  {
    auto db = Database::open_file(dir.path() / "rental.db");
    db->exec_batch("PRAGMA user_version = 6;");
  }
  Program program({"serve", "--data-dir", dir.path().string(), "--port", "0"});
  EXPECT_NE(program.wait(), 0);
  EXPECT_THAT(program.read_error_output(),
              ::testing::HasSubstr("Unable to start Korvel Rental: This database requires a newer "
                                   "version of Korvel Rental\n"));
}

}  // namespace
}  // namespace korvel::testing
