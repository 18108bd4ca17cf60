// Backups of the live database and restores from them, and the checks that guard both.
//
// A backup is never a copy of rental.db as it lies on disk: it is an online-backup snapshot taken
// into a scratch file in the data folder, validated, sealed (backup/sealed_file.h) and written to a
// path that must not exist yet. Every function here uses the process's one connection, so the
// caller holds the application's lock (execute does; so does the automatic-backup worker).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/json.h"
#include "storage/context.h"
#include "storage/database.h"

namespace korvel {

// Runs the database checks in their fixed order and throws the first failing check's message:
// SQLite integrity, the schema version (this one, or an earlier one from version 2, which is then
// migrated in place: `db` must be writable for that), no view or trigger a fresh migration lacks,
// foreign keys, an active administrator or owner, the required tables, the settings document, a
// catalogue identical to a fresh migration, rows only the program's own writes could have left
// (whole amounts within their range, reversals that match their entry, bookings with lines and a
// readable settings copy; the message names the rule and the row), running balances that agree
// with the ledger, and no balance below 0.
// SQLite errors met on the way (an image that is no database at all) pass through as they are.
void validate_database(Database& db);

// Writes an encrypted, validated snapshot of `db` to `destination`, which must not exist, records
// it in `backups` and audits it as "backup.create" by `user_id`. The snapshot scratch file lives
// in `data_folder` and is removed on every path. Returns the destination path as text.
// Fails with "Choose a new backup filename; existing files are never overwritten", a validation
// message, the passphrase rule, or the file system's or SQLite's text; a failure writes no
// `backups` row and leaves no destination file behind.
std::string create_backup_file(Database& db, const std::filesystem::path& destination,
                               std::string_view passphrase,
                               const std::filesystem::path& data_folder, std::string_view user_id,
                               const Clock& clock);

// Removes from the data folder what backups and restores leave behind only when the program stops
// in the middle of one (a power cut, a kill): snapshot and restore scratch files with their
// journals, and files never given their name. Only files untouched for an hour, as another program
// working in the same folder may be writing one now. Best effort: what cannot be removed stays.
void remove_interrupted_files(const std::filesystem::path& data_folder);

json create_backup(Context& ctx, const json& payload);    // backup.create
json restore_backup(Context& ctx, const json& payload);   // backup.restore
json check_integrity(Context& ctx, const json& payload);  // integrity

}  // namespace korvel
