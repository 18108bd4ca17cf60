// The browser half of Google sign-in: the OAuth authorization-code flow with PKCE in the user's
// browser, the loopback listener that receives its redirect, and the code exchange at the sign-in
// gateway (which holds the client secret; this program never does). At a desk the browser step
// runs on the desk and the exchange on the host, so only the host ever learns who signed in.
//
// Runs without the application's lock and touches no shared state: the user may take up to two
// minutes in the browser while business actions go on. The listener and every accepted connection
// are closed on every exit.
#pragma once

#include <string>

#include "base/clock.h"
#include "base/config.h"
#include "base/json.h"

namespace korvel {

// What the browser half brings back: the authorization code, and what its exchange must repeat.
struct GoogleAuthorization {
  std::string code;
  std::string verifier;
  std::string redirect_uri;
};

// Opens the authorization page (config.open_browser, else xdg-open) and waits on 127.0.0.1 (port
// 45455, else 8080, else any free port) for the redirect carrying our `state`. Requests without
// our state are ignored, so a stray or forged request cannot end the flow.
// Fails with the user's message: the port, browser, cancellation ("Google sign-in was
// cancelled") and time limit (120 seconds of `clock`'s monotonic time).
GoogleAuthorization authorize_in_browser(const Config& config, const Clock& clock);

// Exchanges the code at the sign-in gateway with `installation_id` as this installation.
// Returns the gateway's `user` object, whose `email` is non-empty after trimming; fails with the
// gateway's problem.
json exchange_google_code(const Config& config, const std::string& installation_id,
                          const GoogleAuthorization& authorization);

}  // namespace korvel
