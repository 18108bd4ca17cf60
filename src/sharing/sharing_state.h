// What sharing the workspace with other desks keeps: the paired desks and the change feed. Both
// lock for themselves, so the network host reaches them without the application's lock.
#pragma once

#include <filesystem>

#include "sharing/change_feed.h"
#include "sharing/desks.h"

namespace korvel {

struct SharingState {
  explicit SharingState(const std::filesystem::path& data_folder) : desks(data_folder) {}

  DeskRegistry desks;
  ChangeFeed feed;
};

}  // namespace korvel
