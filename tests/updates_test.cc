// Software updates against a fake release feed on loopback: the check, the install and its
// refusals.
#include "updates/updates.h"

#include <httplib.h>
#include <sodium.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "base/text.h"
#include "desk_fixture.h"
#include "test_support.h"

namespace korvel::testing {
namespace {

std::string base64(const unsigned char* bytes, std::size_t length) {
  // sodium's encoded length includes the terminating NUL, which is removed after encoding.
  std::string text(sodium_base64_encoded_len(length, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes, length, sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();  // the terminating NUL
  return text;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file as raw bytes.
  return {std::istreambuf_iterator<char>(in), {}};
}

// A canned status and body that the fake server returns for one route.
struct Answer {
  int status = 200;
  std::string body;
};

// Each test gets a fresh signing key pair and a loopback server. The App is configured with that
// public key, the server's address and a program file in the data folder.
class UpdatesTest : public WorkspaceTest {
 protected:
  UpdatesTest() {
    EXPECT_GE(sodium_init(), 0);
    // Only offers signed with secret_key_ verify against the public key placed in config_.
    crypto_sign_keypair(public_key_, secret_key_);
    // The feed route takes three path segments. It counts requests and records the path, so tests
    // can check whether the feed was asked and for what.
    server_.Get(R"(/api/software/updates/rental/stable/([^/]+)/([^/]+)/([^/]+))",
                [this](const httplib::Request& request, httplib::Response& response) {
                  ++feed_requests_;
                  feed_path_ = request.path;
                  response.status = feed_.status;
                  response.set_content(feed_.body, "application/json");
                });
    server_.Get("/release", [this](const httplib::Request&, httplib::Response& response) {
      response.status = release_.status;
      response.set_content(release_.body, "application/octet-stream");
    });
    // /moved redirects to redirect_to_, which lets tests build chains and loops of redirects.
    server_.Get("/moved", [this](const httplib::Request&, httplib::Response& response) {
      response.set_redirect(redirect_to_);
    });
    // Binding before the thread starts makes port_ known before any address is built.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Connections wait in the listen queue until the server thread accepts them.

    std::ofstream(program_) << "the running program";
    // The feed address ends in slashes; the first test shows the requested path starting with a
    // single slash.
    config_.update_feed_url = "http://127.0.0.1:" + std::to_string(port_) + "//";
    config_.update_public_key = base64(public_key_, sizeof public_key_);
    config_.program_path = program_;
    // restart reopens the App with the finished config_ and gives the administrator a new session.
    restart();
  }
  // The server is stopped before the join, so the listening thread returns.
  ~UpdatesTest() override {
    server_.stop();
    thread_.join();
  }

  // A feed answer offering `version` at `url`, whose manifest names `bytes` for `platform` and is
  // signed by `secret`.
  json feed_answer(const std::string& version, const std::string& bytes,
                   const unsigned char* secret, const std::string& url,
                   const std::string& platform = "linux/" + arch()) {
    // The manifest is serialised once, and that exact text is signed. Any re-serialisation of it,
    // such as dump(2), no longer matches the signature.
    const std::string manifest = json({{"platform", platform},
                                       {"sha256", sha256_hex(bytes)},
                                       {"size", bytes.size()},
                                       {"version", version}})
                                     .dump();
    // The outer version is separate from the manifest's version, which lets tests offer a
    // mismatch.
    return {{"version", version},
            {"notes", "Faster returns"},
            {"url", url},
            {"manifest", manifest},
            {"signature", sign(manifest, secret)}};
  }

  // The feed offers `version` with a release file `bytes`, its manifest signed by `secret`.
  void offer(const std::string& version, const std::string& bytes, const unsigned char* secret) {
    // The release URL is an http loopback address. Installs accept it, while an http address on
    // another host is refused by the check.
    feed_ = {200, feed_answer(version, bytes, secret, address("/release")).dump()};
    release_ = {200, bytes};
  }

  static std::string sign(const std::string& text, const unsigned char* secret) {
    unsigned char signature[crypto_sign_BYTES];
    // A detached signature over the manifest's bytes, sent as base64.
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(text.data()),
                         text.size(), secret);
    return base64(signature, sizeof signature);
  }

  // Matches the architecture part of the platform the program asks the feed for; other builds get
  // "unknown".
  static std::string arch() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#else
    return "unknown";
#endif
  }

  std::string address(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // The App again with `config_`; the administrator signs in again.
  void restart() {
    reopen();
    token_ = open_session(admin_id_, "administrator");
  }

  // Files an interrupted install could leave beside the program.
  int partial_files() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      count += entry.path().filename().string().find(".update-") != std::string::npos;
    }
    return count;
  }

