/*
 * Creates, quotes, revises and transitions bookings. read_booking_request is the shared path. It
 * validates a booking.create-shaped payload and reads each line through read_line, which checks
 * the product and asset rules and tracks running stock per product through one StockWindow. Each
 * line's price goes into a BookingPricer that yields the totals. booking_create and booking_revise
 * run that path inside an immediate write transaction and write the booking row, its lines and a
 * snapshot whose settings are stored once by hash. The quote actions run it under a read
 * transaction, reporting stock instead of refusing. A revision first rebuilds a payload from the
 * stored booking and lays the sent members over it.
 */
#include "rentals/bookings.h"

#include <algorithm>
#include <array>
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
#include "outbox/messages.h"
#include "rentals/availability.h"
#include "rentals/booking_detail.h"
#include "rentals/ledger.h"
#include "rentals/pricing.h"
#include "storage/booking_status.h"
#include "storage/bound_values.h"
#include "storage/settings.h"
#include "storage/transaction.h"

namespace korvel {
namespace {

// This limit matches the "Add between 1 and 200 items" message.
constexpr std::size_t kMaxBookingLines = 200;

// `invoice_prefix` as stored (or "RNT") + "-" + n with at least six digits.
std::string booking_reference(const json& settings, int64_t number) {
  // Example: prefix "INV" and number 42 give "INV-000042", while 1234567 gives "INV-1234567". A
  // missing or non-string prefix falls back to "RNT".
  const auto prefix = settings.find("invoice_prefix");
  const std::string text =
      prefix != settings.end() && prefix->is_string() ? prefix->get<std::string>() : "RNT";
  // 32 bytes hold any 64-bit number with its sign and terminator.
  char digits[32];
  std::snprintf(digits, sizeof digits, "%06lld", static_cast<long long>(number));
  return text + "-" + digits;
}

void require_active_customer(Database& db, const RecordId& customer_id) {
  // Exactly one active customer row must match; anything else is refused.
  if (db.query_int("SELECT COUNT(*) FROM parties WHERE id=?1 AND kind='customer' AND "
                   "status='active'",
                   {customer_id}) != 1) {
    throw Failure("Choose an active customer");
  }
}

// How a request's lines meet the stock: not checked, refused when short, or reported per line.
enum class StockRule { Unchecked, Refused, Reported };

// One line of a booking request, read, checked against the stock and priced.
struct RequestedLine {
  RecordId product_id;
  std::optional<RecordId> asset_id;
  json name;  // the product's name as stored
  // Passed to both period_units and price_line.
  std::string interval;
  LinePrice price;
  int64_t requested = 0;  // this product's units on this and earlier lines
  int64_t available = 0;  // free units of the product (stock checked or reported only)
  bool fits = true;       // the product has `requested` free units and the asset is free
};

// A booking request read from a booking.create payload, checked and priced, nothing written.
struct BookingRequest {
  RecordId customer_id;
  UnixSeconds start = 0;
  UnixSeconds end = 0;
  std::string status;
  json settings;
  std::vector<RequestedLine> lines;
  std::string coupon;
  // The payload's own discount, before the coupon's automatic part.
  Money manual_discount = 0;
  Money cleaning_fee = 0;
  Money delivery_fee = 0;
  Money rule_discount = 0;
  // From the settings; 0 when the setting is absent.
  Bps tax_bps = 0;
  BookingPrice price;  // the amounts as stored, deposit included
};

// Reads one line: its product, asset and quantity, in the order of their messages. `running`
// is the product's requested total so far and grows by the line's quantity.
RequestedLine read_line(Database& db, const json& item, const BookingRequest& request,
                        std::set<RecordId>& assets_seen, std::map<RecordId, int64_t>& running,
                        StockRule stock, StockWindow& window) {
  // Reads in message order: product id, quantity, interval, product, asset rules, stock, price. A
  // zero quantity fails before the product is looked up.
  RequestedLine line;
  line.product_id = required_text(item, "product_id");
  const int64_t quantity = integer_count(item, "quantity");
  if (quantity == 0) throw Failure("Quantity must be positive");
  line.interval = required_text(item, "interval");
  // The period count comes from the request's dates and settings, so every line of a request uses
  // the same window.
  const int64_t units = period_units(request.start, request.end, line.interval, request.settings);
  const std::optional<json> product =
      db.query_optional_row("SELECT * FROM products WHERE id=?1 AND active=1", {line.product_id});
  if (!product) throw Failure("Product not found");
  line.name = product->value("name", json());

  const std::string asset_text = optional_text(item, "asset_id");
  if (!asset_text.empty()) line.asset_id = asset_text;
  const std::string tracking = product->value("tracking", "");
  // A serialized product needs exactly one unit with an asset, and a quantity product takes no
  // asset. Other tracking values face neither rule.
  if (tracking == "serialized" && !(quantity == 1 && line.asset_id)) {
    throw Failure("Choose one asset per serialized booking line");
  }
  if (tracking == "quantity" && line.asset_id) {
    throw Failure("Quantity products cannot select serial assets");
  }
  // The set spans all lines of the request, so the same asset on two lines fails at the second.
  if (line.asset_id && !assets_seen.insert(*line.asset_id).second) {
    throw Failure("An asset cannot appear twice");
  }

  // Example: lines of 2 and 3 units of one product give requested values of 2 and then 5, and each
  // is checked against the same free count.
  int64_t& requested = running[line.product_id];
  requested = add_counts(requested, quantity);
  line.requested = requested;
  // When stock is unchecked, available stays 0 and fits stays true.
  if (stock != StockRule::Unchecked) {
    line.available = window.available(line.product_id, std::nullopt);
    // For an asset line, the asset itself must also be free for the line's quantity.
    line.fits = line.available >= requested &&
                (!line.asset_id || window.available(line.product_id, line.asset_id) >= quantity);
    if (stock == StockRule::Refused && !line.fits) {
      throw Failure("Insufficient availability for " + to_compact_text(line.name));
    }
  }
  line.price = price_line(*product, line.interval, units, quantity, request.start,
                          request.customer_id, request.settings);
  return line;
}

// The existing booking a request revises: it keeps its status, and its own holdings do not count
// against it.
struct Revision {
  // The booking excluded from the stock window.
  RecordId booking_id;
  // The booking's stored status, used instead of any status in the payload.
  std::string status;
};

// Reads and prices a booking.create payload in the order of its messages: the one pricing path of
// new and revised bookings. With `report_stock` every line carries its stock and nothing is
// refused for it; otherwise a request in a stock-holding status is refused when a line does not
// fit. A revision's status is its booking's, not the payload's.
BookingRequest read_booking_request(Database& db, const json& payload, bool report_stock,
                                    const Revision* revision = nullptr) {
  // The customer is checked before the dates, the dates before the status, and the status before
  // the items.
  BookingRequest request;
  request.customer_id = required_text(payload, "customer_id");
  require_active_customer(db, request.customer_id);
  request.start = integer_seconds(payload, "start_at");
  request.end = integer_seconds(payload, "end_at");
  if (!is_rental_duration(request.start, request.end)) {
    throw Failure("Rental duration must be positive and at most ten years");
  }
  // A revision keeps its status; a new booking must start in an initial status.
  if (revision) {
    request.status = revision->status;
  } else {
    request.status = optional_text(payload, "status");
    if (!is_initial(request.status)) throw Failure("Invalid initial booking status");
  }
  // A missing, non-array or empty list, or one over the limit, fails with the same message.
  const auto items = payload.find("items");
  if (items == payload.end() || !items->is_array() || items->empty() ||
      items->size() > kMaxBookingLines) {
    throw Failure("Add between 1 and 200 items");
  }
  request.settings = load_settings(db);

  // Reporting takes precedence over refusing, and statuses that hold no stock are not checked at
  // all.
  const StockRule stock = report_stock                  ? StockRule::Reported
                          : holds_stock(request.status) ? StockRule::Refused
                                                        : StockRule::Unchecked;
  // The products the lines name, read together for the stock checks; a line that names none, or
  // something else, fails on its own when its turn comes.
  std::vector<RecordId> named_products;
  // Only string product ids are gathered, trimmed, for the single up-front read. Other lines fail
  // later in read_line.
  if (stock != StockRule::Unchecked) {
    for (const json& item : *items) {
      const json product = text_or_null(item, "product_id");
      if (product.is_string()) named_products.push_back(trim_unicode(product.get<std::string>()));
    }
  }
  // A revision excludes its own booking's lines; a new booking passes an empty id, which excludes
  // nothing.
  StockWindow window(db, request.start, request.end, revision ? revision->booking_id : "",
                     named_products);
  std::set<RecordId> assets_seen;
  std::map<RecordId, int64_t> running;
  BookingPricer pricer(request.settings);
  // Lines are read and priced in payload order, and the pricer accumulates their prices.
  for (const json& item : *items) {
    RequestedLine line = read_line(db, item, request, assets_seen, running, stock, window);
    pricer.add_line(line.price);
    request.lines.push_back(std::move(line));
  }

  // The coupon's rule discount is applied before the manual discount; the fees join only when the
  // totals are taken.
  request.coupon = optional_text(payload, "coupon");
  pricer.apply_rule_discount(request.coupon);
  request.manual_discount = integer_amount(payload, "discount");
  pricer.add_manual_discount(request.manual_discount);
  request.delivery_fee = integer_amount(payload, "delivery_fee");
  // A cleaning fee counts only when it is an integer; otherwise it stays 0. A negative fee is
  // refused.
  if (payload.contains("cleaning_fee") && is_integer(payload["cleaning_fee"])) {
    request.cleaning_fee = payload["cleaning_fee"].get<int64_t>();
    if (request.cleaning_fee < 0) throw Failure("Cleaning fee cannot be negative");
  }
  request.tax_bps = integer_setting(request.settings, "tax_bps").value_or(0);
  request.price = pricer.totals(request.delivery_fee, request.cleaning_fee);
  request.rule_discount = request.price.rule_discount;
  return request;
}

json asset_or_null(const std::optional<RecordId>& asset_id) {
  return asset_id ? json(*asset_id) : json(nullptr);
}

// Fresh ids are made before the snapshot and the inserts, so the snapshot's lines name the same
// ids as the booking_items rows.
std::vector<RecordId> new_line_ids(const BookingRequest& request) {
  std::vector<RecordId> ids;
  for (std::size_t index = 0; index < request.lines.size(); ++index) ids.push_back(new_record_id());
  return ids;
}

// The snapshot of everything the request's prices depended on; `line_ids` name its lines.
json request_snapshot(const BookingRequest& request, const std::vector<RecordId>& line_ids) {
  // Records every input the prices depended on, including the full settings, so later extensions
  // can count periods without the live settings.
  json lines = json::array();
  for (std::size_t index = 0; index < request.lines.size(); ++index) {
    const RequestedLine& line = request.lines[index];
    lines.push_back({{"asset_id", asset_or_null(line.asset_id)},
                     {"id", line_ids[index]},
                     {"interval", line.interval},
                     {"name", line.name},
                     {"product_id", line.product_id},
                     {"quantity", line.price.quantity},
                     {"rate", line.price.rate},
                     {"total", line.price.total},
                     {"units", line.price.units}});
  }
  return {{"cleaning_fee", request.cleaning_fee},
          {"coupon", request.coupon},
          {"delivery_fee", request.delivery_fee},
          {"lines", std::move(lines)},
          {"rule_discount", request.rule_discount},
          {"settings", request.settings},
          {"tax_bps", request.tax_bps}};
}

// A product name that is not a string is stored as empty text.
void insert_lines(Database& db, const RecordId& booking_id, const BookingRequest& request,
                  const std::vector<RecordId>& line_ids) {
  for (std::size_t index = 0; index < request.lines.size(); ++index) {
    const RequestedLine& line = request.lines[index];
    db.exec(
        "INSERT INTO booking_items(id,booking_id,product_id,asset_id,name,quantity,interval,rate,"
        "units,total) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)",
        {line_ids[index], booking_id, line.product_id, nullable(line.asset_id),
         line.name.is_string() ? line.name.get<std::string>() : std::string(), line.price.quantity,
         line.interval, line.price.rate, line.price.units, line.price.total});
  }
}

// booking.quote's answer for a read request.
json quote_of(const BookingRequest& request) {
  // Along with the prices, each line carries its stock: available units, the running request and
  // whether it fits.
  json lines = json::array();
  for (const RequestedLine& line : request.lines) {
    lines.push_back({{"asset_id", asset_or_null(line.asset_id)},
                     {"available", line.available},
                     {"fits", line.fits},
                     {"interval", line.interval},
                     {"name", line.name},
                     {"product_id", line.product_id},
                     {"quantity", line.price.quantity},
                     {"rate", line.price.rate},
                     {"requested", line.requested},
                     {"total", line.price.total},
                     {"units", line.price.units}});
  }
  const BookingPrice& price = request.price;
  return {{"deposit", price.deposit},
          {"discount", price.discount},
          {"lines", std::move(lines)},
          {"lines_subtotal", price.lines_subtotal},
          {"rule_discount", price.rule_discount},
          {"subtotal", price.subtotal},
          {"tax", price.tax},
          {"total", price.total}};
}

// What a revision may change: booking.create's members but the status.
constexpr std::array<const char*, 10> kRevisedMembers = {
    "customer_id",  "start_at", "end_at",   "discount", "delivery_fee",
    "cleaning_fee", "coupon",   "delivery", "notes",    "items"};

// A booking being revised: its row as it was, and the request that applies the payload to it.
struct BookingRevision {
  json before;   // the whole `bookings` row
  json changes;  // the revised members, exactly as sent
  Revision revision;
  json payload;  // a booking.create payload: the stored inputs with the sent members over them
};

// The inputs a booking keeps: its row and lines, and its snapshot's fees and coupon. The manual
// discount is the stored discount less the snapshot's automatic part.
json stored_request(Database& db, const json& booking) {
  // Rebuilds a create-style payload from a booking's row, its lines and its snapshot. Fees and the
  // rule discount missing from the snapshot read as 0.
  const json snapshot = booking_snapshot(booking);
  const auto snapshot_integer = [&](const char* key) {
    const auto found = snapshot.find(key);
    return found != snapshot.end() && is_integer(*found) ? found->get<int64_t>() : int64_t{0};
  };
  const auto coupon = snapshot.find("coupon");
  json items = json::array();
  // Lines come back in rowid order, so the revised request keeps the booking's line order.
  for (const json& item : db.query_rows("SELECT asset_id,interval,product_id,quantity FROM "
                                        "booking_items WHERE booking_id=?1 ORDER BY rowid",
                                        {booking.value("id", "")})) {
    items.push_back(item);
  }
  return {{"cleaning_fee", snapshot_integer("cleaning_fee")},
          {"coupon", coupon != snapshot.end() && coupon->is_string() ? *coupon : json("")},
          {"customer_id", booking["customer_id"]},
          {"delivery", booking["delivery"]},
          {"delivery_fee", snapshot_integer("delivery_fee")},
          {"discount", std::max<int64_t>(0, booking.value("discount", int64_t{0}) -
                                                snapshot_integer("rule_discount"))},
          {"end_at", booking["end_at"]},
          {"items", std::move(items)},
          {"notes", booking["notes"]},
          {"start_at", booking["start_at"]}};
}

// booking.revise's first checks: the booking exists and has not been handed over.
BookingRevision read_revision(Database& db, const json& payload) {
  BookingRevision revision;
  revision.revision.booking_id = required_text(payload, "id");
  const std::optional<json> before =
      db.query_optional_row("SELECT * FROM bookings WHERE id=?1", {revision.revision.booking_id});
  if (!before) throw Failure("Booking not found");
  revision.before = *before;
  revision.revision.status = before->value("status", "");
  // Only statuses that allow revision pass; the payload is read after this check.
  if (!can_revise(revision.revision.status)) {
    throw Failure("Lines and prices can be changed only before handover");
  }
  revision.payload = stored_request(db, *before);
  revision.changes = json::object();
  // Each sent member replaces the stored one in the payload and is recorded, as sent, in the
  // changes.
  for (const char* key : kRevisedMembers) {
    if (const json* value = sent_member(payload, key)) {
      revision.payload[key] = *value;
      revision.changes[key] = *value;
    }
  }
  return revision;
}

// The request as it would be applied, in booking.create's terms.
json applied_request(const BookingRequest& request, const json& payload) {
  // Notes and delivery are taken from the payload, since the request does not keep them.
  json items = json::array();
  for (const RequestedLine& line : request.lines) {
    items.push_back({{"asset_id", asset_or_null(line.asset_id)},
                     {"interval", line.interval},
                     {"product_id", line.product_id},
                     {"quantity", line.price.quantity}});
  }
  return {{"cleaning_fee", request.cleaning_fee},
          {"coupon", request.coupon},
          {"customer_id", request.customer_id},
          {"delivery", optional_text(payload, "delivery")},
          {"delivery_fee", request.delivery_fee},
          {"discount", request.manual_discount},
          {"end_at", request.end},
          {"items", std::move(items)},
          {"notes", optional_text(payload, "notes")},
          {"start_at", request.start}};
}

// Marks a snapshot whose settings were replaced by a reference to a shared copy.
constexpr std::string_view kCopyPrefix = "sha256:";
// The same message covers bad snapshot text and a missing or unparsable copy.
constexpr const char* kUnreadableSnapshot = "Booking snapshot is unreadable";

}  // namespace

// Parsing does not throw, so invalid text, a non-object or an absent snapshot all fail with the
// one message.
json booking_snapshot(const json& booking_row) {
  const auto text = booking_row.find("snapshot");
  if (text != booking_row.end() && text->is_string()) {
    json snapshot = json::parse(text->get_ref<const std::string&>(), nullptr, false);
    if (snapshot.is_object()) return snapshot;
  }
  throw Failure(kUnreadableSnapshot);
}

// Identical settings hash alike, so INSERT OR IGNORE keeps a single copy that every snapshot made
// under them refers to.
std::string stored_snapshot(Database& db, json snapshot) {
  json& settings = snapshot["settings"];
  const std::string settings_text = to_compact_text(settings);
  const std::string hash = sha256_hex(settings_text);
  db.exec("INSERT OR IGNORE INTO settings_copies(hash,data) VALUES(?1,?2)", {hash, settings_text});
  settings = std::string(kCopyPrefix) + hash;
  return to_compact_text(snapshot);
}

// Undoes stored_snapshot. Text that does not parse, or whose settings are not a prefixed
// reference, comes back unchanged.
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
  // The write lock is held from the stock checks through the inserts, so no other booking can take
  // the same stock in between.
  auto tx = begin_write(ctx.db, Mode::Immediate);
  const BookingRequest request = read_booking_request(ctx.db, payload, false);
  const BookingPrice& price = request.price;

