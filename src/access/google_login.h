// The browser half of Google sign-in: the OAuth authorization-code flow with PKCE in the user's
// browser, the loopback listener that receives its redirect, and the code exchange at the sign-in
// gateway (which holds the client secret; this program never does).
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

// Opens the authorization page (config.open_browser, else xdg-open), waits on 127.0.0.1 (port
// 45455, else 8080, else any free port) for the redirect carrying our `state`, and exchanges its
// code for the account's profile with `installation_id` as this installation. Requests without
// our state are ignored, so a stray or forged request cannot end the flow.
// Returns the gateway's `user` object, whose `email` is non-empty after trimming.
// Fails with the user's message: the port, browser, cancellation ("Google sign-in was
// cancelled"), time limit (120 seconds of `clock`'s monotonic time) and gateway failures.
json run_google_browser_flow(const Config& config, const Clock& clock,
                             const std::string& installation_id);

}  // namespace korvel
