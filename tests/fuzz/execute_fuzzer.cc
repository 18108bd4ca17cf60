// libFuzzer target on App::execute, reached as the serve bridge reaches it: the request text is
// parsed, depth-checked and dispatched through run_command, and the reply is written out.
//
// One workspace per process, made once through App::execute (an administrator signed in,
// customers, a supplier, counted and serialized stock, bookings from pending to checked out with
// their payments, a maintenance job, a document, a saved backup). Before every input the
// workspace is put back exactly as it was made, so an input that fails here fails alone too.
//
// An input is JSON text {"action": A, "payload": P, "token": T}: A an action name or an integer
// (an index into the action table), T the administrator's token when absent. Strings of the
// payload may stand for what JSON text cannot carry or what only this process knows:
//   "@<table>:<n>"   the id of the workspace's n-th row of that table (bookings, booking_items,
//                    ledger, parties, products, assets, locations, users, maintenance_jobs,
//                    inspection_templates, documents, purchase_orders, dispatch_jobs)
//   "!bytes:<hex>"   those bytes, which need not be UTF-8
//   "!text:<n>"      n bytes of text (a payload near the request size limit)
//   "!deep:<n>"      arrays nested n deep
// Members named "path" or "directory" are moved into a scratch folder: inputs never write
// outside it. The custom mutator edits the request as a value (other actions, wrong types, int64
// edges, the forms above, extra and missing members, duplicate members in the text) as often as
// libFuzzer mutates its bytes.
//
// A finding is a sanitizer report, a crash, or an answer "Application state unavailable": a
// handler let something other than a Failure escape, which poisons the state for every later call.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "backup/automatic.h"
#include "base/clock.h"
#include "base/record_id.h"
#include "fuzz_action_names.h"
#include "host/commands.h"
#include "storage/database.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace korvel::fuzz {
namespace {

namespace fs = std::filesystem;

constexpr UnixSeconds kEpoch = 1767225600;  // 2026-01-01T00:00:00Z
constexpr UnixSeconds kDay = 86400;
constexpr const char* kPassword = "correct horse battery";
constexpr const char* kPassphrase = "fuzzing passphrase";
constexpr const char* kStateUnavailable = "Application state unavailable";
constexpr std::size_t kMaxExpandedBytes = 31000000;  // just past the 30000000-byte request limit
constexpr std::size_t kMaxExpandedDepth = 100000;

// The tables an "@<table>:<n>" reference may name, each read as SELECT id FROM <table>.
constexpr const char* kReferencedTables[] = {
    "bookings",  "booking_items",   "ledger",       "parties",          "products",
    "assets",    "locations",       "users",        "maintenance_jobs", "inspection_templates",
    "documents", "purchase_orders", "dispatch_jobs"};

// Member names the handlers read, for the mutator to add.
constexpr const char* kFieldNames[] = {"id",
                                       "booking_id",
                                       "product_id",
                                       "customer_id",
                                       "asset_id",
                                       "item_id",
                                       "supplier_id",
                                       "party_id",
                                       "location_id",
                                       "template_id",
                                       "reverses",
                                       "exclude",
                                       "kind",
                                       "status",
                                       "stage",
                                       "result",
                                       "quantity",
                                       "amount",
                                       "delta",
                                       "fee",
                                       "damage",
                                       "cost",
                                       "start_at",
                                       "end_at",
                                       "from",
                                       "to",
                                       "scheduled_at",
                                       "expected_at",
                                       "time_window_end",
                                       "items",
                                       "assets",
                                       "interval",
                                       "method",
                                       "notes",
                                       "reason",
                                       "condition",
                                       "name",
                                       "sku",
                                       "barcode",
                                       "code",
                                       "tracking",
                                       "limit",
                                       "offset",
                                       "search",
                                       "sort",
                                       "statuses",
                                       "descending",
                                       "role",
                                       "permission",
                                       "allowed",
                                       "password",
                                       "current",
                                       "passphrase",
                                       "path",
                                       "directory",
                                       "minutes",
                                       "confirm",
                                       "enabled",
                                       "maintenance",
                                       "discount",
                                       "delivery_fee",
                                       "cleaning_fee",
                                       "coupon",
                                       "content",
                                       "title",
                                       "channel",
                                       "recipient",
                                       "subject",
                                       "body",
                                       "username",
                                       "active",
                                       "action",
                                       "settings",
                                       "remember",
                                       "ticket",
                                       "from_location",
                                       "to_location",
                                       "accessories",
                                       "meter"};

[[noreturn]] void stop(const std::string& message) {
  std::fprintf(stderr, "execute_fuzzer: %s\n", message.c_str());
  std::abort();
}

// The process's one workspace, and what puts it back before each input.
class Workspace {
 public:
  Workspace()
      : root_(fs::temp_directory_path() / ("korvel-fuzz-" + new_record_id())),
        clock_(std::make_shared<ManualClock>(kEpoch)) {
    fs::create_directories(scratch());
    Config config;
    config.data_dir = root_ / "data";
    config.clock = clock_;
    app_ = App::open(std::move(config));
    fill();
    snapshot_ = Database::open_memory();
    copy_pages(*state().db, *snapshot_);
    for (const char* table : kReferencedTables) {
      std::vector<std::string>& ids = ids_[table];
      for (const json& row :
           state().db->query_rows(std::string("SELECT id FROM ") + table + " ORDER BY rowid")) {
        ids.push_back(row["id"].get<std::string>());
      }
    }
  }
  ~Workspace() {
    app_.reset();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  App& app() { return *app_; }
  // KORVEL_FUZZ_ECHO set: each request and its reply go to the error output, to see what an
  // input (a finding, a corpus file) does.
  bool echo() const { return echo_; }
  const std::string& token() const { return token_; }
  fs::path scratch() const { return root_ / "scratch"; }

  // The id of the n-th row of `table` (counting round), or nullopt for a table not referenced.
  std::optional<std::string> reference(const std::string& table, std::size_t n) const {
    const auto found = ids_.find(table);
    if (found == ids_.end() || found->second.empty()) return std::nullopt;
    return found->second[n % found->second.size()];
  }

  // The workspace as it was made: its rows, its one session, no schedule, no stray files.
  void reset() {
    AppState& s = state();
    std::lock_guard lock(s.mutex);
    if (s.poisoned) stop("the state was left unavailable");
    copy_pages(*snapshot_, *s.db);
    s.access.sessions.clear();
    s.access.sessions[token_] = Session{admin_id_, "administrator", clock_->monotonic_now()};
    s.access.sign_in_failures.clear();
    s.access.pending_google.reset();
    s.backup.last_error.reset();
    switch_off_automatic_backups(s.backup);
    for (const fs::path& folder : {scratch(), root_ / "data"}) {
      for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name == "saved.korvel" || name.starts_with("rental.db") || name.starts_with("signin"))
          continue;
        fs::remove_all(entry.path());
      }
    }
  }

