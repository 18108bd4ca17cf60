// korvel-rental: the program. Without arguments the desktop window; `serve` the loopback bridge,
// which is also what a machine without a display gets.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "app/app.h"
#include "base/failure.h"
#include "host/desktop.h"
#include "host/serve.h"
#include "updates/updates.h"

namespace {

constexpr const char* kUsage =
    "usage: korvel-rental [--data-dir DIR] [--smoke-test [--screenshot FILE]]\n"
    "       korvel-rental serve [--port N] [--data-dir DIR]\n";

struct Arguments {
  bool serve = false;
  korvel::Config config;
  korvel::ServeOptions serve_options;
  korvel::DesktopOptions desktop;
};

// nullopt (after printing the usage) when the arguments make no sense.
std::optional<Arguments> parse_arguments(int argc, char** argv) {
  Arguments arguments;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "serve" && i == 1) {
      arguments.serve = true;
    } else if (arg == "--data-dir" && has_value) {
      arguments.config.data_dir = argv[++i];
    } else if (arg == "--port" && has_value) {
      char* end = nullptr;
      const long port = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || port < 0 || port > 65535) return std::nullopt;
      arguments.serve_options.port = static_cast<uint16_t>(port);
    } else if (arg == "--smoke-test") {
      arguments.desktop.smoke_test = true;
    } else if (arg == "--screenshot" && has_value) {
      arguments.desktop.screenshot = argv[++i];
    } else {
      return std::nullopt;
    }
  }
  const bool desktop_only = arguments.desktop.smoke_test || !arguments.desktop.screenshot.empty();
  if (arguments.serve && desktop_only) return std::nullopt;
  if (!arguments.desktop.screenshot.empty() && !arguments.desktop.smoke_test) return std::nullopt;
  return arguments;
}

int serve(korvel::Config config, const korvel::ServeOptions& options) {
  std::unique_ptr<korvel::App> app = korvel::App::open(std::move(config));
  return korvel::serve(*app, options,
                       [](const std::string& line) { std::cout << line << std::endl; });
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<Arguments> arguments = parse_arguments(argc, argv);
  if (!arguments) {
    std::cerr << kUsage;
    return 2;
  }
  if (!arguments->serve) {
    if (const std::optional<std::string> reason = korvel::connect_display()) {
      if (arguments->desktop.smoke_test) {
        std::cerr << "Smoke test failed: no display (" << *reason << ")" << std::endl;
        return 1;
      }
      std::cerr << "No display available (" << *reason
                << "); serving Korvel Rental on loopback instead." << std::endl;
      arguments->serve = true;
    }
  }
  if (const std::optional<std::string> problem =
          korvel::update_facility_problem(arguments->config)) {
    std::cerr << "Warning: Updater plugin could not be initialized: " << *problem << std::endl;
  }
  try {
    if (arguments->serve) return serve(std::move(arguments->config), arguments->serve_options);
    return korvel::run_desktop(std::move(arguments->config), arguments->desktop);
  } catch (const korvel::Failure& failure) {
    std::cerr << "Unable to start Korvel Rental: " << failure.what() << std::endl;
    return 1;
  }
}
