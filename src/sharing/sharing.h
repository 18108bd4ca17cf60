// The actions of sharing a workspace, and what a request from a desk may not do: name a path on
// the host's disk.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/json.h"
#include "storage/context.h"

namespace korvel {

// The host's folder for the backups desks ask for, inside its data folder.
constexpr const char* kHostBackupFolder = "backups";

// The client name the network host gives a desk's requests ("desk:" + its id): the sign-in
// throttle counts per desk.
std::string desk_client(std::string_view desk_id);
bool is_desk_client(std::string_view client);

// The file a backup or restore of this request uses. From this computer: `requested` as it is.
// From a desk: only its file name, in the host's backup folder (made if missing), so a desk never
// makes the host read or write a path of its choosing.
std::filesystem::path backup_file_for(const Context& ctx, const std::string& requested);
// The folder automatic backups of this request write into: from a desk, the host's backup folder.
std::filesystem::path backup_folder_for(const Context& ctx, const std::string& requested);

// sharing.status {} -> {sharing, address, fingerprint, desks}
json sharing_status(Context& ctx, const json& payload);
// sharing.add_desk {} -> {code, expires_at, address, fingerprint}
json sharing_add_desk(Context& ctx, const json& payload);
// sharing.revoke {id} -> {ok}
json sharing_revoke(Context& ctx, const json& payload);

// Pairs a desk with a code; writes the audit entry. The caller holds the application's lock.
json pair_desk(Context& ctx, std::string_view code, std::string_view name, std::string_view peer);

}  // namespace korvel
