// The real program under `serve`, killed with SIGKILL while two clients write to it, over and
// over on one data folder. After every restart the workspace must be whole: `integrity` passes,
// every write the program acknowledged is there, no booking lacks its lines, every ledger entry
// has its audit entry and no balance is negative.
//
// KORVEL_CRASH_CYCLES (default 20) kills; KORVEL_SEED (default: the time) picks the moments and
// is printed with any failure.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "program.h"
#include "storage/database.h"
#include "storage/ledger_rules.h"
#include "test_support.h"

namespace korvel::testing {
namespace {

constexpr const char* kPassword = "correct horse battery";

int64_t setting_from_environment(const char* name, int64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return std::strtoll(text, nullptr, 10);
}

// `korvel-rental serve` on a data folder; its standard error is the test's own.
class ServeProcess {
 public:
  explicit ServeProcess(const std::filesystem::path& data)
      : program_({"serve", "--data-dir", data.string(), "--port", "0"},
                 Program::Errors::kInherited),
        address_(read_serve_address(program_)) {}

  void kill_now() { program_.kill_now(); }

  // The reply of `execute`, or nullopt when no answer came (the program died meanwhile).
  std::optional<json> execute(const std::string& action, const json& payload,
                              const std::string& token = "") const {
    httplib::Client client("127.0.0.1", address_.port);
    client.set_connection_timeout(std::chrono::seconds(2));
    client.set_read_timeout(std::chrono::seconds(60));
    const json body = {{"action", action}, {"token", token}, {"payload", payload}};
    auto res = client.Post("/ipc/execute", {{"X-Korvel-Key", address_.key}}, body.dump(),
                           "application/json");
    if (!res || res->status != 200) return std::nullopt;
    return json::parse(res->body);
  }

  // The value of a call that must succeed.
  json value(const std::string& action, const json& payload, const std::string& token = "") const {
    const std::optional<json> reply = execute(action, payload, token);
    EXPECT_TRUE(reply && (*reply)["ok"] == true)
        << action << ": " << (reply ? reply->dump() : "no answer");
    return reply && (*reply)["ok"] == true ? (*reply)["value"] : json();
  }

 private:
  Program program_;
  ServeAddress address_;
};

// What the program acknowledged, from the writer threads.
struct Acknowledged {
  std::mutex mutex;
  std::map<std::string, int64_t> booking_lines;  // booking id -> lines sent
  std::vector<std::string> payment_references;   // one per acknowledged posting
  std::vector<std::string> bookings;             // ids, for the payment writer to pick from
};

class CrashConsistency : public ::testing::Test {
 protected:
  // Books 1 to 3 lines, confirmed, until told to stop.
  void write_bookings(const ServeProcess& serve, const std::string& token, std::mt19937_64 random,
                      const std::atomic<bool>& stop) {
    while (!stop) {
      json items = json::array();
      for (uint64_t n = 1 + random() % 3; n > 0; --n) {
        items.push_back({{"product_id", product_id_},
                         {"quantity", 1},
                         {"interval", "daily"},
                         {"asset_id", nullptr}});
      }
      const UnixSeconds start = 1767225600 + static_cast<int64_t>(random() % 1000) * 86400;
      const std::optional<json> reply = serve.execute("booking.create",
                                                      {{"customer_id", customer_id_},
                                                       {"start_at", start},
                                                       {"end_at", start + 86400},
                                                       {"status", "confirmed"},
                                                       {"items", items},
                                                       {"discount", 0},
                                                       {"delivery_fee", 0}},
                                                      token);
      if (!reply) continue;
      if ((*reply)["ok"] != true) {
        ADD_FAILURE() << "booking refused: " << reply->dump();
        return;
      }
      const std::string id = (*reply)["value"]["booking"]["id"];
      std::lock_guard lock(acknowledged_.mutex);
      acknowledged_.booking_lines[id] = static_cast<int64_t>(items.size());
      acknowledged_.bookings.push_back(id);
    }
  }

