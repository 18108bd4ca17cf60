// Software updates against a fake release feed on loopback: the check, the install and its refusals.
#include <httplib.h>
#include <sodium.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "app/updates.h"
#include "test_support.h"

namespace korvel::testing {
namespace {

std::string base64(const unsigned char* bytes, std::size_t length) {
  std::string text(sodium_base64_encoded_len(length, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes, length, sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();  // the terminating NUL
  return text;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct Answer {
  int status = 200;
  std::string body;
};

class UpdatesTest : public WorkspaceTest {
 protected:
  UpdatesTest() {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(public_key_, secret_key_);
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
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Connections wait in the listen queue until the server thread accepts them.

    std::ofstream(program_) << "the running program";
    config_.update_feed_url = "http://127.0.0.1:" + std::to_string(port_) + "//";
    config_.update_public_key = base64(public_key_, sizeof public_key_);
    config_.program_path = program_;
    restart();
  }
  ~UpdatesTest() override {
    server_.stop();
    thread_.join();
  }

  // The feed offers `version` with a release file `bytes` signed by `secret`.
  void offer(const std::string& version, const std::string& bytes, const unsigned char* secret) {
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()),
                         bytes.size(), secret);
    feed_.status = 200;
    feed_.body = json({{"version", version},
                       {"notes", "Faster returns"},
                       {"url", "http://127.0.0.1:" + std::to_string(port_) + "/release"},
                       {"signature", base64(signature, sizeof signature)}})
                     .dump();
    release_ = {200, bytes};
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

  Reply update(const std::optional<std::string>& install_version = std::nullopt) {
    return app_->portal_update(token_, install_version);
  }

  unsigned char public_key_[crypto_sign_PUBLICKEYBYTES];
  unsigned char secret_key_[crypto_sign_SECRETKEYBYTES];
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  Answer feed_{204, ""};
  Answer release_;
  int feed_requests_ = 0;
  std::string feed_path_;
  std::filesystem::path program_ = dir_.path() / "korvel-rental";
};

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
  const json newer = {{"version", "1.2.0"}, {"notes", "Faster returns"}, {"url", "https://x/r"},
                      {"signature", "c2ln"}};
  json without_notes = newer;
  without_notes.erase("notes");
  json same = newer;
  same["version"] = "1.0.0";
  json older = newer;
  older["version"] = "0.9.12";
  json ten = newer;
  ten["version"] = "1.0.10";
  json plain_http = newer;
  plain_http["url"] = "http://example.com/r";
  json bad_version = newer;
  bad_version["version"] = "1.2.0-beta";
  json no_signature = newer;
  no_signature.erase("signature");
  const std::string invalid = "The update service returned an invalid response (";
  struct Case {
    const char* name;
    Answer feed;
    json value;          // when the check succeeds
    std::string error;   // otherwise
  };
  const Case cases[] = {
      {"nothing newer", {204, ""}, {{"available", false}}, ""},
      {"newer", {200, newer.dump()},
       {{"available", true}, {"notes", "Faster returns"}, {"version", "1.2.0"}}, ""},
      {"no notes", {200, without_notes.dump()},
       {{"available", true}, {"notes", nullptr}, {"version", "1.2.0"}}, ""},
      {"numeric order", {200, ten.dump()},
       {{"available", true}, {"notes", "Faster returns"}, {"version", "1.0.10"}}, ""},
      {"the running version", {200, same.dump()}, {{"available", false}}, ""},
      {"older", {200, older.dump()}, {{"available", false}}, ""},
      {"server error", {500, "{}"}, nullptr, "Update check failed with status: 500"},
      {"not JSON", {200, "<html>"}, nullptr, invalid + "not a JSON object)"},
      {"no signature", {200, no_signature.dump()}, nullptr, invalid + "signature must be text)"},
      {"version text", {200, bad_version.dump()}, nullptr,
       invalid + "version must be dotted numbers)"},
      {"plain http release", {200, plain_http.dump()}, nullptr,
       invalid + "url must be an https address)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    feed_ = c.feed;
    Reply reply = update();
    EXPECT_EQ(reply.ok, c.error.empty());
    EXPECT_EQ(reply.ok ? reply.value : json(reply.error), c.error.empty() ? c.value : json(c.error));
  }
}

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
}

TEST_F(UpdatesTest, RefusedInstallsChangeNothing) {
  unsigned char other_public[crypto_sign_PUBLICKEYBYTES];
  unsigned char other_secret[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(other_public, other_secret);
  const std::string not_signed = "The downloaded update is not signed with the Korvel Rental release key";
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string install_version;
    std::string error;
  };
  const Case cases[] = {
      {"another version offered now", [&] { offer("1.3.0", "new", secret_key_); }, "1.2.0",
       "The available version changed. Check for updates again."},
      {"nothing offered now", [&] { feed_ = {204, ""}; }, "1.2.0",
       "The available version changed. Check for updates again."},
      {"download refused", [&] {
         offer("1.2.0", "new", secret_key_);
         release_.status = 404;
       }, "1.2.0", "Download request failed with status: 404"},
      {"signed by another key", [&] { offer("1.2.0", "new", other_secret); }, "1.2.0", not_signed},
      {"altered after signing", [&] {
         offer("1.2.0", "new", secret_key_);
         release_.body = "new, with something added";
       }, "1.2.0", not_signed},
      {"signature not base64", [&] {
         offer("1.2.0", "new", secret_key_);
         json feed = json::parse(feed_.body);
         feed["signature"] = "not base64!";
         feed_.body = feed.dump();
       }, "1.2.0", not_signed},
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
  config_.program_path = dir_.path() / "missing" / "korvel-rental";
  restart();
  EXPECT_EQ(update("1.2.0").error,
            "Cannot install the update: no file can be written beside " +
                config_.program_path.string() +
                " (No such file or directory). Install the new version with your package manager.");
}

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
      {"short key", "https://updates.example", "c2hvcnQ=",
       "the update-signing key is not a base64 Ed25519 public key"},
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

  config_.update_public_key = "";
  restart();
  EXPECT_EQ(update().error,
            "Software updates are unavailable: no update-signing key was configured when the "
            "program was built");
  EXPECT_EQ(feed_requests_, 0);
}

}  // namespace
}  // namespace korvel::testing
