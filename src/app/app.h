// The core's one entry: open the workspace, then answer the three commands of the client.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "access/google_login.h"
#include "app/app_state.h"
#include "app/reply.h"
#include "app/workspace.h"
#include "base/config.h"
#include "base/failure.h"
#include "base/json.h"

namespace korvel {

class BackupWorker;

// Runs `step` under the state lock. A Failure becomes the reply's message, and so does memory that
// runs out (std::bad_alloc: kNotEnoughMemory), which fails this request only: its transaction
// guard has rolled back. Any other exception is a bug that leaves the state in doubt, so the state
// is marked unavailable and this and every later call answer "Application state unavailable".
Reply run_exclusively(AppState& state, const std::function<json()>& step);

class App : public Workspace {
 public:
  // Resolves the data folder, opens, configures and migrates rental.db, creates the state and
  // starts the automatic-backup worker and the e-mail sender (unless the configuration says not
  // to), both stopped and joined by the destructor.
  // Failure with the error text when any of that fails (the host then stops the process).
  static std::unique_ptr<App> open(Config config);
  ~App() override;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The `execute` command: `payload` null means an empty object. `client` names who sent it (the
  // sign-in throttle counts per client): kLocalClient, or the serve bridge's peer address.
  // Thread-safe: takes the lock.
  Reply execute(std::string_view action, std::string_view token, const json& payload,
                std::string_view client = kLocalClient) override;
  // The `start_google_login` command (`signup`, `linkToken`).
  Reply start_google_login(const json& args) override;
  // The `portal_update` command (`token`, `installVersion`).
  Reply portal_update(std::string_view token,
                      const std::optional<std::string>& install_version) override;
  // The `changes` command, answered from the change feed without the state lock's long holders
  // in the way: the lock is taken only to check the session.
  Reply changes(std::string_view token, std::optional<uint64_t> after) override;

  // The application is about to close: work that may run long under the lock (checking a
  // restored file) stops early. Thread-safe; later calls still run.
  void request_stop() override;

  // Sharing with desks, for the network host.
  // Whether `key` is paired desk `id`'s (noting when it was seen).
  DeskStanding check_desk(std::string_view id, std::string_view key);
  // The rest of a desk's `start_google_login` (`signup`, `linkToken`): the desk's browser brought
  // `authorization`; it is exchanged here, as this workspace, and the person signed in for
  // `client`. `started_as`: the installation id read when the browser opened, if it opened here;
  // a restore in between ends the flow.
  Reply finish_google_login(const json& args, const GoogleAuthorization& authorization,
                            std::string_view client,
                            const std::optional<std::string>& started_as = std::nullopt);
  // Pairs a desk with a one-time code: {desk, key}, or the reason it was refused.
  Reply pair_desk(std::string_view code, std::string_view name, std::string_view peer);
  // Where the network host offers this workspace ("Add a desk" needs it); nullopt: not shared.
  void set_shared_at(std::optional<SharedAt> shared);
  // The number of the latest committed write.
  uint64_t feed_sequence() const;
  // Waits until a change after `after` is committed, or `limit` passes.
  void wait_for_changes(uint64_t after, std::chrono::milliseconds limit);

  const std::filesystem::path& data_folder() const { return state_->data_folder; }
  AppState& state_for_testing() { return *state_; }
  // One pass of the e-mail sender, as its thread runs it: reminders, then every due message.
  void run_outbox_for_testing();

 private:
  explicit App(std::shared_ptr<AppState> state);

  std::shared_ptr<AppState> state_;
  std::unique_ptr<BackupWorker> backup_worker_;  // holds only a weak reference to state_
  // The e-mail sender's thread: the same periodic runner, also holding a weak reference only.
  std::unique_ptr<BackupWorker> outbox_worker_;
};

}  // namespace korvel
