/*
 * Exposes desk sharing as application commands and maps a desk's backup paths onto the host. A
 * client string "desk:<id>" marks a request from a paired desk. Backup paths sent by a desk are
 * cut to a file name inside the host's backup folder, while other clients keep the path they asked
 * for. The handlers read sharing state from the desk registry, and write pairings and revocations
 * to the audit log inside a write transaction on the main database.
 */
#include "sharing/sharing.h"

#include <system_error>

#include "base/failure.h"
#include "base/payload.h"
#include "sharing/sharing_state.h"
#include "storage/transaction.h"

namespace korvel {
namespace {

constexpr std::string_view kDeskPrefix = "desk:";
constexpr const char* kNotShared =
    "This workspace is not shared. Run korvel-rental host on this computer to share it.";

std::filesystem::path host_backup_folder(const Context& ctx) {
  const std::filesystem::path folder = ctx.data_folder / kHostBackupFolder;
  std::error_code error;
  // An existing folder is not an error; the folder is then restricted to its owner.
  std::filesystem::create_directory(folder, error);
  if (error) throw Failure(error.message());
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
  return folder;
}

}  // namespace

std::string desk_client(std::string_view desk_id) {
  return std::string(kDeskPrefix) + std::string(desk_id);
}

bool is_desk_client(std::string_view client) { return client.starts_with(kDeskPrefix); }

std::filesystem::path backup_file_for(const Context& ctx, const std::string& requested) {
  if (!is_desk_client(ctx.client)) return requested;
  // filename() drops every directory part, e.g. "../../x.db" -> "x.db". A path ending in a
  // separator has an empty file name and is rejected.
  const std::filesystem::path name = std::filesystem::path(requested).filename();
  if (name.empty() || name == "." || name == "..") throw Failure("Choose a backup file name");
  return host_backup_folder(ctx) / name;
}

std::filesystem::path backup_folder_for(const Context& ctx, const std::string& requested) {
  if (!is_desk_client(ctx.client)) return requested;
  // A desk's requested folder is ignored entirely in favour of the host's backup folder.
  return host_backup_folder(ctx);
}

json sharing_status(Context& ctx, const json&) {
  const std::optional<SharedAt> shared = ctx.sharing.desks.shared_at();
  return {{"sharing", shared.has_value()},
          {"address", shared ? json(shared->address) : json(nullptr)},
          {"fingerprint", shared ? json(shared->fingerprint) : json(nullptr)},
          {"desks", ctx.sharing.desks.list()}};
}

json sharing_add_desk(Context& ctx, const json&) {
  const std::optional<SharedAt> shared = ctx.sharing.desks.shared_at();
  if (!shared) throw Failure(kNotShared);
  const PairingCode code = ctx.sharing.desks.new_pairing_code(ctx.now());
  return {{"code", code.code},
          {"expires_at", code.expires_at},
          {"address", shared->address},
          {"fingerprint", shared->fingerprint}};
}

json sharing_revoke(Context& ctx, const json& payload) {
  const std::string id = required_text(payload, "id");
  // A desk cannot revoke itself; the check compares the caller's client string with the desk form
  // of the id.
  if (ctx.client == desk_client(id)) {
    throw Failure("You are working at this desk. Remove it from the host or from another desk.");
  }
  // The audit entry is written in the write transaction opened on the main database, and the
  // registry's own change is made while that transaction is open.
  Transaction tx = begin_write(ctx.db, Mode::Immediate);
  const std::string name = ctx.sharing.desks.revoke(id, ctx.now());
  ctx.audit(tx, "desk.revoke", id, "Removed desk " + name);
  tx.commit();
  return {{"ok", true}};
}

json pair_desk(Context& ctx, std::string_view code, std::string_view name, std::string_view peer) {
  Transaction tx = begin_write(ctx.db, Mode::Immediate);
  // The peer address only goes into the audit text. The returned key is the only copy of it that
  // leaves the host.
  const DeskCredentials desk = ctx.sharing.desks.pair(code, name, ctx.now());
  ctx.audit(tx, "desk.pair", desk.id,
            "Paired desk " + std::string(name) + " from " + std::string(peer));
  tx.commit();
  return {{"desk", desk.id}, {"key", desk.key}};
}

}  // namespace korvel
