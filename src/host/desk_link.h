// A joined desk: this installation holds no workspace of its own and forwards every command to
// its host over HTTPS, with the host's public key pinned and the desk's key. What a person saves
// (exports, documents) is written on this computer's disk.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/workspace.h"
#include "base/config.h"
#include "base/record_id.h"
#include "sharing/host_identity.h"

namespace korvel {

constexpr const char* kDeskSettingsFile = "desk.json";
constexpr uint16_t kDefaultHostPort = 47800;
// The headers a desk's requests carry: its id, its key, and for `execute` the request's id, which
// the host remembers so that a repeat is answered without running twice.
constexpr const char* kDeskHeader = "X-Korvel-Desk";
constexpr const char* kDeskKeyHeader = "X-Korvel-Key";
constexpr const char* kRequestHeader = "X-Korvel-Request";

// What a desk keeps in desk.json (readable by its user only).
struct DeskSettings {
  std::string address;  // the host, "name-or-address:port"
  std::string fingerprint;
  std::string public_key_pin;
  RecordId desk;
  std::string key;
  std::string name;
};

// nullopt when `folder` holds no desk.json; Failure when it holds one that cannot be read.
std::optional<DeskSettings> read_desk_settings(const std::filesystem::path& folder);

// "host" or "host:port" as https://host:port; Failure for anything else.
std::string host_url(std::string_view address);

// The certificate the host at `address` presents, for a person to compare with the host's.
CertificateFacts probe_host(std::string_view address);

// Pairs this installation with the host at `address` using a one-time `code`: the host must
// present the certificate the person compared (`fingerprint`). Writes desk.json into `folder`.
DeskSettings join_host(const std::filesystem::path& folder, std::string_view address,
                       std::string_view fingerprint, std::string_view code, std::string_view name);

class DeskLink : public Workspace {
 public:
  // `config`: this computer's browser, update feed and program file.
  DeskLink(DeskSettings settings, Config config);

  const DeskSettings& settings() const { return settings_; }

  Reply execute(std::string_view action, std::string_view token, const json& payload,
                std::string_view client = kLocalClient) override;
  Reply start_google_login(const json& args) override;
  Reply portal_update(std::string_view token,
                      const std::optional<std::string>& install_version) override;
  Reply changes(std::string_view token, std::optional<uint64_t> after) override;
  void request_stop() override { stopping_ = true; }

 private:
  // One command sent to the host; `request` non-empty marks a write the host must run once.
  Reply forward(std::string_view command, const json& args, const std::string& request = {});

  const DeskSettings settings_;
  const Config config_;
  const std::shared_ptr<const Clock> clock_;
  std::atomic<bool> stopping_{false};
};

}  // namespace korvel