  const RecordId booking_id = new_record_id();
  // The reference number is one past the highest rowid, read under the write lock.
  const std::string reference = booking_reference(
      request.settings, ctx.db.query_int("SELECT COALESCE(MAX(rowid),0)+1 FROM bookings"));
  const std::vector<RecordId> line_ids = new_line_ids(request);
  ctx.db.exec(
      "INSERT INTO bookings(id,reference,customer_id,start_at,end_at,status,subtotal,discount,tax,"
      "total,deposit,notes,delivery,snapshot,created_at,created_by) "
      "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16)",
      {booking_id, reference, request.customer_id, request.start, request.end, request.status,
       price.subtotal, price.discount, price.tax, price.total, price.deposit,
       optional_text(payload, "notes"), optional_text(payload, "delivery"),
       stored_snapshot(ctx.db, request_snapshot(request, line_ids)), ctx.now(), ctx.user_id});
  insert_lines(ctx.db, booking_id, request, line_ids);
  // Mail is queued only for a booking created as confirmed.
  if (request.status == "confirmed") {
    queue_booking_mail(ctx, MailKind::BookingConfirmed, booking_id);
  }
  ctx.audit(tx, "booking.create", booking_id, request.status);
  tx.commit();
  return booking_detail(ctx.db, booking_id);
}

