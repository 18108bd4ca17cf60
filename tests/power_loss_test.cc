// Power cuts, not only a process dying: every change the program makes to its files is recorded
// through a VFS of the tests' own while actions run through App::execute, and the data folder is
// then rebuilt as a cut after a random number of those changes would leave it (later changes
// gone, and every change no sync of its file followed). Each rebuilt folder is opened through the
// program's normal open path and must be whole: `integrity` passes, every action that returned
// success before the cut is there, and the running balances equal the ledger.
//
// KORVEL_POWER_CUTS (default 30) cuts of KORVEL_POWER_STEPS (default 60) actions; KORVEL_SEED
// (default 1) picks the actions and the cuts, and is printed with any failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "power_loss_files.h"
#include "power_loss_vfs.h"
#include "rental_fixtures.h"

namespace korvel::testing {
namespace {

int64_t setting_from_environment(const char* name, int64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return std::strtoll(text, nullptr, 10);
}

// One action that returned success, and how many file changes had been made when it did.
struct Acknowledged {
  std::size_t changes;
  std::string booking;    // the booking it created or posted to
  int64_t lines = 0;      // lines of a created booking; 0 for a posting
  std::string reference;  // a posting's own reference
};

class PowerLossTest : public RentalTest {
 protected:
  // The workspace's connection is closed before the VFS it uses goes; the checks that end every
  // rental test then read the workspace through the default VFS.
  void TearDown() override {
    app_.reset();
    vfs_.reset();
    reopen();
    RentalTest::TearDown();
  }

  // The value of a call, written or not.
  static json value_of(const Reply& reply) {
    return reply.written.empty() ? reply.value : json::parse(reply.written);
  }

  // The workspace a cut left in `folder`, opened as the program opens it, with a session.
  struct Reopened {
    std::unique_ptr<App> app;
    std::string token;
  };
  Reopened reopen_cut(const std::filesystem::path& folder) {
    Config config = config_;
    config.data_dir = folder;
    config.clock = clock_;
    Reopened reopened{App::open(std::move(config)), new_record_id()};
    reopened.app->state_for_testing().access.sessions[reopened.token] =
        Session{admin_id_, "administrator", clock_->monotonic_now()};
    return reopened;
  }

