/*
 * Dispatches a named command from either bridge and renders its reply as wire text. Workspace
 * commands get their arguments checked and unpacked from the JSON object, then go to the
 * Workspace. The two printing commands run here, outside the workspace. Any other name goes to the
 * installation, which answers nullopt for a name it does not know. reply_text then wraps the
 * Reply, splicing a value already written as text in place instead of serialising it again.
 */
#include "host/commands.h"

#include <string>

#include "base/payload.h"
#include "documents/printing.h"
#include "reporting/export.h"

namespace korvel {
namespace {

// A printed document may be as large as a saved one; the encoded text is judged before decoding.
constexpr std::size_t kMaxPrintBase64Bytes = (kMaxExportBytes + 2) / 3 * 4;

// Nullopt both when the member is missing and when it holds something other than a string, so a
// numeric "token" counts as absent. Callers then turn that into an empty string with value_or("").
std::optional<std::string> text_argument(const json& args, const char* name) {
  const auto found = args.find(name);
  if (found == args.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

json printers_value() {
  json printers = json::array();
  for (const Printer& printer : list_printers()) {
    printers.push_back({{"default", printer.is_default},
                        {"description", printer.description},
                        {"name", printer.name}});
  }
  return printers;
}

json print_pdf_value(const json& args) {
  const std::string printer = required_text(args, "printer");
  const auto encoded = args.find("base64");
  if (encoded == args.end() || !encoded->is_string()) throw Failure("The document is required");
  const std::string& text = encoded->get_ref<const std::string&>();
  // The limit is the base64 length of the largest export: every 3 bytes become 4 characters,
  // rounded up. For example, a 10-byte limit gives (10 + 2) / 3 * 4 = 16 characters, so oversized
  // text is refused before any decoding work.
  if (text.size() > kMaxPrintBase64Bytes) throw Failure("The document is too large to print");
  return {{"job", print_pdf(printer, optional_text(args, "title"), decode_base64(text))}};
}

}  // namespace

std::optional<Reply> run_command(Workspace& app, std::string_view command, const json& args,
                                 std::string_view client) {
  if (command == "execute") {
    const std::optional<std::string> action = text_argument(args, "action");
    if (!action) return Reply::failure("action must be text");
    // A null JSON value with static lifetime, so the reference handed to execute stays valid when
    // the arguments carry no "payload".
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
  if (command == "changes") {
    const auto after = args.find("after");
    // "after" may be missing, null or an unsigned integer. Negative or fractional numbers, strings
    // and other types are refused with a message rather than thrown.
    if (after != args.end() && !after->is_null() && !after->is_number_unsigned()) {
      return Reply::failure("after must be a sequence number");
    }
    return app.changes(text_argument(args, "token").value_or(""),
                       after == args.end() || after->is_null()
                           ? std::nullopt
                           : std::optional(after->get<uint64_t>()));
  }
  // The computer's own commands (printing) stand outside the workspace and its lock.
  if (command == "printers") return Reply::of(printers_value);
  // The lambda captures args by reference, so it reads the caller's object rather than a copy.
  if (command == "print_pdf") return Reply::of([&] { return print_pdf_value(args); });
  // Every name not matched above falls through here; a nullopt from the installation tells the
  // bridge that no such command exists.
  return app.installation_command(command, args);
}

std::string reply_text(Reply&& reply) {
  if (!reply.ok) {
    return to_compact_text(
        {{"ok", false}, {"error", reply.error}, {"kind", failure_kind_name(reply.kind)}});
  }
  if (reply.written.empty()) return to_compact_text({{"ok", true}, {"value", reply.value}});
  // Wrapped in place: a written value may be tens of megabytes.
  std::string text = std::move(reply.written);
  // Prefix and closing brace are added around the moved text. A written "[1,2]" thus becomes
  // {"ok":true,"value":[1,2]} with no parse of the value itself.
  text.insert(0, R"({"ok":true,"value":)");
  text += '}';
  return text;
}

}  // namespace korvel
