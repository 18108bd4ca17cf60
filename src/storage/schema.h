// The schema scripts: the only source of the database's statement texts. Backup validation
// compares a backup's sqlite_master with a fresh in-memory migration, so each statement is written
// once, here.
#pragma once

#include <string>

namespace korvel {

constexpr int kSchemaVersion = 5;

extern const char* const kSchemaVersion1;  // ends with PRAGMA user_version = 1
extern const char* const kSchemaVersion2;  // ends with PRAGMA user_version = 2
extern const std::string kSchemaVersion3;  // ends with PRAGMA user_version = 3
extern const char* const kSchemaVersion4;  // ends with PRAGMA user_version = 4
extern const char* const kSchemaVersion5;  // ends with PRAGMA user_version = 5

}  // namespace korvel
