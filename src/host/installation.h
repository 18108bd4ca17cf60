// This computer's installation, as the bridges see it: the workspace of its own, or at a joined
// desk the host's. A new installation may join a host at first run (desk_probe, desk_join), and
// from then on is a desk.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>

#include "app/workspace.h"
#include "base/config.h"
#include "host/network_host.h"

namespace korvel {

class Installation : public Workspace {
 public:
  // A desk when the data folder holds desk.json, else the workspace of its own (App::open).
  static std::unique_ptr<Installation> open(Config config);
  ~Installation() override;  // stops sharing before the workspace closes

  const std::filesystem::path& data_folder() const { return folder_; }

  Reply execute(std::string_view action, std::string_view token, const json& payload,
                std::string_view client = kLocalClient) override;
  Reply start_google_login(const json& args) override;
  Reply portal_update(std::string_view token,
                      const std::optional<std::string>& install_version) override;
  Reply changes(std::string_view token, std::optional<uint64_t> after) override;
  // desk_discover {} -> [{name, address}], desk_probe {address} -> {address, fingerprint},
  // desk_join {address, fingerprint, code, name} -> {joined: true}; desk_leave {} -> {left: true}
  // once the host has removed this desk or cannot be reached;
  // sharing_start {token, listen?} and sharing_stop {token} (administrator and owner) share this
  // installation's own workspace with desks, also after a restart, or stop -> sharing.status
  std::optional<Reply> installation_command(std::string_view command, const json& args) override;
  void request_stop() override;

 private:
  Installation(std::filesystem::path folder, Config config);
  std::shared_ptr<Workspace> current() const;
  Reply join(const json& args);
  Reply leave();
  // Opens this computer's own workspace as the current one; the caller holds mutex_.
  App& open_own_workspace();
  Reply share(const json& args, bool start);
  // Starts sharing on `listen`; the caller holds mutex_ and has the App.
  void start_sharing(App& app, const std::string& listen);

  const std::filesystem::path folder_;
  const Config config_;       // a desk's or a new workspace's
  mutable std::mutex mutex_;  // guards workspace_ (joining and leaving replace it)
  std::shared_ptr<Workspace> workspace_;
  std::unique_ptr<NetworkHost> shared_;  // while this installation's workspace is shared
  // Set when a new installation joined a host: its own empty workspace is removed once let go.
  std::shared_ptr<std::atomic<bool>> joined_;
};

}  // namespace korvel
