// A busy shop's workspace for measuring: five years of bookings in every status with their lines,
// returns, ledger entries and audit trail, written straight into the tables in a few large
// transactions. Every row is what the handlers would have written for the same history (prices
// come from the pricing engine, balances never go negative after an entry), so `integrity`
// passes on the result. The same options always give the same rows, identifiers included.
#pragma once

#include <cstdint>
#include <string>

#include "base/clock.h"
#include "base/record_id.h"
#include "storage/database.h"

namespace korvel::bench {

// Raised whenever the generated rows change, so a cached workspace of an older generator is
// never measured as if it were current.
constexpr int kGeneratorVersion = 2;

struct GeneratorOptions {
  // 1.0: 5000 customers, 2000 products with 20000 assets, 100000 bookings with about 300000
  // lines and 200000 ledger entries. Every count scales linearly and is at least 1.
  double scale = 1.0;
  uint64_t seed = 1;
  // Bookings are created over the five years before `now`; some start in the weeks after it.
  UnixSeconds now = 0;
  // Every generated employee signs in with this password (12 characters or more).
  std::string username = "admin";
  std::string password;
};

struct GeneratedWorkspace {
  RecordId admin_id;      // the administrator `username` names
  RecordId busy_product;  // the quantity product with the most booking lines
  RecordId customer_id;   // an active customer
  int64_t customers = 0;
  int64_t products = 0;
  int64_t assets = 0;
  int64_t bookings = 0;
  int64_t lines = 0;
  int64_t returns = 0;
  int64_t ledger = 0;
  int64_t audit = 0;
};

// Fills `db`, a migrated database without users or settings, and commits. Fails with
// "Workspace is not empty" when `users` has a row, with the password rule for a short password,
// and with SQLite's text when a row breaks a constraint (the transaction then rolls back).
GeneratedWorkspace generate_workspace(Database& db, const GeneratorOptions& options);

}  // namespace korvel::bench
