/*
 * Deduplicates desk requests by desk and request id, using one map guarded by a single mutex and
 * condition variable. The first caller inserts an unfinished entry and runs outside the lock.
 * Repeats wait on finished_ until that entry is done or removed. Kept answers are pruned by age
 * and by count after each run.
 */
#include "sharing/request_memory.h"

#include <algorithm>
#include <vector>

namespace korvel {

std::string RequestMemory::answer(std::string_view desk, std::string_view request,
                                  const std::function<std::string(bool& keep)>& run) {
  const std::string key = std::string(desk) + '\n' + std::string(request);
  {
    std::unique_lock lock(mutex_);
    for (;;) {
      const auto found = entries_.find(key);
      if (found == entries_.end()) break;
      if (found->second.done) return found->second.answer;
      // After waking, the loop looks again: if the entry was removed because the first run threw
      // or its answer was not kept, this caller inserts its own entry and runs.
      finished_.wait(lock);  // the first is still running
    }
    entries_.emplace(key, Entry{});
  }

  bool keep = false;
  std::string answer;
  try {
    // run executes without the lock, so requests with other keys proceed meanwhile. An exception
    // removes the placeholder and wakes the waiters before it propagates.
    answer = run(keep);
  } catch (...) {
    std::lock_guard lock(mutex_);
    entries_.erase(key);
    finished_.notify_all();
    throw;
  }
  std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  if (keep) {
    Entry& entry = entries_[key];
    entry = {true, answer, now};
  } else {
    entries_.erase(key);
  }
  forget_old(now);
  finished_.notify_all();
  return answer;
}

void RequestMemory::forget_old(std::chrono::steady_clock::time_point now) {
  // Kept answers older than kRequestMemoryLife go first. Then the oldest kept answers go until the
  // count fits. Running entries are never evicted, so the map can stay above kRememberedRequests
  // while many requests run.
  std::erase_if(entries_, [now](const auto& entry) {
    return entry.second.done && now - entry.second.kept_at > kRequestMemoryLife;
  });
  if (entries_.size() <= kRememberedRequests) return;
  std::vector<std::map<std::string, Entry>::iterator> kept;
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->second.done) kept.push_back(it);
  }
  std::sort(kept.begin(), kept.end(),
            [](const auto& a, const auto& b) { return a->second.kept_at < b->second.kept_at; });
  for (std::size_t i = 0; i < kept.size() && entries_.size() > kRememberedRequests; ++i) {
    entries_.erase(kept[i]);
  }
}

}  // namespace korvel
