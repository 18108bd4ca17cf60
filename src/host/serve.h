// The serve bridge: the backend and web client over loopback HTTP, for a browser on this computer,
// end-to-end tests and machines without a display. A fixed, public protocol:
//   POST /ipc/<command> with header X-Korvel-Key and a JSON object of named arguments;
//   200 {"ok":true,"value":V} or 200 {"ok":false,"error":"message"};
//   403 wrong key, foreign Host or Origin; 400 body not a JSON object; 404 unknown command;
//   405 another method.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/workspace.h"

namespace korvel {

struct ServeOptions {
  uint16_t port = 0;  // 0: any free port
};

// Serves until SIGINT or SIGTERM. `announce` receives the line to print once listening
// ("…http://127.0.0.1:<port>/#key=<key>"). Returns the process exit status.
int serve(Workspace& app, const ServeOptions& options,
          const std::function<void(const std::string&)>& announce);

}  // namespace korvel
