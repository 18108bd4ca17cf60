/*
 * Saves customer and supplier contacts through one upsert. party_save validates the kind and name,
 * resolves a new or given id, and for an existing contact requires the permission that matches its
 * stored kind. It then counts other contacts of the same kind with a matching name, phone or email
 * and refuses the save unless allow_duplicate is JSON true. Inserting sets kind, status and
 * created_at; a conflict on id rewrites only the descriptive columns.
 */
#include "operations/contacts.h"

#include <optional>
#include <string>

#include "access/roles.h"
#include "base/failure.h"
#include "base/payload.h"
#include "base/record_id.h"
#include "storage/transaction.h"

namespace korvel {
namespace {

// JSON true only; "yes", 1 and absence all mean the user did not confirm.
bool allows_duplicate(const json& payload) {
  return optional_bool(payload, "allow_duplicate") == true;
}

// The stored kind of an existing contact decides who may change it, whatever the payload claims.
void check_stored_kind_allowed(Context& ctx, const RecordId& id) {
  const std::optional<json> row =
      ctx.db.query_optional_row("SELECT kind FROM parties WHERE id=?1", {id});
  // A new id has no row, so only the gateway's check on the payload kind applies.
  if (!row) return;
  // Uses the permission key of the stored kind, never the kind sent in the payload.
  if (!user_allows(ctx.db, ctx.user_id,
                   contact_permission_key((*row)["kind"].get<std::string>()))) {
    throw Failure(kRoleRefused);
  }
}

}  // namespace

std::string_view contact_permission_key(std::string_view kind) {
  // Any kind other than "supplier" maps to customers; party_save accepts only the two known kinds.
  return kind == "supplier" ? "inventory" : "customers";
}

json party_save(Context& ctx, const json& payload) {
  auto tx = begin_write(ctx.db, Mode::Deferred);
  const std::string kind = required_text(payload, "kind");
  if (kind != "customer" && kind != "supplier") throw Failure("Invalid contact type");
  const std::string name = required_text(payload, "name");
  const RecordId id = id_or_new(payload);
  // Runs before any read or write of the contact's fields.
  check_stored_kind_allowed(ctx, id);

  const std::string phone = optional_text(payload, "phone");
  const std::string email = optional_text(payload, "email");
  // Names compare case-insensitively; an empty phone or email never matches, so contacts without
  // them don't look alike. The contact's own id is excluded, so re-saving it is not a duplicate.
  const int64_t similar = ctx.db.query_int(
      "SELECT COUNT(*) FROM parties WHERE kind=?1 AND id!=?2 AND (lower(name)=lower(?3) OR "
      "(?4!='' AND phone=?4) OR (?5!='' AND lower(email)=lower(?5)))",
      {kind, id, name, phone, email});
  // For example, saving "ACME" while a supplier "acme" exists fails unless allow_duplicate is
  // true.
  if (similar > 0 && !allows_duplicate(payload)) {
    throw Failure("A similar contact already exists. Review it or explicitly allow a duplicate.");
  }

  // On conflict only the descriptive fields change: kind, status and created_at stay as created.
  ctx.db.exec(
      "INSERT INTO parties(id,kind,name,phone,email,address,notes,customer_type,status,"
      "created_at) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,'active',?9) ON CONFLICT(id) DO UPDATE SET "
      "name=excluded.name,phone=excluded.phone,email=excluded.email,address=excluded.address,"
      "notes=excluded.notes,customer_type=excluded.customer_type",
      {id, kind, name, phone, email, optional_text(payload, "address"),
       optional_text(payload, "notes"), optional_text(payload, "customer_type"), ctx.now()});
  // The kind is the audit detail, so the entry shows which permission key guarded the save.
  ctx.audit(tx, "contact.save", id, kind);
  tx.commit();
  return {{"id", id}};
}

}  // namespace korvel
