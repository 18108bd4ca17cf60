// Password sign-in, remembered sign-in and sign-out, and the sign-in store they share with Google
// sign-in.
//
// Sessions live in AccessState::sessions (see access/sessions.h). Failed sign-ins are counted in
// AccessState::sign_in_failures per (user name, client) and per client, the client being who sent
// the request (this computer's window, or the serve bridge's peer address). A record counts
// failures that follow each other within 300 seconds and blocks for 300 seconds from the last:
// a user name from one client at the fifth failure, until a successful sign-in of that name from
// that client removes it; a client at its thirtieth failure, whatever the names. So guesses from
// one client neither lock the person at another out nor try many names at speed. Both tables are
// in memory only. Every function here expects the caller to hold the application's lock (execute
// does).
//
// The sign-in store is a small SQLite file, signin.db, in the data folder beside rental.db and
// outside backups. It holds text rows keyed by (device, kind); device is always this
// installation's device_id. Kinds: "remembered" (JSON {"credential": password hash, "user": user
// id}) and the Google links ("google-account:…", "google-user:…", "google-photo:…").
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/record_id.h"
#include "storage/context.h"
#include "storage/database.h"

namespace korvel {

constexpr const char* kSignInStoreFile = "signin.db";
// Sign-in store kind of a user's Google profile picture, followed by the user id.
constexpr const char* kGooglePhotoKind = "google-photo:";

// --- Sign-in store ------------------------------------------------------------------------------

// Opens (creating if missing) data_folder/signin.db with the database's open flags, synchronous
// FULL, and its table. Open it for one use and let it go; SQLite's error text on failure.
std::unique_ptr<Database> open_signin_store(const std::filesystem::path& data_folder);

// The row's data, or nullopt when there is none.
std::optional<std::string> signin_store_read(Database& store, std::string_view device_id,
                                             std::string_view kind);
// Writes the row, replacing the data of an existing (device, kind).
void signin_store_write(Database& store, std::string_view device_id, std::string_view kind,
                        std::string_view data);
// Removes the row; a missing row is not an error.
void signin_store_delete(Database& store, std::string_view device_id, std::string_view kind);

// The same three, each opening the store for the one call.
std::optional<std::string> signin_store_read(const std::filesystem::path& data_folder,
                                             std::string_view device_id, std::string_view kind);
void signin_store_write(const std::filesystem::path& data_folder, std::string_view device_id,
                        std::string_view kind, std::string_view data);
void signin_store_delete(const std::filesystem::path& data_folder, std::string_view device_id,
                         std::string_view kind);

// This installation's device_id, from rental.db's `device` row.
std::string read_device_id(Database& db);

// --- Remembered sign-in --------------------------------------------------------------------------

// Remembers `user_id` with its current password hash for this installation, replacing any earlier
// remembered sign-in. "Query returned no rows" when the user is not active.
void remember_sign_in(const Context& ctx, const RecordId& user_id);
// Forgets the remembered sign-in of this installation (after a sign-out or a restore).
void forget_remembered_sign_in(const Context& ctx);

// --- Sessions ------------------------------------------------------------------------------------

// Opens a session for an active user and answers the sign-in result {id, name, role, token}.
// "Account disabled or removed" when the user is missing or inactive.
json open_session_for_user(Context& ctx, const RecordId& user_id);

// `text` in Unicode lower case (full mapping, with the final-sigma rule), independent of the
// process locale. Invalid UTF-8 is replaced first. The throttle key of a user name.
std::string unicode_lower(std::string_view text);

// Checks `password` against the signed-in user's own password under the sign-in throttle of
// their user name and the caller's client, so a session left open cannot be used to guess it: "Too
// many attempts. Try again in five minutes." while the name is blocked, `wrong_password` (counted)
// when it does not match.
void verify_own_password(Context& ctx, std::string_view password, const char* wrong_password);

// --- Handlers ------------------------------------------------------------------------------------

json login(Context& ctx, const json& payload);            // login
json restore_session(Context& ctx, const json& payload);  // session.restore
json logout(Context& ctx, const json& payload);           // logout

}  // namespace korvel