  std::unique_ptr<PowerLossVfs> vfs_;
};

TEST_F(PowerLossTest, ACutAtAnyMomentKeepsEveryAcknowledgedWrite) {
  const int64_t seed = setting_from_environment("KORVEL_SEED", 1);
  const int64_t cuts = setting_from_environment("KORVEL_POWER_CUTS", 30);
  const int64_t steps = setting_from_environment("KORVEL_POWER_STEPS", 60);
  std::mt19937_64 random(static_cast<uint64_t>(seed));
  const auto below = [&](int64_t n) {
    return std::uniform_int_distribution<int64_t>(0, n - 1)(random);
  };

  const std::vector<RecordId> customers = {add_party("Ann"), add_party("Bo")};
  const std::vector<RecordId> products = {add_product("Generator", 1000), add_product("Tent", 1000),
                                          add_product("Stage", 1000)};
  vfs_ = std::make_unique<PowerLossVfs>();
  PowerLossVfs& vfs = *vfs_;
  reopen();  // the workspace's connection now goes through the recording VFS
  token_ = open_session(admin_id_, "administrator");
  vfs.record(dir_.path());

  std::vector<Acknowledged> acknowledged;
  std::vector<std::string> bookings;
  for (int64_t step = 0; step < steps; ++step) {
    if (bookings.empty() || below(2) == 0) {
      json items = json::array();
      const int64_t lines = 1 + below(3);
      for (int64_t i = 0; i < lines; ++i) items.push_back(line(products[i], 1 + below(3)));
      const UnixSeconds start = kTestEpoch + kDaySeconds * (1 + below(60));
      const Reply reply = app_->execute(
          "booking.create", token_,
          booking_request(customers[below(2)], items, start, start + kDaySeconds * (1 + below(5))));
      ASSERT_TRUE(reply.ok) << reply.error;
      const std::string id = value_of(reply)["booking"]["id"];
      bookings.push_back(id);
      acknowledged.push_back({vfs.changes(), id, lines, ""});
    } else {
      const std::string booking = bookings[below(static_cast<int64_t>(bookings.size()))];
      const std::string reference = "pay-" + std::to_string(step);
      const Reply reply = app_->execute("payment.post", token_,
                                        {{"booking_id", booking},
                                         {"kind", below(3) == 0 ? "deposit" : "payment"},
                                         {"amount", 1 + below(5000)},
                                         {"method", "cash"},
                                         {"reference", reference}});
      ASSERT_TRUE(reply.ok) << reply.error;
      acknowledged.push_back({vfs.changes(), booking, 0, reference});
    }
    // The checkpoint the connection runs on its own once the log is long, run here early and
    // often so that cuts fall inside it too.
    if (step % 20 == 19) db().exec_batch("PRAGMA wal_checkpoint(PASSIVE)");
  }
  vfs.finish();
  const std::size_t changes = vfs.changes();
  ASSERT_GT(changes, static_cast<std::size_t>(steps));

  for (int64_t c = 0; c < cuts; ++c) {
    const auto cut = static_cast<std::size_t>(below(static_cast<int64_t>(changes) + 1));
    SCOPED_TRACE("seed " + std::to_string(seed) + ", cut after " + std::to_string(cut) + " of " +
                 std::to_string(changes) + " changes (KORVEL_SEED=" + std::to_string(seed) + ")");
    TempDir folder;
    vfs.write_cut(cut, folder.path());
    Reopened reopened = reopen_cut(folder.path());
    const Reply integrity = reopened.app->execute("integrity", reopened.token, json::object());
    EXPECT_TRUE(integrity.ok) << integrity.error;

    Database& db = *reopened.app->state_for_testing().db;
    for (const Acknowledged& ack : acknowledged) {
      if (ack.changes > cut) break;
      if (ack.lines > 0) {
        EXPECT_EQ(
            db.query_int("SELECT COUNT(*) FROM booking_items WHERE booking_id=?1", {ack.booking}),
            ack.lines)
            << "booking " << ack.booking;
      } else {
        EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM ledger WHERE reference=?1 AND booking_id=?2",
                               {ack.reference, ack.booking}),
                  1)
            << "posting " << ack.reference;
      }
    }
    const std::string kept = "SELECT booking_id,due,paid,held FROM booking_balances";
    EXPECT_EQ(
        db.query_int("SELECT COUNT(*) FROM (" + kept + " EXCEPT " + kBalancesOfBookingsSql + ")"),
        0);
    EXPECT_EQ(
        db.query_int("SELECT COUNT(*) FROM (" + kBalancesOfBookingsSql + " EXCEPT " + kept + ")"),
        0);
    if (HasFailure()) break;  // one cut's story is enough to read
  }
}

// A backup file being written: a cut at any moment leaves no file of that name or the whole file,
// which restores.
TEST_F(PowerLossTest, ACutWhileABackupIsWrittenLeavesNoFileOrAWholeOne) {
  TempDir folder;
  const std::filesystem::path file = folder.path() / "backup.korvel";
  std::vector<std::vector<std::optional<std::string>>> cuts;
  {
    FileCuts noted(folder.path());
    call("backup.create", {{"path", file.string()}, {"passphrase", "harbour hire backups"}});
    for (std::size_t cut = 0; cut <= noted.calls(); ++cut) {
      cuts.push_back(noted.after_cut(cut, file.filename().string()));
    }
  }
  std::ifstream in(file, std::ios::binary);
  const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(cuts.size(), 3u);            // created, written, flushed, named
  EXPECT_EQ(cuts.back().back(), whole);  // the notes end with the file as it is
  for (std::size_t cut = 0; cut < cuts.size(); ++cut) {
    for (const std::optional<std::string>& content : cuts[cut]) {
      EXPECT_TRUE(!content || *content == whole)
          << "after " << cut << " calls the file holds " << content->size() << " of "
          << whole.size() << " bytes";
    }
  }
  call("backup.restore",
       {{"path", file.string()}, {"passphrase", "harbour hire backups"}, {"confirm", true}});
}

}  // namespace
}  // namespace korvel::testing
