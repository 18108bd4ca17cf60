// Products and their serialized assets.
//
// A product is tracked by interchangeable quantity or as individually tagged assets; the mode is
// fixed at creation and every asset of a serialized product is created with it. Every scannable
// identifier (the trimmed SKUs and barcodes of all products, the trimmed tags and serial numbers
// of all assets) names at most one thing: validate_product_identifiers guards that namespace for
// both actions. Stock changes after creation belong to stock adjustments and maintenance.
#pragma once

#include <cstdint>

#include "base/json.h"
#include "base/record_id.h"
#include "storage/context.h"
#include "storage/database.h"

namespace korvel {

// The most units a product may open with, counted or listed as assets.
constexpr int64_t kMaxOpeningQuantity = 1000000;

// The identifier checks shared by product.create and product.update, in their fixed order:
// `sku` (required text), the barcode's form, the SKU and barcode against every other product
// (`product_id` is excluded, so a product keeps its own codes) and every asset, then, when
// `tracking` is exactly "serialized", each listed asset's tag and serial against the product,
// the request itself and the stored inventory. Comparisons are exact on trimmed text.
// Returns nothing; the first broken rule throws its Failure. Reads only.
void validate_product_identifiers(Database& db, const json& payload, const RecordId& product_id);

json product_create(Context& ctx, const json& payload);  // product.create -> {id}
json product_update(Context& ctx, const json& payload);  // product.update -> {id}

}  // namespace korvel
