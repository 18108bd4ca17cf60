// The program's icon, carried in the program: the PNG that packaging/make_icon.py draws.
#pragma once

#include <string_view>

namespace korvel {

inline constexpr int kIconSize = 512;  // pixels, square, RGBA

// The icon's PNG bytes (static storage).
std::string_view icon_png();

}  // namespace korvel
