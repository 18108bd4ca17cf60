// A host and its desks as real processes on loopback, each with its own data folder: pairing,
// working in the host's workspace through a desk, removed desks, a host whose key changed, a
// stranger on the network, two desks racing for the last unit, and an answer lost in transit.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <list>
#include <mutex>
#include <regex>
#include <thread>

#include "program.h"
#include "sharing/host_identity.h"
#include "storage/database.h"
#include "test_support.h"
#include "updates/http_client.h"

namespace korvel::testing {
namespace {

// The one password the tests use, both when a workspace is set up through setup_payload and when
// any process signs in through DeskProcess::sign_in, so a desk signs in with the owner account
// that the host's workspace holds.
constexpr const char* kPassword = "correct horse battery";

// `korvel-rental host` on a loopback port, with what it announced.
struct HostProcess {
  // Leaves program empty; the caller fills address and fingerprint by hand, as the window-sharing
  // test does with the answer to sharing.add_desk.
  HostProcess() = default;  // a host started otherwise: only its address and fingerprint
  // Port 0 lets the kernel choose a port. The port it picked is parsed back from what the host
  // announces, so a test can start a new host on the same address later. The host must print its
  // address line first and its fingerprint line second, because the lines are read in that order.
  explicit HostProcess(const std::filesystem::path& folder, int port = 0)
      : program(std::in_place,
                std::vector<std::string>{"host", "--listen", "127.0.0.1:" + std::to_string(port),
                                         "--data-dir", folder.string()}) {
    std::smatch match;
    const std::string at = program->read_line();
    if (std::regex_search(at, match, std::regex(R"(at (127\.0\.0\.1:(\d+)))"))) {
      address = match[1];
      this->port = std::stoi(match[2]);
    }
    const std::string print = program->read_line();
    // Ninety-five characters is 32 bytes written as 64 hex digits, with 31 colons between the
    // pairs.
    if (std::regex_search(print, match, std::regex(R"(\(SHA-256\): ([0-9A-F:]{95}))"))) {
      fingerprint = match[1];
    }
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used inside a constructor;
    // the line that was read is printed so the failure shows what the host said.
    EXPECT_FALSE(address.empty()) << at;
    EXPECT_FALSE(fingerprint.empty()) << print;
  }

  std::optional<Program> program;
  std::string address;
  int port = 0;
  std::string fingerprint;
};

// A pairing code from `korvel-rental add-desk`, digits only.
std::string add_desk(const std::filesystem::path& host_folder) {
  // The code is printed as two groups of four digits and is returned joined: "1234 5678" becomes
  // "12345678".
  Program program({"add-desk", "--data-dir", host_folder.string()});
  std::smatch match;
  const std::string line = program.read_line();
  EXPECT_TRUE(std::regex_search(line, match, std::regex(R"((\d{4}) (\d{4}))"))) << line;
  EXPECT_EQ(program.wait(), 0);
  return std::string(match[1]) + std::string(match[2]);
}

// The id the host gave the desk keeping `folder`.
std::string desk_id(const std::filesystem::path& folder) {
  // join writes desk.json into the desk's folder, and its "desk" member holds the id that the host
  // assigned.
  return json::parse(std::ifstream(folder / "desk.json"))["desk"];
}

// The exit status and everything the join command wrote to its error output.
struct Joined {
  int status;
  std::string errors;
};

// An empty fingerprint means the one the host announced; a non-empty one lets a test offer a
// fingerprint that does not match.
Joined join(const std::filesystem::path& folder, const HostProcess& host, const std::string& code,
            const std::string& fingerprint = "") {
  Program program({"join", "--host", host.address, "--fingerprint",
                   fingerprint.empty() ? host.fingerprint : fingerprint, "--code", code, "--name",
                   "Counter", "--data-dir", folder.string()});
  // The process is waited for first, so its error output is complete when it is read.
  const int status = program.wait();
  return {status, program.read_error_output()};
}

// A joined desk's own loopback bridge (`serve`), driven as its browser would.
class DeskProcess {
 public:
  // program_ is declared before address_, so the process is already running when
  // read_serve_address reads its port and key from it. Reordering those members would break this.
  explicit DeskProcess(const std::filesystem::path& folder)
      : program_({"serve", "--data-dir", folder.string(), "--port", "0"}),
        address_(read_serve_address(program_)) {}

