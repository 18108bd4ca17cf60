#include "host/icon.h"

// KORVEL_ICON_PNG is the icon file's absolute path, given by the build.
__asm__(".section .rodata\n.balign 16\nkorvel_icon_png:\n.incbin \"" KORVEL_ICON_PNG
        "\"\nkorvel_icon_png_end:\n.previous\n");
extern "C" const char korvel_icon_png[] __asm__("korvel_icon_png");
extern "C" const char korvel_icon_png_end[] __asm__("korvel_icon_png_end");

namespace korvel {

std::string_view icon_png() {
  return std::string_view(korvel_icon_png, korvel_icon_png_end - korvel_icon_png);
}

}  // namespace korvel
