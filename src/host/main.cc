// korvel-rental: the program. Until the desktop window exists it always serves the web client
// over the loopback bridge.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "app/app.h"
#include "base/failure.h"
#include "host/serve.h"

namespace {

constexpr const char* kUsage =
    "usage: korvel-rental [serve] [--port N] [--data-dir DIR]\n";

struct Arguments {
  korvel::Config config;
  korvel::ServeOptions serve;
};

// nullopt (after printing the usage) when the arguments make no sense.
std::optional<Arguments> parse_arguments(int argc, char** argv) {
  Arguments arguments;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "serve" && i == 1) continue;
    if (arg == "--data-dir" && has_value) {
      arguments.config.data_dir = argv[++i];
    } else if (arg == "--port" && has_value) {
      char* end = nullptr;
      const long port = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || port < 0 || port > 65535) return std::nullopt;
      arguments.serve.port = static_cast<uint16_t>(port);
    } else {
      return std::nullopt;
    }
  }
  return arguments;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<Arguments> arguments = parse_arguments(argc, argv);
  if (!arguments) {
    std::cerr << kUsage;
    return 2;
  }
  try {
    std::unique_ptr<korvel::App> app = korvel::App::open(std::move(arguments->config));
    return korvel::serve(*app, arguments->serve, [](const std::string& line) {
      std::cout << line << std::endl;
    });
  } catch (const korvel::Failure& failure) {
    std::cerr << "Unable to start Korvel Rental: " << failure.what() << std::endl;
    return 1;
  }
}
