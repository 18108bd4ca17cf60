/*
 * Holds the gateway's two action tables and looks names up in them. Public actions run without a
 * session; authorised actions each carry a fixed permission key or a function that derives one
 * from the payload, and either a handler or a writer for large answers. The find functions scan a
 * table and compare names byte for byte, and permission_key picks the key the session must hold.
 * At start-up, a check throws if any name appears twice across the two tables.
 */
#include "app/actions.h"

#include <array>
#include <stdexcept>
#include <unordered_set>

#include "access/employees.h"
#include "access/google.h"
#include "access/roles.h"
#include "access/signin.h"
#include "app/app_state.h"
#include "backup/automatic.h"
#include "backup/backup.h"
#include "base/payload.h"
#include "documents/booking_document.h"
#include "documents/labels.h"
#include "documents/row_report.h"
#include "inventory/locations.h"
#include "inventory/products.h"
#include "inventory/stock.h"
#include "operations/contacts.h"
#include "operations/dispatch.h"
#include "operations/documents.h"
#include "operations/inspections.h"
#include "operations/notifications.h"
#include "operations/purchasing.h"
#include "outbox/mail_settings.h"
#include "outbox/messages.h"
#include "rentals/availability.h"
#include "rentals/booking_changes.h"
#include "rentals/booking_detail.h"
#include "rentals/bookings.h"
#include "rentals/day_sheet.h"
#include "rentals/ledger.h"
#include "rentals/planner.h"
#include "rentals/returns.h"
#include "reporting/dashboard.h"
#include "reporting/export.h"
#include "reporting/lists.h"
#include "reporting/reports.h"
#include "sharing/sharing.h"
#include "storage/settings.h"