 private:
  AppState& state() { return app_->state_for_testing(); }

  static void copy_pages(Database& from, Database& to) {
    sqlite3_backup* backup = sqlite3_backup_init(to.handle(), "main", from.handle(), "main");
    if (backup == nullptr) stop(std::string("backup: ") + sqlite3_errmsg(to.handle()));
    const int step = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    if (step != SQLITE_DONE) stop(std::string("backup step: ") + sqlite3_errstr(step));
  }

  json call(std::string_view action, const json& payload, std::string_view token) {
    const Reply reply = app_->execute(action, token, payload);
    if (!reply.ok) stop(std::string(action) + " failed while making the workspace: " + reply.error);
    return reply.written.empty() ? reply.value : json::parse(reply.written);
  }
  json call(std::string_view action, const json& payload) { return call(action, payload, token_); }

  json product(const std::string& sku, const std::string& tracking, int64_t quantity,
               const json& assets) {
    json payload = {{"sku", sku},       {"name", sku + " unit"}, {"tracking", tracking},
                    {"hourly", 200},    {"daily", 1000},         {"weekly", 5000},
                    {"monthly", 15000}, {"deposit", 500},        {"cost", 0},
                    {"replacement", 0}, {"low_stock", 1}};
    if (tracking == "serialized") {
      payload["assets"] = assets;
    } else {
      payload["quantity"] = quantity;
    }
    return call("product.create", payload)["id"];
  }