  // Each call opens a fresh client and posts to /ipc/<name> with the key the bridge announced. The
  // 60-second read timeout allows for calls the desk forwards to its host. A failed request fails
  // the test and returns null JSON, so the caller's checks fail instead of throwing.
  json command(const std::string& name, const json& args) {
    httplib::Client client("127.0.0.1", address_.port);
    client.set_read_timeout(60);
    const auto result = client.Post(("/ipc/" + name).c_str(), {{"X-Korvel-Key", address_.key}},
                                    args.dump(), "application/json");
    EXPECT_TRUE(result);
    return result ? json::parse(result->body) : json();
  }
  // The token is empty until sign_in succeeds, so calls made before it reach the app as anonymous.
  json execute(const std::string& action, const json& payload = json::object()) {
    return command("execute", {{"action", action}, {"token", token_}, {"payload", payload}});
  }
  // The value of a successful action.
  json ok(const std::string& action, const json& payload = json::object()) {
    const json answer = execute(action, payload);
    EXPECT_EQ(answer["ok"], true) << action << ": " << answer.dump();
    return answer["value"];
  }
  // Later calls to execute and ok carry the token this stores.
  void sign_in() {
    token_ = ok("login", {{"username", "owner"}, {"password", kPassword}})["token"];
  }
  const std::string& token() const { return token_; }

 private:
  Program program_;
  ServeAddress address_;
  std::string token_;
};

json setup_payload() {
  return {{"username", "owner"},
          {"name", "Asha Perera"},
          {"password", kPassword},
          {"settings", default_settings()}};
}

// The padding is a string of that many 'x' characters, used to make a request large; the
// lossy-answer test uses 20000 to exceed the proxy's 16 KiB threshold.
json customer(const std::string& name, std::size_t padding = 0) {
  return {{"kind", "customer"},
          {"name", name},
          {"phone", ""},
          {"email", ""},
          {"address", ""},
          {"notes", ""},
          {"id", ""},
          {"customer_type", "business"},
          {"allow_duplicate", true},
          {"padding", std::string(padding, 'x')}};
}

// Opens the host's database file directly, to prove that a write made through a desk landed at the
// host.
int64_t count_in_host(const std::filesystem::path& host_folder, const std::string& sql) {
  return Database::open_file(host_folder / "rental.db")->query_int(sql);
}

// The processes are optionals so that each test can start them in its own order. host_dir_ and
// desk_dir_ are declared first, so the folders outlive the processes that use them.
class Desks : public ::testing::Test {
 protected:
  // A host with one joined desk whose workspace is set up and signed in.
  void start(int port = 0) {
    // The order is: start the host, get a pairing code, join, start the desk's bridge, set up and
    // sign in. A failed ASSERT here only returns from start, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    host_.emplace(host_dir_.path(), port);
    const Joined joined = join(desk_dir_.path(), *host_, add_desk(host_dir_.path()));
    ASSERT_EQ(joined.status, 0) << joined.errors;
    desk_.emplace(desk_dir_.path());
    desk_->ok("setup", setup_payload());
    desk_->sign_in();
  }

