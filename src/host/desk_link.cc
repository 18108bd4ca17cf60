/*
 * Implements a desk's side of the link to its host: reading and writing desk.json, turning an
 * address into an HTTPS URL, probing and pairing, and DeskLink, a Workspace whose commands are
 * posted to the host's /ipc/<command>. Pairing comes first: join_host checks the certificate
 * fingerprint the person compared, posts the one-time code and stores the desk id and key. Later
 * requests carry that id and key as headers and pin the host's public key. forward retries writes
 * that carry a request id while the host is unreachable, and reply_of maps each HTTP answer to a
 * Reply. Exports, Google sign-in and updates get the host's permission, then do their work on this
 * computer.
 */
#include "host/desk_link.h"

#include <array>
#include <cctype>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include "access/google_login.h"
#include "base/failure.h"
#include "base/files.h"
#include "base/payload.h"
#include "reporting/export.h"
#include "sharing/desks.h"
#include "updates/http_client.h"
#include "updates/updates.h"

namespace korvel {
namespace {

// Applied to every forwarded command, so a slow host operation is not cut off. Probing and pairing
// use the shorter kProbeLimit.
constexpr auto kRequestLimit = std::chrono::minutes(15);  // a restore on the host may take long
constexpr auto kProbeLimit = std::chrono::seconds(10);
// A request whose answer did not arrive is sent again with the same id after these pauses.
constexpr std::array kRetryPauses = {std::chrono::milliseconds(250),
                                     std::chrono::milliseconds(1000),
                                     std::chrono::milliseconds(2000)};
// Must match byte for byte the prefix reply_text writes on the host, or successful answers fall
// through to the parsing path below.
constexpr std::string_view kAnswerPrefix = R"({"ok":true,"value":)";

// The host's answer as a reply. A successful value is kept as its text, never parsed again.
Reply reply_of(const HttpResponse& response) {
  const std::string& body = response.body;
  // The fast path needs status 200, this exact prefix and a closing brace. The value is the text
  // between them: a body {"ok":true,"value":[1]} gives written "[1]".
  if (response.status == 200 && body.starts_with(kAnswerPrefix) && body.ends_with('}')) {
    Reply reply = Reply::success(nullptr);
    reply.written = body.substr(kAnswerPrefix.size(), body.size() - kAnswerPrefix.size() - 1);
    return reply;
  }
  // Parsed without exceptions: a body that is not JSON yields a discarded value, which is not an
  // object, so error stays at end().
  const json answer = json::parse(body, nullptr, false);
  const auto error = answer.is_object() ? answer.find("error") : answer.end();
  // A 403 always becomes Revoked, carrying the host's own message when it sent one as a string.
  if (response.status == 403) {
    if (error != answer.end() && error->is_string()) {
      return Reply::failure(error->get<std::string>(), FailureKind::Revoked);
    }
    return Reply::failure("The host does not know this desk. Join the workspace again.",
                          FailureKind::Revoked);
  }
  // Any other status without a string error is reported by number, such as "The host answered 502
  // without a message".
  if (error == answer.end() || !error->is_string()) {
    return Reply::failure("The host answered " + std::to_string(response.status) +
                          " without a message");
  }
  // A missing or non-string "kind" falls back to a User failure.
  const auto kind = answer.find("kind");
  return Reply::failure(error->get<std::string>(),
                        kind != answer.end() && kind->is_string()
                            ? failure_kind_named(kind->get_ref<const std::string&>())
                            : FailureKind::User);
}

// Keeps only hex digits, upper-cased, so that fingerprints typed with colons, spaces or lower case
// compare equal. Both "ab:cd" and "AB CD" become "ABCD".
std::string normalised_fingerprint(std::string_view text) {
  std::string hex;
  for (const char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c))) {
      hex += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  return hex;
}

// Throws for a member that is missing, not a string or empty, naming the settings file and the
// member.
std::string text_member(const json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end() || !found->is_string() ||
      found->get_ref<const std::string&>().empty()) {
    throw Failure(std::string(kDeskSettingsFile) + " lacks " + name);
  }
  return found->get<std::string>();
}

}  // namespace