  // Posts payments and deposits on acknowledged bookings, each with a reference of its own.
  void write_payments(const ServeProcess& serve, const std::string& token, int64_t cycle,
                      std::mt19937_64 random, const std::atomic<bool>& stop) {
    for (int64_t n = 0; !stop; ++n) {
      std::string booking_id;
      {
        std::lock_guard lock(acknowledged_.mutex);
        if (!acknowledged_.bookings.empty()) {
          booking_id = acknowledged_.bookings[random() % acknowledged_.bookings.size()];
        }
      }
      if (booking_id.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      const std::string reference = "C" + std::to_string(cycle) + "-" + std::to_string(n);
      const std::optional<json> reply =
          serve.execute("payment.post",
                        {{"booking_id", booking_id},
                         {"kind", n % 2 == 0 ? "payment" : "deposit"},
                         {"amount", static_cast<int64_t>(1 + random() % 500)},
                         {"method", "cash"},
                         {"reference", reference}},
                        token);
      if (!reply) continue;
      if ((*reply)["ok"] != true) {
        ADD_FAILURE() << "payment refused: " << reply->dump();
        return;
      }
      std::lock_guard lock(acknowledged_.mutex);
      acknowledged_.payment_references.push_back(reference);
    }
  }

  // The checks after a restart, on the restarted program and on the file beside it.
  void expect_whole(const ServeProcess& serve, const std::string& token) {
    EXPECT_EQ(serve.value("integrity", json::object(), token), json({{"integrity", "ok"}}));
    auto db = Database::open_file(dir_.path() / "rental.db");
    std::lock_guard lock(acknowledged_.mutex);
    for (const auto& [id, lines] : acknowledged_.booking_lines) {
      EXPECT_EQ(db->query_int("SELECT COUNT(*) FROM booking_items WHERE booking_id=?1", {id}),
                lines)
          << "acknowledged booking " << id;
    }
    for (const std::string& reference : acknowledged_.payment_references) {
      EXPECT_EQ(db->query_int("SELECT COUNT(*) FROM ledger WHERE reference=?1", {reference}), 1)
          << "acknowledged payment " << reference;
    }
    EXPECT_EQ(db->query_int("SELECT COUNT(*) FROM bookings b WHERE NOT EXISTS(SELECT 1 FROM "
                            "booking_items i WHERE i.booking_id=b.id)"),
              0);
    EXPECT_EQ(db->query_int("SELECT COUNT(*) FROM ledger l WHERE NOT EXISTS(SELECT 1 FROM audit "
                            "a WHERE a.action='ledger.post' AND a.entity_id=l.id)"),
              0);
    EXPECT_EQ(db->query_int("SELECT COUNT(*) FROM (" + kBalancesOfBookingsSql +
                            ") WHERE paid<0 OR held<0 OR due<0"),
              0);
    EXPECT_EQ(db->query_int("SELECT COUNT(*) FROM booking_balances WHERE paid<0 OR held<0"), 0);
  }

  std::size_t acknowledged_count() {
    std::lock_guard lock(acknowledged_.mutex);
    return acknowledged_.booking_lines.size() + acknowledged_.payment_references.size();
  }

  std::string sign_in(const ServeProcess& serve) {
    const json session = serve.value("login", {{"username", "owner"}, {"password", kPassword}});
    return session.is_object() ? session.value("token", "") : "";
  }

  TempDir dir_;
  Acknowledged acknowledged_;
  std::string customer_id_;
  std::string product_id_;
};

TEST_F(CrashConsistency, AcknowledgedWritesSurviveSigkillAtRandomMoments) {
  const int64_t cycles = setting_from_environment("KORVEL_CRASH_CYCLES", 20);
  const int64_t seed = setting_from_environment(
      "KORVEL_SEED", std::chrono::system_clock::now().time_since_epoch().count());
  SCOPED_TRACE("KORVEL_SEED=" + std::to_string(seed));
  std::mt19937_64 random(static_cast<uint64_t>(seed));
  {
    const ServeProcess serve(dir_.path());
    serve.value("setup", {{"username", "owner"},
                          {"name", "Owner"},
                          {"password", kPassword},
                          {"settings", default_settings()}});
    const std::string token = sign_in(serve);
    customer_id_ = serve.value("party.save", {{"kind", "customer"}, {"name", "Ada"}}, token)["id"];
    product_id_ = serve.value("product.create",
                              {{"sku", "CHAIR"},
                               {"name", "Chair"},
                               {"tracking", "quantity"},
                               {"quantity", 1000000},
                               {"hourly", 0},
                               {"daily", 100},
                               {"weekly", 0},
                               {"monthly", 0},
                               {"deposit", 0},
                               {"cost", 0},
                               {"replacement", 0},
                               {"low_stock", 1}},
                              token)["id"];
  }
  ASSERT_FALSE(HasFailure());

  std::size_t acknowledged_before = 0;
  for (int64_t cycle = 0; cycle < cycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    ServeProcess serve(dir_.path());
    const std::string token = sign_in(serve);
    expect_whole(serve, token);
    ASSERT_FALSE(HasFailure());

    std::atomic<bool> stop = false;
    std::thread bookings(
        [&, seed = random()] { write_bookings(serve, token, std::mt19937_64(seed), stop); });
    std::thread payments(
        [&, seed = random()] { write_payments(serve, token, cycle, std::mt19937_64(seed), stop); });
    // Once the program has taken a write this time, kill it at a random moment: in the middle
    // of a transaction, between two, or while a reply is on its way.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (acknowledged_count() == acknowledged_before &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 300000));
    serve.kill_now();
    stop = true;
    bookings.join();
    payments.join();
    const std::size_t acknowledged_now = acknowledged_count();
    EXPECT_GT(acknowledged_now, acknowledged_before) << "no write was acknowledged";
    acknowledged_before = acknowledged_now;
  }
  const ServeProcess serve(dir_.path());
  expect_whole(serve, sign_in(serve));
}

}  // namespace
}  // namespace korvel::testing
