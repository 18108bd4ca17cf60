#include "app/app.h"

#include <sqlite3.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "access/google.h"
#include "access/google_login.h"
#include "access/roles.h"
#include "access/sessions.h"
#include "access/signin.h"
#include "app/actions.h"
#include "backup/automatic.h"
#include "backup/backup.h"
#include "base/failure.h"
#include "base/payload.h"
#include "outbox/sender.h"
#include "sharing/sharing.h"
#include "storage/migrate.h"
#include "updates/updates.h"

namespace korvel {
namespace {

constexpr std::size_t kMaxRequestBytes = 30000000;
constexpr const char* kStateUnavailable = "Application state unavailable";

// Counts the bytes of a value's compact text without keeping them.
class ByteCounter : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  void write_character(char) override { ++bytes; }
  void write_characters(const char*, std::size_t length) override { bytes += length; }
  std::size_t bytes = 0;
};

// The length of to_compact_text(value), without building the text: a request may be 30 MB.
std::size_t compact_size(const json& value) {
  const auto counter = std::make_shared<ByteCounter>();
  nlohmann::detail::serializer<json>(counter, ' ', json::error_handler_t::replace)
      .dump(value, false, false, 0);
  return counter->bytes;
}

// Notes the database's write count and last audit entry before an action, so that afterwards the
// change feed can be told what the action committed: the audit entries it wrote name the records.
class ChangeWatch {
 public:
  explicit ChangeWatch(Database& db)
      : db_(db),
        changes_(sqlite3_total_changes64(db.handle())),
        last_audit_(db.query_int("SELECT COALESCE(MAX(id),0) FROM audit")) {}

  // Publishes the action when it changed the database; true when it did.
  bool publish_changes(ChangeFeed& feed, std::string_view action, std::string_view token) const {
    if (sqlite3_total_changes64(db_.handle()) == changes_) return false;
    std::vector<std::string> ids;
    for (const json& row : db_.query_rows(
             "SELECT entity_id FROM audit WHERE id>?1 GROUP BY entity_id ORDER BY MIN(id)",
             {last_audit_})) {
      ids.push_back(row["entity_id"].get<std::string>());
    }
    feed.publish(std::string(action), std::move(ids), session_mark(token));
    return true;
  }

 private:
  Database& db_;
  const int64_t changes_;
  const int64_t last_audit_;
};

}  // namespace

Reply run_exclusively(AppState& state, const std::function<json()>& step) {
  std::lock_guard lock(state.mutex);
  if (state.poisoned) return Reply::failure(kStateUnavailable);
  try {
    return Reply::success(step());
  } catch (const Failure& failure) {
    return Reply::failure(failure);
  } catch (const std::bad_alloc&) {
    return Reply::failure(kNotEnoughMemory);
  } catch (...) {
    state.poisoned = true;
    return Reply::failure(kStateUnavailable);
  }
}

namespace {

// Gateway steps 3 to 9 for an action that needs a session. A writing handler's text goes to
// `written` (then the value returned is null); no caller but `execute` asks for one.
json run_authorised(Context& ctx, std::string_view action, const json& payload,
                    std::string* written = nullptr) {
  const AuthorisedAction* entry = find_authorised_action(action);
  const std::string key = permission_key(entry, payload);
  Session& session = authorize(ctx.access.sessions, ctx.clock, ctx.token, key);
  ctx.user_id = session.user_id;

  // The role may have changed since sign-in; judge by the stored one.
  const std::optional<json> row =
      ctx.db.query_optional_row("SELECT role FROM users WHERE id=?1 AND active=1", {ctx.user_id});
  if (!row) throw Failure("Account disabled or removed. Sign in with an active account.");
  session.role = (*row)["role"].get<std::string>();
  authorize(ctx.access.sessions, ctx.clock, ctx.token, key);
  if (is_operational_key(key)) check_stored_switch(ctx.db, ctx.user_id, key);
  ctx.may_adjust_money = role_allows(session.role, "refunds");

  if (entry != nullptr && entry->writer != nullptr && written != nullptr) {
    *written = entry->writer(ctx, payload);
    return nullptr;
  }
  if (entry == nullptr || entry->handler == nullptr) throw Failure("Unknown operation");
  return entry->handler(ctx, payload);
}

}  // namespace