  // With no version the call only checks; with a version it installs that version.
  Reply update(const std::optional<std::string>& install_version = std::nullopt) {
    return app_->portal_update(token_, install_version);
  }

  unsigned char public_key_[crypto_sign_PUBLICKEYBYTES];
  unsigned char secret_key_[crypto_sign_SECRETKEYBYTES];
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  // 204 with no body is the feed's answer for nothing newer, and it is the default.
  Answer feed_{204, ""};
  Answer release_;
  std::string redirect_to_;
  int feed_requests_ = 0;
  std::string feed_path_;
  // dir_ belongs to the base class and is built first, so this path points into the test's own
  // folder.
  std::filesystem::path program_ = dir_.path() / "korvel-rental";
};

// Five roles are refused and an empty token is locked, all before any feed request. An owner
// reaches the feed once, asking with its platform and running version 1.0.0.
TEST_F(UpdatesTest, OnlyAdministratorsAndOwnersReachTheFeed) {
  for (const char* role : {"staff", "manager", "accountant", "auditor", "inventory"}) {
    SCOPED_TRACE(role);
    Reply reply = app_->portal_update(sign_in_as(role), std::nullopt);
    EXPECT_EQ(reply.error, "Your role does not permit this action");
  }
  EXPECT_EQ(app_->portal_update("", std::nullopt).error, "Session locked. Sign in to continue.");
  EXPECT_EQ(feed_requests_, 0);

  EXPECT_TRUE(app_->portal_update(sign_in_as("owner"), std::nullopt).ok);
  EXPECT_EQ(feed_requests_, 1);
#if defined(__x86_64__)
  EXPECT_EQ(feed_path_, "/api/software/updates/rental/stable/linux/x86_64/1.0.0");
#endif
}

TEST_F(UpdatesTest, CheckReportsWhatTheFeedOffers) {
  unsigned char other_public[crypto_sign_PUBLICKEYBYTES];
  unsigned char other_secret[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(other_public, other_secret);
  const std::string url = "https://x/r";
  // Offers signed with the right key. The https address is never downloaded, because these cases
  // only check.
  const auto offered = [&](const std::string& version) {
    return feed_answer(version, "new", secret_key_, url);
  };
  const auto changed = [&](json feed, const char* member, const json& value) {
    if (value.is_null()) {
      feed.erase(member);
    } else {
      feed[member] = value;
    }
    return feed;
  };
  const json newer = offered("1.2.0");
  // An old signed release offered as a newer version: the manifest keeps its own version.
  const json rollback = changed(offered("0.9.0"), "version", "9.9.9");
  // Re-signs a replaced manifest, so the case passes the signature check and reaches manifest
  // validation.
  const auto manifest_with = [&](const json& manifest) {
    json feed = newer;
    feed["manifest"] = manifest.dump();
    feed["signature"] = sign(feed["manifest"], secret_key_);
    return feed.dump();
  };
  const json manifest = json::parse(newer["manifest"].get<std::string>());
  const std::string invalid = "The update service returned an invalid response (";
  const std::string not_signed =
      "The update offer is not signed with the Korvel Rental release key";
  struct Case {
    const char* name;
    Answer feed;
    json value;         // when the check succeeds
    std::string error;  // otherwise
  };
  // Versions compare as numbers, so 1.0.10 is newer than 1.0.0, and the running version itself is
  // not offered. A feed body of 2097152 bytes exceeds the 1048576-byte limit. Each failure case
  // reports the specific reason inside the invalid-response message.
  const Case cases[] = {
      {"nothing newer", {204, ""}, {{"available", false}}, ""},
      {"newer",
       {200, newer.dump()},
       {{"available", true}, {"notes", "Faster returns"}, {"version", "1.2.0"}},
       ""},
      {"no notes",
       {200, changed(newer, "notes", nullptr).dump()},
       {{"available", true}, {"notes", nullptr}, {"version", "1.2.0"}},
       ""},
      {"numeric order",
       {200, offered("1.0.10").dump()},
       {{"available", true}, {"notes", "Faster returns"}, {"version", "1.0.10"}},
       ""},
      {"the running version", {200, offered("1.0.0").dump()}, {{"available", false}}, ""},
      {"older", {200, offered("0.9.12").dump()}, {{"available", false}}, ""},
      {"server error", {500, "{}"}, nullptr, "Update check failed with status: 500"},
      {"not JSON", {200, "<html>"}, nullptr, invalid + "not a JSON object)"},
      {"an answer too large",
       {200, std::string(1 << 21, ' ')},
       nullptr,
       "The server sent more than 1048576 bytes"},
      {"no manifest",
       {200, changed(newer, "manifest", nullptr).dump()},
       nullptr,
       invalid + "manifest must be text)"},
      {"no signature",
       {200, changed(newer, "signature", nullptr).dump()},
       nullptr,
       invalid + "signature must be text)"},
      {"version text",
       {200, changed(newer, "version", "1.2.0-beta").dump()},
       nullptr,
       invalid + "version must be dotted numbers)"},
      {"plain http release",
       {200, changed(newer, "url", "http://example.com/r").dump()},
       nullptr,
       invalid + "url must be an https address)"},
      {"signed by another key",
       {200, feed_answer("1.2.0", "new", other_secret, url).dump()},
       nullptr,
       not_signed},
      {"signature not base64",
       {200, changed(newer, "signature", "not base64!").dump()},
       nullptr,
       not_signed},
      {"manifest altered after signing",
       {200, changed(newer, "manifest", manifest.dump(2)).dump()},
       nullptr,
       not_signed},
      {"an old release offered as new",
       {200, rollback.dump()},
       nullptr,
       invalid + "the signed manifest is for another release)"},
      {"another platform",
       {200, feed_answer("1.2.0", "new", secret_key_, url, "linux/sparc").dump()},
       nullptr,
       invalid + "the signed manifest is for another release)"},
      {"manifest without a size",
       {200, manifest_with(changed(manifest, "size", nullptr))},
       nullptr,
       invalid + "manifest is malformed)"},
      {"manifest too large a release",
       {200, manifest_with(changed(manifest, "size", int64_t{1} << 40))},
       nullptr,
       invalid + "manifest is malformed)"},
      {"manifest not an object",
       {200, manifest_with("1.2.0")},
       nullptr,
       invalid + "manifest is malformed)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    feed_ = c.feed;
    Reply reply = update();
    // The call succeeds exactly when no error is expected. The value or the error is then compared
    // in a single expectation.
    EXPECT_EQ(reply.ok, c.error.empty());
    EXPECT_EQ(reply.ok ? reply.value : json(reply.error),
              c.error.empty() ? c.value : json(c.error));
  }
}

// A check, then an install of the checked version. The program file gets the new bytes and mode
// 0755, and no partial files are left.
TEST_F(UpdatesTest, InstallReplacesTheProgramWithTheSignedRelease) {
  offer("1.2.0", "the new program", secret_key_);
  EXPECT_EQ(update().value["version"], "1.2.0");
  Reply installed = update("1.2.0");
  ASSERT_TRUE(installed.ok) << installed.error;
  EXPECT_EQ(installed.value, json({{"installed", true}, {"version", "1.2.0"}}));
  EXPECT_EQ(read_file(program_), "the new program");
  struct stat info {};
  ASSERT_EQ(stat(program_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  EXPECT_EQ(partial_files(), 0);

  // A redirect to another address on this machine is followed.
  offer("1.3.0", "a newer program", secret_key_);
  // The offer points at /moved, which redirects to /release on the same loopback server.
  feed_.body = feed_answer("1.3.0", "a newer program", secret_key_, address("/moved")).dump();
  redirect_to_ = address("/release");
  ASSERT_TRUE(update("1.3.0").ok);
  EXPECT_EQ(read_file(program_), "a newer program");
}

// A desk built by SharedWithDesk shares the host's session and role rules. A staff token is
// refused without asking the feed, and the administrator's token installs into the desk's own
// program file only.
TEST_F(UpdatesTest, ADeskAsksTheHostWhoMayUpdateAndReplacesItsOwnProgram) {
  TempDir desk_dir;
  Config desk_config = config_;
  desk_config.clock = clock_;
  desk_config.program_path = desk_dir.path() / "korvel-rental";
  std::ofstream(desk_config.program_path) << "the desk's program";
  SharedWithDesk shared(*app_, desk_dir.path(), desk_config);

  EXPECT_EQ(shared.desk.portal_update(sign_in_as("staff"), std::nullopt).error,
            "Your role does not permit this action");
  EXPECT_EQ(feed_requests_, 0);
  offer("1.2.0", "the new program", secret_key_);
  const Reply installed = shared.desk.portal_update(token_, "1.2.0");
  ASSERT_TRUE(installed.ok) << installed.error;
  EXPECT_EQ(installed.value, json({{"installed", true}, {"version", "1.2.0"}}));
  EXPECT_EQ(read_file(desk_config.program_path), "the new program");
  EXPECT_EQ(read_file(program_), "the running program") << "the host's program is its own";
}

// Each arrangement breaks one step of an install of 1.2.0, with a matching offer checked first.
// The program file must keep its bytes every time, and no partial files may remain.
TEST_F(UpdatesTest, RefusedInstallsChangeNothing) {
  const std::string mismatch = "The downloaded update does not match its signed manifest";
  const auto moved_to = [&](const std::string& target) {
    offer("1.2.0", "new", secret_key_);
    feed_.body = feed_answer("1.2.0", "new", secret_key_, address("/moved")).dump();
    redirect_to_ = target;
  };
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string install_version;
    std::string error;
  };
  const Case cases[] = {
      {"another version offered now", [&] { offer("1.3.0", "new", secret_key_); }, "1.2.0",
       "The available version changed. Check for updates again."},
      {"nothing offered now",
       [&] {
         feed_ = {204, ""};
       },
       "1.2.0", "The available version changed. Check for updates again."},
      {"download refused",
       [&] {
         offer("1.2.0", "new", secret_key_);
         release_.status = 404;
       },
       "1.2.0", "Download request failed with status: 404"},
      {"altered after signing",
       [&] {
         offer("1.2.0", "new", secret_key_);
         release_.body = "old";
       },
       "1.2.0", mismatch},
      {"shorter than signed",
       [&] {
         offer("1.2.0", "new", secret_key_);
         release_.body = "ne";
       },
       "1.2.0", mismatch},
      {"longer than signed",
       [&] {
         offer("1.2.0", "new", secret_key_);
         // The signed size is 3 bytes, so a 1048576-byte body is cut off with a message naming
         // that limit.
         release_.body = std::string(1 << 20, 'x');
       },
       "1.2.0", "The server sent more than 3 bytes"},
      {"redirected to plain http", [&] { moved_to("http://example.com/release"); }, "1.2.0",
       "Refused a redirect to an address that is not https"},
      {"redirected in a loop", [&] { moved_to(address("/moved")); }, "1.2.0", "Too many redirects"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    EXPECT_EQ(update(c.install_version).error, c.error);
    EXPECT_EQ(read_file(program_), "the running program");
  }
  EXPECT_EQ(partial_files(), 0);
}

TEST_F(UpdatesTest, AProgramFileThatCannotBeReplacedIsReported) {
  offer("1.2.0", "new", secret_key_);
  // The folder does not exist, so no file can be written beside the program. The error names the
  // path and the system's reason.
  config_.program_path = dir_.path() / "missing" / "korvel-rental";
  restart();
  EXPECT_EQ(update("1.2.0").error,
            "Cannot install the update: no file can be written beside " +
                config_.program_path.string() +
                " (No such file or directory). Install the new version with your package manager.");
}

// update_facility_problem returns nullopt for a usable configuration and otherwise the reason. An
// http feed is accepted on localhost but not on another host.
TEST_F(UpdatesTest, WithoutAUsableKeyOrFeedThereAreNoUpdates) {
  struct Case {
    const char* name;
    std::string feed;
    std::string key;
    std::optional<std::string> problem;
  };
  const std::string key = config_.update_public_key;
  const Case cases[] = {
      {"usable", "https://updates.example", key, std::nullopt},
      {"loopback mirror", "http://localhost:8000", key, std::nullopt},
      {"plain http", "http://updates.example", key,
       "the update feed address is not an https address"},
      {"no key", "https://updates.example", "",
       "no update-signing key was configured when the program was built"},
      {"short key", "https://updates.example",
       "c2hvcnQ=", "the update-signing key is not a base64 Ed25519 public key"},
      {"not base64", "https://updates.example", "not base64!",
       "the update-signing key is not a base64 Ed25519 public key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Config config;
    config.update_feed_url = c.feed;
    config.update_public_key = c.key;
    EXPECT_EQ(update_facility_problem(config), c.problem);
  }

  // Without a key the App refuses updates with the facility problem in its message, and never
  // contacts the feed.
  config_.update_public_key = "";
  restart();
  EXPECT_EQ(update().error,
            "Software updates are unavailable: no update-signing key was configured when the "
            "program was built");
  EXPECT_EQ(feed_requests_, 0);
}

}  // namespace
}  // namespace korvel::testing
