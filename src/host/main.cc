// korvel-rental: the program. Without arguments the desktop window; `serve` the loopback bridge,
// which is also what a machine without a display gets; `host` the workspace for desks on the
// network; `add-desk` and `join` pair a desk from a terminal.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

#include "app/app.h"
#include "base/failure.h"
#include "host/desk_link.h"
#include "host/desktop.h"
#include "host/installation.h"
#include "host/network_host.h"
#include "host/serve.h"
#include "sharing/desks.h"
#include "storage/migrate.h"
#include "updates/updates.h"

namespace {

// Printed to stderr, with exit code 2, whenever parse_arguments gives nullopt.
constexpr const char* kUsage =
    "usage: korvel-rental [--data-dir DIR] [--smoke-test [--screenshot FILE]]\n"
    "       korvel-rental serve [--port N] [--data-dir DIR]\n"
    "       korvel-rental host [--listen ADDRESS:PORT] [--data-dir DIR]\n"
    "       korvel-rental add-desk [--data-dir DIR]\n"
    "       korvel-rental join --host ADDRESS[:PORT] --fingerprint FINGERPRINT --code CODE\n"
    "                          --name NAME [--data-dir DIR]\n";

enum class Mode { Desktop, Serve, Host, AddDesk, Join };

struct Arguments {
  Mode mode = Mode::Desktop;
  korvel::Config config;
  korvel::ServeOptions serve_options;
  korvel::HostOptions host_options;
  korvel::DesktopOptions desktop;
  std::string join_host, join_fingerprint, join_code, join_name;
};

// nullopt (after printing the usage) when the arguments make no sense.
std::optional<Arguments> parse_arguments(int argc, char** argv) {
  Arguments arguments;
  // A subcommand counts only as the first argument, and mode-specific flags are accepted only once
  // the mode is set; "--listen A host" is refused because --listen comes before host.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // A flag that needs a value but comes last falls through to the final else and fails parsing.
    const bool has_value = i + 1 < argc;
    if (i == 1 && (arg == "serve" || arg == "host" || arg == "add-desk" || arg == "join")) {
      arguments.mode = arg == "serve"  ? Mode::Serve
                       : arg == "host" ? Mode::Host
                       : arg == "join" ? Mode::Join
                                       : Mode::AddDesk;
    } else if (arg == "--listen" && has_value && arguments.mode == Mode::Host) {
      arguments.host_options.listen = argv[++i];
    } else if (arg == "--host" && has_value && arguments.mode == Mode::Join) {
      arguments.join_host = argv[++i];
    } else if (arg == "--fingerprint" && has_value && arguments.mode == Mode::Join) {
      arguments.join_fingerprint = argv[++i];
    } else if (arg == "--code" && has_value && arguments.mode == Mode::Join) {
      arguments.join_code = argv[++i];
    } else if (arg == "--name" && has_value && arguments.mode == Mode::Join) {
      arguments.join_name = argv[++i];
    } else if (arg == "--data-dir" && has_value) {
      arguments.config.data_dir = argv[++i];
    } else if (arg == "--port" && has_value && arguments.mode == Mode::Serve) {
      char* end = nullptr;
      const long port = std::strtol(argv[++i], &end, 10);
      // The whole text must be a number from 0 to 65535: "8080" is kept, while "80x" or "70000" is
      // refused, and an overflowing value is refused by the range check.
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
  // --smoke-test and --screenshot belong to the desktop window only.
  const bool desktop_only = arguments.desktop.smoke_test || !arguments.desktop.screenshot.empty();
  if (arguments.mode != Mode::Desktop && desktop_only) return std::nullopt;
  const bool join_complete = !arguments.join_host.empty() && !arguments.join_fingerprint.empty() &&
                             !arguments.join_code.empty() && !arguments.join_name.empty();
  // join needs all four of host, fingerprint, code and name.
  if (arguments.mode == Mode::Join && !join_complete) return std::nullopt;
  // A screenshot is taken only during a smoke test.
  if (!arguments.desktop.screenshot.empty() && !arguments.desktop.smoke_test) return std::nullopt;
  return arguments;
}

void print_line(const std::string& line) { std::cout << line << std::endl; }

// Goes through Installation, so a desk serves its host's workspace on loopback.
int serve(korvel::Config config, const korvel::ServeOptions& options) {
  std::unique_ptr<korvel::Installation> installation =
      korvel::Installation::open(std::move(config));
  return korvel::serve(*installation, options, print_line);
}

int host(korvel::Config config, const korvel::HostOptions& options) {
  // A desk's folder is refused. The App is then opened directly, not through Installation, so
  // sharing.json is not read here.
  const std::filesystem::path folder = korvel::data_folder_for(config);
  if (korvel::read_desk_settings(folder)) {
    throw korvel::Failure("This computer is a desk of another workspace; it cannot host one.");
  }
  std::unique_ptr<korvel::App> app = korvel::App::open(std::move(config));
  return korvel::host(*app, options, print_line);
}

// Prints a one-time code that pairs a desk with the host keeping this data folder.
int add_desk(const korvel::Config& config) {
  const std::filesystem::path folder = korvel::data_folder_for(config);
  // The workspace database must already exist; pairing does not create one.
  if (!std::filesystem::exists(folder / "rental.db")) {
    throw korvel::Failure("No workspace is kept in " + folder.string());
  }
  korvel::DeskRegistry desks(folder);
  const korvel::PairingCode code = desks.new_pairing_code(korvel::SystemClock().now());
  // The code is printed as its first four characters, a space, then the rest.
  std::cout << "Pairing code: " << code.code.substr(0, 4) << " " << code.code.substr(4)
            << " (valid for 10 minutes, for one desk)" << std::endl;
  return 0;
}

int join(const Arguments& arguments) {
  const std::filesystem::path folder = korvel::data_folder_for(arguments.config);
  // The folder is created before the checks so that join_host has somewhere to write; a folder
  // already holding a database or desk settings is refused.
  std::filesystem::create_directories(folder);
  if (std::filesystem::exists(folder / "rental.db") ||
      korvel::read_desk_settings(folder).has_value()) {
    throw korvel::Failure(folder.string() + " already holds a workspace or a desk");
  }
  const korvel::DeskSettings desk =
      korvel::join_host(folder, arguments.join_host, arguments.join_fingerprint,
                        arguments.join_code, arguments.join_name);
  std::cout << "This computer is now the desk \"" << desk.name << "\" of the workspace at "
            << desk.address << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<Arguments> arguments = parse_arguments(argc, argv);
  if (!arguments) {
    std::cerr << kUsage;
    return 2;
  }
  if (arguments->mode == Mode::Desktop) {
    // Without a display, a smoke test fails with exit code 1; otherwise the desktop falls back to
    // serving on loopback with the default serve options.
    if (const std::optional<std::string> reason = korvel::connect_display()) {
      if (arguments->desktop.smoke_test) {
        std::cerr << "Smoke test failed: no display (" << *reason << ")" << std::endl;
        return 1;
      }
      std::cerr << "No display available (" << *reason
                << "); serving Korvel Rental on loopback instead." << std::endl;
      arguments->mode = Mode::Serve;
    }
  }
  // An updater problem is only a warning; startup continues.
  if (const std::optional<std::string> problem =
          korvel::update_facility_problem(arguments->config)) {
    std::cerr << "Warning: Updater plugin could not be initialized: " << *problem << std::endl;
  }
  try {
    switch (arguments->mode) {
      case Mode::Serve:
        return serve(std::move(arguments->config), arguments->serve_options);
      case Mode::Host:
        return host(std::move(arguments->config), arguments->host_options);
      case Mode::AddDesk:
        return add_desk(arguments->config);
      case Mode::Join:
        return join(*arguments);
      // Desktop leaves the switch and runs the window below.
      case Mode::Desktop:
        break;
    }
    return korvel::run_desktop(std::move(arguments->config), arguments->desktop);
  } catch (const korvel::Failure& failure) {
    std::cerr << "Unable to start Korvel Rental: " << failure.what() << std::endl;
    return 1;
  }
}