std::optional<DeskSettings> read_desk_settings(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / kDeskSettingsFile;
  std::ifstream in(file);
  // A file that cannot be opened counts the same as no file: this folder holds no desk.
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  const json stored = json::parse(text.str(), nullptr, false);
  // Parsed without exceptions, so a malformed file arrives here as a non-object and is reported as
  // not a desk's settings file.
  if (!stored.is_object()) throw Failure(file.string() + " is not a desk's settings file");
  return DeskSettings{text_member(stored, "address"),
                      text_member(stored, "fingerprint"),
                      text_member(stored, "public_key_pin"),
                      text_member(stored, "desk"),
                      text_member(stored, "key"),
                      text_member(stored, "name")};
}

std::string host_url(std::string_view address) {
  // Only letters, digits and ".-:[]" are accepted, up to 255 characters, so nothing else can reach
  // the URL.
  const bool fits = !address.empty() && address.size() <= 255 &&
                    address.find_first_not_of(
                        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                        "0123456789.-:[]") == std::string_view::npos;
  if (!fits) throw Failure("Type the host's address, such as 192.168.1.20:47800");
  const bool has_port = address.find(':') != std::string_view::npos && address.back() != ']';
  return "https://" + std::string(address) +
         (has_port ? "" : ":" + std::to_string(kDefaultHostPort));
}

CertificateFacts probe_host(std::string_view address) {
  // The probe fetches the certificate from the host's root path within kProbeLimit and reduces it
  // to its facts.
  return certificate_facts(fetch_certificate(host_url(address) + "/", kProbeLimit));
}

DeskSettings join_host(const std::filesystem::path& folder, std::string_view address,
                       std::string_view fingerprint, std::string_view code, std::string_view name) {
  const CertificateFacts facts = probe_host(address);
  // Compared after normalising both sides, so separators and letter case in what the person typed
  // do not matter.
  if (normalised_fingerprint(facts.fingerprint) != normalised_fingerprint(fingerprint)) {
    throw Failure(
        "The host's fingerprint is not the one you compared. Do not join: check that you chose "
        "the right host.");
  }
  const HttpResponse response =
      http_post_pinned({host_url(address) + "/pair",
                        facts.public_key_pin,
                        {},
                        to_compact_text({{"code", std::string(code)}, {"name", std::string(name)}}),
                        std::chrono::duration_cast<std::chrono::milliseconds>(kProbeLimit)});
  const Reply reply = reply_of(response);
  if (!reply.ok) throw Failure(reply.error);
  // reply_of keeps a successful value as text, so it is parsed here to read the desk id and key
  // the host issued.
  const json paired = json::parse(reply.written, nullptr, false);
  DeskSettings settings{std::string(address),     facts.fingerprint,       facts.public_key_pin,
                        paired.value("desk", ""), paired.value("key", ""), std::string(name)};
  // An answer lacking either value means no pairing, and nothing is written to disk.
  if (settings.desk.empty() || settings.key.empty()) throw Failure("The host did not pair");
  const std::string text = to_compact_text({{"address", settings.address},
                                            {"fingerprint", settings.fingerprint},
                                            {"public_key_pin", settings.public_key_pin},
                                            {"desk", settings.desk},
                                            {"key", settings.key},
                                            {"name", settings.name}});
  // Written with mode 0600 so only this user can read the desk's key.
  write_new_file(folder / kDeskSettingsFile, 0600, [&](const WriteBytes& write) {
    write({reinterpret_cast<const unsigned char*>(text.data()), text.size()});
  });
  return settings;
}

DeskLink::DeskLink(DeskSettings settings, Config config)
    : settings_(std::move(settings)),
      config_(std::move(config)),
      clock_(config_.clock ? config_.clock : std::make_shared<SystemClock>()) {}

Reply DeskLink::forward(std::string_view command, const json& args, const std::string& request) {
  // The post is built once and reused by every attempt, so each retry carries the same headers,
  // including the request id.
  PinnedPost post{host_url(settings_.address) + "/ipc/" + std::string(command),
                  settings_.public_key_pin,
                  {std::string(kDeskHeader) + ": " + settings_.desk,
                   std::string(kDeskKeyHeader) + ": " + settings_.key},
                  to_compact_text(args),
                  kRequestLimit};
  if (!request.empty()) post.headers.push_back(std::string(kRequestHeader) + ": " + request);
  // At most kRetryPauses.size() retries, three here, after waits of 250 ms, 1 s and 2 s: up to
  // four attempts in all. Only Unreachable failures of requests with an id are retried, and none
  // once request_stop has set stopping_.
  for (std::size_t attempt = 0;; ++attempt) {
    try {
      return reply_of(http_post_pinned(post));
    } catch (const Failure& failure) {
      // Sent again with the same id: the host answers a repeated write with its first answer.
      const bool again = failure.kind() == FailureKind::Unreachable && !request.empty() &&
                         attempt < kRetryPauses.size() && !stopping_;
      if (again) {
        std::this_thread::sleep_for(kRetryPauses[attempt]);
        continue;
      }
      // Failures other than Unreachable pass through with their own message and kind.
      if (failure.kind() != FailureKind::Unreachable) return Reply::failure(failure);
      return Reply::failure("The host " + settings_.address +
                                " cannot be reached. Check that it is running and on the "
                                "network, then try again.",
                            FailureKind::Unreachable);
    }
  }
}

