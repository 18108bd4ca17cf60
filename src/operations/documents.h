// Issued documents: immutable, versioned texts (contracts, invoices, receipts, …), each carrying a
// SHA-256 fingerprint of its content so a later copy can be compared with what was issued.
//
// Documents are only ever inserted. Per booking, each kind counts its own versions from 1; a
// document without a booking is always version 1.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "storage/context.h"

namespace korvel {

// SHA-256 of the UTF-8 bytes of `content`, as 64 lower-case hexadecimal digits.
std::string content_fingerprint(std::string_view content);

// document.issue -> {content_hash, id, version}. A `booking_id` or `customer_id` naming no row
// fails with the storage error; with a booking, one "document_issued" booking event is appended.
json document_issue(Context& ctx, const json& payload);

}  // namespace korvel