  TempDir host_dir_, desk_dir_;
  std::optional<HostProcess> host_;
  std::optional<DeskProcess> desk_;
};

TEST_F(Desks, OnlyTheRightCodeAndFingerprintPairADesk) {
  host_.emplace(host_dir_.path());
  const std::string code = add_desk(host_dir_.path());
  // Picks an eight-digit code that is certainly not the real one.
  const std::string wrong = code == "00000000" ? "00000001" : "00000000";

  Joined joined = join(desk_dir_.path(), *host_, wrong);
  EXPECT_EQ(joined.status, 1);
  EXPECT_NE(joined.errors.find("This pairing code is not right"), std::string::npos)
      << joined.errors;
  std::string other_fingerprint = host_->fingerprint;
  // Changing only the first character keeps the length and format but gives a fingerprint that
  // cannot match.
  other_fingerprint[0] = other_fingerprint[0] == 'A' ? 'B' : 'A';
  joined = join(desk_dir_.path(), *host_, code, other_fingerprint);
  EXPECT_NE(joined.errors.find("not the one you compared"), std::string::npos) << joined.errors;
  // Neither of the refused joins may leave settings behind.
  EXPECT_FALSE(std::filesystem::exists(desk_dir_.path() / "desk.json"));

  joined = join(desk_dir_.path(), *host_, code);
  ASSERT_EQ(joined.status, 0) << joined.errors;
  // Only the owner may read or write the desk's settings file: mode 0600.
  struct stat settings {};
  ASSERT_EQ(stat((desk_dir_.path() / "desk.json").c_str(), &settings), 0);
  EXPECT_EQ(settings.st_mode & 0777, 0600);
}

TEST_F(Desks, ANewInstallationJoinsFromItsFirstRunScreen) {
  host_.emplace(host_dir_.path());
  desk_.emplace(desk_dir_.path());  // a new installation: a workspace of its own, not set up
  // desk_probe reports the host's fingerprint before joining, so it can be compared with the one
  // the host shows.
  const json probed = desk_->command("desk_probe", {{"address", host_->address}});
  EXPECT_EQ(probed["value"]["fingerprint"], host_->fingerprint) << probed.dump();
  const json request = {{"address", host_->address},
                        {"fingerprint", host_->fingerprint},
                        {"code", add_desk(host_dir_.path())},
                        {"name", "Office"}};
  EXPECT_EQ(desk_->command("desk_join", request)["value"], json({{"joined", true}}));
  EXPECT_EQ(
      desk_->ok("startup"),
      json({{"setup", true},
            {"desk",
             {{"host", host_->address}, {"id", desk_id(desk_dir_.path())}, {"name", "Office"}}}}));
  // A joined desk keeps no database of its own.
  EXPECT_FALSE(std::filesystem::exists(desk_dir_.path() / "rental.db"));
  EXPECT_EQ(desk_->command("desk_join", request)["error"],
            "This computer is already a desk of a workspace.");

  // A second installation that has set up its own workspace is refused the same join request.
  TempDir own_dir;
  DeskProcess own(own_dir.path());
  own.ok("setup", setup_payload());
  EXPECT_EQ(own.command("desk_join", request)["error"],
            "This computer keeps a workspace of its own, so it cannot join another.");
}

TEST_F(Desks, TheWindowSharesItsOwnWorkspaceAlsoAfterARestart) {
  // A bridge process on the host's own folder plays the host's window.
  std::optional<DeskProcess> window(std::in_place, host_dir_.path());  // the host's own window
  window->ok("setup", setup_payload());
  window->sign_in();
  const json start = {{"token", window->token()}, {"listen", "127.0.0.1:0"}};
  // A bad token is refused with the "session" kind before sharing starts.
  EXPECT_EQ(window->command("sharing_start", {{"token", "not signed in"}})["kind"], "session");
  const json shared = window->command("sharing_start", start)["value"];
  ASSERT_EQ(shared["sharing"], true) << shared.dump();
  const json added = window->ok("sharing.add_desk");

  // The host here is the window's own sharing, so only the address and fingerprint from
  // sharing.add_desk are filled in.
  HostProcess where{};
  where.address = added["address"];
  where.fingerprint = added["fingerprint"];
  const Joined joined = join(desk_dir_.path(), where, added["code"]);
  ASSERT_EQ(joined.status, 0) << joined.errors;
  desk_.emplace(desk_dir_.path());
  desk_->sign_in();
  EXPECT_EQ(desk_->ok("sharing.status")["desks"].size(), 1u);

  // Restarting the window shows that sharing resumes on its own, and then that a stop also
  // persists across a restart.
  window.reset();
  window.emplace(host_dir_.path());
  window->sign_in();
  EXPECT_EQ(window->ok("sharing.status")["sharing"], true) << "sharing resumes at start";
  const json stopped = window->command("sharing_stop", {{"token", window->token()}});
  EXPECT_EQ(stopped["value"]["sharing"], false) << stopped.dump();
  window.reset();
  window.emplace(host_dir_.path());
  window->sign_in();
  EXPECT_EQ(window->ok("sharing.status")["sharing"], false);
}

TEST_F(Desks, ADeskWorksInTheHostsWorkspaceAndSavesItsFilesOnItsOwnDisk) {
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(
      desk_->ok("status"),
      json({{"setup", false},
            {"desk",
             {{"host", host_->address}, {"id", desk_id(desk_dir_.path())}, {"name", "Counter"}}}}));
  // The sequence is recorded before the save, so asking for changes after it returns only the save
  // itself.
  const uint64_t before =
      desk_->command("changes", {{"token", desk_->token()}})["value"]["sequence"];
  desk_->ok("party.save", customer("Dilan"));
  EXPECT_EQ(count_in_host(host_dir_.path(), "SELECT COUNT(*) FROM parties WHERE name='Dilan'"), 1);
  EXPECT_FALSE(std::filesystem::exists(desk_dir_.path() / "rental.db"));

  const json news = desk_->command("changes", {{"token", desk_->token()}, {"after", before}});
  ASSERT_EQ(news["value"]["changes"].size(), 1u) << news.dump();
  EXPECT_EQ(news["value"]["changes"][0]["action"], "party.save");
  EXPECT_EQ(news["value"]["changes"][0]["mine"], true);

  const std::filesystem::path saved = desk_dir_.path() / "customers.csv";
  // The exported file is written in the desk's folder; the check after it reads back its first
  // line and confirms that nothing appeared in the host's folder.
  desk_->ok("export.file", {{"path", saved.string()}, {"base64", "bmFtZQo="}});
  std::ifstream in(saved);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "name");
  EXPECT_FALSE(std::filesystem::exists(host_dir_.path() / "customers.csv"));
}

TEST_F(Desks, ARemovedDeskIsRefusedAndMayLeaveAndAHostWithAnotherKeyIsRefused) {
  ASSERT_NO_FATAL_FAILURE(start());
  TempDir second_dir;
  ASSERT_EQ(join(second_dir.path(), *host_, add_desk(host_dir_.path())).status, 0);
  DeskProcess second(second_dir.path());
  second.sign_in();

  // Both desks are listed in the host's status.
  const json desks = desk_->ok("sharing.status")["desks"];
  ASSERT_EQ(desks.size(), 2u);
  const std::string first_id = desk_id(desk_dir_.path());
  // Revokes whichever listed desk is not the first one: if desks[0] is the first desk, desks[1] is
  // revoked, otherwise desks[0]. The revocation is done through the first desk itself.
  desk_->ok("sharing.revoke", {{"id", desks[desks[0]["id"] == first_id ? 1 : 0]["id"]}});
  const json refused = second.execute("status");
  EXPECT_EQ(refused["kind"], "revoked") << refused.dump();
  EXPECT_EQ(refused["error"],
            "This desk was removed from the workspace at the host. Ask an administrator to add it "
            "again.");
  // The desk that was not removed keeps working.
  EXPECT_EQ(desk_->execute("status")["ok"], true);

  // A desk still let in stays; the removed one leaves and is a new installation again.
  EXPECT_EQ(desk_->command("desk_leave", json::object())["error"],
            "This desk still belongs to the workspace at " + host_->address +
                ". Remove it first in Settings → Desks at the host or another desk.");
  EXPECT_EQ(second.command("desk_leave", json::object())["value"], json({{"left", true}}));
  EXPECT_FALSE(std::filesystem::exists(second_dir.path() / "desk.json"));
  EXPECT_EQ(second.execute("status")["value"]["setup"], true);

  // The host is set up again with a new certificate on the same address.
  const int port = host_->port;
  host_.reset();
  std::filesystem::remove(host_dir_.path() / kHostKeyFile);
  std::filesystem::remove(host_dir_.path() / kHostCertificateFile);
  host_.emplace(host_dir_.path(), port);
  const json distrusted = desk_->execute("status");
  EXPECT_EQ(distrusted["error"], kHostIdentityChanged) << distrusted.dump();
}

TEST_F(Desks, AStrangerOnTheNetworkGetsOnlyARefusal) {
  host_.emplace(host_dir_.path());
  // Reads the host's certificate from disk and takes its public-key pin, so the stranger can speak
  // TLS to the host without ever having paired.
  const std::string pin =
      certificate_facts(
          std::string(std::istreambuf_iterator<char>(
                          std::ifstream(host_dir_.path() / kHostCertificateFile).rdbuf()),
                      {}))
          .public_key_pin;
  const auto post = [&](const std::string& target, std::vector<std::string> headers,
                        const std::string& body = R"({"action":"status"})") {
    return http_post_pinned({"https://" + host_->address + target, pin, std::move(headers), body,
                             std::chrono::seconds(10)});
  };
  // Without desk headers, or with a made-up desk id and key, the answer is 403; the root path and
  // print_pdf are not served over the network at all (404).
  EXPECT_EQ(post("/ipc/execute", {}).status, 403);
  EXPECT_EQ(post("/ipc/execute", {"X-Korvel-Desk: d", "X-Korvel-Key: k"}).status, 403);
  EXPECT_EQ(post("/", {}).status, 404);
  EXPECT_EQ(post("/ipc/print_pdf", {}).status, 404);
  // A guessed pairing code gets the same refusal that a wrong one gets at join.
  const HttpResponse pairing = post("/pair", {}, R"({"code":"12345678","name":"Mine now"})");
  EXPECT_EQ(json::parse(pairing.body)["error"],
            "This pairing code is not right. Check it at the host, or ask for a new one.");
}

TEST_F(Desks, TwoDesksBookingTheLastUnitAtOnceGetOneBooking) {
  ASSERT_NO_FATAL_FAILURE(start());
  TempDir second_dir;
  ASSERT_EQ(join(second_dir.path(), *host_, add_desk(host_dir_.path())).status, 0);
  DeskProcess second(second_dir.path());
  second.sign_in();

  // Quantity tracking with a quantity of 1 leaves exactly one unit to book.
  const json product = {{"sku", "GEN"},     {"name", "Generator"},
                        {"category", ""},   {"description", ""},
                        {"barcode", ""},    {"brand", ""},
                        {"model", ""},      {"location", ""},
                        {"branch", ""},     {"tracking", "quantity"},
                        {"quantity", 1},    {"assets", json::array()},
                        {"hourly", 0},      {"daily", 500},
                        {"weekly", 2500},   {"monthly", 8000},
                        {"deposit", 0},     {"cost", 0},
                        {"replacement", 0}, {"low_stock", 0}};
  const std::string product_id = desk_->ok("product.create", product)["id"];
  const std::string customer_id = desk_->ok("party.save", customer("Dilan"))["id"];
  // The booking lasts one day: end_at is start plus 86400 seconds.
  const int64_t start = 4102444800;  // 2100-01-01
  const json booking = {{"customer_id", customer_id},
                        {"start_at", start},
                        {"end_at", start + 86400},
                        {"status", "confirmed"},
                        {"items", json::array({{{"product_id", product_id},
                                                {"quantity", 1},
                                                {"interval", "daily"},
                                                {"asset_id", nullptr}}})},
                        {"discount", 0},
                        {"delivery_fee", 0}};
  json first, other;
  // Each thread drives a different desk process, so the two requests reach the host at the same
  // time.
  std::thread a([&] { first = desk_->execute("booking.create", booking); });
  std::thread b([&] { other = second.execute("booking.create", booking); });
  a.join();
  b.join();
  EXPECT_NE(first["ok"], other["ok"]) << first.dump() << "\n" << other.dump();
  // Whichever of the two answers failed.
  const json& refused = first["ok"] == true ? other : first;
  EXPECT_EQ(refused["error"], "Insufficient availability for \"Generator\"");
  // Exactly one booking row exists at the host, whichever desk won.
  EXPECT_EQ(count_in_host(host_dir_.path(), "SELECT COUNT(*) FROM bookings"), 1);
}

// Forwards TCP between a desk and the host. Once armed, the first connection that carries a large
// request (more client bytes than any TLS handshake) loses the host's answer to it: the host has
// the whole request, the desk sees the connection close.
class LossyProxy {
 public:
  // The address is zero-initialised, so sin_port is 0 and the kernel picks the port; getsockname
  // reads it back.
  explicit LossyProxy(int target_port) : target_port_(target_port) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(listener_, 16), 0);
    socklen_t size = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  // Shutting down the listener makes accept fail, which ends accept_loop. The acceptor is joined
  // before the pumps, so no pump is added while the list is being joined.
  ~LossyProxy() {
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    acceptor_.join();
    std::lock_guard lock(mutex_);
    for (std::thread& pump : pumps_) pump.join();
  }

