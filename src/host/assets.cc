#include "host/assets.h"

#include <array>
#include <string>

#include "embedded_assets.h"  // generated: kEmbeddedAssets

namespace korvel {

const Asset* find_asset(std::string_view path) {
  if (path == "/") path = "/index.html";
  for (const Asset& asset : kEmbeddedAssets) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

std::string content_security_policy(std::string_view ipc_source) {
  return "default-src 'self'; connect-src " + std::string(ipc_source) +
         "; img-src 'self' data: blob: https://lh3.googleusercontent.com; "
         "style-src 'self' 'unsafe-inline'; font-src 'self'; script-src 'self'; "
         "base-uri 'self'; object-src 'none'";
}

}  // namespace korvel
