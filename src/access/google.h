// Google sign-in on the local side: mapping a Google profile onto a local user through the links
// in the sign-in store, and the actions that finish a Google sign-up or a sign-in that first needs
// the workspace password.
//
// Links, per installation (device_id), in the sign-in store (access/signin.h):
//   "google-account:" + profile id -> local user id
//   "google-user:" + local user id -> profile id
//   "google-photo:" + local user id -> profile picture URL
// Invariant: a profile and a local user are linked to each other or to nobody; a resolution that
// would break that pairing fails before anything is written. Only google_unlink removes links,
// and only the caller's own.
//
// AccessState::pending_google holds one profile waiting for `setup.google` (younger than 3600
// seconds) or `google.confirm` (at most 300 seconds old); a new sign-up or confirmation-needing
// sign-in replaces it. Every function here expects the caller to hold the application's lock.
#pragma once

#include <optional>

#include "base/json.h"
#include "base/record_id.h"
#include "storage/context.h"

namespace korvel {

// The resolution's answer when no link or e-mail match names a local user. The caller keeps the
// profile pending and the client asks for the workspace password once (`google.confirm`).
constexpr const char* kVerifyWorkspacePassword =
    "Verify your existing workspace password once to continue with Google.";

// Signs in the local user `profile` (the gateway's user object) belongs to: `chosen_user` when
// given, else the linked user, else the active user whose username is the profile's e-mail
// (letter case ignored). Writes the links, opens a session, appends "login.google" and remembers
// the sign-in on this installation. Returns the sign-in result with the profile's `email` and
// `picture` (null when absent).
// Fails with kVerifyWorkspacePassword when no user is found, with "This Google account or local
// user already has a different account link." when a link or the e-mail match names another
// user (nothing is written then), and with "Account disabled or removed" for an inactive target.
json resolve_google_sign_in(Context& ctx, const json& profile,
                            const std::optional<RecordId>& chosen_user);

// Fills AccessState::pending_google with a new ticket, `profile` and now; returns the ticket.
RecordId hold_pending_google(Context& ctx, const json& profile);

json google_confirm(Context& ctx, const json& payload);  // google.confirm
json setup_google(Context& ctx, const json& payload);    // setup.google
json setup_cancel(Context& ctx, const json& payload);    // setup.cancel
// google.unlink: removes the caller's own Google link (both sides and the picture), so only a
// password signs them in again -> {"unlinked": true when there was a link}.
json google_unlink(Context& ctx, const json& payload);

}  // namespace korvel
