// Where rental.db lives, and how a connection to it is opened, configured and migrated.
#pragma once

#include <filesystem>
#include <memory>

#include "base/config.h"
#include "storage/database.h"

namespace korvel {

// The per-user data folder: $XDG_DATA_HOME (or ~/.local/share) joined with the application
// identifier, or the legacy sibling "com.korvel.rental" when only that one holds rental.db.
// Created with its parents. Failure with the file system's text when that fails.
std::filesystem::path resolve_data_folder();
// The same rule for an explicit base folder (tests, --data-dir resolution is the caller's).
std::filesystem::path resolve_data_folder(const std::filesystem::path& base);
// The folder `config` names (--data-dir), else the per-user one.
std::filesystem::path data_folder_for(const Config& config);

// Only this account may read a workspace: makes `folder` 0700 and every file directly in it 0600,
// also those an earlier version left readable to others. The file system's text on failure.
void restrict_to_owner(const std::filesystem::path& folder);

// Creates `path` empty and readable by this account only, unless it exists. SQLite gives the
// journal and WAL files of a database the database file's own mode, so a database opened on such
// a file keeps all of them private.
void create_private_file(const std::filesystem::path& path);

// Opens `folder`/rental.db (restricting the folder to this account first), configures it (foreign
// keys, WAL, synchronous FULL) and migrates it.
std::unique_ptr<Database> open_database(const std::filesystem::path& folder);

// An in-memory database with the same open flags, not yet migrated.
std::unique_ptr<Database> open_memory_database();

// Brings a configured connection to the current schema version in one immediate transaction.
// "This database requires a newer version of Korvel Rental" for a newer file, which is left as is.
void migrate(Database& db);

}  // namespace korvel
