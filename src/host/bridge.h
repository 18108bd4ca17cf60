// The desktop bridge between the web client and the program, as the page sees it. Everything here
// is plain data (no GTK), so the protocol is tested on its own; desktop.cc wires it to WebKit.
//
// The page calls a command by posting one message to the script message handler "korvel":
//
//   window.webkit.messageHandlers.korvel.postMessage({id, cmd, args})
//
//   id    an integer or a text chosen by the page, echoed in the answer (a message without one is
//         dropped: nobody could be told the outcome);
//   cmd   the command name, as in the serve bridge's /ipc/<cmd>;
//   args  an object of named arguments (absent or null: {}), as the serve bridge's request body.
//
// Every message is answered exactly once, on the page's main thread, by calling the global function
// the page defines:
//
//   window.__korvelReply(id, {ok: true, value: V})
//   window.__korvelReply(id, {ok: false, error: "message"})
//
// Commands:
//   execute {action, token?, payload?}, start_google_login {signup?, linkToken?},
//   portal_update {token, installVersion?}        the backend's three commands; run on a worker
//                                                  pool, never on the window's thread
//   window_minimize {}, window_toggle_maximize {}, window_close {}      answer null
//   window_is_maximized {}                                              answers true or false
//   window_start_drag {}                           on a primary-button press in the drag strip
//   window_start_resize {direction}                on a primary-button press in an edge strip;
//                                                  direction: "North", "South", "East",
//                                                  "West", "NorthEast", "NorthWest",
//                                                  "SouthEast", "SouthWest"
//   dialog_open {title?, defaultPath?, filters?, directory?, multiple?}
//                                                  answers the chosen path, a list of paths when
//                                                  `multiple`, or null when cancelled
//   dialog_save {title?, defaultPath?, filters?}   answers the chosen path or null
//   filters: [{name: "CSV", extensions: ["csv"]}, …]; an extension "*" admits every file.
// An unknown command answers "Unknown command".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "base/json.h"

namespace korvel {

inline constexpr const char* kBridgeHandlerName = "korvel";

// One message of the page, read but not yet run.
struct BridgeMessage {
  json id;  // an integer or a text
  std::string command;
  json args;          // always an object
  std::string error;  // non-empty: the message is malformed; answer this instead of running it
};

// Reads what the page posted. nullopt when the message has no usable id (not an object, or "id"
// missing or neither an integer nor a text); such a message is dropped unanswered.
std::optional<BridgeMessage> parse_bridge_message(const json& message);

// The script that hands `reply` for message `id` to the page. A page that has not defined the
// callback (yet) ignores it rather than failing.
std::string reply_script(const json& id, const Reply& reply);

// True when `execute` answered its `startup` action successfully: the client has come up.
bool is_successful_startup(const BridgeMessage& message, const Reply& reply);

// Where a resize drag starts.
enum class ResizeEdge { North, South, East, West, NorthEast, NorthWest, SouthEast, SouthWest };

// The `direction` argument of window_start_resize. Failure when it is not one of the eight names.
ResizeEdge parse_resize_direction(const json& args);

struct FileFilter {
  std::string name;                   // shown in the dialog's filter list
  std::vector<std::string> patterns;  // glob patterns, letters case-insensitive ("*.[cC][sS][vV]")
};

// The options object of dialog_open and dialog_save; absent or null members take the defaults.
struct DialogOptions {
  std::string title;                // empty: the dialog's own title
  std::string default_path;         // a folder, a file, or (to save) a file name; empty: none
  std::vector<FileFilter> filters;  // empty: every file
  bool directory = false;           // dialog_open: choose a folder instead of a file
  bool multiple = false;            // dialog_open: several paths, answered as a list
};

// Failure naming the member when one has the wrong type, or an extension holds characters other
// than letters, digits, '.', '-', '_' (or is "*").
DialogOptions parse_dialog_options(const json& args);

}  // namespace korvel
