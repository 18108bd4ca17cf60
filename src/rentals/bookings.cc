#include "rentals/bookings.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "base/money.h"
#include "base/payload.h"
#include "base/text.h"
#include "rentals/availability.h"
#include "rentals/booking_detail.h"
#include "rentals/ledger.h"
#include "rentals/pricing.h"
#include "storage/settings.h"
#include "storage/transaction.h"

namespace korvel {
namespace {

constexpr std::size_t kMaxBookingLines = 200;

bool is_initial_status(std::string_view status) {
  return status == "draft" || status == "quotation" || status == "pending" || status == "confirmed";
}

bool is_allowed_transition(std::string_view from, std::string_view to) {
  if (from == "draft") {
    return to == "pending" || to == "quotation" || to == "confirmed" || to == "cancelled";
  }
  if (from == "quotation" || from == "pending") return to == "confirmed" || to == "cancelled";
  if (from == "confirmed") return to == "ready" || to == "cancelled" || to == "no_show";
  if (from == "ready") return to == "checked_out" || to == "cancelled" || to == "no_show";
  return false;
}

// `invoice_prefix` as stored (or "RNT") + "-" + n with at least six digits.
std::string booking_reference(const json& settings, int64_t number) {
  const auto prefix = settings.find("invoice_prefix");
  const std::string text =
      prefix != settings.end() && prefix->is_string() ? prefix->get<std::string>() : "RNT";
  char digits[32];
  std::snprintf(digits, sizeof digits, "%06lld", static_cast<long long>(number));
  return text + "-" + digits;
}

void require_active_customer(Database& db, const RecordId& customer_id) {
  if (db.query_int("SELECT COUNT(*) FROM parties WHERE id=?1 AND kind='customer' AND "
                   "status='active'",
                   {customer_id}) != 1) {
    throw Failure("Choose an active customer");
  }
}

constexpr std::string_view kCopyPrefix = "sha256:";
constexpr const char* kUnreadableSnapshot = "Booking snapshot is unreadable";

}  // namespace

json booking_snapshot(const json& booking_row) {
  const auto text = booking_row.find("snapshot");
  if (text != booking_row.end() && text->is_string()) {
    json snapshot = json::parse(text->get_ref<const std::string&>(), nullptr, false);
    if (snapshot.is_object()) return snapshot;
  }
  throw Failure(kUnreadableSnapshot);
}

std::string stored_snapshot(Database& db, json snapshot) {
  json& settings = snapshot["settings"];
  const std::string settings_text = to_compact_text(settings);
  const std::string hash = sha256_hex(settings_text);
  db.exec("INSERT OR IGNORE INTO settings_copies(hash,data) VALUES(?1,?2)", {hash, settings_text});
  settings = std::string(kCopyPrefix) + hash;
  return to_compact_text(snapshot);
}

std::string full_snapshot(Database& db, const std::string& stored) {
  json snapshot = json::parse(stored, nullptr, false);
  if (!snapshot.is_object()) return stored;
  const auto settings = snapshot.find("settings");
  if (settings == snapshot.end() || !settings->is_string() ||
      !settings->get_ref<const std::string&>().starts_with(kCopyPrefix)) {
    return stored;  // kept whole, as before settings copies were shared
  }
  const std::optional<json> copy =
      db.query_optional_row("SELECT data FROM settings_copies WHERE hash=?1",
                            {settings->get_ref<const std::string&>().substr(kCopyPrefix.size())});
  if (!copy) throw Failure(kUnreadableSnapshot);
  *settings = json::parse((*copy)["data"].get<std::string>(), nullptr, false);
  if (settings->is_discarded()) throw Failure(kUnreadableSnapshot);
  return to_compact_text(snapshot);
}

json booking_create(Context& ctx, const json& payload) {
  auto tx = begin_write(ctx.db, Mode::Immediate);
  const RecordId customer_id = required_text(payload, "customer_id");
  require_active_customer(ctx.db, customer_id);

  const UnixSeconds start = integer_amount(payload, "start_at");
  const UnixSeconds end = integer_amount(payload, "end_at");
  if (!is_rental_duration(start, end)) {
    throw Failure("Rental duration must be positive and at most ten years");
  }
  const std::string status = optional_text(payload, "status");
  if (!is_initial_status(status)) throw Failure("Invalid initial booking status");
  const auto items = payload.find("items");
  if (items == payload.end() || !items->is_array() || items->empty() ||
      items->size() > kMaxBookingLines) {
    throw Failure("Add between 1 and 200 items");
  }
  const json settings = load_settings(ctx.db);

  json lines = json::array();
  std::vector<LinePrice> prices;
  std::map<RecordId, int64_t> requested;  // running quantity per product
  std::set<RecordId> assets_seen;
  Money lines_subtotal = 0;
  Money deposit = 0;
  int64_t total_quantity = 0;
  int64_t longest_units = 1;
  for (const json& item : *items) {
    const RecordId product_id = required_text(item, "product_id");
    const int64_t quantity = integer_amount(item, "quantity");
    if (quantity == 0) throw Failure("Quantity must be positive");
    const std::string interval = required_text(item, "interval");
    const int64_t units = period_units(start, end, interval, settings);
    const std::optional<json> product =
        ctx.db.query_optional_row("SELECT * FROM products WHERE id=?1 AND active=1", {product_id});
    if (!product) throw Failure("Product not found");

    const std::string asset_text = optional_text(item, "asset_id");
    const std::optional<RecordId> asset_id =
        asset_text.empty() ? std::nullopt : std::optional<RecordId>(asset_text);
    const std::string tracking = product->value("tracking", "");
    if (tracking == "serialized" && !(quantity == 1 && asset_id)) {
      throw Failure("Choose one asset per serialized booking line");
    }
    if (tracking == "quantity" && asset_id) {
      throw Failure("Quantity products cannot select serial assets");
    }
    if (asset_id && !assets_seen.insert(*asset_id).second) {
      throw Failure("An asset cannot appear twice");
    }

    int64_t& running = requested[product_id];
    running = add_money(running, quantity);
    if (status == "confirmed") {
      const std::string shortage =
          "Insufficient availability for " + to_compact_text(product->value("name", json()));
      if (available_quantity(ctx.db, product_id, std::nullopt, start, end, "") < running) {
        throw Failure(shortage);
      }
      if (asset_id && available_quantity(ctx.db, product_id, asset_id, start, end, "") < quantity) {
        throw Failure(shortage);
      }
    }

    const LinePrice price =
        price_line(*product, interval, units, quantity, start, customer_id, settings);
    lines_subtotal = add_money(lines_subtotal, price.total);
    deposit = add_money(deposit, price.deposit);
    total_quantity = add_money(total_quantity, quantity);
    longest_units = std::max(longest_units, units);
    lines.push_back({{"asset_id", asset_id ? json(*asset_id) : json(nullptr)},
                     {"id", new_record_id()},
                     {"interval", interval},
                     {"name", product->value("name", json())},
                     {"product_id", product_id},
                     {"quantity", quantity},
                     {"rate", price.rate},
                     {"total", price.total},
                     {"units", units}});
  }

  const std::string coupon = optional_text(payload, "coupon");
  const Money rule = rule_discount(lines_subtotal, total_quantity, longest_units, coupon, settings);
  const Money discount = add_money(integer_amount(payload, "discount"), rule);
  const Money delivery_fee = integer_amount(payload, "delivery_fee");
  Money cleaning_fee = 0;
  if (payload.contains("cleaning_fee") && is_integer(payload["cleaning_fee"])) {
    cleaning_fee = payload["cleaning_fee"].get<int64_t>();
    if (cleaning_fee < 0) throw Failure("Cleaning fee cannot be negative");
  }
  const Bps tax_bps = integer_setting(settings, "tax_bps").value_or(0);
  const BookingPrice price =
      booking_totals(lines_subtotal, discount, cleaning_fee, delivery_fee, tax_bps);

  const RecordId booking_id = new_record_id();
  const std::string reference = booking_reference(
      settings, ctx.db.query_int("SELECT COALESCE(MAX(rowid),0)+1 FROM bookings"));
  const json snapshot = {{"cleaning_fee", cleaning_fee},
                         {"coupon", coupon},
                         {"delivery_fee", delivery_fee},
                         {"lines", lines},
                         {"rule_discount", rule},
                         {"settings", settings},
                         {"tax_bps", tax_bps}};
  ctx.db.exec(
      "INSERT INTO bookings(id,reference,customer_id,start_at,end_at,status,subtotal,discount,tax,"
      "total,deposit,notes,delivery,snapshot,created_at,created_by) "
      "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16)",
      {booking_id, reference, customer_id, start, end, status, price.subtotal, price.discount,
       price.tax, price.total, deposit, optional_text(payload, "notes"),
       optional_text(payload, "delivery"), stored_snapshot(ctx.db, snapshot), ctx.now(),
       ctx.user_id});
  for (const json& line : lines) {
    const json& asset = line["asset_id"];
    ctx.db.exec(
        "INSERT INTO booking_items(id,booking_id,product_id,asset_id,name,quantity,interval,rate,"
        "units,total) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)",
        {line["id"].get<std::string>(), booking_id, line["product_id"].get<std::string>(),
         asset.is_string() ? SqlValue(asset.get<std::string>()) : SqlValue(nullptr),
         line["name"].is_string() ? line["name"].get<std::string>() : std::string(),
         line["quantity"].get<int64_t>(), line["interval"].get<std::string>(),
         line["rate"].get<int64_t>(), line["units"].get<int64_t>(), line["total"].get<int64_t>()});
  }
  ctx.audit("booking.create", booking_id, status);
  tx.commit();
  return booking_detail(ctx.db, booking_id);
}

json booking_transition(Context& ctx, const json& payload) {
  auto tx = begin_write(ctx.db, Mode::Immediate);
  const RecordId booking_id = required_text(payload, "id");
  const std::string target = required_text(payload, "status");
  const json detail = booking_detail(ctx.db, booking_id);
  const json& booking = detail["booking"];
  const std::string current = booking.value("status", "");
  if (!is_allowed_transition(current, target)) throw Failure("Invalid booking status transition");

  const UnixSeconds start = booking.value("start_at", int64_t{0});
  const UnixSeconds end = booking.value("end_at", int64_t{0});
  if (target == "confirmed" || target == "ready" || target == "checked_out") {
    if (!detail["items"].is_array()) throw Failure("Missing items");
    if (!lines_fit_stock(ctx.db, stock_lines(detail["items"]), start, end, booking_id)) {
      throw Failure(
          "Availability changed; this booking conflicts with inventory or another reservation");
    }
  }
  if (target == "checked_out") {
    const UnixSeconds now = ctx.now();
    if (now < start || now >= end) {
      throw Failure(
          "Checkout must be within the reserved rental period. Adjust the reservation dates "
          "first.");
    }
    if (detail["balances"].value("held", int64_t{0}) < booking.value("deposit", int64_t{0})) {
      throw Failure("Collect the required deposit before checkout");
    }
    const std::string condition = required_text(payload, "condition");
    ctx.db.exec(
        "UPDATE booking_items SET outgoing_condition=?1,accessories=?2,meter=?3 WHERE "
        "booking_id=?4",
        {condition, optional_text(payload, "accessories"), optional_text(payload, "meter"),
         booking_id});
  }
  if (target == "cancelled") {
    // The cancellation charge replaces the rental price; the lines keep theirs.
    const Money fee = integer_amount(payload, "fee");
    ctx.db.exec("UPDATE bookings SET charges=?1,total=0,tax=0,subtotal=0,discount=0 WHERE id=?2",
                {fee, booking_id});
  }
  ctx.db.exec("UPDATE bookings SET status=?1 WHERE id=?2", {target, booking_id});
  ctx.audit("booking.status", booking_id, current + " \u2192 " + target);
  tx.commit();
  return booking_detail(ctx.db, booking_id);
}

}  // namespace korvel
