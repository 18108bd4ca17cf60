// Software updates: ask the release feed whether a newer version exists, then download it, check
// it against a manifest signed with the Ed25519 key fixed at build time and replace the program
// file.
//
// The feed answers GET <feed>/api/software/updates/rental/stable/<target>/<arch>/<version> with
// 204 (nothing newer) or 200 and a JSON object:
//   {"version": "1.1.0", "notes": "text or null", "url": "<release file>",
//    "manifest": "<manifest text>", "signature": "<base64 Ed25519 signature of the manifest>"}
// The manifest is a JSON object text naming the release exactly:
//   {"platform": "linux/x86_64", "sha256": "<hex of the file>", "size": <bytes>, "version":
//   "1.1.0"}
// so an old signed release cannot be offered as a new version, and the download stops at the
// signed size. The release file is the new program file itself; it and every redirect on the way
// to it are fetched over https only (or from this machine's loopback).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/config.h"
#include "base/json.h"

namespace korvel {

struct Release {
  std::string version;
  std::optional<std::string> notes;
  std::string url;
  int64_t size = 0;    // bytes, from the signed manifest
  std::string sha256;  // lower-case hex, from the signed manifest
};

// Why updates cannot work with `config` (no usable signing key, a feed that is not https or on this
// machine's loopback), or nullopt.
std::optional<std::string> update_facility_problem(const Config& config);

// The release newer than the running version, or nullopt when the feed offers none.
// Failure with the problem when the feed cannot be reached or answers something else.
std::optional<Release> check_for_update(const Config& config);

// Downloads `release`, checks its size and SHA-256 against the signed manifest and atomically
// replaces the program file. Nothing is changed unless every step before the final rename
// succeeded.
void install_release(const Config& config, const Release& release);

// The `portal_update` command's work, once the person may update: without `install_version`,
// {available: false} or {available: true, notes, version}; with it, installs that version,
// {installed: true, version}, or fails when the feed now offers another.
json check_or_install_update(const Config& config,
                             const std::optional<std::string>& install_version);

}  // namespace korvel