namespace korvel {
namespace {

// A workspace with no users yet reports setup as true. Both "status" and "startup" answer with
// this.
json workspace_status(Context& ctx, const json&) {
  return {{"setup", ctx.db.query_int("SELECT COUNT(*) FROM users") == 0}};
}

// Answers with a bare number, not an object.
json pending_count(Context& ctx, const json&) {
  return ctx.db.query_int("SELECT COUNT(*) FROM bookings WHERE status='pending'");
}

// ctx.user_id is set from the authorised session before this runs, so the id returned is always
// the caller's own. finish_google_login reads it back as the user to link.
json google_link_authorize(Context& ctx, const json&) { return {{"id", ctx.user_id}}; }

// updates.authorize, export.authorize, sharing.authorize: the gateway's checks are the answer.
json authorized(Context&, const json&) { return {{"ok", true}}; }

// The permission key of "list" depends on the kind of list asked for. It is copied into a
// std::string because key_for must return one.
std::string list_key(const json& payload) {
  return std::string(list_permission_key(optional_text(payload, "kind")));
}

// "party.save" needs the permission of the contact kind named in the payload, not one fixed key.
std::string party_key(const json& payload) {
  return std::string(contact_permission_key(optional_text(payload, "kind")));
}

// execute looks names up here first, and a match runs its handler without any session or
// permission check. A name added here is therefore open to anyone who can reach the gateway.
const std::array kPublicActions = {
    PublicAction{"status", workspace_status},
    PublicAction{"startup", workspace_status},
    PublicAction{"setup", setup_workspace},
    PublicAction{"login", login},
    PublicAction{"session.restore", restore_session},
    PublicAction{"logout", logout},
    PublicAction{"setup.google", setup_google},
    PublicAction{"google.confirm", google_confirm},
    PublicAction{"setup.cancel", setup_cancel},
};

// Fields in order are name, key, key_for, handler and writer. An empty key is only valid with a
// key_for, as in "list" and "party.save". Entries with a null handler and a writer ("list",
// "report", "customer.history", "booking.agenda") answer only when the caller passes a buffer for
// written text. Without one, run_authorised throws "Unknown operation" after the permission check.
const std::array kAuthorisedActions = {
    // Reading and reporting
    AuthorisedAction{"list", "", list_key, nullptr, write_list},
    AuthorisedAction{"settings", "read", nullptr, read_settings},
    AuthorisedAction{"settings.save", "admin", nullptr, save_settings},
    AuthorisedAction{"dashboard", "read", nullptr, dashboard},
    AuthorisedAction{"booking.pending_count", "read", nullptr, pending_count},
    AuthorisedAction{"report", "reports", nullptr, nullptr, write_report},
    AuthorisedAction{"export.file", "read", nullptr, export_file},
    // A desk asks before it saves an export on its own disk.
    AuthorisedAction{"export.authorize", "read", nullptr, authorized},
    AuthorisedAction{"document.booking", "read", nullptr, document_booking},
    AuthorisedAction{"document.rows", "read", nullptr, document_rows},
    AuthorisedAction{"integrity", "read", nullptr, check_integrity},
    // Contacts and rentals
    AuthorisedAction{"party.save", "", party_key, party_save},
    AuthorisedAction{"customer.history", "read", nullptr, nullptr, customer_history},
    AuthorisedAction{"booking.detail", "read", nullptr, booking_detail_action},
    AuthorisedAction{"availability", "read", nullptr, availability},
    AuthorisedAction{"availability.now", "read", nullptr, availability_now},
    AuthorisedAction{"planner", "read", nullptr, planner},
    AuthorisedAction{"booking.day_sheet", "read", nullptr, booking_day_sheet},
    AuthorisedAction{"booking.agenda", "read", nullptr, nullptr, booking_agenda},
    AuthorisedAction{"booking.quote", "bookings", nullptr, booking_quote},
    AuthorisedAction{"booking.create", "bookings", nullptr, booking_create},
    AuthorisedAction{"booking.transition", "bookings", nullptr, booking_transition},
    AuthorisedAction{"booking.extend_quote", "bookings", nullptr, booking_extend_quote},
    AuthorisedAction{"booking.extend", "bookings", nullptr, booking_extend},
    AuthorisedAction{"booking.update", "bookings", nullptr, booking_update},
    AuthorisedAction{"booking.revise_quote", "bookings", nullptr, booking_revise_quote},
    AuthorisedAction{"booking.revise", "bookings", nullptr, booking_revise},
    AuthorisedAction{"booking.return_quote", "bookings", nullptr, booking_return_quote},
    AuthorisedAction{"booking.return", "bookings", nullptr, booking_return},
    AuthorisedAction{"payment.post", "payments", nullptr, payment_post},
    // Inventory
    AuthorisedAction{"product.create", "inventory", nullptr, product_create},
    AuthorisedAction{"product.update", "inventory", nullptr, product_update},
    AuthorisedAction{"product.adjust", "inventory", nullptr, product_adjust},
    AuthorisedAction{"maintenance.save", "inventory", nullptr, maintenance_save},
    AuthorisedAction{"location.save", "locations", nullptr, location_save},
    AuthorisedAction{"location.stock", "locations", nullptr, location_stock},
    AuthorisedAction{"asset.event", "asset_lifecycle", nullptr, asset_event},
    AuthorisedAction{"labels.render", "read", nullptr, labels_render},
    // Operations
    AuthorisedAction{"document.issue", "documents", nullptr, document_issue},
    AuthorisedAction{"inspection.template.save", "inspections", nullptr, inspection_template_save},
    AuthorisedAction{"inspection.record", "inspections", nullptr, inspection_record},
    AuthorisedAction{"dispatch.save", "dispatch", nullptr, dispatch_save},
    AuthorisedAction{"purchasing.save", "purchasing", nullptr, purchasing_save},
    AuthorisedAction{"notification.enqueue", "notifications", nullptr, notification_enqueue},
    AuthorisedAction{"outbox.message", "notifications", nullptr, outbox_message},
    AuthorisedAction{"outbox.retry", "notifications", nullptr, outbox_retry},
    AuthorisedAction{"outbox.cancel", "notifications", nullptr, outbox_cancel},
    AuthorisedAction{"mail.preview", "notifications", nullptr, mail_preview},
    AuthorisedAction{"booking.send_document", "notifications", nullptr, booking_send_document},
    // Administration
    AuthorisedAction{"permission.save", "admin", nullptr, save_permission},
    AuthorisedAction{"employee.create", "admin", nullptr, create_employee},
    AuthorisedAction{"employee.update", "admin", nullptr, update_employee},
    AuthorisedAction{"employee.disable", "admin", nullptr, disable_employee},
    AuthorisedAction{"password.change", "read", nullptr, change_password},
    AuthorisedAction{"backup.status", "admin", nullptr, backup_status},
    AuthorisedAction{"backup.automatic", "admin", nullptr, automatic_backups},
    AuthorisedAction{"backup.create", "admin", nullptr, create_backup},
    AuthorisedAction{"backup.restore", "admin", nullptr, restore_backup},
    AuthorisedAction{"mail.settings", "admin", nullptr, mail_settings},
    AuthorisedAction{"mail.settings.save", "admin", nullptr, save_mail_settings},
    AuthorisedAction{"mail.test", "admin", nullptr, mail_test},
    AuthorisedAction{"sharing.status", "admin", nullptr, sharing_status},
    AuthorisedAction{"sharing.add_desk", "admin", nullptr, sharing_add_desk},
    AuthorisedAction{"sharing.revoke", "admin", nullptr, sharing_revoke},
    // The window asks before it starts or stops sharing its workspace.
    AuthorisedAction{"sharing.authorize", "admin", nullptr, authorized},
    // Linking and unlinking only ever touch the caller's own account.
    AuthorisedAction{"google.link.authorize", "read", nullptr, google_link_authorize},
    AuthorisedAction{"google.unlink", "read", nullptr, google_unlink},
    AuthorisedAction{"updates.authorize", "admin", nullptr, authorized},
};

// A name listed twice would make one of its handlers unreachable; refuse it at start-up.
[[maybe_unused]] const bool kNamesAreUnique = [] {
  // The views point at the tables' string literals, which live for the whole program, so storing
  // them is valid. The lambda runs during static initialisation, and an exception escaping it
  // calls std::terminate before main starts.
  std::unordered_set<std::string_view> names;
  for (const auto& action : kPublicActions) {
    // One set spans both tables, so a public action and an authorised action may not share a name
    // either. If they did, the public lookup in execute would always win.
    if (!names.insert(action.name).second) throw std::logic_error("duplicate action");
  }
  for (const auto& action : kAuthorisedActions) {
    if (!names.insert(action.name).second) throw std::logic_error("duplicate action");
  }
  return true;
}();

}  // namespace

// The pointer refers into a static array and stays valid for the program's lifetime. A linear scan
// is enough for a table of this size.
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

// An unknown action is authorised as "read". The caller's session is therefore checked before
// run_authorised reaches the "Unknown operation" failure.
std::string permission_key(const AuthorisedAction* action, const json& payload) {
  if (action == nullptr) return "read";
  // key_for takes precedence over key whenever it is set. For example, "list" has an empty key, so
  // its permission comes from list_key(payload).
  return action->key_for ? action->key_for(payload) : std::string(action->key);
}

}  // namespace korvel
