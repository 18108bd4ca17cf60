// A test's workspace shared on loopback by the network host, and one desk joined to it inside the
// same process. The desk has a configuration of its own (its browser, its update feed, its program
// file), as a second computer would.
#pragma once

#include <filesystem>

#include "app/app.h"
#include "host/desk_link.h"
#include "host/network_host.h"

namespace korvel::testing {

struct SharedWithDesk {
  SharedWithDesk(App& app, const std::filesystem::path& desk_folder, Config desk_config)
      : host(app, HostOptions{"127.0.0.1:0"}),
        desk(join_host(desk_folder, host.address(), host.fingerprint(),
                       app.state_for_testing()
                           .sharing.desks.new_pairing_code(app.state_for_testing().clock.now())
                           .code,
                       "Counter"),
             std::move(desk_config)) {}

  NetworkHost host;
  DeskLink desk;
};

}  // namespace korvel::testing
