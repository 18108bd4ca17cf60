// The desks paired with this host: their names and key hashes in desks.db in the data folder
// (beside rental.db, not in it: a restored backup must not bring back a removed desk), and the
// one-time codes that pair a new one, kept there as hashes so that `korvel-rental add-desk` can
// make one for a running host. Thread-safe: the network host checks a desk on every request
// without the application's lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "base/record_id.h"
#include "storage/database.h"

namespace korvel {

constexpr const char* kDeskStoreFile = "desks.db";
constexpr UnixSeconds kPairingCodeLife = 10 * 60;
constexpr int kPairingTries = 5;  // wrong codes before every open code is void
constexpr std::size_t kDeskKeyBytes = 32;
constexpr std::size_t kMaxDeskNameLength = 60;

constexpr const char* kDeskRevoked =
    "This desk was removed from the workspace at the host. Ask an administrator to add it again.";

struct PairingCode {
  std::string code;  // 8 digits
  UnixSeconds expires_at = 0;
};

// What a desk receives once: its id and its key (base64url), of which the host keeps a hash.
struct DeskCredentials {
  RecordId id;
  std::string key;
};

enum class DeskStanding { Unknown, Revoked, Paired };

// Where this workspace is offered to desks, once the network host listens.
struct SharedAt {
  std::string address;      // "host:port" as desks reach it
  std::string fingerprint;  // of the host's certificate
};

class DeskRegistry {
 public:
  // Opens (creating if missing) folder/desks.db on first use.
  explicit DeskRegistry(std::filesystem::path folder);
  ~DeskRegistry();
  DeskRegistry(const DeskRegistry&) = delete;
  DeskRegistry& operator=(const DeskRegistry&) = delete;

  void set_shared_at(std::optional<SharedAt> shared);
  std::optional<SharedAt> shared_at() const;

  // A fresh code, valid kPairingCodeLife from `now`; it also restores the tries.
  PairingCode new_pairing_code(UnixSeconds now);
  // Pairs a desk named `name` with a code made by new_pairing_code, which is then used up.
  // Failure: the name is missing or too long, the code is expired, wrong, or no code is open
  // (after kPairingTries wrong ones, none is).
  DeskCredentials pair(std::string_view code, std::string_view name, UnixSeconds now);
  // Whether `key` is the key of paired desk `id`; notes when it was last seen.
  DeskStanding check(std::string_view id, std::string_view key, UnixSeconds now);
  // Every desk, the most recently paired first: {id, name, paired_at, last_seen, revoked_at}.
  json list();
  // The desk's name; Failure("Desk not found") when there is none, or it is already removed.
  std::string revoke(std::string_view id, UnixSeconds now);

 private:
  Database& store();  // caller holds mutex_

  const std::filesystem::path folder_;
  mutable std::mutex mutex_;
  std::unique_ptr<Database> store_;
  std::optional<SharedAt> shared_;
  std::map<RecordId, UnixSeconds, std::less<>> last_noted_;  // when last_seen was last written
};

}  // namespace korvel
