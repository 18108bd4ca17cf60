// The network host: this computer's workspace served to paired desks on the shop's network, over
// TLS with the host's own certificate. The same command protocol as the serve bridge, with a
// desk's id and key in place of the serve key:
//
//   POST /pair {code, name}            a one-time code from "Add a desk" -> {desk, key}
//   POST /ipc/execute {action, token, payload}   header X-Korvel-Request: an id chosen by the
//                                      desk; a repeat is answered with the first answer
//   POST /ipc/changes {token, after, wait}       the change feed; waits up to `wait` ms (at most
//                                      25 s) for a change after `after`
//   POST /ipc/google {signup, linkToken, code, codeVerifier, redirectUri}   Google sign-in whose
//                                      browser step ran at the desk; the code is exchanged here
//
// Headers X-Korvel-Desk and X-Korvel-Key on /ipc/. A stranger gets 403 (404 for any other path);
// a removed desk 403 {"ok":false,"error":…,"kind":"revoked"}. No client assets, no printing and
// no file dialogs are offered: those stay at each desk.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/app.h"

namespace korvel {

struct HostOptions {
  std::string listen = "0.0.0.0:47800";  // ADDRESS:PORT; port 0: any free port
};

// The workspace shared while this lives: listening, serving desks and announced on the network.
// Failure when it cannot listen or its certificate cannot be made or read.
class NetworkHost {
 public:
  NetworkHost(App& app, const HostOptions& options);
  ~NetworkHost();  // stops listening; the actions under way finish first
  NetworkHost(const NetworkHost&) = delete;
  NetworkHost& operator=(const NetworkHost&) = delete;

  const std::string& address() const { return address_; }  // as desks reach it
  const std::string& fingerprint() const { return fingerprint_; }
  // Why the host is not announced on the network (no Avahi daemon); empty when it is.
  std::string announcement_problem() const;

 private:
  struct Running;
  App& app_;
  std::unique_ptr<Running> running_;
  std::string address_;
  std::string fingerprint_;
};

// Serves until SIGINT or SIGTERM. `announce` receives each line to print once listening: the
// address desks join and the certificate's fingerprint. Returns the process exit status.
int host(App& app, const HostOptions& options,
         const std::function<void(const std::string&)>& announce);

}  // namespace korvel
