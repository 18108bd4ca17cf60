/*
 * Decides what each role may do. role_allows answers from fixed tables: administrator and owner
 * pass every key, and each of the other five roles reads its own column, with operational keys
 * using one shared column rule. user_allows and check_stored_switch look up the role stored for a
 * user first. check_stored_switch reads only the role_permissions switch that save_permission
 * writes, and treats a missing row as allowed.
 */
#include "access/roles.h"

#include <array>
#include <string>

#include "base/failure.h"
#include "base/payload.h"
#include "storage/transaction.h"

namespace korvel {
namespace {

constexpr std::array<std::string_view, 7> kRoles = {
    "administrator", "owner", "manager", "staff", "inventory", "accountant", "auditor"};

constexpr std::array<std::string_view, 7> kOperationalKeys = {
    "locations",  "dispatch",      "documents",      "inspections",
    "purchasing", "notifications", "asset_lifecycle"};

// Which roles hold each key besides administrator and owner, who hold every key.
struct KeyRule {
  std::string_view key;
  // The columns follow kRoles from index 2 on, so role_allows can derive a role's column from its
  // position in kRoles.
  std::array<bool, 5> allowed;  // manager, staff, inventory, accountant, auditor
};

constexpr std::array<KeyRule, 8> kKeyRules = {{
    {"read", {true, true, true, true, true}},
    {"customers", {true, true, false, false, false}},
    {"bookings", {true, true, false, false, false}},
    {"payments", {true, true, false, true, false}},
    {"refunds", {true, false, false, true, false}},
    {"inventory", {true, false, true, false, false}},
    {"reports", {true, false, false, true, true}},
    {"audit", {true, false, false, false, true}},
}};
constexpr std::array<bool, 5> kOperationalRule = {true, true, true, true, false};

}  // namespace

bool is_known_role(std::string_view role) {
  for (std::string_view known : kRoles) {
    if (role == known) return true;
  }
  return false;
}

bool is_operational_key(std::string_view key) {
  for (std::string_view operational : kOperationalKeys) {
    if (key == operational) return true;
  }
  return false;
}

bool role_allows(std::string_view role, std::string_view key) {
  if (role == "administrator" || role == "owner") return true;
  // The column is the role's kRoles index minus 2. For example, "accountant" is kRoles[5], so it
  // gets column 3, and "refunds" gives allowed[3], which is true.
  std::size_t column = 0;
  while (column < 5 && kRoles[column + 2] != role) ++column;
  if (column == 5) return false;  // not a role at all
  // Operational keys are checked first and share one column rule, under which every role but
  // auditor passes.
  if (is_operational_key(key)) return kOperationalRule[column];
  for (const KeyRule& rule : kKeyRules) {
    if (rule.key == key) return rule.allowed[column];
  }
  // A key with no rule, such as "admin", passes only for administrator and owner, which returned
  // earlier.
  return false;  // admin and any other key
}

namespace {

std::string stored_role(Database& db, std::string_view user_id) {
  return db.query_text("SELECT role FROM users WHERE id=?1", {std::string(user_id)});
}

}  // namespace

bool user_allows(Database& db, std::string_view user_id, std::string_view key) {
  return role_allows(stored_role(db, user_id), key);
}

void check_stored_switch(Database& db, std::string_view user_id, std::string_view key) {
  const std::string role = stored_role(db, user_id);
  // The scalar subquery yields NULL when no row exists, so COALESCE turns a missing switch into 1,
  // meaning allowed.
  const int64_t allowed = db.query_int(
      "SELECT COALESCE((SELECT allowed FROM role_permissions WHERE role=?1 AND permission=?2),1)",
      {role, std::string(key)});
  if (allowed != 1) throw Failure(kRoleRefused);
}

json save_permission(Context& ctx, const json& payload) {
  auto tx = begin_write(ctx.db, Mode::Deferred);
  const std::string role = required_text(payload, "role");
  const std::string permission = required_text(payload, "permission");
  const bool allowed = required_bool(payload, "allowed", "allowed must be boolean");
  // The upsert makes saving a switch again replace its value rather than add a duplicate row.
  ctx.db.exec(
      "INSERT INTO role_permissions(role,permission,allowed) VALUES(?1,?2,?3)\n"
      "         ON CONFLICT(role,permission) DO UPDATE SET allowed=excluded.allowed",
      {role, permission, int64_t{allowed ? 1 : 0}});
  // The audit entry is written in the same transaction, so the single commit records it together
  // with the switch.
  ctx.audit(tx, "permission.save", role, permission);
  tx.commit();
  return {{"ok", true}};
}

}  // namespace korvel