// Reports each line's stock and never refuses for it; nothing is written.
json booking_quote(Context& ctx, const json& payload) {
  // Every line sees the same stock.
  const ReadTransaction snapshot = begin_read(ctx.db);
  return quote_of(read_booking_request(ctx.db, payload, true));
}

// Adds "request", the inputs as the revision would apply them, to the usual quote.
json booking_revise_quote(Context& ctx, const json& payload) {
  // Every line sees the same stock.
  const ReadTransaction snapshot = begin_read(ctx.db);
  const BookingRevision revision = read_revision(ctx.db, payload);
  const BookingRequest request =
      read_booking_request(ctx.db, revision.payload, true, &revision.revision);
  json quote = quote_of(request);
  quote["request"] = applied_request(request, revision.payload);
  return quote;
}

json booking_revise(Context& ctx, const json& payload) {
  // Stock is checked against the revised lines, excluding the booking's own current lines.
  auto tx = begin_write(ctx.db, Mode::Immediate);
  const BookingRevision revision = read_revision(ctx.db, payload);
  const RecordId& booking_id = revision.revision.booking_id;
  const BookingRequest request =
      read_booking_request(ctx.db, revision.payload, false, &revision.revision);
  const BookingPrice& price = request.price;

  // The lines are replaced whole; the booking keeps its reference, status, creation and ledger.
  const std::vector<RecordId> line_ids = new_line_ids(request);
  ctx.db.exec(
      "UPDATE bookings SET customer_id=?1,start_at=?2,end_at=?3,subtotal=?4,discount=?5,tax=?6,"
      "total=?7,deposit=?8,notes=?9,delivery=?10,snapshot=?11 WHERE id=?12",
      {request.customer_id, request.start, request.end, price.subtotal, price.discount, price.tax,
       price.total, price.deposit, optional_text(revision.payload, "notes"),
       optional_text(revision.payload, "delivery"),
       stored_snapshot(ctx.db, request_snapshot(request, line_ids)), booking_id});
  // Lines are deleted and reinserted under the new ids that the snapshot written above already
  // names.
  ctx.db.exec("DELETE FROM booking_items WHERE booking_id=?1", {booking_id});
  insert_lines(ctx.db, booking_id, request, line_ids);

  record_edit(ctx, tx, booking_id, revision.before, revision.changes, "booking.revise");
  tx.commit();
  return booking_detail(ctx.db, booking_id);
}