std::unique_ptr<App> App::open(Config config) {
  std::shared_ptr<const Clock> clock = config.clock;
  if (!clock) clock = std::make_shared<SystemClock>();
  std::filesystem::path folder = data_folder_for(config);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw Failure(error.message());
  std::unique_ptr<Database> db = open_database(folder);
  remove_interrupted_files(folder);
  db->set_answer_limit(config.answer_limit);
  return std::unique_ptr<App>(new App(std::make_shared<AppState>(
      std::move(config), std::move(clock), std::move(folder), std::move(db))));
}

namespace {

// One pass of the e-mail sender: the reminders due, then every due message. The lock is taken for
// each step and released while a message is with the server. False when the state is gone.
bool run_outbox_pass(const std::weak_ptr<AppState>& weak) {
  const std::shared_ptr<AppState> state = weak.lock();
  if (!state) return false;
  const WithLock with_lock = [&state](const std::function<void(Context&)>& step) {
    return run_exclusively(*state,
                           [&]() -> json {
                             Context ctx = state->context("");
                             step(ctx);
                             return nullptr;
                           })
        .ok;
  };
  with_lock(queue_due_reminders);
  deliver_due(with_lock, SmtpLimits{state->config.mail_timeout, state->config.mail_extra_ca_file,
                                    &state->closing});
  return true;
}

}  // namespace

App::App(std::shared_ptr<AppState> state) : state_(std::move(state)) {
  if (state_->config.start_outbox_worker) {
    outbox_worker_ = std::make_unique<BackupWorker>(
        [weak = std::weak_ptr(state_)] { return run_outbox_pass(weak); },
        std::chrono::duration_cast<std::chrono::milliseconds>(kOutboxCheckPeriod));
  }
  // The worker holds only a weak reference, so it never keeps the state alive.
  const auto pass = [weak = std::weak_ptr(state_)] {
    const std::shared_ptr<AppState> state = weak.lock();
    if (!state) return false;
    run_exclusively(*state, [&]() -> json {
      Context ctx = state->context("");
      run_due_backup(ctx);
      return nullptr;
    });
    return true;
  };
  backup_worker_ = std::make_unique<BackupWorker>(pass, kBackupCheckPeriod);
}

App::~App() {
  request_stop();
  outbox_worker_.reset();  // request_stop ends a transfer in progress; then this joins
  backup_worker_.reset();  // joins: no scheduled pass runs once the App is going away
  std::lock_guard lock(state_->mutex);
  switch_off_automatic_backups(state_->backup);  // the passphrase leaves memory with the App
}

Reply App::execute(std::string_view action, std::string_view token, const json& payload_in,
                   std::string_view client) {
  if (nested_deeper_than(payload_in, kMaxJsonDepth)) return Reply::failure(kNestedTooDeeply);
  static const json kNoPayload = json::object();
  const json& payload = payload_in.is_null() ? kNoPayload : payload_in;
  if (compact_size(payload) > kMaxRequestBytes) {
    return Reply::failure("Request is too large");
  }
  AppState& state = *state_;
  std::string written;
  bool wrote = false;
  Reply reply = run_exclusively(state, [&]() -> json {
    Context ctx = state.context(std::string(token), std::string(client));
    const ChangeWatch watch(*state.db);
    json value;
    if (const PublicAction* entry = find_public_action(action)) {
      if (entry->handler == nullptr) throw Failure("Unknown operation");
      value = entry->handler(ctx, payload);
    } else {
      value = run_authorised(ctx, action, payload, &written);
    }
    // Numbered while the lock is held, so the feed's order is the order of the commits.
    wrote = watch.publish_changes(state.sharing.feed, action, token);
    return value;
  });
  if (reply.ok) {
    reply.written = std::move(written);
    reply.wrote = wrote;
  }
  return reply;
}

Reply App::changes(std::string_view token, std::optional<uint64_t> after) {
  AppState& state = *state_;
  Reply checked = run_exclusively(state, [&]() -> json {
    check_session(state.access.sessions, state.clock, token);
    return nullptr;
  });
  if (!checked.ok) return checked;
  return Reply::success(state.sharing.feed.since(after, session_mark(token)));
}

DeskStanding App::check_desk(std::string_view id, std::string_view key) {
  return state_->sharing.desks.check(id, key, state_->clock.now());
}

Reply App::pair_desk(std::string_view code, std::string_view name, std::string_view peer) {
  AppState& state = *state_;
  return run_exclusively(state, [&]() -> json {
    Context ctx = state.context("");
    return korvel::pair_desk(ctx, code, name, peer);
  });
}