  int port() const { return port_; }
  // Set by the test and cleared by exchange in pump_answers, so at most one answer is dropped for
  // each arming.
  std::atomic<bool> armed{false};
  std::atomic<int> dropped{0};

 private:
  static constexpr std::size_t kLargeRequest = 16 * 1024;

  // Shared by the two pump threads through a shared_ptr, so it lives until both have finished.
  struct Link {
    int desk;
    int host;
    // Atomic because pump_requests adds to it while pump_answers reads it.
    std::atomic<std::size_t> sent_after_arming{0};
  };

  void accept_loop() {
    for (;;) {
      // Fails once the destructor shuts the listener down, which is how the loop ends.
      const int desk = accept(listener_, nullptr, nullptr);
      if (desk < 0) return;
      const int host = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(static_cast<uint16_t>(target_port_));
      // If the host cannot be reached, the desk's connection is closed at once, which the desk
      // sees as a lost connection.
      if (connect(host, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(desk);
        close(host);
        continue;
      }
      auto link = std::make_shared<Link>();
      link->desk = desk;
      link->host = host;
      std::lock_guard lock(mutex_);
      // Two threads per connection, one for each direction. The list is changed under the mutex
      // that the destructor holds while joining.
      pumps_.emplace_back([this, link] { pump_requests(*link); });
      pumps_.emplace_back([this, link] { pump_answers(*link); });
    }
  }

  // Copies from the desk to the host. At the desk's end of file it half-closes the host side, so
  // the host still sees the end of the request and can answer.
  void pump_requests(Link& link) {
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(link.desk, buffer, sizeof buffer);
      if (n <= 0 || write(link.host, buffer, static_cast<std::size_t>(n)) != n) break;
      // Bytes are counted only after they were written, so when the threshold is reached the host
      // already holds them. Only bytes sent while armed count.
      if (armed) link.sent_after_arming += static_cast<std::size_t>(n);
    }
    shutdown(link.host, SHUT_WR);
  }

