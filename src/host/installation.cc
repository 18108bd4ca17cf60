/*
 * Chooses, when the installation is opened, between this computer's own App workspace and a
 * DeskLink to a host, then forwards each Workspace call to whichever one is current. Joining a
 * host swaps the App for a DeskLink, and leaving swaps a fresh App back in; mutex_ guards each
 * swap. The App is held by a shared_ptr whose deleter removes the own workspace's database files
 * once joined_ is set, so those files go only after the last holder lets the App go. Sharing runs
 * a NetworkHost over the own App, and its listen address is kept in sharing.json so that open()
 * can start sharing again.
 */
#include "host/installation.h"

#include <atomic>
#include <fstream>
#include <iostream>
#include <system_error>
#include <utility>

#include "app/app.h"
#include "base/failure.h"
#include "base/files.h"
#include "base/payload.h"
#include "host/desk_link.h"
#include "host/discovery.h"
#include "storage/migrate.h"

namespace korvel {
namespace {

// The files of a workspace of its own, which a new installation removes when it joins a host.
constexpr const char* kOwnWorkspaceFiles[] = {"rental.db", "rental.db-wal", "rental.db-shm",
                                              "signin.db", "signin.db-wal", "signin.db-shm"};

// How long the first-run screen's search listens for hosts' announcements.
constexpr auto kDiscoveryTime = std::chrono::milliseconds(1500);

// Where a window that shares its workspace listens, kept so that sharing resumes after a restart.
constexpr const char* kSharingFile = "sharing.json";

}  // namespace

// desk.json in the data folder decides the kind: when it reads as desk settings, the installation
// opens as a desk and skips sharing.json entirely.
std::unique_ptr<Installation> Installation::open(Config config) {
  std::filesystem::path folder = data_folder_for(config);
  config.data_dir = folder;
  std::optional<DeskSettings> desk = read_desk_settings(folder);
  auto installation =
      std::unique_ptr<Installation>(new Installation(std::move(folder), std::move(config)));
  // Held across open_own_workspace and start_sharing, which both expect the caller to hold mutex_.
  std::lock_guard lock(installation->mutex_);
  if (desk) {
    installation->workspace_ = std::make_shared<DeskLink>(std::move(*desk), installation->config_);
    return installation;
  }
  App& own = installation->open_own_workspace();
  std::ifstream sharing(installation->folder_ / kSharingFile);
  // Parsing with exceptions off yields a discarded value on bad text, and a missing file yields
  // null; neither is an object, so sharing simply stays off.
  const json shared = sharing ? json::parse(sharing, nullptr, false) : json();
  if (shared.is_object() && shared.value("listen", "") != "") {
    try {
      installation->start_sharing(own, shared["listen"].get<std::string>());
    } catch (const Failure& failure) {
      // The window opens all the same; Settings shows the workspace as not shared.
      std::cerr << "Could not share this workspace again: " << failure.what() << std::endl;
    }
  }
  return installation;
}

// Each call makes a new joined flag, so a workspace reopened after leaving starts as not joined,
// while an earlier App's deleter keeps its own flag.
App& Installation::open_own_workspace() {
  std::unique_ptr<App> opened = App::open(config_);
  // When the installation joins a host instead, the empty workspace it opened goes with the App.
  auto joined = std::make_shared<std::atomic<bool>>(false);
  App& own = *opened;
  // The deleter captures the folder by value and the flag by shared_ptr, so it still works if the
  // Installation is gone before the last holder of the App, such as a call still running on a copy
  // from current().
  workspace_ = std::shared_ptr<App>(opened.release(), [folder = folder_, joined](App* app) {
    delete app;
    if (!*joined) return;
    // Errors are ignored one file at a time, so a missing -wal or -shm file does not stop the
    // others from being removed.
    for (const char* name : kOwnWorkspaceFiles) {
      std::error_code ignored;
      std::filesystem::remove(folder / name, ignored);
    }
  });
  joined_ = std::move(joined);
  return own;
}

Installation::Installation(std::filesystem::path folder, Config config)
    : folder_(std::move(folder)), config_(std::move(config)) {}

Installation::~Installation() { shared_.reset(); }

// Returns a copy under the lock, so a call in progress keeps its workspace alive even if join or
// leave replaces workspace_ meanwhile.
std::shared_ptr<Workspace> Installation::current() const {
  std::lock_guard lock(mutex_);
  return workspace_;
}

Reply Installation::execute(std::string_view action, std::string_view token, const json& payload,
                            std::string_view client) {
  // The call runs without mutex_, on the copy.
  return current()->execute(action, token, payload, client);
}

Reply Installation::start_google_login(const json& args) {
  return current()->start_google_login(args);
}

Reply Installation::portal_update(std::string_view token,
                                  const std::optional<std::string>& install_version) {
  return current()->portal_update(token, install_version);
}

Reply Installation::changes(std::string_view token, std::optional<uint64_t> after) {
  return current()->changes(token, after);
}

void Installation::request_stop() { current()->request_stop(); }

std::optional<Reply> Installation::installation_command(std::string_view command,
                                                        const json& args) {
  // Commands not named here give nullopt, meaning this class does not handle them.
  if (command == "desk_discover") {
    // Blocks for kDiscoveryTime (1.5 s) while it listens for announcements.
    return Reply::of([]() -> json {
      json hosts = json::array();
      for (const FoundHost& host : discover_hosts(kDiscoveryTime)) {
        hosts.push_back({{"address", host.address}, {"name", host.name}});
      }
      return hosts;
    });
  }
  if (command == "desk_probe") {
    return Reply::of([&]() -> json {
      const std::string address = required_text(args, "address");
      return {{"address", address}, {"fingerprint", probe_host(address).fingerprint}};
    });
  }
  // join, leave and share each take mutex_ themselves.
  if (command == "desk_join") return join(args);
  if (command == "desk_leave") return leave();
  if (command == "sharing_start") return share(args, true);
  if (command == "sharing_stop") return share(args, false);
  return std::nullopt;
}

void Installation::start_sharing(App& app, const std::string& listen) {
  shared_ = std::make_unique<NetworkHost>(app, HostOptions{listen});
}

Reply Installation::share(const json& args, bool start) {
  const std::string token = args.value("token", "");
  std::lock_guard lock(mutex_);
  // Only the own App can be shared; at a desk the DeskLink fails this cast.
  auto* app = dynamic_cast<App*>(workspace_.get());
  if (app == nullptr) return Reply::failure("A desk cannot share the workspace it works in.");
  // The App checks the caller's token before anything changes, for both start and stop.
  Reply allowed = app->execute("sharing.authorize", token, json::object());
  if (!allowed.ok) return allowed;
  return Reply::of([&]() -> json {
    const std::filesystem::path file = folder_ / kSharingFile;
    std::error_code ignored;
    // Stopping when nothing is shared still succeeds: resetting an empty shared_ and removing a
    // missing file both do nothing.
    if (!start) {
      shared_.reset();
      std::filesystem::remove(file, ignored);
    } else if (!shared_) {
      // A missing listen falls back to HostOptions' default; a non-string listen, such as a
      // number, is refused.
      const json listen = args.value("listen", json(HostOptions{}.listen));
      if (!listen.is_string()) throw Failure("listen must be ADDRESS:PORT");
      // Sharing starts before the file is written, so sharing.json records only an address that
      // started successfully.
      start_sharing(*app, listen.get<std::string>());
      std::filesystem::remove(file, ignored);
      const std::string text = to_compact_text({{"listen", listen}});
      write_new_file(file, 0600, [&](const WriteBytes& write) {
        write({reinterpret_cast<const unsigned char*>(text.data()), text.size()});
      });
    }
    // Both start and stop answer with the App's sharing.status.
    Reply status = app->execute("sharing.status", token, json::object());
    if (!status.ok) throw Failure(status.error, status.kind);
    return status.value;
  });
}

Reply Installation::join(const json& args) {
  std::lock_guard lock(mutex_);
  // Only a new installation joins: one with a workspace of its own keeps it.
  const auto* app = dynamic_cast<App*>(workspace_.get());
  if (app == nullptr) return Reply::failure("This computer is already a desk of a workspace.");
  const Reply status = workspace_->execute("status", "", json::object());
  // Joining goes on only when the App's status succeeds and reports setup as true; any other
  // result refuses.
  if (!status.ok || status.value.value("setup", false) != true) {
    return Reply::failure("This computer keeps a workspace of its own, so it cannot join another.");
  }
  Reply joined = Reply::of([&]() -> json {
    DeskSettings desk =
        join_host(folder_, required_text(args, "address"), required_text(args, "fingerprint"),
                  required_text(args, "code"), required_text(args, "name"));
    *joined_ = true;  // before the App is let go: its empty workspace goes with it
    // Dropping this reference lets the App's deleter run once its last holder lets go; if
    // join_host throws, neither the flag nor the workspace has changed.
    workspace_ = std::make_shared<DeskLink>(std::move(desk), config_);
    return {{"joined", true}};
  });
  return joined;
}

Reply Installation::leave() {
  std::lock_guard lock(mutex_);
  auto* desk = dynamic_cast<DeskLink*>(workspace_.get());
  if (desk == nullptr) return Reply::failure("This computer is not a desk of another workspace.");
  // A desk still let in is removed at the host first, so that no live key is left behind; one
  // whose host is gone for good may leave all the same.
  const Reply status = desk->execute("status", "", json::object());
  // Leaving is allowed only when the status fails as Revoked or Unreachable; a successful status,
  // or any other kind of failure, refuses.
  const bool let_go = !status.ok && (status.kind == FailureKind::Revoked ||
                                     status.kind == FailureKind::Unreachable);
  if (!let_go) {
    return Reply::failure("This desk still belongs to the workspace at " +
                          desk->settings().address +
                          ". Remove it first in Settings → Desks at the host or another desk.");
  }
  return Reply::of([&]() -> json {
    std::error_code error;
    // A missing file gives no error; any other error stops the leave before a workspace is opened,
    // so the DeskLink stays current.
    std::filesystem::remove(folder_ / kDeskSettingsFile, error);
    if (error) throw Failure("Could not leave the workspace: " + error.message());
    // A new installation again: it may create a workspace or join one.
    open_own_workspace();
    return {{"left", true}};
  });
}

}  // namespace korvel