// Writes an "edited" event and an audit entry with the same details text.
void record_edit(Context& ctx, Transaction& tx, const RecordId& booking_id, const json& before,
                 const json& changes, std::string_view audit_action) {
  const std::string details = to_compact_text({{"before", before}, {"changes", changes}});
  ctx.db.exec(
      "INSERT INTO booking_events(id,booking_id,kind,details,created_at,employee_id) "
      "VALUES(?1,?2,'edited',?3,?4,?5)",
      {new_record_id(), booking_id, details, ctx.now(), ctx.user_id});
  ctx.audit(tx, audit_action, booking_id, details);
}

json booking_transition(Context& ctx, const json& payload) {
  auto tx = begin_write(ctx.db, Mode::Immediate);
  const RecordId booking_id = required_text(payload, "id");
  const std::string target = required_text(payload, "status");
  const json detail = booking_detail(ctx.db, booking_id);
  const json& booking = detail["booking"];
  const std::string current = booking.value("status", "");
  // The move must be allowed from the current stored status.
  if (!is_allowed_transition(current, target)) throw Failure("Invalid booking status transition");

  const UnixSeconds start = booking.value("start_at", int64_t{0});
  const UnixSeconds end = booking.value("end_at", int64_t{0});
  // Stock is re-checked for any target that holds it, with this booking excluded from its own
  // count.
  if (holds_stock(target)) {
    if (!detail["items"].is_array()) throw Failure("Missing items");
    if (!lines_fit_stock(ctx.db, stock_lines(detail["items"]), start, end, booking_id)) {
      throw Failure(
          "Availability changed; this booking conflicts with inventory or another reservation");
    }
  }
  if (target == "checked_out") {
    const UnixSeconds now = ctx.now();
    // Checkout must happen inside [start, end); at the end instant it is already refused.
    if (now < start || now >= end) {
      throw Failure(
          "Checkout must be within the reserved rental period. Adjust the reservation dates "
          "first.");
    }
    // The deposit must be covered by the held balance before the goods leave.
    if (detail["balances"].value("held", int64_t{0}) < booking.value("deposit", int64_t{0})) {
      throw Failure("Collect the required deposit before checkout");
    }
    const std::string condition = required_text(payload, "condition");
    // Every line of the booking gets the same condition, accessories and meter text.
    ctx.db.exec(
        "UPDATE booking_items SET outgoing_condition=?1,accessories=?2,meter=?3 WHERE "
        "booking_id=?4",
        {condition, optional_text(payload, "accessories"), optional_text(payload, "meter"),
         booking_id});
  }
  if (target == "cancelled") {
    // The cancellation charge replaces the rental price; the lines keep theirs.
    const Money fee = integer_amount(payload, "fee");
    // A cancelled booking keeps only the fee as charges, and its amounts go to zero.
    ctx.db.exec("UPDATE bookings SET charges=?1,total=0,tax=0,subtotal=0,discount=0 WHERE id=?2",
                {fee, booking_id});
  }
  // The status is written after the target's own updates, all inside one transaction.
  ctx.db.exec("UPDATE bookings SET status=?1 WHERE id=?2", {target, booking_id});
  // As on creation, a confirmation queues the confirmation mail.
  if (target == "confirmed") queue_booking_mail(ctx, MailKind::BookingConfirmed, booking_id);
  ctx.audit(tx, "booking.status", booking_id, current + " \u2192 " + target);
  tx.commit();
  return booking_detail(ctx.db, booking_id);
}

}  // namespace korvel