  json book(const std::string& customer, const json& items, UnixSeconds start, UnixSeconds end,
            const std::string& status) {
    return call("booking.create", {{"customer_id", customer},
                                   {"start_at", start},
                                   {"end_at", end},
                                   {"status", status},
                                   {"items", items},
                                   {"discount", 0},
                                   {"delivery_fee", 0}})["booking"];
  }

  json pay(const std::string& booking_id, const std::string& kind, int64_t amount) {
    return call("payment.post", {{"booking_id", booking_id},
                                 {"kind", kind},
                                 {"amount", amount},
                                 {"method", "cash"},
                                 {"notes", "fixture"}});
  }

  void fill() {
    json settings = {{"business_name", "Harbour Hire"},
                     {"currency", "LKR"},
                     {"timezone", "Asia/Colombo"},
                     {"date_format", "DD/MM/YYYY"},
                     {"tax_bps", 800},
                     {"late_daily", 1500},
                     {"grace_minutes", 30},
                     {"invoice_prefix", "RNT"}};
    call("setup",
         {{"username", "owner"},
          {"name", "Asha Perera"},
          {"password", kPassword},
          {"settings", settings}},
         "");
    const json session = call("login", {{"username", "owner"}, {"password", kPassword}}, "");
    token_ = session["token"].get<std::string>();
    admin_id_ = session["id"].get<std::string>();

    const auto party = [&](const std::string& kind, const std::string& name) {
      return call("party.save", {{"kind", kind},
                                 {"name", name},
                                 {"phone", "0771234567"},
                                 {"email", name + "@example.test"},
                                 {"customer_type", "business"},
                                 {"allow_duplicate", true}})["id"]
          .get<std::string>();
    };
    const std::string ada = party("customer", "Ada");
    const std::string ben = party("customer", "Ben");
    const std::string parts = party("supplier", "Parts Co");
    const std::string generator = product("GEN", "quantity", 5, nullptr);
    const std::string drill =
        product("DRILL", "serialized", 0,
                json::array({{{"tag", "DR-1"}, {"serial", "S1"}}, {{"tag", "DR-2"}}}));
    call("location.save", {{"name", "Main shop"}, {"code", "SHOP"}});
    call("employee.create",
         {{"username", "clerk"}, {"name", "Clerk"}, {"role", "staff"}, {"password", kPassword}});

    const auto line = [](const std::string& product_id, int64_t quantity) {
      return json{{"product_id", product_id},
                  {"quantity", quantity},
                  {"interval", "daily"},
                  {"asset_id", nullptr}};
    };
    const std::string drill_asset =
        state().db->query_text("SELECT id FROM assets WHERE tag='DR-1'");
    json drill_line = line(drill, 1);
    drill_line["asset_id"] = drill_asset;

    book(ben, json::array({line(generator, 1)}), kEpoch + 3 * kDay, kEpoch + 5 * kDay, "pending");
    const json confirmed =
        book(ada, json::array({line(generator, 2)}), kEpoch + kDay, kEpoch + 4 * kDay, "confirmed");
    pay(confirmed["id"], "payment", 1000);
    const json out = book(ada, json::array({line(generator, 1), drill_line}), kEpoch - kDay,
                          kEpoch + 2 * kDay, "confirmed");
    const std::string out_id = out["id"];
    pay(out_id, "deposit", out["deposit"].get<int64_t>());
    pay(out_id, "payment", 2000);
    call("booking.transition", {{"id", out_id}, {"status", "ready"}});
    call("booking.transition", {{"id", out_id}, {"status", "checked_out"}, {"condition", "good"}});

    call("maintenance.save", {{"product_id", generator},
                              {"quantity", 1},
                              {"description", "Service"},
                              {"cost", 0},
                              {"supplier_id", parts}});
    call("inspection.template.save", {{"name", "Drill check"}, {"items", {"Chuck", "Cable"}}});
    call("document.issue", {{"kind", "invoice"},
                            {"content", "Invoice"},
                            {"title", "Invoice"},
                            {"booking_id", out_id}});
    call("purchasing.save",
         {{"supplier_id", parts},
          {"items",
           json::array({{{"product_id", generator}, {"quantity", 2}, {"unit_cost", 900}}})}});
    call("dispatch.save",
         {{"booking_id", out_id}, {"kind", "delivery"}, {"scheduled_at", kEpoch + 3600}});
    call("backup.create",
         {{"path", (scratch() / "saved.korvel").string()}, {"passphrase", kPassphrase}});
  }