Reply DeskLink::execute(std::string_view action, std::string_view token, const json& payload,
                        std::string_view) {
  // The export payload never goes to the host: only the permission check does, and the file is
  // then saved by save_export on this computer.
  if (action == "export.file") {
    // Saved here, on the desk's own disk, once the host agrees the person may export.
    Reply allowed = forward("execute", {{"action", "export.authorize"}, {"token", token}});
    if (!allowed.ok) return allowed;
    return Reply::of([&] { return save_export(payload); });
  }
  Reply reply = forward("execute", {{"action", action}, {"token", token}, {"payload", payload}},
                        random_base64url(16));
  // For startup and status the host's text is parsed so the desk's host address, id and name can
  // be added. The text is cleared because the value now lives in reply.value. Non-object answers
  // are passed on unchanged.
  if (reply.ok && (action == "startup" || action == "status")) {
    json value = json::parse(reply.written, nullptr, false);
    if (value.is_object()) {
      value["desk"] = {
          {"host", settings_.address}, {"id", settings_.desk}, {"name", settings_.name}};
      reply.written.clear();
      reply.value = std::move(value);
    }
  }
  return reply;
}

// The browser opens here, on the person's computer; the host exchanges the code itself, so a desk
// never names the account it signs in as.
Reply DeskLink::start_google_login(const json& args) {
  // linkToken is optional; when present it is checked first through execute, as the session for
  // the google.link.authorize action.
  const json link_token = text_or_null(args, "linkToken");
  if (link_token.is_string()) {
    // An invalid or expired session fails here, before the browser opens.
    Reply allowed = execute("google.link.authorize", link_token.get<std::string>(), json::object());
    if (!allowed.ok) return allowed;
  }
  GoogleAuthorization authorization;
  try {
    // Opening the browser and waiting for its answer may throw; that becomes a failure reply, and
    // nothing is sent to the host.
    authorization = authorize_in_browser(config_, *clock_);
  } catch (const Failure& failure) {
    return Reply::failure(failure);
  }
  // Sent without a request id, so this exchange is not retried when the host is unreachable.
  return forward("google", {{"signup", member_or_null(args, "signup")},
                            {"linkToken", link_token},
                            {"code", authorization.code},
                            {"codeVerifier", authorization.verifier},
                            {"redirectUri", authorization.redirect_uri}});
}

// Updates install on each computer: the host says whether this person may, the feed is asked here.
Reply DeskLink::portal_update(std::string_view token,
                              const std::optional<std::string>& install_version) {
  // The permission check runs on the host through execute; the update check or install then runs
  // against this computer's own configuration.
  Reply authorised = execute("updates.authorize", token, json::object());
  if (!authorised.ok) return authorised;
  return Reply::of([&] { return check_or_install_update(config_, install_version); });
}

Reply DeskLink::changes(std::string_view token, std::optional<uint64_t> after) {
  // A missing "after" is sent as JSON null.
  Reply reply = forward("changes", {{"token", token}, {"after", after ? json(*after) : json()}});
  // The desk reports an unreachable host as a successful empty batch marked connected false,
  // keeping the client's sequence, or 0 when it had none. The client's polling then carries on
  // instead of failing.
  if (!reply.ok && reply.kind == FailureKind::Unreachable) {
    // The client keeps its place and is told the host is away; it asks again.
    return Reply::success({{"epoch", ""},
                           {"sequence", after ? json(*after) : json(0)},
                           {"reset", false},
                           {"connected", false},
                           {"changes", json::array()}});
  }
  return reply;
}

}  // namespace korvel
