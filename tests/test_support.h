// Shared test fixtures: a temporary data folder, and a workspace opened on it with a manual clock.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/app.h"
#include "base/clock.h"
#include "base/record_id.h"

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

// An App on a temporary data folder with a manual clock. Later steps sign users in.
class AppTest : public ::testing::Test {
 protected:
  AppTest() { reopen(); }

  // Closes the App (if open) and opens it again on the same folder, as a restart would.
  void reopen() {
    app_.reset();
    Config config;
    config.data_dir = dir_.path();
    config.clock = clock_;
    app_ = App::open(std::move(config));
  }

  // The value of a successful call; fails the test with the message otherwise.
  json ok(std::string_view action, const json& payload = json::object(), std::string_view token = {}) {
    Reply reply = app_->execute(action, token, payload);
    EXPECT_TRUE(reply.ok) << action << ": " << reply.error;
    return reply.value;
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
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(kTestEpoch);
  std::unique_ptr<App> app_;
};

}  // namespace korvel::testing
