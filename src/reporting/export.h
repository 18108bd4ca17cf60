// Writing a file the client produced (CSV, PDF or JSON) to a path the user picked. A file is only
// ever created: an existing path is refused and left exactly as it was.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/json.h"
#include "storage/context.h"

namespace korvel {

constexpr std::size_t kMaxExportBytes = 20000000;  // decoded bytes

// The extension of the path's final component: the text after its last "."; empty when there is
// no dot or the only dot starts the name (".csv").
std::string final_extension(std::string_view path);

// Decodes standard, padded base64 (alphabet A-Z a-z 0-9 + /). Anything else fails with a
// description of the fault: "Invalid byte <value>, offset <index>.", "Invalid padding",
// "Invalid last symbol <value>, offset <index>." (unused low bits set) or
// "Encoded text cannot have a 6-bit remainder.".
std::string decode_base64(std::string_view text);

json export_file(Context& ctx, const json& payload);  // export.file -> {"ok": true}
// export.file's work on this computer's disk, {path, base64} -> {"ok": true}: a joined desk saves
// what its person exports itself, never on the host.
json save_export(const json& payload);

}  // namespace korvel