  // Copies the host's answers to the desk, and at the end closes both sockets, so the desk sees
  // the connection drop.
  void pump_answers(Link& link) {
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(link.host, buffer, sizeof buffer);
      if (n <= 0) break;
      // A connection qualifies only after sending at least 16384 bytes while armed, which the
      // handshake alone does not reach. exchange(false) lets just one connection claim the drop;
      // its answer is discarded unwritten.
      if (link.sent_after_arming >= kLargeRequest && armed.exchange(false)) {
        ++dropped;
        break;  // the answer is lost
      }
      if (write(link.desk, buffer, static_cast<std::size_t>(n)) != n) break;
    }
    shutdown(link.desk, SHUT_RDWR);
    shutdown(link.host, SHUT_RDWR);
    close(link.desk);
    close(link.host);
  }

  const int target_port_;
  int listener_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::list<std::thread> pumps_;
};

// The save must come back ok even though the first answer was lost, and the host must hold exactly
// one such party, so a repeated request is not applied twice.
TEST_F(Desks, AWriteWhoseAnswerWasLostIsAppliedOnce) {
  ASSERT_NO_FATAL_FAILURE(start());
  LossyProxy proxy(host_->port);
  // The desk now reaches its host through the proxy.
  desk_.reset();
  std::ifstream in(desk_dir_.path() / "desk.json");
  json settings = json::parse(in);
  in.close();
  settings["address"] = "127.0.0.1:" + std::to_string(proxy.port());
  std::ofstream(desk_dir_.path() / "desk.json") << settings.dump();
  desk_.emplace(desk_dir_.path());
  desk_->sign_in();

  // Armed only after sign-in, so the login traffic does not count toward the threshold.
  proxy.armed = true;
  // 20000 bytes of padding push this request past the 16384-byte threshold.
  const json saved = desk_->execute("party.save", customer("Nimal", 20000));
  EXPECT_EQ(saved["ok"], true) << saved.dump();
  EXPECT_EQ(proxy.dropped, 1) << "the first answer was lost on its way";
  EXPECT_EQ(count_in_host(host_dir_.path(), "SELECT COUNT(*) FROM parties WHERE name='Nimal'"), 1);
}

}  // namespace
}  // namespace korvel::testing
