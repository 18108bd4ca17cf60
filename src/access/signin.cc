#include "access/signin.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>

#include "access/access_state.h"
#include "access/passwords.h"
#include "access/sessions.h"
#include "base/failure.h"
#include "base/payload.h"
#include "base/text.h"
#include "sharing/sharing.h"
#include "storage/migrate.h"
#include "storage/transaction.h"

namespace korvel {
namespace {

constexpr uint32_t kMaxFailures = 5;         // for one user name from one client
constexpr uint32_t kMaxClientFailures = 30;  // from one client, whatever the names
constexpr auto kThrottleWindow = std::chrono::seconds(300);
constexpr const char* kRemembered = "remembered";

// --- Unicode lower case -------------------------------------------------------------------------

struct LowerRun {
  char32_t first;
  char32_t last;
  char32_t stride;  // 1: every code point of the run; 2: every other one
  int32_t delta;
};

struct CodePointRange {
  char32_t first;
  char32_t last;
};

#include "access/lowercase_tables.inc"

template <typename Range, std::size_t N>
const Range* find_range(const Range (&ranges)[N], char32_t c) {
  const Range* found = std::lower_bound(
      ranges, ranges + N, c, [](const Range& range, char32_t value) { return range.last < value; });
  return found != ranges + N && found->first <= c ? found : nullptr;
}

bool is_cased(char32_t c) { return find_range(kCased, c) != nullptr; }
bool is_case_ignorable(char32_t c) { return find_range(kCaseIgnorable, c) != nullptr; }

char32_t simple_lower(char32_t c) {
  const LowerRun* run = find_range(kLowerRuns, c);
  if (run == nullptr || (c - run->first) % run->stride != 0) return c;
  return static_cast<char32_t>(static_cast<int32_t>(c) + run->delta);
}

// Capital sigma ends a word when a cased letter comes before it and none follows it, skipping
// case-ignorable marks and punctuation on both sides.
bool is_final_sigma(const std::u32string& text, std::size_t at) {
  std::size_t before = at;
  while (before > 0 && is_case_ignorable(text[before - 1])) --before;
  if (before == 0 || !is_cased(text[before - 1])) return false;
  std::size_t after = at + 1;
  while (after < text.size() && is_case_ignorable(text[after])) ++after;
  return after == text.size() || !is_cased(text[after]);
}

// Decodes text that is known to be well-formed UTF-8.
std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
    char32_t c = length == 1   ? lead
                 : length == 2 ? lead & 0x1f
                 : length == 3 ? lead & 0x0f
                               : lead & 0x07;
    for (std::size_t i = 1; i < length; ++i) {
      c = (c << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3f);
    }
    out.push_back(c);
    pos += length;
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  }
}

// --- Throttle -----------------------------------------------------------------------------------

// A record blocks once it holds `limit` failures, until 300 whole seconds have passed since the
// last one.
bool blocks(const SignInFailures& record, uint32_t limit, MonotonicTime now) {
  if (record.failures < limit) return false;
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - record.last_failure);
  return elapsed < kThrottleWindow;
}

bool is_throttled(const SignInThrottle& throttle, const std::string& key, const std::string& client,
                  MonotonicTime now) {
  const auto name = throttle.by_name_and_client.find({key, client});
  const auto from = throttle.by_client.find(client);
  return (name != throttle.by_name_and_client.end() && blocks(name->second, kMaxFailures, now)) ||
         (from != throttle.by_client.end() && blocks(from->second, kMaxClientFailures, now));
}

// A failure within 300 seconds of the previous one (300 exactly included) adds to the count;
// a later one starts it again.
void count_failure(SignInFailures& record, MonotonicTime now) {
  if (now - record.last_failure <= kThrottleWindow) {
    if (record.failures < std::numeric_limits<uint32_t>::max()) ++record.failures;
  } else {
    record.failures = 1;
  }
  record.last_failure = now;
}

void record_failure(SignInThrottle& throttle, const std::string& key, const std::string& client,
                    MonotonicTime now) {
  // A record whose last failure is over 300 seconds old counts for nothing any more; dropping
  // them keeps the tables as small as the failures of the last five minutes.
  const auto stale = [&](const auto& entry) {
    return now - entry.second.last_failure > kThrottleWindow;
  };
  std::erase_if(throttle.by_name_and_client, stale);
  std::erase_if(throttle.by_client, stale);
  count_failure(
      throttle.by_name_and_client.try_emplace({key, client}, SignInFailures{0, now}).first->second,
      now);
  count_failure(throttle.by_client.try_emplace(client, SignInFailures{0, now}).first->second, now);
}

