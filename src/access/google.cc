/*
 * Maps a verified Google profile onto a local user and runs the actions that follow from it.
 * resolve_google_sign_in reads and writes the link pairs in the separate sign-in store under one
 * immediate transaction. It then opens the session and writes the audit entry in the workspace
 * database. A profile that is waiting sits in AccessState::pending_google, filled by
 * hold_pending_google. google_confirm and setup_google use it within their windows and clear it
 * when they succeed; setup_cancel drops it. google_unlink is the one path that deletes links.
 */
#include "access/google.h"

#include <chrono>
#include <memory>
#include <string>

#include "access/access_state.h"
#include "access/employees.h"
#include "access/passwords.h"
#include "access/signin.h"
#include "base/failure.h"
#include "base/payload.h"
#include "storage/settings.h"
#include "storage/transaction.h"

namespace korvel {
namespace {

constexpr const char* kGoogleAccountKind = "google-account:";
constexpr const char* kGoogleUserKind = "google-user:";
constexpr const char* kDifferentLink =
    "This Google account or local user already has a different account link.";
// The comparisons differ. google.confirm accepts an age up to and including 300 seconds, while
// setup.google needs an age below 3600. So an age of exactly 300 passes confirm, and exactly 3600
// fails setup.
constexpr auto kConfirmWindow = std::chrono::seconds(300);
constexpr auto kSignUpWindow = std::chrono::seconds(3600);

// Whole seconds since the pending item was filled.
std::chrono::seconds pending_age(const Context& ctx, const PendingGoogle& pending) {
  // duration_cast truncates, so an age of 300.9 seconds reads as 300 and still passes the confirm
  // window.
  return std::chrono::duration_cast<std::chrono::seconds>(ctx.clock.monotonic_now() -
                                                          pending.created);
}

}  // namespace

json resolve_google_sign_in(Context& ctx, const json& profile,
                            const std::optional<RecordId>& chosen_user) {
  const std::string profile_id = required_text(profile, "id");
  // Lower-cased so it can be compared with lower(username); only an active user counts as an
  // e-mail match.
  const std::string email = unicode_lower(required_text(profile, "email"));
  const std::optional<json> email_row = ctx.db.query_optional_row(
      "SELECT id FROM users WHERE lower(username) = ?1 AND active = 1", {email});
  const std::optional<RecordId> email_match =
      email_row ? std::optional((*email_row)["id"].get<std::string>()) : std::nullopt;

  // The sign-in store is its own database in the data folder. One transaction covers the link
  // reads, the pairing check and the writes, so all of them see the same state.
  const std::unique_ptr<Database> store = open_signin_store(ctx.data_folder);
  auto tx = begin_write(*store, Mode::Immediate);
  // Links are keyed by this installation's device id, which is read from the workspace database.
  const std::string device_id = read_device_id(ctx.db);
  const std::optional<std::string> linked_user =
      signin_store_read(*store, device_id, kGoogleAccountKind + profile_id);

  // The order of precedence is a user proven by password in google.confirm, then an existing link,
  // then the e-mail match.
  const std::optional<RecordId> target = chosen_user   ? chosen_user
                                         : linked_user ? linked_user
                                                       : email_match;
  if (!target) throw Failure(kVerifyWorkspacePassword, FailureKind::ConfirmPassword);
  const std::optional<std::string> linked_profile =
      signin_store_read(*store, device_id, kGoogleUserKind + *target);
  // Every source that names a user must agree with the target, and the target's own link must
  // point back to this profile. For example, a profile linked to user A whose e-mail matches
  // active user B fails here, before any write.
  if ((linked_user && *linked_user != *target) || (email_match && *email_match != *target) ||
      (linked_profile && *linked_profile != profile_id)) {
    throw Failure(kDifferentLink);
  }

  // Both sides of the pair are written every time; rewriting a pair that already exists leaves the
  // same values.
  signin_store_write(*store, device_id, kGoogleAccountKind + profile_id, *target);
  signin_store_write(*store, device_id, kGoogleUserKind + *target, profile_id);
  const json picture = text_or_null(profile, "picture");
  // The picture is stored only when the profile has one as text; otherwise any picture stored
  // earlier stays.
  if (picture.is_string()) {
    signin_store_write(*store, device_id, kGooglePhotoKind + *target, picture.get<std::string>());
  }
  // The sign-in store commits before anything is written to the workspace database.
  tx.commit();

  json session = open_session_for_user(ctx, *target);
  session["email"] = profile["email"];
  session["picture"] = picture;
  // The audit entry gets its own short deferred transaction on the workspace database, written
  // once the session exists.
  auto audit_tx = begin_write(ctx.db, Mode::Deferred);
  write_audit(audit_tx, *target, "login.google", *target, "", ctx.now());
  audit_tx.commit();
  remember_sign_in(ctx, *target);
  return session;
}

RecordId hold_pending_google(Context& ctx, const json& profile) {
  RecordId ticket = new_record_id();
  // Replaces any earlier pending profile, so only the latest ticket and profile remain.
  ctx.access.pending_google = PendingGoogle{ticket, profile, ctx.clock.monotonic_now()};
  return ticket;
}

json google_confirm(Context& ctx, const json& payload) {
  const std::optional<PendingGoogle>& pending = ctx.access.pending_google;
  // An expired slot is not cleared here; a later sign-up or sign-in replaces it.
  if (!pending || pending_age(ctx, *pending) > kConfirmWindow) {
    throw Failure("Continue with Google again.");
  }
  // A password sign-in like `login` (throttle, messages, audit); its session is discarded, the
  // resolution opens the one the client gets.
  const json signed_in = login(ctx, payload);
  // The token from login is removed, so the confirmation ends up with a single session.
  ctx.access.sessions.erase(signed_in["token"].get<std::string>());
  // The id that login signed in becomes chosen_user. It outranks any link or e-mail match, but it
  // must still agree with them.
  json session = resolve_google_sign_in(ctx, pending->profile, signed_in["id"].get<std::string>());
  // Cleared only after resolution succeeds; a link conflict leaves the profile pending.
  ctx.access.pending_google.reset();
  return session;
}

json setup_google(Context& ctx, const json& payload) {
  const std::optional<PendingGoogle>& pending = ctx.access.pending_google;
  if (!pending) throw Failure("Sign in again to finish setup.");
  // The ticket must equal the one hold_pending_google returned, and the age must be below 3600
  // seconds.
  if (optional_text(payload, "ticket") != pending->ticket ||
      pending_age(ctx, *pending) >= kSignUpWindow) {
    throw Failure("Sign up with Google again to continue.");
  }
  json settings = member_or_null(payload, "settings");
  validate_settings(settings);
  const std::string name = required_text(payload, "name");
  const std::string password_hash = hash_password(optional_text(payload, "password"));
  // complete_setup repeats this check inside its immediate transaction; this earlier check gives
  // the Google flow its own message.
  if (ctx.db.query_int("SELECT COUNT(*) FROM users") != 0) {
    throw Failure("Workspace already configured.");
  }

  // Copied because the pending slot is reset below, before resolution runs.
  const json profile = pending->profile;
  const std::string email = required_text(profile, "email");
  // The settings keep the e-mail as the profile gives it, while the username is its lower-cased
  // form.
  settings["email"] = email;
  complete_setup(ctx, {{"name", name}, {"username", unicode_lower(email)}}, password_hash,
                 settings);
  // Cleared once the workspace exists, so the ticket cannot finish setup a second time.
  ctx.access.pending_google.reset();
  // The new administrator's username is the e-mail, so the e-mail match finds them.
  return resolve_google_sign_in(ctx, profile, std::nullopt);
}

json setup_cancel(Context& ctx, const json&) {
  ctx.access.pending_google.reset();
  // Returns JSON null and succeeds even when nothing was pending.
  return nullptr;
}

json google_unlink(Context& ctx, const json&) {
  const std::unique_ptr<Database> store = open_signin_store(ctx.data_folder);
  auto tx = begin_write(*store, Mode::Immediate);
  const std::string device_id = read_device_id(ctx.db);
  const std::string user_link = kGoogleUserKind + ctx.user_id;
  const std::optional<std::string> profile_id = signin_store_read(*store, device_id, user_link);
  // Without a user-side link nothing is deleted, and the answer is false.
  if (profile_id) {
    // The profile's side of the pair only when it names the caller: nobody else's link goes.
    const std::string account_link = kGoogleAccountKind + *profile_id;
    if (signin_store_read(*store, device_id, account_link) == ctx.user_id) {
      signin_store_delete(*store, device_id, account_link);
    }
    signin_store_delete(*store, device_id, user_link);
    signin_store_delete(*store, device_id, kGooglePhotoKind + ctx.user_id);
  }
  // Commits even when nothing was deleted.
  tx.commit();
  return {{"unlinked", profile_id.has_value()}};
}

}  // namespace korvel
