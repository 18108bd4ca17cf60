/*
 * Issues documents as insert-only rows. Each carries a version counted per booking and kind, and
 * the SHA-256 of its content. document_issue reads the payload, derives the version, inserts the
 * document with optional booking and customer links stored as NULL when empty, and for a booked
 * document also appends a booking event. It returns the hash, id and version.
 */
#include "operations/documents.h"

#include "base/payload.h"
#include "base/record_id.h"
#include "base/text.h"
#include "storage/transaction.h"

namespace korvel {
namespace {

// A non-empty string links the document; anything else leaves the link empty.
SqlValue optional_link(const std::string& text) {
  // An empty id becomes SQL NULL, so an unlinked document leaves the link empty instead of naming
  // an empty id.
  if (text.empty()) return nullptr;
  return text;
}

}  // namespace

// Keeping the hash in one function lets issued and later copies be fingerprinted the same way.
std::string content_fingerprint(std::string_view content) { return sha256_hex(content); }

json document_issue(Context& ctx, const json& payload) {
  auto tx = begin_write(ctx.db, Mode::Deferred);
  const std::string kind = required_text(payload, "kind");
  const std::string content = required_text(payload, "content");
  const std::string booking_id = optional_text(payload, "booking_id");
  const std::string customer_id = optional_text(payload, "customer_id");

  // The next version after the highest stored for this booking and kind: with versions 1 and 2
  // stored, this gives 3.
  const int64_t version =
      booking_id.empty()
          ? 1
          : ctx.db.query_int(
                "SELECT COALESCE(MAX(version),0)+1 FROM documents WHERE booking_id=?1 AND kind=?2",
                {booking_id, kind});
  // The content is already trimmed, so surrounding spaces never change the fingerprint.
  const std::string content_hash = content_fingerprint(content);
  const RecordId id = new_record_id();
  // Read after the version query; a missing title throws before anything is inserted.
  const std::string title = required_text(payload, "title");

  ctx.db.exec(
      "INSERT INTO documents(id,booking_id,customer_id,kind,version,title,content,content_hash,"
      "status,created_at,created_by) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,'issued',?9,?10)",
      {id, optional_link(booking_id), optional_link(customer_id), kind, version, title, content,
       content_hash, ctx.now(), ctx.user_id});
  // Only booked documents add an event, whose details name the document, its kind and version.
  if (!booking_id.empty()) {
    const json details = {{"document_id", id}, {"kind", kind}, {"version", version}};
    ctx.db.exec(
        "INSERT INTO booking_events(id,booking_id,kind,details,created_at,employee_id) "
        "VALUES(?1,?2,'document_issued',?3,?4,?5)",
        {new_record_id(), booking_id, to_compact_text(details), ctx.now(), ctx.user_id});
  }
  ctx.audit(tx, "document.issue", id, kind);
  tx.commit();
  return {{"content_hash", content_hash}, {"id", id}, {"version", version}};
}

}  // namespace korvel