  const bool echo_ = std::getenv("KORVEL_FUZZ_ECHO") != nullptr;
  fs::path root_;
  std::shared_ptr<ManualClock> clock_;
  std::unique_ptr<App> app_;
  std::unique_ptr<Database> snapshot_;
  std::string token_;
  RecordId admin_id_;
  std::map<std::string, std::vector<std::string>, std::less<>> ids_;
};

Workspace& workspace() {
  static Workspace instance;  // removes its folder when the process exits normally
  return instance;
}

std::optional<std::size_t> number_after(std::string_view text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return std::nullopt;
  const std::string digits(text.substr(prefix.size()));
  if (digits.empty() || digits.size() > 9 ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return std::stoul(digits);
}

std::string hex_bytes(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

bool is_hex(std::string_view text) {
  return text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// A file name inside the scratch folder made from whatever the input named.
std::string scratch_path(const std::string& requested) {
  std::string name;
  for (const char c : requested) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_') {
      name.push_back(c);
    }
  }
  if (name.empty() || name == "." || name == "..") name = "file";
  return (workspace().scratch() / name.substr(0, 64)).string();
}

// Replaces the input's stand-in forms with what they stand for (see the top of this file).
void expand(json& value) {
  if (value.is_object()) {
    for (auto& [key, member] : value.items()) {
      if ((key == "path" || key == "directory") && member.is_string()) {
        member = scratch_path(member.get<std::string>());
      } else {
        expand(member);
      }
    }
  } else if (value.is_array()) {
    for (json& element : value) expand(element);
  } else if (value.is_string()) {
    const std::string text = value.get<std::string>();
    if (text.starts_with("@")) {
      const std::size_t colon = text.find(':');
      const std::optional<std::size_t> n = colon == std::string::npos
                                               ? std::optional<std::size_t>(0)
                                               : number_after(text.substr(colon), ":");
      if (n) {
        if (auto id = workspace().reference(text.substr(1, colon - 1), *n)) value = *id;
      }
    } else if (text.starts_with("!bytes:") && is_hex(text.substr(7))) {
      value = hex_bytes(std::string_view(text).substr(7));
    } else if (const auto n = number_after(text, "!text:")) {
      value = std::string(std::min(*n, kMaxExpandedBytes), 'x');
    } else if (const auto n = number_after(text, "!deep:")) {
      json deep = json::array();
      json* innermost = &deep;
      for (std::size_t level = 1; level < std::min(*n, kMaxExpandedDepth); ++level) {
        innermost->push_back(json::array());
        innermost = &innermost->back();
      }
      value = std::move(deep);
    }
  }
}

// Runs one request as the serve bridge would, after its body parsed as a JSON object.
void run_request(json request) {
  Workspace& space = workspace();
  space.reset();
  if (request.contains("action") && request["action"].is_number_unsigned()) {
    request["action"] = kActionNames[request["action"].get<uint64_t>() % std::size(kActionNames)];
  }
  if (!request.contains("token")) request["token"] = space.token();
  expand(request);
  if (nested_deeper_than(request, kMaxJsonDepth + 1)) return;  // answered 400 by the bridge
  std::optional<Reply> reply = run_command(space.app(), "execute", request, kLocalClient);
  if (!reply) stop("execute is not a command");
  const std::string request_text = to_compact_text(request).substr(0, 4000);
  if (!reply->ok && reply->error == kStateUnavailable) {
    stop("a handler escaped with something other than a Failure; request: " + request_text);
  }
  const std::string text = reply_text(std::move(*reply));
  if (!json::accept(text)) stop("the reply is not JSON text");
  if (space.echo())
    std::fprintf(stderr, "%s\n-> %s\n", request_text.c_str(), text.substr(0, 4000).c_str());
}

// Mutation of a request as a value.

json edge_value(std::minstd_rand& random) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  switch (random() % 24) {
    case 0:
      return kMin;
    case 1:
      return kMax;
    case 2:
      return kMin + 1;
    case 3:
      return kMax - 1;
    case 4:
      return std::numeric_limits<uint64_t>::max();
    case 5:
      return uint64_t{1} << 63;
    case 6:
      return 1000000000000;
    case 7:
      return 1000000000001;
    case 8:
      return -1;
    case 9:
      return 0;
    case 10:
      return 5.0;
    case 11:
      return 1e300;
    case 12:
      return "5";
    case 13:
      return true;
    case 14:
      return nullptr;
    case 15:
      return json::array();
    case 16:
      return json::object();
    case 17:
      return "!bytes:ff80c0afedb0800041";
    case 18:
      return "!text:" + std::to_string(std::array{10000, 10001, 1 << 20, 31000000}[random() % 4]);
    case 19:
      return "!deep:" + std::to_string(std::array{63, 64, 65, 100000}[random() % 4]);
    case 20:
      return " \u00a0 ";
    case 21:
      return kEpoch + static_cast<int64_t>(random() % 20) * 3600 - 5 * 3600;
    case 22:
      return static_cast<int64_t>(random() % 7);
    default: {
      const char* table = kReferencedTables[random() % std::size(kReferencedTables)];
      return std::string("@") + table + ":" + std::to_string(random() % 4);
    }
  }
}