// The active user signing in as `username`: the account named exactly as typed, or else the one
// whose name has the same Unicode lower-case key as the typed one (the throttle's key). SQLite's
// NOCASE folds ASCII letters only, so "Łukasz" and "łukasz" may both exist; each still signs in
// by its own name, and either by any capitalisation when it is the only one of its key.
std::optional<json> find_active_user(Database& db, const std::string& key,
                                     const std::string& username) {
  std::optional<json> found;
  for (json& user :
       db.query_rows("SELECT id,password_hash,role,name,username FROM users WHERE active=1")) {
    const std::string& name = user["username"].get_ref<const std::string&>();
    if (name == username) {
      found = std::move(user);
      break;
    }
    if (!found && unicode_lower(name) == key) found = std::move(user);
  }
  if (found) found->erase("username");
  return found;
}

// The remembered user when the stored credential is still that user's current hash.
std::optional<RecordId> remembered_user(Database& db, const std::string& data) {
  const json remembered = json::parse(data, nullptr, false);
  if (!remembered.is_object()) return std::nullopt;
  const auto user = remembered.find("user");
  const auto credential = remembered.find("credential");
  if (user == remembered.end() || !user->is_string() || credential == remembered.end() ||
      !credential->is_string()) {
    return std::nullopt;
  }
  const std::optional<json> row = db.query_optional_row(
      "SELECT password_hash FROM users WHERE id=?1 AND active=1", {user->get<std::string>()});
  if (!row || (*row)["password_hash"] != *credential) return std::nullopt;
  return user->get<std::string>();
}

}  // namespace

// --- Sign-in store ------------------------------------------------------------------------------

std::unique_ptr<Database> open_signin_store(const std::filesystem::path& data_folder) {
  create_private_file(data_folder / kSignInStoreFile);  // it can sign the remembered user in
  std::unique_ptr<Database> store = Database::open_file(data_folder / kSignInStoreFile);
  store->exec_batch("PRAGMA synchronous=FULL;");
  store->exec_batch(
      "CREATE TABLE IF NOT EXISTS sign_in(device TEXT NOT NULL,kind TEXT NOT NULL,"
      "data TEXT NOT NULL,PRIMARY KEY(device,kind))");
  return store;
}

std::optional<std::string> signin_store_read(Database& store, std::string_view device_id,
                                             std::string_view kind) {
  const std::optional<json> row =
      store.query_optional_row("SELECT data FROM sign_in WHERE device=?1 AND kind=?2",
                               {std::string(device_id), std::string(kind)});
  if (!row) return std::nullopt;
  return (*row)["data"].get<std::string>();
}

void signin_store_write(Database& store, std::string_view device_id, std::string_view kind,
                        std::string_view data) {
  store.exec(
      "INSERT INTO sign_in(device,kind,data) VALUES(?1,?2,?3) "
      "ON CONFLICT(device,kind) DO UPDATE SET data=excluded.data",
      {std::string(device_id), std::string(kind), std::string(data)});
}

void signin_store_delete(Database& store, std::string_view device_id, std::string_view kind) {
  store.exec("DELETE FROM sign_in WHERE device=?1 AND kind=?2",
             {std::string(device_id), std::string(kind)});
}

std::optional<std::string> signin_store_read(const std::filesystem::path& data_folder,
                                             std::string_view device_id, std::string_view kind) {
  return signin_store_read(*open_signin_store(data_folder), device_id, kind);
}

void signin_store_write(const std::filesystem::path& data_folder, std::string_view device_id,
                        std::string_view kind, std::string_view data) {
  signin_store_write(*open_signin_store(data_folder), device_id, kind, data);
}

void signin_store_delete(const std::filesystem::path& data_folder, std::string_view device_id,
                         std::string_view kind) {
  signin_store_delete(*open_signin_store(data_folder), device_id, kind);
}

std::string read_device_id(Database& db) {
  return db.query_text("SELECT device_id FROM device WHERE id=1");
}

// --- Remembered sign-in --------------------------------------------------------------------------

// The store row of the remembered sign-in: this computer's own, or each desk's own at a host, so
// that a sign-in remembered at one desk never opens another.
std::string remembered_kind(const Context& ctx) {
  if (!is_desk_client(ctx.client)) return kRemembered;
  return std::string(kRemembered) + ":" + ctx.client;
}

void remember_sign_in(const Context& ctx, const RecordId& user_id) {
  const std::string credential =
      ctx.db.query_text("SELECT password_hash FROM users WHERE id=?1 AND active=1", {user_id});
  const json data = {{"credential", credential}, {"user", user_id}};
  signin_store_write(ctx.data_folder, read_device_id(ctx.db), remembered_kind(ctx),
                     to_compact_text(data));
}

void forget_remembered_sign_in(const Context& ctx) {
  signin_store_delete(ctx.data_folder, read_device_id(ctx.db), remembered_kind(ctx));
}

// --- Sessions ------------------------------------------------------------------------------------

json open_session_for_user(Context& ctx, const RecordId& user_id) {
  const std::optional<json> user =
      ctx.db.query_optional_row("SELECT name,role FROM users WHERE id=?1 AND active=1", {user_id});
  if (!user) throw Failure("Account disabled or removed");
  const std::string token = new_record_id();
  const std::string role = (*user)["role"].get<std::string>();
  ctx.access.sessions[token] = Session{user_id, role, ctx.clock.monotonic_now()};
  return {{"id", user_id}, {"name", (*user)["name"]}, {"role", role}, {"token", token}};
}

