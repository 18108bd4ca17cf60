// What the core is started with: values fixed when the program is built, the data folder and the
// clock. Tests build one with a manual clock and local fake servers.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/clock.h"

namespace korvel {

struct Config {
  std::filesystem::path data_dir;      // empty: the per-user data folder (with the legacy rule)
  std::shared_ptr<const Clock> clock;  // null: the system clock
  std::string signin_gateway_url = KORVEL_SIGNIN_GATEWAY_URL;  // Google code exchange
  std::string google_client_id = KORVEL_GOOGLE_CLIENT_ID;      // OAuth client id
  // Shows the Google authorization URL to the user. Empty: the desktop's default browser
  // (xdg-open). Tests put a fake browser here that answers the loopback callback itself.
  std::function<void(const std::string& url)> open_browser;
  std::string update_feed_url = KORVEL_UPDATE_FEED_URL;      // base address of the release feed
  std::string update_public_key = KORVEL_UPDATE_PUBLIC_KEY;  // Ed25519, base64
  std::chrono::seconds http_timeout{15};                     // every outgoing HTTPS request
  std::chrono::seconds restore_check_limit{600};  // the longest a restored file's checks may run
  // The most text one large answer (a whole list, a report) may hold; a larger one fails its
  // request as memory running out would, instead of taking the machine's memory.
  std::size_t answer_limit = std::size_t{1} << 30;
  std::filesystem::path program_path;  // the file an update replaces; empty: this program's file
  // The e-mail sender's thread. Tests switch it off and deliver by calling the same pass
  // themselves, with the manual clock deciding what is due.
  bool start_outbox_worker = true;
  std::chrono::seconds mail_timeout{30};  // connecting to the mail server, and each silence after
  // Certificates the mail server's may also be signed by, besides the system's (a test's own
  // authority); empty: the system's only.
  std::filesystem::path mail_extra_ca_file;
};

}  // namespace korvel
