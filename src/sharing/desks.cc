/*
 * Keeps the paired desks and the open pairing codes in their own SQLite file, opened lazily by
 * store(). Codes and keys are stored only as generic-hash hex. new_pairing_code adds a code and
 * clears the wrong-code count. pair uses up a code, or counts a wrong one and voids every open
 * code once kPairingTries is reached. check compares key hashes in constant time and limits
 * last_seen writes through an in-memory map. Every public method holds mutex_ while it touches the
 * store.
 */
#include "sharing/desks.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>

#include "base/failure.h"
#include "base/sodium.h"
#include "storage/transaction.h"

namespace korvel {
namespace {

// A desk's last_seen is written at most this often: every request checks the desk.
constexpr UnixSeconds kLastSeenStep = 60;

// pairing_tries holds at most one row (id=1) with the running count of wrong codes.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS desks(
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  key_hash TEXT NOT NULL,
  paired_at INTEGER NOT NULL,
  last_seen INTEGER,
  revoked_at INTEGER
);
CREATE TABLE IF NOT EXISTS pairing_codes(
  code_hash TEXT PRIMARY KEY,
  expires_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS pairing_tries(
  id INTEGER PRIMARY KEY CHECK(id=1),
  wrong INTEGER NOT NULL
);)";

// The hash has a fixed length, so every stored hash is hex text of the same length and same_text
// can compare hashes directly.
std::string key_hash(std::string_view key) {
  ensure_sodium();
  unsigned char hash[crypto_generichash_BYTES];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(key.data()),
                     key.size(), nullptr, 0);
  char hex[sizeof hash * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
  return hex;
}

bool same_text(std::string_view a, std::string_view b) {
  // The length test comes first because sodium_memcmp compares a fixed number of bytes; the
  // content is then compared in constant time.
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

DeskRegistry::DeskRegistry(std::filesystem::path folder) : folder_(std::move(folder)) {}
DeskRegistry::~DeskRegistry() = default;

Database& DeskRegistry::store() {
  // Runs on first use only. The file is restricted to its owner right after it is opened, and IF
  // NOT EXISTS makes the schema harmless on an existing file.
  if (!store_) {
    const std::filesystem::path file = folder_ / kDeskStoreFile;
    store_ = Database::open_file(file);
    std::filesystem::permissions(
        file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    store_->exec_batch("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;");
    store_->exec_batch(kSchema);
  }
  return *store_;
}

void DeskRegistry::set_shared_at(std::optional<SharedAt> shared) {
  std::lock_guard lock(mutex_);
  shared_ = std::move(shared);
}

std::optional<SharedAt> DeskRegistry::shared_at() const {
  std::lock_guard lock(mutex_);
  return shared_;
}

PairingCode DeskRegistry::new_pairing_code(UnixSeconds now) {
  ensure_sodium();
  char digits[9];
  // randombytes_uniform gives 0..99999999 evenly, and %08u pads with zeros, e.g. 42 -> "00000042";
  // nine bytes leave room for the terminator.
  std::snprintf(digits, sizeof digits, "%08u", randombytes_uniform(100000000));
  std::lock_guard lock(mutex_);
  Database& db = store();
  Transaction tx = begin_write(db, Mode::Immediate);
  // Only expired codes are purged, so codes made earlier stay open beside the new one, while the
  // wrong count goes back to 0.
  db.exec("DELETE FROM pairing_codes WHERE expires_at<=?1", {now});
  db.exec("INSERT OR REPLACE INTO pairing_tries(id,wrong) VALUES(1,0)");
  db.exec("INSERT OR REPLACE INTO pairing_codes(code_hash,expires_at) VALUES(?1,?2)",
          {key_hash(digits), now + kPairingCodeLife});
  tx.commit();
  return {digits, now + kPairingCodeLife};
}

DeskCredentials DeskRegistry::pair(std::string_view code, std::string_view name, UnixSeconds now) {
  if (name.empty()) throw Failure("A desk name is required");
  if (name.size() > kMaxDeskNameLength) {
    throw Failure("A desk name may have at most " + std::to_string(kMaxDeskNameLength) +
                  " characters");
  }
  std::lock_guard lock(mutex_);
  Database& db = store();
  Transaction tx = begin_write(db, Mode::Immediate);
  const std::string hash = key_hash(code);
  const std::optional<json> open =
      db.query_optional_row("SELECT expires_at FROM pairing_codes WHERE code_hash=?1", {hash});
  if (!open) {
    // COALESCE covers an empty table. Example: after four wrong codes the fifth makes wrong 5,
    // every open code is deleted, and even a right code then fails until a new one is made. The
    // commit before the throw keeps the count.
    const int64_t wrong = db.query_int("SELECT COALESCE(MAX(wrong),0) FROM pairing_tries") + 1;
    db.exec("INSERT OR REPLACE INTO pairing_tries(id,wrong) VALUES(1,?1)", {wrong});
    if (wrong >= kPairingTries) db.exec("DELETE FROM pairing_codes");  // every open code is void
    tx.commit();
    throw Failure("This pairing code is not right. Check it at the host, or ask for a new one.");
  }
  // The code is deleted before its expiry is tested, so an expired code is used up too; the commit
  // keeps that deletion.
  db.exec("DELETE FROM pairing_codes WHERE code_hash=?1", {hash});
  if ((*open)["expires_at"].get<int64_t>() <= now) {
    tx.commit();
    throw Failure("This pairing code has expired. Ask for a new one at the host.");
  }
  // The plain key leaves only in the returned credentials; the row gets its hash.
  DeskCredentials desk{new_record_id(), random_base64url(kDeskKeyBytes)};
  db.exec("INSERT INTO desks(id,name,key_hash,paired_at) VALUES(?1,?2,?3,?4)",
          {desk.id, std::string(name), key_hash(desk.key), now});
  tx.commit();
  return desk;
}

DeskStanding DeskRegistry::check(std::string_view id, std::string_view key, UnixSeconds now) {
  const std::string hash = key_hash(key);
  std::lock_guard lock(mutex_);
  const std::optional<json> row = store().query_optional_row(
      "SELECT key_hash,revoked_at FROM desks WHERE id=?1", {std::string(id)});
  // An unknown id and a wrong key both give Unknown, so the answer does not tell which one failed.
  if (!row || !same_text((*row)["key_hash"].get<std::string>(), hash)) {
    return DeskStanding::Unknown;
  }
  if (!(*row)["revoked_at"].is_null()) return DeskStanding::Revoked;
  const auto noted = last_noted_.find(id);
  // Example: checks at 100, 130 and 160 write last_seen at 100 and 160 only. The map lives in
  // memory only, so the first check after a restart always writes. Revoked desks never reach this.
  if (noted == last_noted_.end() || now - noted->second >= kLastSeenStep) {
    store().exec("UPDATE desks SET last_seen=?2 WHERE id=?1", {std::string(id), now});
    last_noted_.insert_or_assign(std::string(id), now);
  }
  return DeskStanding::Paired;
}

json DeskRegistry::list() {
  std::lock_guard lock(mutex_);
  return store().query_rows(
      "SELECT id,name,paired_at,last_seen,revoked_at FROM desks ORDER BY paired_at DESC,id");
}

std::string DeskRegistry::revoke(std::string_view id, UnixSeconds now) {
  std::lock_guard lock(mutex_);
  // revoked_at IS NULL makes a second revoke of the same desk fail with "Desk not found".
  const std::optional<json> row = store().query_optional_row(
      "SELECT name FROM desks WHERE id=?1 AND revoked_at IS NULL", {std::string(id)});
  if (!row) throw Failure("Desk not found");
  store().exec("UPDATE desks SET revoked_at=?2 WHERE id=?1", {std::string(id), now});
  return (*row)["name"].get<std::string>();
}

}  // namespace korvel