std::string unicode_lower(std::string_view text) {
  const std::u32string decoded = decode_utf8(replace_invalid_utf8(text));
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    const char32_t c = decoded[i];
    if (c == U'\u0130') {  // the one letter whose lower case is two: i and a combining dot
      append_utf8(out, U'i');
      append_utf8(out, U'\u0307');
    } else if (c == U'\u03a3') {
      append_utf8(out, is_final_sigma(decoded, i) ? U'\u03c2' : U'\u03c3');
    } else {
      append_utf8(out, simple_lower(c));
    }
  }
  return out;
}

// --- Handlers ------------------------------------------------------------------------------------

namespace {

// A hash of the same cost as every stored one, of a password nobody knows.
const std::string& unknown_user_hash() {
  static const std::string hash = hash_password(new_record_id());
  return hash;
}

// The credential check of a password sign-in: reads `username` and `password`, applies the
// throttle and counts a failure. Returns the active user's row {id, name, password_hash, role}
// and clears the name's failure record; opens no session.
json check_password_sign_in(Context& ctx, const json& payload) {
  SignInThrottle& failures = ctx.access.sign_in_failures;
  const std::string username = required_text(payload, "username");
  const std::string key = unicode_lower(username);
  const MonotonicTime now = ctx.clock.monotonic_now();
  if (is_throttled(failures, key, ctx.client, now)) {
    throw Failure("Too many attempts. Try again in five minutes.");
  }

  // An unknown name and a wrong password are answered and counted alike, and take as long: an
  // unknown name is checked against a hash of the same cost.
  std::optional<json> user = find_active_user(ctx.db, key, username);
  const std::string& hash =
      user ? (*user)["password_hash"].get_ref<const std::string&>() : unknown_user_hash();
  if (!verify_password(optional_text(payload, "password"), hash) || !user) {
    record_failure(failures, key, ctx.client, now);
    throw Failure("Invalid username or password");
  }
  failures.by_name_and_client.erase({key, ctx.client});
  return std::move(*user);
}

}  // namespace

void verify_own_password(Context& ctx, std::string_view password, const char* wrong_password) {
  const json user =
      ctx.db.query_row("SELECT username,password_hash FROM users WHERE id=?1", {ctx.user_id});
  const std::string key = unicode_lower(user["username"].get<std::string>());
  SignInThrottle& failures = ctx.access.sign_in_failures;
  const MonotonicTime now = ctx.clock.monotonic_now();
  if (is_throttled(failures, key, ctx.client, now)) {
    throw Failure("Too many attempts. Try again in five minutes.");
  }
  if (!verify_password(password, user["password_hash"].get<std::string>())) {
    record_failure(failures, key, ctx.client, now);
    throw Failure(wrong_password);
  }
  failures.by_name_and_client.erase({key, ctx.client});
}

json login(Context& ctx, const json& payload) {
  const json user = check_password_sign_in(ctx, payload);
  const RecordId user_id = user["id"].get<std::string>();
  const std::string role = user["role"].get<std::string>();
  const std::string token = new_record_id();
  ctx.access.sessions[token] = Session{user_id, role, ctx.clock.monotonic_now()};
  auto tx = begin_write(ctx.db, Mode::Deferred);
  write_audit(tx, user_id, "login", user_id, "", ctx.now());
  tx.commit();
  const json result = {{"id", user_id}, {"name", user["name"]}, {"role", role}, {"token", token}};
  if (optional_text(payload, "remember") == "yes") {
    remember_sign_in(ctx, user_id);
  } else {
    forget_remembered_sign_in(ctx);
  }
  return result;
}

json restore_session(Context& ctx, const json&) {
  const std::string device_id = read_device_id(ctx.db);
  const std::unique_ptr<Database> store = open_signin_store(ctx.data_folder);
  const std::string kind = remembered_kind(ctx);
  const std::optional<std::string> data = signin_store_read(*store, device_id, kind);
  if (!data) return nullptr;

  // A disabled account, a changed password or unreadable data make the row stale.
  const std::optional<RecordId> user_id = remembered_user(ctx.db, *data);
  if (!user_id) {
    signin_store_delete(*store, device_id, kind);
    return nullptr;
  }
  json result = open_session_for_user(ctx, *user_id);
  const std::optional<std::string> picture =
      signin_store_read(*store, device_id, kGooglePhotoKind + *user_id);
  if (picture) result["picture"] = *picture;
  return result;
}

json logout(Context& ctx, const json&) {
  const auto session = ctx.access.sessions.find(ctx.token);
  if (session == ctx.access.sessions.end()) {
    throw Failure(kSessionLocked, FailureKind::Session);
  }
  forget_remembered_sign_in(ctx);
  ctx.access.sessions.erase(session);
  return {{"ok", true}};
}

}  // namespace korvel
