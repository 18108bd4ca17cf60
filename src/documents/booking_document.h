// The customer documents of one booking: invoice, quotation and payment receipt, as PDF files.
// Nothing is stored: a document is rebuilt from the booking's detail each time, printed with the
// business settings frozen into the booking when it was made (its snapshot), so a later change of
// name, logo, currency or zone leaves the documents of earlier bookings as they were.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "storage/context.h"

namespace korvel {

enum class DocumentKind { Invoice, Quotation, Receipt };

// "Invoice", "Quotation", "Payment Receipt": the kind as the document and its file name say it.
std::string_view document_kind_name(DocumentKind kind);
// The kind of one of those names; nullopt for any other text.
std::optional<DocumentKind> document_kind_named(std::string_view name);

// The booking's document as PDF bytes. "Booking not found" for an unknown id; "The business logo
// could not be read." when the settings' logo is not a readable PNG or JPEG data URL. Caller holds
// the AppState lock (execute does).
std::string booking_document_pdf(Context& ctx, std::string_view booking_id, DocumentKind kind);

// "<reference>-<kind, spaces as '-'>.pdf", as the desk saves it: "BK-0042-Payment-Receipt.pdf".
std::string booking_document_file_name(std::string_view reference, DocumentKind kind);

// document.booking {booking_id, kind} -> {"base64", "file_name", "pages"}
json document_booking(Context& ctx, const json& payload);

}  // namespace korvel
