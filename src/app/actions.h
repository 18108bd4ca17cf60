// The action table: every action the gateway knows, with its permission key and handler, in one
// place so that who may call what is reviewed at a glance.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "storage/context.h"

namespace korvel {

struct PublicAction {
  std::string_view name;
  Handler handler;
};

struct AuthorisedAction {
  std::string_view name;
  std::string_view key;                         // permission key
  std::string (*key_for)(const json& payload);  // when the key depends on the payload, else null
  Handler handler;                              // null: not built yet ("Unknown operation")
  Writer writer = nullptr;                      // instead of `handler`, for large answers
};

// Null when `name` is not in the table (compared byte for byte).
const PublicAction* find_public_action(std::string_view name);
const AuthorisedAction* find_authorised_action(std::string_view name);

// The key the gateway authorises for `name`: the table's, or `read` for unknown actions.
std::string permission_key(const AuthorisedAction* action, const json& payload);

}  // namespace korvel
