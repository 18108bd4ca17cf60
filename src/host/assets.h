// The web client's files, compiled into the program: nothing is read from disk at run time.
#pragma once

#include <string>
#include <string_view>

namespace korvel {

struct Asset {
  std::string_view path;  // "/index.html", "/assets/index-3f2a.js", …
  std::string_view content_type;
  std::string_view body;
};

// The asset for a request path ("/" means "/index.html"); null when there is none.
const Asset* find_asset(std::string_view path);

// The content security policy of the web client; `ipc_source` is where its calls go.
std::string content_security_policy(std::string_view ipc_source);

}  // namespace korvel
