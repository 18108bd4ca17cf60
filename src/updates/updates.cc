/*
 * Checks a signed update feed for a newer release of this program and installs one by replacing
 * the program file. check_for_update builds the feed address from the platform and the running
 * version, then verifies the manifest's Ed25519 signature with the configured key. It takes the
 * size, hash and version from that signed text. install_release downloads the file, matches it
 * against them and swaps it in with replace_file. check_or_install_update always checks again
 * first, so an install proceeds only for the version the feed offers at that moment.
 */
#include "updates/updates.h"

#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/failure.h"
#include "base/files.h"
#include "base/json.h"
#include "base/payload.h"
#include "base/record_id.h"
#include "base/sodium.h"
#include "base/text.h"
#include "updates/http_client.h"

namespace korvel {
namespace {

#if defined(__x86_64__)
// Chosen at compile time; it names the feed path and must equal the manifest's platform after
// kPlatform.
constexpr const char* kArch = "x86_64";
#elif defined(__aarch64__)
constexpr const char* kArch = "aarch64";
#else
// On an unlisted architecture the feed is asked for "unknown", and only a manifest signed for
// "linux/unknown" is accepted.
constexpr const char* kArch = "unknown";
#endif

constexpr const char* kPlatform = "linux/";  // followed by kArch

// A program file takes longer than a feed answer on a slow line.
constexpr std::chrono::seconds kDownloadTimeout{600};
// A feed answer is a few hundred bytes of text; a release is one program file.
constexpr std::size_t kMaxFeedBytes = 1 << 20;
// 512 MiB; a signed manifest with a larger size is refused as malformed.
constexpr int64_t kMaxReleaseBytes = int64_t{512} << 20;

constexpr const char* kNotSigned =
    "The update offer is not signed with the Korvel Rental release key";

std::optional<std::vector<unsigned char>> decode_base64(const std::string& text) {
  // Decoded base64 is never longer than its text, so a buffer of the text's size always suffices;
  // resize then trims it to the decoded length.
  std::vector<unsigned char> bytes(text.size());
  std::size_t length = 0;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                        nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    // No characters are set to be ignored, so any character outside the original alphabet makes
    // decoding fail.
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

// "1.10.0" > "1.9.2"; nullopt when a text is not dotted decimal numbers.
std::optional<std::vector<unsigned long>> version_numbers(const std::string& text) {
  std::vector<unsigned long> numbers;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    // For the last part, dot is npos and substr takes the rest of the text.
    const std::string part = text.substr(start, dot == std::string::npos ? dot : dot - start);
    // Empty parts reject "1..2", ".1" and "1."; at most 9 digits keeps stoul within unsigned long.
    // The vectors compare number by number: {1,10,0} > {1,9,2}, and {1,2} < {1,2,0}.
    if (part.empty() || part.size() > 9 ||
        part.find_first_not_of("0123456789") != std::string::npos) {
      return std::nullopt;
    }
    numbers.push_back(std::stoul(part));
    if (dot == std::string::npos) return numbers;
    start = dot + 1;
  }
}

// True when `signature` (base64) is the release key's Ed25519 signature of `text`.
bool verifies(const Config& config, const std::string& text, const std::string& signature) {
  ensure_sodium();
  const auto key = decode_base64(config.update_public_key);
  const auto bytes = decode_base64(signature);
  // The key's length is not checked here; check_for_update first runs update_facility_problem,
  // which requires crypto_sign_PUBLICKEYBYTES.
  return key && bytes && bytes->size() == crypto_sign_BYTES &&
         crypto_sign_verify_detached(bytes->data(),
                                     reinterpret_cast<const unsigned char*>(text.data()),
                                     text.size(), key->data()) == 0;
}

[[noreturn]] void invalid_feed(const std::string& why) {
  throw Failure("The update service returned an invalid response (" + why + ")");
}

// Drops every trailing slash, so the fixed path that follows joins with exactly one.
std::string trimmed_base(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

std::filesystem::path program_file(const Config& config) {
  // A configured path wins; otherwise the /proc/self/exe link names the running program on Linux.
  if (!config.program_path.empty()) return config.program_path;
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) throw Failure("Cannot find the program file to update: " + error.message());
  return path;
}

// The release bytes in a new file beside `target`, then renamed over it: a reader sees the old or
// the new program, never a part of one.
void replace_file(const std::filesystem::path& target, const std::string& bytes) {
  // The random suffix keeps this file from colliding with another temporary file beside the
  // target.
  const std::filesystem::path temporary = target.string() + ".update-" + random_base64url(9);
  try {
    write_new_file(temporary, 0755, [&](const WriteBytes& write) {
      write({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
    });
    // Executable whatever the umask: the program must start again after the update.
    std::filesystem::permissions(temporary, std::filesystem::perms(0755));
  } catch (const std::exception& failure) {
    std::error_code ignored;
    // The partial file is removed, ignoring any error, before the failure is reported.
    std::filesystem::remove(temporary, ignored);
    throw Failure("Cannot install the update: no file can be written beside " + target.string() +
                  " (" + failure.what() + "). Install the new version with your package manager.");
  }
  // The temporary file sits in the target's directory, so the rename stays on one file system and
  // replaces the target in one step.
  if (std::rename(temporary.c_str(), target.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    unlink(temporary.c_str());
    throw Failure("Cannot install the update: " + reason);
  }
}

}  // namespace

// Returns the first reason as text, or nullopt when updates can run. It checks in order for a feed
// address that is not secure, then a missing key, then a key that is not base64 or not
// crypto_sign_PUBLICKEYBYTES long.
std::optional<std::string> update_facility_problem(const Config& config) {
  if (!is_secure_address(config.update_feed_url)) {
    return "the update feed address is not an https address";
  }
  if (config.update_public_key.empty()) {
    return "no update-signing key was configured when the program was built";
  }
  const auto key = decode_base64(config.update_public_key);
  if (!key || key->size() != crypto_sign_PUBLICKEYBYTES) {
    return "the update-signing key is not a base64 Ed25519 public key";
  }
  return std::nullopt;
}

std::optional<Release> check_for_update(const Config& config) {
  if (const auto problem = update_facility_problem(config)) {
    throw Failure("Software updates are unavailable: " + *problem);
  }
  const std::string url = trimmed_base(config.update_feed_url) +
                          "/api/software/updates/rental/stable/linux/" + kArch + "/" +
                          KORVEL_VERSION;
  const HttpResponse response = http_get(url, config.http_timeout, kMaxFeedBytes);
  // A 204 answer is taken as no update.
  if (response.status == 204) return std::nullopt;
  if (response.status != 200) {
    throw Failure("Update check failed with status: " + std::to_string(response.status));
  }
  // Parses without exceptions: a body that is not JSON becomes a discarded value, which is not an
  // object and fails at once.
  const json feed = json::parse(response.body, nullptr, false);
  if (!feed.is_object()) invalid_feed("not a JSON object");
  for (const char* member : {"version", "url", "manifest", "signature"}) {
    if (!feed.contains(member) || !feed[member].is_string()) {
      invalid_feed(std::string(member) + " must be text");
    }
  }
  // url and notes come from the feed itself; the signed size and hash are what tie the download to
  // the signature, and version is kept only once it equals the signed one.
  Release release{feed["version"], std::nullopt, feed["url"], 0, ""};
  if (feed.contains("notes") && feed["notes"].is_string()) release.notes = feed["notes"];
  const auto offered = version_numbers(release.version);
  if (!offered) invalid_feed("version must be dotted numbers");
  if (!is_secure_address(release.url)) invalid_feed("url must be an https address");

  // Only what the release key signed is believed: the version, the platform and the file.
  const std::string& manifest_text = feed["manifest"].get_ref<const std::string&>();
  // The signature covers the manifest's exact text, so it is verified before that text is parsed.
  if (!verifies(config, manifest_text, feed["signature"])) throw Failure(kNotSigned);
  const json manifest = json::parse(manifest_text, nullptr, false);
  const auto text_member = [&](const char* name) {
    // A manifest that is not an object yields empty text for every member, which then fails the
    // checks below.
    const auto found = manifest.is_object() ? manifest.find(name) : manifest.end();
    return found != manifest.end() && found->is_string() ? found->get<std::string>() : "";
  };
  const json size = member_or_null(manifest, "size");
  // size must be an integer from 1 to kMaxReleaseBytes, and sha256 must be 64 characters long, the
  // length of a hex SHA-256.
  if (!is_integer(size) || size.get<int64_t>() < 1 || size.get<int64_t>() > kMaxReleaseBytes ||
      text_member("sha256").size() != 64) {
    invalid_feed("manifest is malformed");
  }
  // Binds the feed's version to the signed one, and refuses a manifest for another architecture,
  // such as "linux/aarch64" on an x86_64 build.
  if (text_member("version") != release.version ||
      text_member("platform") != std::string(kPlatform) + kArch) {
    invalid_feed("the signed manifest is for another release");
  }
  release.size = size.get<int64_t>();
  release.sha256 = text_member("sha256");
  // A feed that offers the running version or an older one has nothing to install.
  if (*offered <= *version_numbers(KORVEL_VERSION)) return std::nullopt;
  return release;
}

void install_release(const Config& config, const Release& release) {
  // The body limit is the signed size, so a larger download stops as it arrives; the timeout is at
  // least ten minutes.
  const HttpResponse download =
      http_get(release.url, std::max(config.http_timeout, kDownloadTimeout),
               static_cast<std::size_t>(release.size));
  if (download.status < 200 || download.status > 299) {
    throw Failure("Download request failed with status: " + std::to_string(download.status));
  }
  // Both the length and the SHA-256 must equal the signed manifest before the program file is
  // touched.
  if (static_cast<int64_t>(download.body.size()) != release.size ||
      sha256_hex(download.body) != release.sha256) {
    throw Failure("The downloaded update does not match its signed manifest");
  }
  replace_file(program_file(config), download.body);
}

json check_or_install_update(const Config& config,
                             const std::optional<std::string>& install_version) {
  // Checks again even for an install, so the release's url, size and hash come from a fresh signed
  // answer.
  const std::optional<Release> release = check_for_update(config);
  if (!install_version) {
    if (!release) return {{"available", false}};
    return {{"available", true},
            {"notes", release->notes ? json(*release->notes) : json(nullptr)},
            {"version", release->version}};
  }
  // Installs only when the requested version is the one offered now; if nothing is offered or the
  // version differs, the caller is asked to check again.
  if (!release || release->version != *install_version) {
    throw Failure("The available version changed. Check for updates again.");
  }
  install_release(config, *release);
  return {{"installed", true}, {"version", release->version}};
}

}  // namespace korvel
