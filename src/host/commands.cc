#include "host/commands.h"

#include <string>

namespace korvel {
namespace {

std::optional<std::string> text_argument(const json& args, const char* name) {
  const auto found = args.find(name);
  if (found == args.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

std::optional<Reply> run_command(App& app, std::string_view command, const json& args,
                                 std::string_view client) {
  if (command == "execute") {
    const std::optional<std::string> action = text_argument(args, "action");
    if (!action) return Reply::failure("action must be text");
    static const json kNoPayload;
    const auto payload = args.find("payload");
    // By reference: a copy of the payload would recurse through it.
    return app.execute(*action, text_argument(args, "token").value_or(""),
                       payload == args.end() ? kNoPayload : *payload, client);
  }
  if (command == "start_google_login") return app.start_google_login(args);
  if (command == "portal_update") {
    return app.portal_update(text_argument(args, "token").value_or(""),
                             text_argument(args, "installVersion"));
  }
  return std::nullopt;
}

std::string reply_text(Reply&& reply) {
  if (!reply.ok) return to_compact_text({{"ok", false}, {"error", reply.error}});
  if (reply.written.empty()) return to_compact_text({{"ok", true}, {"value", reply.value}});
  // Wrapped in place: a written value may be tens of megabytes.
  std::string text = std::move(reply.written);
  text.insert(0, R"({"ok":true,"value":)");
  text += '}';
  return text;
}

}  // namespace korvel
