#include "host/bridge.h"

#include <array>
#include <cctype>
#include <utility>

#include "base/failure.h"
#include "host/commands.h"

namespace korvel {
namespace {

constexpr const char* kFiltersMessage =
    "filters must be a list of {name, extensions} with extensions like \"csv\"";

// Absent and null members both mean "not given".
const json* member(const json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

std::string text_member(const json& args, const char* name) {
  const json* value = member(args, name);
  if (value == nullptr) return "";
  if (!value->is_string()) throw Failure(std::string(name) + " must be text");
  return value->get<std::string>();
}

bool flag_member(const json& args, const char* name) {
  const json* value = member(args, name);
  if (value == nullptr) return false;
  if (!value->is_boolean()) throw Failure(std::string(name) + " must be true or false");
  return value->get<bool>();
}

// "csv" -> "*.[cC][sS][vV]": GTK's patterns match case-sensitively, files do not care.
std::string extension_pattern(std::string extension) {
  if (extension == "*") return "*";
  if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
  if (extension.empty()) throw Failure(kFiltersMessage);
  std::string pattern = "*.";
  for (const char c : extension) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (std::isalpha(byte)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(byte));
      pattern += static_cast<char>(std::toupper(byte));
      pattern += ']';
    } else if (std::isdigit(byte) || c == '.' || c == '-' || c == '_') {
      pattern += c;
    } else {
      throw Failure(kFiltersMessage);  // glob characters would change what the filter admits
    }
  }
  return pattern;
}

std::vector<FileFilter> filters_member(const json& args) {
  const json* value = member(args, "filters");
  if (value == nullptr) return {};
  if (!value->is_array()) throw Failure(kFiltersMessage);
  std::vector<FileFilter> filters;
  for (const json& entry : *value) {
    if (!entry.is_object()) throw Failure(kFiltersMessage);
    const auto name = entry.find("name");
    const auto extensions = entry.find("extensions");
    if (name == entry.end() || !name->is_string() || extensions == entry.end() ||
        !extensions->is_array() || extensions->empty()) {
      throw Failure(kFiltersMessage);
    }
    FileFilter filter{name->get<std::string>(), {}};
    for (const json& extension : *extensions) {
      if (!extension.is_string()) throw Failure(kFiltersMessage);
      filter.patterns.push_back(extension_pattern(extension.get<std::string>()));
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

}  // namespace

std::optional<BridgeMessage> parse_bridge_message(const json& message) {
  if (!message.is_object()) return std::nullopt;
  const auto id = message.find("id");
  if (id == message.end() || !(id->is_number_integer() || id->is_string())) return std::nullopt;

  BridgeMessage parsed{*id, "", json::object(), ""};
  // The message wraps the arguments, which wrap the payload: two more levels.
  if (nested_deeper_than(message, kMaxJsonDepth + 2)) {
    parsed.error = kNestedTooDeeply;
    return parsed;
  }
  const auto command = message.find("cmd");
  if (command == message.end() || !command->is_string() ||
      command->get_ref<const std::string&>().empty()) {
    parsed.error = "cmd must be the name of a command";
    return parsed;
  }
  parsed.command = command->get<std::string>();
  const auto args = message.find("args");
  if (args == message.end() || args->is_null()) return parsed;
  if (!args->is_object()) {
    parsed.error = "args must be a JSON object";
    return parsed;
  }
  parsed.args = *args;
  return parsed;
}

std::string reply_script(const json& id, const Reply& reply) {
  // JSON text is a JavaScript expression, so neither the id nor any value can break out of it.
  return "typeof window.__korvelReply === \"function\" && window.__korvelReply(" +
         to_compact_text(id) + ", " + reply_text(Reply(reply)) + ");";
}

bool is_successful_startup(const BridgeMessage& message, const Reply& reply) {
  if (!reply.ok || message.command != "execute") return false;
  const auto action = message.args.find("action");
  return action != message.args.end() && *action == "startup";
}

ResizeEdge parse_resize_direction(const json& args) {
  static constexpr std::array<std::pair<std::string_view, ResizeEdge>, 8> kEdges{{
      {"North", ResizeEdge::North},
      {"South", ResizeEdge::South},
      {"East", ResizeEdge::East},
      {"West", ResizeEdge::West},
      {"NorthEast", ResizeEdge::NorthEast},
      {"NorthWest", ResizeEdge::NorthWest},
      {"SouthEast", ResizeEdge::SouthEast},
      {"SouthWest", ResizeEdge::SouthWest},
  }};
  const json* direction = member(args, "direction");
  if (direction != nullptr && direction->is_string()) {
    for (const auto& [name, edge] : kEdges) {
      if (direction->get_ref<const std::string&>() == name) return edge;
    }
  }
  throw Failure(
      "direction must be one of North, South, East, West, NorthEast, NorthWest, SouthEast, "
      "SouthWest");
}

DialogOptions parse_dialog_options(const json& args) {
  DialogOptions options;
  options.title = text_member(args, "title");
  options.default_path = text_member(args, "defaultPath");
  options.filters = filters_member(args);
  options.directory = flag_member(args, "directory");
  options.multiple = flag_member(args, "multiple");
  return options;
}

}  // namespace korvel
