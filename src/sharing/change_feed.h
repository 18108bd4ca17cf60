// The change feed: every committed write numbered, with its action and the ids it touched (never
// the data, which each desk reads with its own user's permissions). Kept in memory for the last
// kKeptChanges writes; a reader further behind, or from before a restart (another epoch), is told
// to reload everything. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace korvel {

constexpr std::size_t kKeptChanges = 4096;

// A session's mark on its own changes, so its client need not reload what it has just written;
// not the token, which the feed never keeps.
std::string session_mark(std::string_view token);

class ChangeFeed {
 public:
  ChangeFeed();

  // Numbers one committed write by the session marked `session`.
  void publish(std::string action, std::vector<std::string> ids, std::string session);

  // {"epoch", "sequence", "reset", "connected": true, "changes": [{sequence, action, ids, mine}]}:
  // the changes after `after` (none and no reset when absent: where the feed stands now).
  json since(std::optional<uint64_t> after, std::string_view session) const;

  // Waits until a change after `after` is published, `limit` passes or the feed closes.
  void wait_after(uint64_t after, std::chrono::milliseconds limit) const;
  // The program is closing: every wait ends now, and later ones at once.
  void close();

  // The number of the latest change.
  uint64_t sequence() const;

 private:
  struct Change {
    uint64_t sequence;
    std::string action;
    std::vector<std::string> ids;
    std::string session;
  };

  const std::string epoch_;
  mutable std::mutex mutex_;
  mutable std::condition_variable published_;
  std::deque<Change> changes_;
  uint64_t sequence_ = 0;
  bool closed_ = false;
};

}  // namespace korvel
