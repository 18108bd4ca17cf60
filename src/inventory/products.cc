/*
 * Creates and updates inventory products from request payloads, each inside one write transaction.
 * Both actions first run validate_product_identifiers, which keeps every SKU, barcode, asset tag
 * and serial number unique across all products and assets. product_create then checks the tracking
 * mode and opening quantity and inserts the product row, its listed assets and an opening stock
 * movement before auditing and committing. product_update confirms the product exists and rewrites
 * only the descriptive fields and rates that read_product_fields collects. Both actions bind that
 * same ProductFields parse, so a field is read from the payload the same way on create and on
 * update.
 */
#include "inventory/products.h"

#include <set>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "base/money.h"
#include "base/payload.h"
#include "base/text.h"
#include "storage/transaction.h"

namespace korvel {
namespace {

// Counted in code points, not bytes, by is_printable_barcode; a 128-character barcode of
// multi-byte letters may be several hundred bytes long.
constexpr std::size_t kMaxBarcodeCharacters = 128;
// Raised when the product's own SKU or barcode collides with another product or any asset.
constexpr const char* kCodeTaken = "Barcode or SKU is already assigned to another product or asset";
// Raised when a listed asset's tag or serial collides with the product, the request itself or
// stored inventory.
constexpr const char* kAssetCodeTaken =
    "Asset tags and serial numbers must identify a unique asset";

// The descriptive fields and rates that both actions write.
struct ProductFields {
  // Required text, like name; the other strings come from optional_text, and barcode also goes
  // through trimmed_barcode.
  std::string sku;
  std::string name;
  std::string category;
  std::string description;
  std::string barcode;
  std::string brand;
  std::string model;
  std::string location;
  std::string branch;
  Money hourly = 0;  // rates per period
  Money daily = 0;
  Money weekly = 0;
  Money monthly = 0;
  Money deposit = 0;
  Money cost = 0;
  Money replacement = 0;
  int64_t low_stock = 0;  // units at or below which the product is reported as low
};

// Both the validation and the stored field use this, so the barcode written is exactly the text
// whose uniqueness was checked against the trim()-based SQL comparisons.
std::string trimmed_barcode(const json& payload) {
  return trim_unicode(optional_text(payload, "barcode"));
}

// At most 128 characters and none of them a control character (below U+0020, U+007F to U+009F).
// Payload strings are well-formed UTF-8, so counting lead bytes counts code points.
bool is_printable_barcode(std::string_view barcode) {
  // Counts code points as it scans, so the length limit and the control-character test need only
  // one pass.
  std::size_t characters = 0;
  for (std::size_t i = 0; i < barcode.size(); ++i) {
    const auto byte = static_cast<unsigned char>(barcode[i]);
    if (byte < 0x20 || byte == 0x7f) return false;
    // In UTF-8 the C1 controls are the byte 0xC2 followed by 0x80 to 0x9F; the i + 1 bound keeps
    // the read inside the view when 0xC2 is the last byte.
    if (byte == 0xc2 && i + 1 < barcode.size()) {
      const auto next = static_cast<unsigned char>(barcode[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return false;  // U+0080 to U+009F
    }
    // Continuation bytes have the form 10xxxxxx and are skipped, so "é1" (bytes C3 A9 31) counts
    // as 2 characters.
    if ((byte & 0xc0) != 0x80) ++characters;
  }
  // An empty barcode passes with 0 characters; the uniqueness checks then skip it.
  return characters <= kMaxBarcodeCharacters;
}

// Trims the stored tag and serial, so a value stored with padding still collides with its trimmed
// form; ?1 is bound once and used for both columns.
bool names_any_asset(Database& db, const std::string& code) {
  return db.query_int("SELECT COUNT(*) FROM assets WHERE trim(tag)=?1 OR trim(serial)=?1", {code}) >
         0;
}

// Step 4 of the identifier checks: one listed asset's tag or serial.
void check_asset_code(Database& db, const std::string& code, const std::string& sku,
                      const std::string& barcode, std::set<std::string>& seen) {
  // Compared with the request's own codes first, because on create the product row is not inserted
  // yet and the query below cannot see them.
  if (code == sku || code == barcode) throw Failure(kAssetCodeTaken);
  // The set is shared by tags and serials, so a serial equal to an earlier asset's tag fails here
  // just like a repeated tag.
  if (!seen.insert(code).second) throw Failure(kAssetCodeTaken);
  // Unlike the product check, no id is excluded, so any product's SKU or barcode, the stored ones
  // included, blocks the code.
  if (db.query_int("SELECT COUNT(*) FROM products WHERE trim(sku)=?1 OR trim(barcode)=?1", {code}) >
      0) {
    throw Failure(kAssetCodeTaken);
  }
  if (names_any_asset(db, code)) throw Failure(kAssetCodeTaken);
}

// Reads every written field once, in declaration order.
ProductFields read_product_fields(const json& payload) {
  ProductFields fields;
  fields.sku = required_text(payload, "sku");
  fields.name = required_text(payload, "name");
  fields.category = optional_text(payload, "category");
  fields.description = optional_text(payload, "description");
  fields.barcode = trimmed_barcode(payload);
  fields.brand = optional_text(payload, "brand");
  fields.model = optional_text(payload, "model");
  fields.location = optional_text(payload, "location");
  fields.branch = optional_text(payload, "branch");
  fields.hourly = integer_amount(payload, "hourly");
  fields.daily = integer_amount(payload, "daily");
  fields.weekly = integer_amount(payload, "weekly");
  fields.monthly = integer_amount(payload, "monthly");
  fields.deposit = integer_amount(payload, "deposit");
  fields.cost = integer_amount(payload, "cost");
  fields.replacement = integer_amount(payload, "replacement");
  fields.low_stock = integer_count(payload, "low_stock");
  return fields;
}

// Units the product opens with: the listed assets, or the counted quantity.
int64_t opening_quantity(const json& payload, bool is_serialized) {
  // Quantity-tracked products open with the counted quantity. Serialized ones open with one unit
  // per listed asset; with no array, the count is 0. Three listed assets give 3.
  if (!is_serialized) return integer_count(payload, "quantity");
  const auto assets = payload.find("assets");
  if (assets == payload.end() || !assets->is_array()) return 0;
  return static_cast<int64_t>(assets->size());
}

}  // namespace

void validate_product_identifiers(Database& db, const json& payload, const RecordId& product_id) {
  // Read here directly because validation runs before read_product_fields.
  const std::string sku = required_text(payload, "sku");
  const std::string barcode = trimmed_barcode(payload);
  // Runs before any query, so a malformed barcode fails with its own message rather than a
  // collision.
  if (!is_printable_barcode(barcode)) {
    throw Failure("Barcode must contain at most 128 printable characters");
  }

  // An empty code is skipped, so any number of products may have no barcode.
  for (const std::string& code : {sku, barcode}) {
    if (code.empty()) continue;
    // id!=?1 lets an updated product keep its own codes; on create the fresh id matches no row, so
    // every product counts.
    if (db.query_int(
            "SELECT COUNT(*) FROM products WHERE id!=?1 AND (trim(sku)=?2 OR trim(barcode)=?2)",
            {product_id, code}) > 0) {
      throw Failure(kCodeTaken);
    }
    if (names_any_asset(db, code)) throw Failure(kCodeTaken);
  }

  // The comparison is on the exact JSON value: a non-string, or a padded "serialized", ends the
  // checks here.
  const auto tracking = payload.find("tracking");
  if (tracking == payload.end() || *tracking != "serialized") return;
  const auto assets = payload.find("assets");
  if (assets == payload.end() || !assets->is_array()) return;
  // Kept across the whole list so duplicates inside one request are caught before they reach the
  // database.
  std::set<std::string> seen;  // tags and serials share one set
  for (const json& asset : *assets) {
    const std::string tag = required_text(asset, "tag");
    // An empty serial is not checked, so several assets may have no serial.
    const std::string serial = trim_unicode(optional_text(asset, "serial"));
    check_asset_code(db, tag, sku, barcode, seen);
    if (!serial.empty()) check_asset_code(db, serial, sku, barcode, seen);
  }
}

json product_create(Context& ctx, const json& payload) {
  // Immediate mode begins the write at once, so the identifier reads and the inserts below belong
  // to one write transaction.
  auto tx = begin_write(ctx.db, Mode::Immediate);
  // Generated before validation so it can be passed as the excluded id; it matches no stored
  // product.
  const RecordId id = new_record_id();
  validate_product_identifiers(ctx.db, payload, id);

  // Compared untrimmed: the identifier checks test the exact text "serialized", so a padded mode
  // accepted here would let its assets skip them.
  required_text(payload, "tracking");
  // The call above only enforces presence; the value kept is the raw optional_text, compared
  // exactly.
  const std::string tracking = optional_text(payload, "tracking");
  if (tracking != "serialized" && tracking != "quantity") throw Failure("Invalid tracking mode");
  const bool is_serialized = tracking == "serialized";
  const int64_t quantity = opening_quantity(payload, is_serialized);
  // The same limit covers counted units and listed assets: 1,000,001 of either is refused.
  if (quantity > kMaxOpeningQuantity) throw Failure("Quantity limit exceeded");

  // Parsed only after the identifier and mode checks have passed.
  const ProductFields fields = read_product_fields(payload);
  ctx.db.exec(
      "INSERT INTO products(id,sku,name,category,description,barcode,brand,model,location,branch,"
      "tracking,quantity,hourly,daily,weekly,monthly,deposit,cost,replacement,low_stock) "
      "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20)",
      {id,
       fields.sku,
       fields.name,
       fields.category,
       fields.description,
       fields.barcode,
       fields.brand,
       fields.model,
       fields.location,
       fields.branch,
       tracking,
       quantity,
       fields.hourly,
       fields.daily,
       fields.weekly,
       fields.monthly,
       fields.deposit,
       fields.cost,
       fields.replacement,
       fields.low_stock});

  // quantity > 0 with serialized tracking means opening_quantity found an assets array, so
  // at("assets") has something to iterate.
  if (is_serialized && quantity > 0) {
    for (const json& asset : payload.at("assets")) {
      // Tag and serial are stored as given; later checks compare through trim(), so padding here
      // still blocks reuse.
      ctx.db.exec("INSERT INTO assets(id,product_id,tag,serial,condition) VALUES(?1,?2,?3,?4,?5)",
                  {new_record_id(), id, required_text(asset, "tag"), optional_text(asset, "serial"),
                   optional_text(asset, "condition")});
    }
  }

  // The journal starts with the opening figure even when it is 0, so every product has a history.
  ctx.db.exec("INSERT INTO movements VALUES(?1,?2,?3,'Initial stock',?4,?5)",
              {new_record_id(), id, quantity, ctx.now(), ctx.user_id});
  // Audited inside the transaction, so a failure before commit leaves neither the product nor its
  // audit entry.
  ctx.audit(tx, "inventory.create", id);
  tx.commit();
  return {{"id", id}};
}

json product_update(Context& ctx, const json& payload) {
  // Deferred mode, unlike create's immediate transaction.
  auto tx = begin_write(ctx.db, Mode::Deferred);
  const std::string id = required_text(payload, "id");
  // Exactly one row must match; otherwise the update is refused before any check or write.
  if (ctx.db.query_int("SELECT COUNT(*) FROM products WHERE id=?1", {id}) != 1) {
    throw Failure("Product not found");
  }
  // Passing the product's own id lets it keep its current SKU and barcode.
  validate_product_identifiers(ctx.db, payload, id);

  // Tracking, quantity and assets stay as created; bookings keep the rates they copied.
  const ProductFields fields = read_product_fields(payload);
  // tracking and quantity are absent from SET, so neither the mode nor the stock count can change
  // here.
  ctx.db.exec(
      "UPDATE products SET sku=?1,name=?2,category=?3,description=?4,barcode=?5,brand=?6,"
      "model=?7,location=?8,branch=?9,hourly=?10,daily=?11,weekly=?12,monthly=?13,deposit=?14,"
      "cost=?15,replacement=?16,low_stock=?17 WHERE id=?18",
      {fields.sku, fields.name, fields.category, fields.description, fields.barcode, fields.brand,
       fields.model, fields.location, fields.branch, fields.hourly, fields.daily, fields.weekly,
       fields.monthly, fields.deposit, fields.cost, fields.replacement, fields.low_stock, id});
  // The note records that rates copied into existing bookings are not rewritten by this update.
  ctx.audit(tx, "inventory.update", id, "Existing booking prices preserved");
  tx.commit();
  return {{"id", id}};
}

}  // namespace korvel
