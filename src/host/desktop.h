// The desktop application: one GTK 3 window with a WebKitGTK web view showing the embedded web
// client, whose calls arrive through the bridge of host/bridge.h. GTK stays behind this header.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/config.h"

namespace korvel {

struct DesktopOptions {
  // Exit 0 once the web client has loaded and its first `startup` call has returned; exit 1 when
  // that has not happened within 30 seconds. For CI under Xvfb.
  bool smoke_test = false;
  // With smoke_test: the window's content is written here as PNG before exiting; empty: none.
  std::filesystem::path screenshot;
};

// Connects GTK to the display. The reason on failure (no DISPLAY or WAYLAND_DISPLAY, or the
// display refused the connection); nullopt when connected. Call once, before run_desktop.
std::optional<std::string> connect_display();

// Runs the desktop application until its window closes; returns the process exit status. In
// order: creates the window and sets its icon (a failure only warns on the error output), opens
// the App from `config` (its Failure propagates before the window shows), then loads the web client
// and runs the event loop. Call on the thread that called connect_display.
int run_desktop(Config config, const DesktopOptions& options);

}  // namespace korvel