void App::set_shared_at(std::optional<SharedAt> shared) {
  state_->sharing.desks.set_shared_at(std::move(shared));
}

uint64_t App::feed_sequence() const { return state_->sharing.feed.sequence(); }

void App::wait_for_changes(uint64_t after, std::chrono::milliseconds limit) {
  state_->sharing.feed.wait_after(after, limit);
}

void App::request_stop() {
  state_->closing = true;
  state_->sharing.feed.close();
}

void App::run_outbox_for_testing() { run_outbox_pass(state_); }

namespace {

std::optional<std::string> link_token_of(const json& args) {
  const json member = text_or_null(args, "linkToken");
  return member.is_string() ? std::optional(member.get<std::string>()) : std::nullopt;
}

constexpr const char* kWorkspaceChanged = "Workspace changed. Sign in again.";

// Before the browser or the gateway is asked: a link's session must be open. Sets `device_id` to
// the installation id the exchange names.
Reply check_google_start(AppState& state, const std::optional<std::string>& link_token,
                         std::string_view client, std::string& device_id) {
  return run_exclusively(state, [&]() -> json {
    if (link_token) {
      Context ctx = state.context(*link_token, std::string(client));
      run_authorised(ctx, "google.link.authorize", json::object());
    }
    device_id = read_device_id(*state.db);
    return nullptr;
  });
}

}  // namespace

Reply App::start_google_login(const json& args) {
  AppState& state = *state_;
  std::string device_id;
  Reply before = check_google_start(state, link_token_of(args), kLocalClient, device_id);
  if (!before.ok) return before;

  // The browser may take two minutes; business actions go on meanwhile.
  GoogleAuthorization authorization;
  try {
    authorization = authorize_in_browser(state.config, state.clock);
  } catch (const Failure& failure) {
    return Reply::failure(failure);
  }
  return finish_google_login(args, authorization, kLocalClient, device_id);
}

Reply App::finish_google_login(const json& args, const GoogleAuthorization& authorization,
                               std::string_view client,
                               const std::optional<std::string>& started_as) {
  AppState& state = *state_;
  const bool is_signup = member_or_null(args, "signup") == json(true);
  const std::optional<std::string> link_token = link_token_of(args);
  const auto link_context = [&] {
    return state.context(link_token.value_or(""), std::string(client));
  };

  // A restore meanwhile may have put another installation's links and users in place.
  std::string device_id;
  Reply before = check_google_start(state, link_token, client, device_id);
  if (!before.ok) return before;
  if (started_as && *started_as != device_id) return Reply::failure(kWorkspaceChanged);

  // The gateway may take its time; business actions go on meanwhile.
  json profile;
  try {
    profile = exchange_google_code(state.config, device_id, authorization);
  } catch (const Failure& failure) {
    return Reply::failure(failure);
  }

  return run_exclusively(state, [&]() -> json {
    if (read_device_id(*state.db) != device_id) throw Failure(kWorkspaceChanged);
    Context ctx = link_context();
    if (is_signup) {
      if (ctx.db.query_int("SELECT COUNT(*) FROM users") != 0) {
        throw Failure("This workspace already has an owner. Sign in to continue.");
      }
      required_text(profile, "id");
      const std::string email = required_text(profile, "email");
      const RecordId ticket = hold_pending_google(ctx, profile);
      return {{"email", email},
              {"name", text_or_null(profile, "name")},
              {"picture", text_or_null(profile, "picture")},
              {"ticket", ticket}};
    }
    std::optional<RecordId> chosen_user;
    if (link_token) {
      chosen_user =
          run_authorised(ctx, "google.link.authorize", json::object())["id"].get<std::string>();
    }
    try {
      return resolve_google_sign_in(ctx, profile, chosen_user);
    } catch (const Failure& failure) {
      // The client asks for the workspace password once and finishes with google.confirm.
      if (failure.kind() == FailureKind::ConfirmPassword) {
        hold_pending_google(ctx, profile);
      }
      throw;
    }
  });
}

Reply App::portal_update(std::string_view token,
                         const std::optional<std::string>& install_version) {
  Reply authorised = execute("updates.authorize", token, json::object());
  if (!authorised.ok) return authorised;
  // The network work runs without the state lock: other actions go on meanwhile.
  return Reply::of([&] { return check_or_install_update(state_->config, install_version); });
}

}  // namespace korvel
