// Google sign-in through the App, against a fake sign-in gateway and a fake browser on 127.0.0.1.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

#include "access/passwords.h"
#include "access/signin.h"
#include "base/failure.h"
#include "desk_fixture.h"
#include "test_support.h"

namespace korvel::testing {
namespace {

using std::chrono::seconds;

// Every added user shares this password; add_user hashes it once and reuses the hash.
constexpr const char* kPassword = "correct horse battery";
// Returned when the Google e-mail matches no username; the flow then waits for google.confirm with
// that user's password.
constexpr const char* kVerify =
    "Verify your existing workspace password once to continue with Google.";
// Returned when linking would pair a Google account or user that is already paired elsewhere, or
// the e-mail names another user.
constexpr const char* kDifferentLink =
    "This Google account or local user already has a different account link.";
constexpr const char* kPicture = "https://photos.example/dana.png";
// The default callback the fake browser sends. The code is percent-encoded, and the gateway must
// receive it decoded as 4/0AbCd-e. STATE is replaced with the flow's state.
constexpr const char* kCodeCallback = "/callback?code=4%2F0AbCd-e&state=STATE";

// Profile the fake gateway returns for an account id and e-mail; name and picture are fixed.
json profile(const std::string& id, const std::string& email) {
  return {{"id", id}, {"email", email}, {"name", "Dana Perera"}, {"picture", kPicture}};
}

// Success envelope the flow accepts; success false or another product is rejected as an unexpected
// response.
json accepted(const json& user) {
  return {{"success", true}, {"product", "rental"}, {"user", user}};
}

// An owned client socket.
struct ClientSocket {
  // The socket is created as the member is initialised and closed in the destructor.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ~ClientSocket() { ::close(fd); }
};

// Port and address are converted to network byte order; the address is always 127.0.0.1.
sockaddr_in loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A connection to 127.0.0.1:`port` that has sent one request line; the listener's backlog holds
// it until the flow accepts it, so connections are accepted in the order they were made.
std::unique_ptr<ClientSocket> send_request(uint16_t port, const std::string& target) {
  auto client = std::make_unique<ClientSocket>();
  const sockaddr_in address = loopback(port);
  // On a failed connect the socket is still returned, so read_response later reads nothing and
  // returns empty.
  if (::connect(client->fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ADD_FAILURE() << "cannot connect to the callback port " << port;
    return client;
  }
  const timeval guard{10, 0};  // a broken flow must not hang the suite
  ::setsockopt(client->fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
  // A minimal HTTP/1.1 GET. MSG_NOSIGNAL keeps a peer that has already closed from raising
  // SIGPIPE.
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ::send(client->fd, request.data(), request.size(), MSG_NOSIGNAL);
  return client;
}

// Everything answered until the server closed the connection (empty when it dropped it).
std::string read_response(const ClientSocket& client) {
  std::string response;
  char chunk[1024];
  // recv returns 0 when the peer closes and -1 on error or when the 10 s receive timeout ends;
  // either ends the loop with what was read.
  ssize_t count = 0;
  while ((count = ::recv(client.fd, chunk, sizeof chunk, 0)) > 0) response.append(chunk, count);
  return response;
}

// A listening socket held for the test's duration; `port` 0 when it could not be had.
struct PortHolder {
  // With wanted 0 the kernel chooses a free port, and getsockname reports which one. A failed bind
  // or listen leaves port at 0, which callers treat as unavailable.
  explicit PortHolder(uint16_t wanted) {
    // Like the flow's listener, ignore TIME_WAIT leftovers of earlier flows; a listener is
    // still refused.
    const int reuse = 1;
    ::setsockopt(socket.fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    const sockaddr_in address = loopback(wanted);
    if (::bind(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(socket.fd, 1) == 0) {
      sockaddr_in bound{};
      socklen_t length = sizeof bound;
      ::getsockname(socket.fd, reinterpret_cast<sockaddr*>(&bound), &length);
      port = ntohs(bound.sin_port);
    }
  }
  ClientSocket socket;
  uint16_t port = 0;
};

// The sign-in gateway: records each exchange request and answers with the configured reply.
class FakeGateway {
 public:
  FakeGateway() {
    // The handler runs on the server thread, so the recorded bodies and the configured reply share
    // mutex_ with the test thread.
    server_.Post("/api/rental/auth/google/exchange",
                 [this](const httplib::Request& request, httplib::Response& response) {
                   std::lock_guard lock(mutex_);
                   requests_.push_back(request.body);
                   response.status = status_;
                   response.set_content(body_, "application/json");
                 });
    // The port is bound before the thread starts, so url() is usable as soon as the constructor
    // returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~FakeGateway() {
    while (!server_.is_running()) std::this_thread::yield();  // stop() before listening is lost
    server_.stop();
    thread_.join();
  }
  // Sets the status and body for every later exchange until changed; until first called, the
  // answer is 500 with {}.
  void answer(int status, std::string body) {
    std::lock_guard lock(mutex_);
    status_ = status;
    body_ = std::move(body);
  }
  void answer_user(const json& user) { answer(200, accepted(user).dump()); }
  // Returns a copy taken under the lock, so the caller's vector does not change as later exchanges
  // arrive.
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "//"; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  int status_ = 500;
  std::string body_ = "{}";
  std::vector<std::string> requests_;
};

// The user's browser: reads the authorization URL it is given and sends the requests of its
// script to the loopback listener, from its own thread, as a real browser would.
struct FakeBrowser {
  // Request targets to send in order; "STATE" is replaced by the flow's state.
  std::vector<std::string> targets = {kCodeCallback};
  std::function<void()> before;  // runs before the first request is sent
  std::function<void()> after;   // runs once every request has been answered or dropped

  std::string url;
  std::string state;
  // Listener port parsed from redirect_uri in the opened URL.
  uint16_t port = 0;
  // One entry per target in send order, filled by the reading thread; empty when the listener
  // dropped that connection.
  std::vector<std::string> responses;
  std::thread thread;

  // Called through the App's open_browser hook from inside the flow. It parses the port and state,
  // runs before, then connects and sends every target at once, each waiting in the listener's
  // backlog. Responses are read on a separate thread so open returns and the flow can accept and
  // answer them. If parsing fails, the test fails and nothing is sent.
  void open(const std::string& opened) {
    url = opened;
    std::smatch match;
    const std::regex redirect(R"(redirect_uri=http://127\.0\.0\.1:(\d+)/callback&)");
    const std::regex state_parameter(R"(&state=([^&]*))");
    if (!std::regex_search(url, match, redirect)) {
      ADD_FAILURE() << "no redirect: " << url;
      return;
    }
    port = static_cast<uint16_t>(std::stoi(match[1]));
    if (!std::regex_search(url, match, state_parameter)) {
      ADD_FAILURE() << "no state: " << url;
      return;
    }
    state = match[1];
    if (before) std::thread(before).join();  // its own thread: the flow's one may hold locks
    std::vector<std::unique_ptr<ClientSocket>> connections;
    // target is a copy, so the substitution leaves targets intact for the next run; 5 is the
    // length of "STATE".
    for (std::string target : targets) {
      const std::size_t at = target.find("STATE");
      if (at != std::string::npos) target.replace(at, 5, state);
      connections.push_back(send_request(port, target));
    }
    // The thread takes ownership of the connections and closes them after reading; after runs only
    // once every response has been read.
    thread = std::thread([this, connections = std::move(connections)] {
      for (const auto& connection : connections) responses.push_back(read_response(*connection));
      if (after) after();
    });
  }
  void finish() {
    // Joining makes responses complete; the destructor does the same so the thread cannot outlive
    // the object.
    if (thread.joinable()) thread.join();
  }
  ~FakeBrowser() { finish(); }
};

class GoogleSignIn : public AppTest {
 protected:
  // Each test's App exchanges codes with this fixture's gateway and opens this fixture's browser.
  GoogleSignIn() { open_app(gateway_.url()); }

  enum class Browser { Fake, System };
  // The previous App is destroyed before a new one opens on the same data directory. With
  // Browser::System, open_browser is left unset so the App uses its own opener. Otherwise each URL
  // goes to browser_ and is counted.
  void open_app(const std::string& gateway_url, Browser browser = Browser::Fake) {
    app_.reset();
    Config config;
    config.data_dir = dir_.path();
    config.clock = clock_;
    config.signin_gateway_url = gateway_url;
    config.google_client_id = "client-123.apps";
    if (browser == Browser::Fake) {
      config.open_browser = [this](const std::string& url) {
        ++browser_opened_;
        browser_.open(url);
      };
    }
    app_ = App::open(std::move(config));
  }

  // Runs start_google_login with `args` while the gateway answers for `user`.
  Reply google(const json& args, const json& user) {
    gateway_.answer_user(user);
    return google(args);
  }
  Reply google(const json& args = {{"linkToken", nullptr}}) {
    // finish comes before clearing so a previous run's reading thread is not still appending. It
    // comes again after the flow so every response is in before the test checks them.
    browser_.finish();
    browser_.responses.clear();
    Reply reply = app_->start_google_login(args);
    browser_.finish();
    return reply;
  }

  void make_workspace() {
    // Writes the default settings as row 1; the sign-up tests skip this and configure the
    // workspace through setup instead.
    db().exec("INSERT INTO settings VALUES(1,?1)", {default_settings().dump()});
  }
  RecordId add_user(const std::string& username, const std::string& role = "staff") {
    if (password_hash_.empty()) password_hash_ = hash_password(kPassword);
    const RecordId id = new_record_id();
    db().exec("INSERT INTO users(id,username,name,password_hash,role) VALUES(?1,?2,?3,?4,?5)",
              {id, username, username + " name", password_hash_, role});
    return id;
  }
  std::string token_of(const RecordId& user_id) {
    // Puts a session straight into the in-memory map with the user's current stored role and the
    // clock's monotonic time, so it counts as freshly active.
    const std::string token = new_record_id();
    const std::string role = db().query_text("SELECT role FROM users WHERE id=?1", {user_id});
    app_->state_for_testing().access.sessions[token] =
        Session{user_id, role, clock_->monotonic_now()};
    return token;
  }

  // Reads one entry of the sign-in store kept under the data directory, scoped by this workspace's
  // device id, and gives nullopt when absent. Kinds used here map google-account:<google id> to a
  // user id, google-user:<user id> to a Google id, and google-photo:<user id> to a picture.
  std::optional<std::string> store(const std::string& kind) {
    return signin_store_read(dir_.path(), read_device_id(db()), kind);
  }
  // Every row ordered by kind, so two snapshots compare equal only if nothing changed.
  json store_rows() {
    return open_signin_store(dir_.path())->query_rows("SELECT * FROM sign_in ORDER BY kind");
  }
  // Counts login.google audits where the user is both actor and entity.
  int64_t google_audits(const RecordId& user_id) {
    return db().query_int(
        "SELECT COUNT(*) FROM audit WHERE action='login.google' AND employee_id=?1 AND "
        "entity_id=?1",
        {user_id});
  }

  FakeGateway gateway_;
  FakeBrowser browser_;
  int browser_opened_ = 0;
  std::string password_hash_;
};

// Usernames and e-mails differ only in letter case and still match. The reply echoes the e-mail as
// Google sent it, not the stored username.
TEST_F(GoogleSignIn, MatchingEmailSignsInInAnyLetterCaseAndCreatesTheLink) {
  make_workspace();
  struct Case {
    const char* username;
    const char* email;
  };
  const Case cases[] = {
      {"dana@example.com", "dana@example.com"},
      {"Ravi@Example.com", "RAVI@example.COM"},
      {"mei@example.com", "Mei@Example.Com"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.email);
    const RecordId user_id = add_user(c.username);
    const std::string google_id = "g-" + user_id;
    const Reply reply = google({{"linkToken", nullptr}}, profile(google_id, c.email));
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(reply.value["id"], user_id);
    EXPECT_EQ(reply.value["role"], "staff");
    EXPECT_EQ(reply.value["email"], c.email);
    EXPECT_EQ(reply.value["picture"], kPicture);
    EXPECT_TRUE(app_->state_for_testing().access.sessions.contains(
        reply.value["token"].get<std::string>()));
    // A successful match writes all three store entries for the pair.
    EXPECT_EQ(store("google-account:" + google_id), user_id);
    EXPECT_EQ(store("google-user:" + user_id), google_id);
    EXPECT_EQ(store("google-photo:" + user_id), kPicture);
    EXPECT_EQ(google_audits(user_id), 1);
    // Remembered like a password sign-in, with the picture restored too.
    const json restored = ok("session.restore");
    EXPECT_EQ(restored["id"], user_id);
    EXPECT_EQ(restored["picture"], kPicture);
  }
}

TEST_F(GoogleSignIn, BrowserStepUsesPkceAndPostsTheDecodedCodeToTheGateway) {
  make_workspace();
  add_user("dana@example.com");
  // The code exchange posts one request whose body is compared member by member; the verifier is
  // taken from the body because it is random.
  ASSERT_TRUE(google({{"linkToken", nullptr}}, profile("g-1", "dana@example.com")).ok);

  const std::string redirect = "http://127.0.0.1:" + std::to_string(browser_.port) + "/callback";
  const std::vector<std::string> requests = gateway_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const json body = json::parse(requests[0]);
  const std::string device_id = read_device_id(db());
  const std::string verifier = body["codeVerifier"];
  EXPECT_EQ(body, json({{"appVersion", KORVEL_VERSION},
                        {"clientId", "client-123.apps"},
                        {"code", "4/0AbCd-e"},
                        {"codeVerifier", verifier},
                        {"device",
                         {{"appVersion", KORVEL_VERSION},
                          {"installationId", device_id},
                          {"mode", "desktop"},
                          {"platform", "windows"}}},
                        {"installationId", device_id},
                        {"redirectUri", redirect}}));

  // 43 base64url characters are the unpadded encoding of 32 bytes; the verifier and the state must
  // be drawn separately.
  const std::regex base64url_43("[A-Za-z0-9_-]{43}");
  EXPECT_TRUE(std::regex_match(verifier, base64url_43));
  EXPECT_TRUE(std::regex_match(browser_.state, base64url_43));
  EXPECT_NE(verifier, browser_.state);
  // Recomputes the S256 challenge as the SHA-256 of the verifier's text in base64url without
  // padding, 43 characters plus terminator, well within 64.
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(verifier.data()),
                     verifier.size());
  char challenge[64];
  sodium_bin2base64(challenge, sizeof challenge, digest, sizeof digest,
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  EXPECT_EQ(browser_.url,
            "https://accounts.google.com/o/oauth2/v2/auth?client_id=client-123.apps&redirect_uri=" +
                redirect +
                "&response_type=code&scope=openid%20email%20profile&code_challenge=" + challenge +
                "&code_challenge_method=S256&state=" + browser_.state + "&prompt=select_account");

  ASSERT_EQ(browser_.responses.size(), 1u);
  const std::string& page = browser_.responses[0];
  // Splits at the first blank line; Content-Length must equal the byte count after it, and the
  // page closes the connection.
  const std::size_t body_at = page.find("\r\n\r\n") + 4;
  EXPECT_EQ(page.substr(0, body_at),
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n"
            "Content-Length: " +
                std::to_string(page.size() - body_at) + "\r\n\r\n");
  for (const char* text : {"Return to Korvel Rental",
                           "Continue in <strong>Korvel Rental</strong> to finish signing in.",
                           "You can close this tab and return to the application.",
                           "Korvel Rental Operations &middot; Local First"}) {
    EXPECT_NE(page.find(text), std::string::npos) << text;
  }
  EXPECT_EQ(page.find("<script"), std::string::npos);
}

TEST_F(GoogleSignIn, UnmatchedEmailAsksForThePasswordOnceThenGoogleAloneSignsIn) {
  make_workspace();
  const RecordId user_id = add_user("dana");
  const json google_user = profile("g-7", "dana.perera@example.com");

  EXPECT_EQ(google({{"linkToken", nullptr}}, google_user).error, kVerify);
  EXPECT_EQ(store("google-account:g-7"), std::nullopt);
  const json session = ok("google.confirm", {{"username", "DANA"}, {"password", kPassword}});
  EXPECT_EQ(session["id"], user_id);
  EXPECT_EQ(session["email"], "dana.perera@example.com");
  EXPECT_EQ(store("google-account:g-7"), user_id);
  // The password sign-in is recorded as one, and its own session was not handed out.
  EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM audit WHERE action='login' AND employee_id=?1",
                           {user_id}),
            1);
  // The session map holds only the google.confirm session.
  EXPECT_EQ(app_->state_for_testing().access.sessions.size(), 1u);
  // The pending item is used up.
  EXPECT_EQ(error("google.confirm", {{"username", "dana"}, {"password", kPassword}}),
            "Continue with Google again.");

  // Once linked, the same Google account signs in directly and adds a second login.google audit.
  const Reply again = google({{"linkToken", nullptr}}, google_user);
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_EQ(again.value["id"], user_id);
  EXPECT_EQ(google_audits(user_id), 2);
}

TEST_F(GoogleSignIn, ConfirmationKeepsTheLoginRulesAndAFiveMinuteWindow) {
  make_workspace();
  add_user("dana");
  const json google_user = profile("g-7", "nobody@example.com");
  // Confirming with no pending Google flow is refused.
  EXPECT_EQ(error("google.confirm", {{"username", "dana"}, {"password", kPassword}}),
            "Continue with Google again.");

  ASSERT_EQ(google({{"linkToken", nullptr}}, google_user).error, kVerify);
  // At 300 s the pending item is still valid. A wrong password and a missing username are refused
  // without using it up, since the correct attempt after them succeeds.
  clock_->advance(seconds(300));
  EXPECT_EQ(error("google.confirm", {{"username", "dana"}, {"password", "wrong password"}}),
            "Invalid username or password");
  EXPECT_EQ(error("google.confirm", {{"password", kPassword}}),
            "username is required (maximum 10000 characters)");
  EXPECT_TRUE(ok("google.confirm", {{"username", "dana"}, {"password", kPassword}}).is_object());

  ASSERT_EQ(google({{"linkToken", nullptr}}, profile("g-8", "other@example.com")).error, kVerify);
  // The next pending item is stale 301 s later.
  clock_->advance(seconds(301));
  EXPECT_EQ(error("google.confirm", {{"username", "dana"}, {"password", kPassword}}),
            "Continue with Google again.");

  // Failed confirmations count against the same throttle as the password sign-in.
  ASSERT_EQ(google({{"linkToken", nullptr}}, profile("g-9", "third@example.com")).error, kVerify);
  // Five wrong confirmations, the username in yet another case, throttle even a correct password
  // sign-in, and the pending account stays unlinked.
  for (int attempt = 0; attempt < 5; ++attempt) {
    error("google.confirm", {{"username", "Dana"}, {"password", "wrong password"}});
  }
  EXPECT_EQ(error("login", {{"username", "dana"}, {"password", kPassword}}),
            "Too many attempts. Try again in five minutes.");
  EXPECT_EQ(store("google-account:g-9"), std::nullopt);
}

// Every role links its own account.
TEST_F(GoogleSignIn, LinkingAttachesTheAccountToTheSignedInUser) {
  make_workspace();
  for (const char* role : {"administrator", "staff"}) {
    SCOPED_TRACE(role);
    const RecordId user_id = add_user(role, role);
    const std::string google_id = std::string("g-") + role;
    // The e-mail matches no username, yet linkToken's session decides which user is linked.
    const Reply reply = google({{"linkToken", token_of(user_id)}},
                               profile(google_id, std::string(role) + "@example.com"));
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(reply.value["id"], user_id);
    EXPECT_EQ(reply.value["email"], std::string(role) + "@example.com");
    EXPECT_EQ(store("google-account:" + google_id), user_id);
    EXPECT_EQ(store("google-user:" + user_id), google_id);
  }
}

TEST_F(GoogleSignIn, LinkingRefusesADifferentExistingLinkAndChangesNothing) {
  make_workspace();
  const RecordId linked_admin = add_user("admin", "administrator");
  const RecordId owner = add_user("owner", "owner");
  const RecordId dana_id = add_user("dana@example.com");
  ASSERT_TRUE(google({{"linkToken", nullptr}}, profile("g-dana", "dana@example.com")).ok);
  ASSERT_TRUE(
      google({{"linkToken", token_of(linked_admin)}}, profile("g-admin", "a@example.com")).ok);
  const json rows_before = store_rows();

  // Each case breaks exactly one of the pairings.
  struct Case {
    const char* what;
    RecordId user;
    json google_user;
  };
  const Case cases[] = {
      {"account linked to another user", owner, profile("g-dana", "elsewhere@example.com")},
      {"e-mail names another user", owner, profile("g-new", "dana@example.com")},
      {"user linked to another account", linked_admin, profile("g-new", "new@example.com")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(google({{"linkToken", token_of(c.user)}}, c.google_user).error, kDifferentLink);
    EXPECT_EQ(store_rows(), rows_before);
  }
  EXPECT_EQ(google_audits(owner), 0);
  EXPECT_EQ(google_audits(linked_admin), 1);
  EXPECT_EQ(store("google-account:g-dana"), dana_id);
}

TEST_F(GoogleSignIn, LinkingChecksTheSessionBeforeTheBrowserOpens) {
  make_workspace();
  const RecordId disabled = add_user("sam");
  const std::string disabled_token = token_of(disabled);
  db().exec("UPDATE users SET active=0 WHERE id=?1", {disabled});
  // An unknown token and the token of a user disabled after it was issued are both refused before
  // open_browser is called.
  EXPECT_EQ(google({{"linkToken", "no-such-token"}}).error, "Session locked. Sign in to continue.");
  EXPECT_EQ(google({{"linkToken", disabled_token}}).error,
            "Account disabled or removed. Sign in with an active account.");
  EXPECT_EQ(browser_opened_, 0);
}

TEST_F(GoogleSignIn, AtADeskTheBrowserOpensThereAndTheHostExchangesTheCode) {
  make_workspace();
  const RecordId dana = add_user("dana@example.com");
  TempDir desk_dir;
  FakeBrowser desk_browser;
  Config desk_config;
  desk_config.clock = clock_;
  desk_config.google_client_id = "client-123.apps";
  desk_config.signin_gateway_url = "http://127.0.0.1:9//";  // a desk never asks the gateway
  desk_config.open_browser = [&desk_browser](const std::string& url) { desk_browser.open(url); };
  // SharedWithDesk pairs a desk App with the host. The desk opens its own browser and receives the
  // callback. The host performs the gateway exchange with its own installation id.
  SharedWithDesk shared(*app_, desk_dir.path(), desk_config);
  // A desk reply may carry its value as written text rather than as a json value; value_of reads
  // whichever is set.
  const auto value_of = [](const Reply& reply) {
    return reply.written.empty() ? reply.value : json::parse(reply.written);
  };

  EXPECT_EQ(shared.desk.start_google_login({{"linkToken", "no-such-token"}}).error,
            "Session locked. Sign in to continue.");
  EXPECT_TRUE(desk_browser.url.empty()) << "a link's session is checked before the browser opens";

  gateway_.answer_user(profile("g-dana", "dana@example.com"));
  const Reply reply = shared.desk.start_google_login({{"linkToken", nullptr}});
  desk_browser.finish();
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(value_of(reply)["id"], dana);
  EXPECT_FALSE(desk_browser.url.empty());
  EXPECT_EQ(browser_opened_, 0) << "the host's own browser stays closed";
  const std::vector<std::string> exchanges = gateway_.requests();
  ASSERT_EQ(exchanges.size(), 1u);
  const json exchange = json::parse(exchanges[0]);
  EXPECT_EQ(exchange["installationId"], read_device_id(db()));
  EXPECT_EQ(exchange["code"], "4/0AbCd-e");
  EXPECT_EQ(exchange["redirectUri"],
            "http://127.0.0.1:" + std::to_string(desk_browser.port) + "/callback");

  // Remembered for that desk, not for the host's own window.
  EXPECT_EQ(value_of(shared.desk.execute("session.restore", "", json::object()))["id"], dana);
  EXPECT_EQ(ok("session.restore"), nullptr);
}

TEST_F(GoogleSignIn, SignUpThenSetupCreatesTheLinkedAdministrator) {
  const json google_user = {{"id", "g-owner"}, {"email", "Owner@Example.com"}};
  // Sign-up needs no workspace; the profile has no name or picture, so both come back null beside
  // the ticket.
  const Reply signup = google({{"signup", true}}, google_user);
  ASSERT_TRUE(signup.ok) << signup.error;
  EXPECT_EQ(signup.value["email"], "Owner@Example.com");
  EXPECT_EQ(signup.value["name"], nullptr);
  EXPECT_EQ(signup.value["picture"], nullptr);
  const std::string ticket = signup.value["ticket"];

  json nameless = default_settings();
  nameless.erase("business_name");
  json payload = {{"ticket", ticket},
                  {"settings", default_settings()},
                  {"name", "Olive Owner"},
                  {"password", "long enough password"}};
  struct Case {
    const char* what;
    const char* member;
    json value;
    const char* message;
  };
  // Each refusal changes one member of an otherwise valid payload: a ticket from new_record_id,
  // settings without business_name, a blank name, or an 11-byte password. No user is created.
  const Case refusals[] = {
      {"other ticket", "ticket", new_record_id(), "Sign up with Google again to continue."},
      {"no business name", "settings", nameless,
       "business_name is required (maximum 10000 characters)"},
      {"no name", "name", " ", "name is required (maximum 10000 characters)"},
      {"short password", "password", "eleven byte", "Password must have 12–256 characters"},
  };
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.what);
    json changed = payload;
    changed[c.member] = c.value;
    EXPECT_EQ(error("setup.google", changed), c.message);
  }
  EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM users"), 0);

  // The ticket is still valid at 3599 s. The username is the lower-cased e-mail, and the settings
  // keep the e-mail as Google sent it.
  clock_->advance(seconds(3599));
  const json session = ok("setup.google", payload);
  const std::string admin_id = session.value("id", "");
  EXPECT_EQ(session["role"], "administrator");
  EXPECT_EQ(session["name"], "Olive Owner");
  EXPECT_EQ(session["email"], "Owner@Example.com");
  EXPECT_EQ(db().query_text("SELECT username FROM users WHERE id=?1", {admin_id}),
            "owner@example.com");
  EXPECT_EQ(json::parse(db().query_text("SELECT data FROM settings WHERE id=1"))["email"],
            "Owner@Example.com");
  EXPECT_EQ(store("google-account:g-owner"), admin_id);
  EXPECT_EQ(google_audits(admin_id), 1);
  // The ticket is spent, and a second sign-up is refused now that an owner exists.
  EXPECT_EQ(error("setup.google", payload), "Sign in again to finish setup.");
  EXPECT_EQ(google({{"signup", true}}, google_user).error,
            "This workspace already has an owner. Sign in to continue.");
}

TEST_F(GoogleSignIn, SetupWithGoogleRefusesExpiredCancelledAndConfiguredWorkspaces) {
  const json google_user = profile("g-owner", "owner@example.com");
  const auto payload = [&](const Reply& signup) {
    return json{{"ticket", signup.value["ticket"]},
                {"settings", default_settings()},
                {"name", "Olive Owner"},
                {"password", "long enough password"}};
  };
  // An empty ticket counts as no sign-up. A real ticket at exactly 3600 s has expired and gets a
  // different message.
  EXPECT_EQ(error("setup.google", {{"ticket", ""}}), "Sign in again to finish setup.");

  Reply signup = google({{"signup", true}}, google_user);
  clock_->advance(seconds(3600));
  EXPECT_EQ(error("setup.google", payload(signup)), "Sign up with Google again to continue.");

  signup = google({{"signup", true}}, google_user);
  // setup.cancel discards the ticket, so it then reads as no sign-up.
  EXPECT_EQ(ok("setup.cancel"), nullptr);
  EXPECT_EQ(error("setup.google", payload(signup)), "Sign in again to finish setup.");

  signup = google({{"signup", true}}, google_user);
  // A password setup configures the workspace, so the ticket is refused and no second user is
  // added.
  ok("setup", {{"username", "first"},
               {"name", "First"},
               {"password", "long enough password"},
               {"settings", default_settings()}});
  EXPECT_EQ(error("setup.google", payload(signup)), "Workspace already configured.");
  EXPECT_EQ(db().query_int("SELECT COUNT(*) FROM users"), 1);
}

TEST_F(GoogleSignIn, BrowserAndGatewayFailuresEndTheFlowWithTheirMessage) {
  make_workspace();
  add_user("dana@example.com");
  const json user = profile("g-1", "dana@example.com");
  struct Case {
    const char* what;
    std::string callback;
    int status;
    std::string body;
    std::string message;  // the start of the error
  };
  // Each case changes the callback or the gateway reply. Errors are matched by prefix because some
  // carry detail. An empty callback means the default code callback.
  const Case cases[] = {
      {"error wins over code", "/callback?code=abc&error=access_denied&state=STATE", 200,
       accepted(user).dump(), "Google sign-in was cancelled"},
      {"not JSON", "", 200, "<html>busy</html>",
       "Rental sign-in gateway returned an invalid response ("},
      {"error text", "", 500, R"({"error":"Code already used"})",
       "Rental Google sign-in failed (500): Code already used"},
      {"not successful", "", 200, R"({"success":false})",
       "Rental Google sign-in failed (200): Unexpected gateway response"},
      {"other product", "", 200,
       json({{"success", true}, {"product", "fleet"}, {"user", user}}).dump(),
       "Rental Google sign-in failed (200): Unexpected gateway response"},
      {"blank email", "", 200, accepted({{"id", "g-1"}, {"email", " \t"}}).dump(),
       "Rental sign-in gateway returned no account email"},
      {"missing email", "", 201, accepted({{"id", "g-1"}}).dump(),
       "Rental sign-in gateway returned no account email"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t exchanges = gateway_.requests().size();
    browser_.targets = {c.callback.empty() ? kCodeCallback : c.callback};
    gateway_.answer(c.status, c.body);
    const std::string message = google().error;
    EXPECT_TRUE(message.starts_with(c.message)) << message;
    // Only the browser-error case has its own callback; the gateway must not be contacted and the
    // browser gets the cancellation page.
    if (c.callback.empty()) continue;
    EXPECT_EQ(gateway_.requests().size(), exchanges);
    ASSERT_EQ(browser_.responses.size(), 1u);
    EXPECT_NE(browser_.responses[0].find("Authentication Cancelled"), std::string::npos);
    EXPECT_NE(browser_.responses[0].find("You can return to Korvel Rental."), std::string::npos);
  }
  // No failure leaves any store row behind.
  EXPECT_EQ(store_rows(), json::array());
}

TEST_F(GoogleSignIn, UnreachableGatewayIsReportedAsSuch) {
  make_workspace();
  uint16_t closed_port = 0;
  {
    // The port is released at the end of the block, so the gateway URL points at a port with no
    // listener.
    const PortHolder free_port(0);
    closed_port = free_port.port;
  }
  open_app("http://127.0.0.1:" + std::to_string(closed_port));
  const std::string message = google().error;
  EXPECT_TRUE(message.starts_with("Cannot reach the Rental sign-in gateway: ")) << message;
}

TEST_F(GoogleSignIn, StrayRequestsAreIgnoredUntilOurCallbackArrives) {
  make_workspace();
  const RecordId user_id = add_user("dana@example.com");
  // The first four are dropped unanswered: a path other than the callback, no state, a wrong
  // state, and the right state with no code. In the fifth, repeated parameters take their last
  // value, so state is STATE and code decodes to last=.
  browser_.targets = {
      "/favicon.ico",
      "/callback?code=forged",
      "/callback?code=forged&state=guess",
      "/callback?state=STATE",
      "/callback?state=guess&state=STATE&code=first&code=last%3D",
  };
  const Reply reply = google({{"linkToken", nullptr}}, profile("g-1", "dana@example.com"));
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(reply.value["id"], user_id);
  ASSERT_EQ(browser_.responses.size(), 5u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(browser_.responses[i], "") << i;
  EXPECT_NE(browser_.responses[4].find("Return to Korvel Rental"), std::string::npos);
  EXPECT_EQ(json::parse(gateway_.requests().at(0))["code"], "last=");
}

TEST_F(GoogleSignIn, TimesOutAfterTwoMinutesDespiteStrayRequests) {
  make_workspace();
  browser_.targets = {"/callback?code=forged", "/callback?code=forged&state=guess"};
  // after advances the clock 120 s once both stray requests are dropped; the flow then times out
  // without contacting the gateway.
  browser_.after = [this] { clock_->advance(seconds(120)); };
  EXPECT_EQ(google().error, "Google sign-in timed out after 2 minutes. Please try again.");
  EXPECT_EQ(browser_.responses, std::vector<std::string>(2, ""));
  EXPECT_TRUE(gateway_.requests().empty());
}

TEST_F(GoogleSignIn, FallsBackTo8080ThenToAnyFreePort) {
  make_workspace();
  add_user("dana@example.com");
  gateway_.answer_user(profile("g-1", "dana@example.com"));
  // Holding 45455 makes the flow fall back to 8080; holding 8080 as well forces some other free
  // port. The test skips when another process holds a port it needs.
  const PortHolder first(45455);
  if (first.port == 0) GTEST_SKIP() << "port 45455 is held by another process";
  {
    // 8080 must be free for the first fallback to be observable.
    const PortHolder probe(8080);
    if (probe.port == 0) GTEST_SKIP() << "port 8080 is held by another process";
  }
  ASSERT_TRUE(google().ok);
  EXPECT_EQ(browser_.port, 8080);

  const PortHolder second(8080);
  if (second.port == 0) GTEST_SKIP() << "port 8080 was taken meanwhile";
  ASSERT_TRUE(google().ok);
  EXPECT_NE(browser_.port, 45455);
  EXPECT_NE(browser_.port, 8080);
  EXPECT_NE(browser_.port, 0);
}

TEST_F(GoogleSignIn, WorkspaceReplacedDuringTheBrowserStepEndsTheFlow) {
  make_workspace();
  const RecordId user_id = add_user("dana@example.com");
  // before runs while the flow waits for the callback. The state mutex must be free then, and the
  // device id is changed directly in the database file. The flow detects the change afterwards,
  // hands out no session and writes no audit.
  browser_.before = [this] {
    // The state lock is free while the user is in the browser.
    std::unique_lock lock(app_->state_for_testing().mutex, std::try_to_lock);
    EXPECT_TRUE(lock.owns_lock());
    if (lock.owns_lock()) lock.unlock();
    Database::open_file(dir_.path() / "rental.db")
        ->exec("UPDATE device SET device_id=?1 WHERE id=1", {new_record_id()});
  };
  const Reply reply = google({{"linkToken", nullptr}}, profile("g-1", "dana@example.com"));
  EXPECT_EQ(reply.error, "Workspace changed. Sign in again.");
  EXPECT_TRUE(app_->state_for_testing().access.sessions.empty());
  EXPECT_EQ(google_audits(user_id), 0);
}

// The desktop's opener gets the URL, '&'s and all, as its one argument. The stand-in on PATH
// answers with our code when it got exactly one argument, and cancels otherwise.
TEST_F(GoogleSignIn, SystemBrowserReceivesTheWholeUrlAsOneArgument) {
  make_workspace();
  const RecordId user_id = add_user("dana@example.com");
  const std::filesystem::path bin = dir_.path() / "bin";
  std::filesystem::create_directories(bin);
  {
    // The script replaces xdg-open. It takes the port and state from its arguments and replies
    // with code=from-opener only when it got one argument, otherwise error=split.
    std::ofstream script(bin / "xdg-open");
    script << R"(#!/bin/bash
url="$*"
port=$(printf '%s' "$url" | sed -n 's|.*redirect_uri=http://127\.0\.0\.1:\([0-9]*\)/callback&.*|\1|p')
state=$(printf '%s' "$url" | sed -n 's|.*&state=\([^&]*\).*|\1|p')
answer="code=from-opener"
[ "$#" -eq 1 ] || answer="error=split"
exec 3<>"/dev/tcp/127.0.0.1/$port"
printf 'GET /callback?%s&state=%s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n' "$answer" "$state" >&3
cat <&3 >/dev/null
)";
  }
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  // PATH is saved so it can be restored right after the flow, as setenv changes it for the whole
  // process.
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  open_app(gateway_.url(), Browser::System);
  gateway_.answer_user(profile("g-1", "dana@example.com"));
  const Reply reply = app_->start_google_login({{"linkToken", nullptr}});
  ::setenv("PATH", old_path.c_str(), 1);

  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(reply.value["id"], user_id);
  EXPECT_EQ(json::parse(gateway_.requests().at(0))["code"], "from-opener");
}

}  // namespace
}  // namespace korvel::testing
