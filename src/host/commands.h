// The commands of the client, shared by both bridges (the desktop window's message handler
// and the serve bridge's /ipc/<command>): one dispatch, so the two cannot drift apart.
#pragma once

#include <optional>
#include <string_view>

#include "app/workspace.h"
#include "base/json.h"

namespace korvel {

// Runs `command` ("execute", "start_google_login", "portal_update", "changes"; "printers" and
// "print_pdf", which print on the computer running the bridge; the installation's own commands)
// with its named arguments `args` (a JSON object) on `app`, for `client` (kLocalClient for the
// window, the peer address for the serve bridge).
// Blocks for as long as the command takes (start_google_login up to two minutes), so bridges call
// it off their event loop. Malformed arguments answer a message; nullopt when no such command
// exists.
std::optional<Reply> run_command(Workspace& app, std::string_view command, const json& args,
                                 std::string_view client);

// A reply as both bridges hand it to the client, as compact JSON text: {"ok":true,"value":V} or
// {"error":M,"ok":false}. A written value is placed as it is (taken from the reply), never parsed
// again.
std::string reply_text(Reply&& reply);

}  // namespace korvel
