// Software updates: ask the release feed whether a newer version exists, then download it, check
// its Ed25519 signature against the key fixed at build time and replace the program file.
//
// The feed answers GET <feed>/api/software/updates/rental/stable/<target>/<arch>/<version> with
// 204 (nothing newer) or 200 and a JSON object:
//   {"version": "1.1.0", "notes": "text or null", "url": "<release file>",
//    "signature": "<base64 Ed25519 signature of the release file's bytes>"}
// The release file is the new program file itself.
#pragma once

#include <optional>
#include <string>

#include "app/config.h"

namespace korvel {

struct Release {
  std::string version;
  std::optional<std::string> notes;
  std::string url;
  std::string signature;  // base64
};

// Why updates cannot work with `config` (no usable signing key, a feed that is not https or on this
// machine's loopback), or nullopt.
std::optional<std::string> update_facility_problem(const Config& config);

// The release newer than the running version, or nullopt when the feed offers none.
// Failure with the problem when the feed cannot be reached or answers something else.
std::optional<Release> check_for_update(const Config& config);

// Downloads `release`, verifies its signature and atomically replaces the program file. Nothing is
// changed unless every step before the final rename succeeded.
void install_release(const Config& config, const Release& release);

}  // namespace korvel
