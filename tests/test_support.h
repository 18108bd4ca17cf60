// Shared test fixtures: a temporary data folder, and a workspace opened on it with a manual clock.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/app.h"
#include "base/clock.h"
#include "base/failure.h"
#include "base/record_id.h"
#include "storage/database.h"

namespace korvel::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() : path_(std::filesystem::temp_directory_path() / ("korvel-test-" + new_record_id())) {
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

constexpr UnixSeconds kTestEpoch = 1767225600;  // 2026-01-01T00:00:00Z

// The message of a failing call, or nullopt when it succeeded.
template <typename Call>
std::optional<std::string> failure_of(Call call) {
  try {
    call();
  } catch (const Failure& failure) {
    return std::string(failure.what());
  }
  return std::nullopt;
}

// An App on a temporary data folder with a manual clock. Later steps sign users in.
class AppTest : public ::testing::Test {
 protected:
  AppTest() { reopen(); }

  // Closes the App (if open) and opens it again on the same folder, as a restart would. Tests that
  // talk to fake outside services set their addresses in `config_` first.
  void reopen() {
    app_.reset();
    Config config = config_;
    config.data_dir = dir_.path();
    config.clock = clock_;
    app_ = App::open(std::move(config));
  }

  // The value of a successful call; fails the test with the message otherwise.
  json ok(std::string_view action, const json& payload = json::object(),
          std::string_view token = {}) {
    Reply reply = app_->execute(action, token, payload);
    EXPECT_TRUE(reply.ok) << action << ": " << reply.error;
    return reply.written.empty() ? reply.value : json::parse(reply.written);
  }
  // The message of a failing call; fails the test when the call succeeds.
  std::string error(std::string_view action, const json& payload = json::object(),
                    std::string_view token = {}) {
    Reply reply = app_->execute(action, token, payload);
    EXPECT_FALSE(reply.ok) << action << " succeeded: " << reply.value.dump();
    return reply.error;
  }
  Database& db() { return *app_->state_for_testing().db; }

  TempDir dir_;
  Config config_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(kTestEpoch);
  std::unique_ptr<App> app_;
};

}  // namespace korvel::testing

namespace korvel::testing {

// What schema version 5 added, and what versions 4 and 5 added, taken away again.
#define KORVEL_UNDO_SCHEMA_VERSION_5 \
  "DROP INDEX booking_created_figures; DROP INDEX booking_item_figures; "
#define KORVEL_UNDO_SCHEMA_VERSION_4                                                         \
  KORVEL_UNDO_SCHEMA_VERSION_5                                                               \
  "DROP TABLE mail_reminders; DROP TABLE mail_templates; DROP TABLE mail_kinds; DROP TABLE " \
  "mail_settings; DROP TABLE notification_attachments; ALTER TABLE notification_queue DROP " \
  "COLUMN sending_since; ALTER TABLE notification_queue DROP COLUMN next_attempt_at; ALTER " \
  "TABLE notification_queue DROP COLUMN kind; "

// Turns a current workspace into what an earlier schema version wrote: the same rows, without
// what the later scripts added.
constexpr const char* kDowngradeToVersion3 = KORVEL_UNDO_SCHEMA_VERSION_4 "PRAGMA user_version=3;";
constexpr const char* kDowngradeToVersion2 = KORVEL_UNDO_SCHEMA_VERSION_4
    "DROP TRIGGER ledger_balance; DROP TRIGGER booking_balance_due; DROP TRIGGER "
    "booking_balance_open; DROP TABLE booking_balances; DROP TABLE settings_copies; DROP INDEX "
    "booking_item_booking; DROP "
    "INDEX return_booking; DROP INDEX return_item; DROP INDEX ledger_created; DROP INDEX "
    "booking_created; DROP INDEX booking_status; PRAGMA user_version=2;";

// The settings document a new workspace starts with in tests.
inline json default_settings() {
  return {{"business_name", "Harbour Hire"},
          {"currency", "LKR"},
          {"timezone", "Asia/Colombo"},
          {"date_format", "DD/MM/YYYY"},
          {"tax_bps", 0},
          {"late_daily", 0},
          {"grace_minutes", 30},
          {"invoice_prefix", "RNT"}};
}

// A workspace with its settings and a signed-in administrator (`token_`). Every later test that
// drives actions through `execute` starts here.
class WorkspaceTest : public AppTest {
 protected:
  WorkspaceTest() {
    db().exec("INSERT INTO settings VALUES(1,?1)", {default_settings().dump()});
    admin_id_ = add_user("admin", "administrator");
    token_ = open_session(admin_id_, "administrator");
  }

  // A new active user with `role`; returns its id.
  RecordId add_user(const std::string& username, const std::string& role) {
    const RecordId id = new_record_id();
    db().exec("INSERT INTO users(id,username,name,password_hash,role) VALUES(?1,?2,?3,'',?4)",
              {id, username, username + " name", role});
    return id;
  }

  // A session for an existing user, as a sign-in would create it; returns its token.
  std::string open_session(const RecordId& user_id, const std::string& role) {
    const std::string token = new_record_id();
    app_->state_for_testing().access.sessions[token] =
        Session{user_id, role, clock_->monotonic_now()};
    return token;
  }

  // A token of a new user with `role`.
  std::string sign_in_as(const std::string& role) {
    return open_session(add_user(role + "-" + new_record_id().substr(0, 8), role), role);
  }

  // The administrator's successful call / failure message.
  json call(std::string_view action, const json& payload = json::object()) {
    return ok(action, payload, token_);
  }
  std::string fail(std::string_view action, const json& payload = json::object()) {
    return error(action, payload, token_);
  }

  RecordId admin_id_;
  std::string token_;
};

}  // namespace korvel::testing