// Every value inside `root`, root included, for picking one at random.
void collect(json& root, std::vector<json*>& values) {
  values.push_back(&root);
  if (root.is_structured()) {
    for (json& child : root) collect(child, values);
  }
}

void mutate_value(json& request, std::minstd_rand& random) {
  if (!request.contains("payload") || !request["payload"].is_object()) {
    request["payload"] = json::object();
  }
  std::vector<json*> values;
  collect(request["payload"], values);
  json& target = *values[random() % values.size()];
  switch (random() % 7) {
    case 0:
      request["action"] = kActionNames[random() % std::size(kActionNames)];
      break;
    case 1:
    case 2:
      target = edge_value(random);
      break;
    case 3: {
      json* object = &target;
      if (!object->is_object()) object = &request["payload"];
      (*object)[kFieldNames[random() % std::size(kFieldNames)]] = edge_value(random);
      break;
    }
    case 4:
      if (target.is_object() && !target.empty()) {
        auto member = target.begin();
        std::advance(member, random() % target.size());
        target.erase(member);
      } else if (target.is_array() && !target.empty()) {
        target.erase(random() % target.size());
      }
      break;
    case 5:
      if (target.is_array() && !target.empty() && target.size() < 300) {
        target.push_back(target[random() % target.size()]);
      } else {
        target = json::array({target});
      }
      break;
    default:
      if (random() % 2 == 0) {
        request.erase("token");
      } else {
        request["token"] = edge_value(random);
      }
      break;
  }
}

// The text of `request` with one payload member written twice, the second time with another
// value: what a sender's JSON writer may produce and every parser must read one way.
std::string with_duplicate_member(const json& request, std::minstd_rand& random) {
  std::string text = request.dump();
  const json& payload = request.at("payload");
  if (!payload.is_object() || payload.empty()) return text;
  auto member = payload.begin();
  std::advance(member, random() % payload.size());
  const std::string prefix = "\"payload\":{";
  const std::size_t at = text.find(prefix);
  if (at == std::string::npos) return text;
  const std::string extra = json(member.key()).dump() + ":" + edge_value(random).dump() + ",";
  text.insert(at + prefix.size(), extra);
  return text;
}

}  // namespace
}  // namespace korvel::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  korvel::fuzz::workspace();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using korvel::json;
  json request = json::parse(data, data + size, nullptr, false);
  if (request.is_discarded() || !request.is_object()) return 0;  // answered 400 by the bridge
  korvel::fuzz::run_request(std::move(request));
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size,
                                          unsigned int seed) {
  using korvel::json;
  std::minstd_rand random(seed);
  json request = json::parse(data, data + size, nullptr, false);
  if (request.is_discarded() || !request.is_object() || random() % 4 == 0) {
    return LLVMFuzzerMutate(data, size, max_size);
  }
  korvel::fuzz::mutate_value(request, random);
  const std::string text =
      random() % 8 == 0 ? korvel::fuzz::with_duplicate_member(request, random) : request.dump();
  if (text.size() > max_size) return LLVMFuzzerMutate(data, size, max_size);
  std::memcpy(data, text.data(), text.size());
  return text.size();
}
