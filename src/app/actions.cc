#include "app/actions.h"

#include <array>
#include <stdexcept>
#include <unordered_set>

#include "access/roles.h"
#include "app/app_state.h"
#include "base/payload.h"

namespace korvel {
namespace {

json workspace_status(Context& ctx, const json&) {
  return {{"setup", ctx.db.query_int("SELECT COUNT(*) FROM users") == 0}};
}

json pending_count(Context& ctx, const json&) {
  return ctx.db.query_int("SELECT COUNT(*) FROM bookings WHERE status='pending'");
}

json google_link_authorize(Context& ctx, const json&) { return {{"id", ctx.user_id}}; }

json updates_authorize(Context&, const json&) { return {{"ok", true}}; }

std::string list_key(const json& payload) {
  const std::string kind = optional_text(payload, "kind");
  if (kind == "employees" || kind == "backups") return "admin";
  if (kind == "audit") return "audit";
  return "read";
}

std::string party_key(const json& payload) {
  return optional_text(payload, "kind") == "supplier" ? "inventory" : "customers";
}

const std::array kPublicActions = {
    PublicAction{"status", workspace_status},
    PublicAction{"startup", workspace_status},
    PublicAction{"setup", nullptr},
    PublicAction{"login", nullptr},
    PublicAction{"session.restore", nullptr},
    PublicAction{"logout", nullptr},
    PublicAction{"setup.google", nullptr},
    PublicAction{"google.confirm", nullptr},
    PublicAction{"setup.cancel", nullptr},
};

const std::array kAuthorisedActions = {
    // Reading and reporting
    AuthorisedAction{"list", "", list_key, nullptr},
    AuthorisedAction{"settings", "read", nullptr, nullptr},
    AuthorisedAction{"settings.save", "admin", nullptr, nullptr},
    AuthorisedAction{"dashboard", "read", nullptr, nullptr},
    AuthorisedAction{"booking.pending_count", "read", nullptr, pending_count},
    AuthorisedAction{"report", "reports", nullptr, nullptr},
    AuthorisedAction{"export.file", "read", nullptr, nullptr},
    AuthorisedAction{"integrity", "read", nullptr, nullptr},
    // Contacts and rentals
    AuthorisedAction{"party.save", "", party_key, nullptr},
    AuthorisedAction{"customer.history", "read", nullptr, nullptr},
    AuthorisedAction{"booking.detail", "read", nullptr, nullptr},
    AuthorisedAction{"availability", "read", nullptr, nullptr},
    AuthorisedAction{"booking.create", "bookings", nullptr, nullptr},
    AuthorisedAction{"booking.transition", "bookings", nullptr, nullptr},
    AuthorisedAction{"booking.extend", "bookings", nullptr, nullptr},
    AuthorisedAction{"booking.update", "bookings", nullptr, nullptr},
    AuthorisedAction{"booking.return", "bookings", nullptr, nullptr},
    AuthorisedAction{"payment.post", "payments", nullptr, nullptr},
    // Inventory
    AuthorisedAction{"product.create", "inventory", nullptr, nullptr},
    AuthorisedAction{"product.update", "inventory", nullptr, nullptr},
    AuthorisedAction{"product.adjust", "inventory", nullptr, nullptr},
    AuthorisedAction{"maintenance.save", "inventory", nullptr, nullptr},
    AuthorisedAction{"location.save", "locations", nullptr, nullptr},
    AuthorisedAction{"location.stock", "locations", nullptr, nullptr},
    AuthorisedAction{"asset.event", "asset_lifecycle", nullptr, nullptr},
    // Operations
    AuthorisedAction{"document.issue", "documents", nullptr, nullptr},
    AuthorisedAction{"inspection.template.save", "inspections", nullptr, nullptr},
    AuthorisedAction{"inspection.record", "inspections", nullptr, nullptr},
    AuthorisedAction{"dispatch.save", "dispatch", nullptr, nullptr},
    AuthorisedAction{"purchasing.save", "purchasing", nullptr, nullptr},
    AuthorisedAction{"notification.enqueue", "notifications", nullptr, nullptr},
    // Administration
    AuthorisedAction{"permission.save", "admin", nullptr, save_permission},
    AuthorisedAction{"employee.create", "admin", nullptr, nullptr},
    AuthorisedAction{"employee.update", "admin", nullptr, nullptr},
    AuthorisedAction{"employee.disable", "admin", nullptr, nullptr},
    AuthorisedAction{"password.change", "read", nullptr, nullptr},
    AuthorisedAction{"backup.status", "admin", nullptr, nullptr},
    AuthorisedAction{"backup.automatic", "admin", nullptr, nullptr},
    AuthorisedAction{"backup.create", "admin", nullptr, nullptr},
    AuthorisedAction{"backup.restore", "admin", nullptr, nullptr},
    AuthorisedAction{"google.link.authorize", "admin", nullptr, google_link_authorize},
    AuthorisedAction{"updates.authorize", "admin", nullptr, updates_authorize},
};

// A name listed twice would make one of its handlers unreachable; refuse it at start-up.
[[maybe_unused]] const bool kNamesAreUnique = [] {
  std::unordered_set<std::string_view> names;
  for (const auto& action : kPublicActions) {
    if (!names.insert(action.name).second) throw std::logic_error("duplicate action");
  }
  for (const auto& action : kAuthorisedActions) {
    if (!names.insert(action.name).second) throw std::logic_error("duplicate action");
  }
  return true;
}();

}  // namespace

const PublicAction* find_public_action(std::string_view name) {
  for (const auto& action : kPublicActions) {
    if (action.name == name) return &action;
  }
  return nullptr;
}

const AuthorisedAction* find_authorised_action(std::string_view name) {
  for (const auto& action : kAuthorisedActions) {
    if (action.name == name) return &action;
  }
  return nullptr;
}

std::string permission_key(const AuthorisedAction* action, const json& payload) {
  if (action == nullptr) return "read";
  return action->key_for ? action->key_for(payload) : std::string(action->key);
}

}  // namespace korvel
