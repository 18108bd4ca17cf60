// The two schema scripts: the only source of the database's statement texts. Backup validation
// compares a backup's sqlite_master with a fresh in-memory migration, so each statement is written
// once, here.
#pragma once

namespace korvel {

constexpr int kSchemaVersion = 2;

extern const char* const kSchemaVersion1;  // ends with PRAGMA user_version = 1
extern const char* const kSchemaVersion2;  // ends with PRAGMA user_version = 2

}  // namespace korvel
