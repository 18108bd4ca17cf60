/*
 * Handles the workspace's first setup and the employee account actions. Each handler reads and
 * checks its payload and hashes any password before it opens a transaction. It then writes the
 * users row and an audit entry in that one transaction. Only after commit does it end the affected
 * employee's sessions in the in-memory session table. complete_setup is shared with the Google
 * sign-up path, which passes an identity built from the profile instead of the payload. Because
 * the checks come before the writes, a rejected payload leaves the database untouched.
 */
#include "access/employees.h"

#include <optional>

#include "access/access_state.h"
#include "access/passwords.h"
#include "access/roles.h"
#include "access/sessions.h"
#include "access/signin.h"
#include "base/failure.h"
#include "base/payload.h"
#include "storage/bound_values.h"
#include "storage/settings.h"
#include "storage/transaction.h"

namespace korvel {
namespace {

// One of the seven role texts, compared exactly after trimming.
std::string required_role(const json& payload) {
  std::string role = required_text(payload, "role");
  if (!is_known_role(role)) throw Failure("Invalid role");
  return role;
}

// The payload's `active` as a boolean; "Choose an account status" for anything else.
bool required_status(const json& payload) {
  return required_bool(payload, "active", "Choose an account status");
}

}  // namespace

RecordId complete_setup(Context& ctx, const json& identity, const std::string& password_hash,
                        const json& settings) {
  // The immediate transaction takes the write lock before the count, so two setups running at once
  // cannot both see zero users and each insert an administrator.
  auto tx = begin_write(ctx.db, Mode::Immediate);
  if (ctx.db.query_int("SELECT COUNT(*) FROM users") != 0) {
    throw Failure("Setup is already complete");
  }
  const RecordId id = new_record_id();
  const std::string username = required_text(identity, "username");
  const std::string name = required_text(identity, "name");
  ctx.db.exec(
      "INSERT INTO users(id,username,name,password_hash,role) "
      "VALUES(?1,?2,?3,?4,'administrator')",
      {id, username, name, password_hash});
  // The settings document is stored as compact JSON text in the row with id 1.
  ctx.db.exec("INSERT INTO settings VALUES(1,?1)", {to_compact_text(settings)});
  // write_audit takes the actor explicitly, because nobody is signed in during setup; the new
  // administrator is both actor and subject.
  write_audit(tx, id, "setup.complete", id, "", ctx.now());
  tx.commit();
  return id;
}

json setup_workspace(Context& ctx, const json& payload) {
  // Hashing comes first, so a password that breaks the password rule fails before the settings are
  // checked or anything is written.
  const std::string password_hash = hash_password(optional_text(payload, "password"));
  const json settings = member_or_null(payload, "settings");
  validate_settings(settings);
  // The returned id is not used here, since no session is opened.
  complete_setup(ctx, payload, password_hash, settings);
  // No session: the client signs in next.
  return {{"ok", true}};
}

json create_employee(Context& ctx, const json& payload) {
  const std::string role = required_role(payload);
  const std::string password_hash = hash_password(optional_text(payload, "password"));
  // Deferred is enough: the insert is the only statement, and the unique index, not an earlier
  // read, decides duplicates.
  auto tx = begin_write(ctx.db, Mode::Deferred);
  const RecordId id = new_record_id();
  const std::string username = required_text(payload, "username");
  const std::string name = required_text(payload, "name");
  // The NOCASE unique index refuses a user name that exists in another letter case.
  ctx.db.exec("INSERT INTO users(id,username,name,password_hash,role) VALUES(?1,?2,?3,?4,?5)",
              {id, username, name, password_hash, role});
  // The role goes into the audit detail, so the log shows what access was granted.
  ctx.audit(tx, "employee.create", id, role);
  tx.commit();
  return {{"id", id}};
}

json update_employee(Context& ctx, const json& payload) {
  const std::string id = required_text(payload, "id");
  const std::string name = required_text(payload, "name");
  const std::string role = required_role(payload);
  const bool active = required_status(payload);
  // This check only guards the caller's own row. For example, the caller sending active false, or
  // any role other than owner or administrator, for their own id is refused before any write.
  if (id == ctx.user_id && (!active || (role != "owner" && role != "administrator"))) {
    throw Failure("You cannot disable or remove your own administrative access");
  }
  const std::string password = optional_text(payload, "password");
  // An empty password keeps the current one: nullopt binds as NULL and COALESCE keeps the stored
  // password_hash.
  const std::optional<std::string> password_hash =
      password.empty() ? std::nullopt : std::optional(hash_password(password));

  // Immediate, because the update is followed by a count that must not see other writers change
  // roles or statuses before commit.
  auto tx = begin_write(ctx.db, Mode::Immediate);
  if (ctx.db.query_int("SELECT COUNT(*) FROM users WHERE id=?1", {id}) != 1) {
    throw Failure("Employee not found");
  }
  ctx.db.exec(
      "UPDATE users SET name=?1,role=?2,active=?3,password_hash=COALESCE(?4,password_hash) "
      "WHERE id=?5",
      {name, role, int64_t{active ? 1 : 0}, nullable(password_hash), id});
  // Counted after the update inside the same transaction, so the throw rolls the update back and
  // the row stays as it was.
  if (ctx.db.query_int(
          "SELECT COUNT(*) FROM users WHERE active=1 AND role IN ('administrator','owner')") == 0) {
    throw Failure("Keep at least one active administrator or owner");
  }
  // The detail records only whether the password was reset, never the password or its hash.
  ctx.audit(tx, "employee.update", id,
            "role=" + role + "; active=" + (active ? "true" : "false") +
                "; password reset=" + (password_hash ? "true" : "false"));
  tx.commit();
  // Runs after commit, so sessions end only for a change that took effect; the caller's own token
  // is spared when they edit their own row.
  end_sessions_of_user_except(ctx.access.sessions, id, ctx.token);
  return {{"id", id}};
}

json disable_employee(Context& ctx, const json& payload) {
  const std::string id = required_text(payload, "id");
  if (id == ctx.user_id) throw Failure("You cannot disable your own account");
  auto tx = begin_write(ctx.db, Mode::Deferred);
  ctx.db.exec("UPDATE users SET active=0 WHERE id=?1", {id});  // an unknown id changes nothing
  // The audit entry is written even when the id matched no row.
  ctx.audit(tx, "employee.disable", id);
  tx.commit();
  // All of the employee's sessions end; the caller cannot be that employee because of the check
  // above.
  end_sessions_of_user(ctx.access.sessions, id);
  return {{"ok", true}};
}

json change_password(Context& ctx, const json& payload) {
  // The current password is required even though the caller already holds a session.
  verify_own_password(ctx, optional_text(payload, "current"), "Current password is incorrect");
  const std::string password_hash = hash_password(optional_text(payload, "password"));
  // A single statement with no explicit transaction; it touches only the caller's own row.
  ctx.db.exec("UPDATE users SET password_hash=?1 WHERE id=?2", {password_hash, ctx.user_id});
  // Other windows and earlier sign-ins must sign in with the new password; this one continues.
  end_sessions_of_user_except(ctx.access.sessions, ctx.user_id, ctx.token);
  return {{"ok", true}};
}

}  // namespace korvel
