// What the bridges talk to: this computer's own workspace (App), or, at a joined desk, the host's
// workspace reached over the network. The client's commands, one member each.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/reply.h"
#include "base/json.h"
#include "storage/context.h"

namespace korvel {

class Workspace {
 public:
  virtual ~Workspace() = default;

  // The `execute` command: `payload` null means an empty object. `client` names who sent it (the
  // sign-in throttle counts per client).
  virtual Reply execute(std::string_view action, std::string_view token, const json& payload,
                        std::string_view client = kLocalClient) = 0;
  // The `start_google_login` command (`signup`, `linkToken`).
  virtual Reply start_google_login(const json& args) = 0;
  // The `portal_update` command (`token`, `installVersion`).
  virtual Reply portal_update(std::string_view token,
                              const std::optional<std::string>& install_version) = 0;
  // The `changes` command: what was committed after `after`, for a signed-in client (see
  // sharing/change_feed.h for the answer). Never waits.
  virtual Reply changes(std::string_view token, std::optional<uint64_t> after) = 0;
  // Commands of the installation itself rather than its workspace (joining a host at first run);
  // nullopt when `command` is none of them.
  virtual std::optional<Reply> installation_command(std::string_view /*command*/,
                                                    const json& /*args*/) {
    return std::nullopt;
  }
  // The application is about to close: long work stops early. Thread-safe.
  virtual void request_stop() = 0;
};

}  // namespace korvel
