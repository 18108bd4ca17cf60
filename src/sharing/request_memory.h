// What the host remembers of the writes desks sent, so that a request repeated because its answer
// was lost in transit is answered with the first answer instead of running twice. Keyed by desk
// and the request id the desk chose; a repeat that arrives while the first still runs waits for
// it. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace korvel {

constexpr auto kRequestMemoryLife = std::chrono::minutes(10);
constexpr std::size_t kRememberedRequests = 4096;

class RequestMemory {
 public:
  // The answer of request `request` from `desk`: the first answer when it was kept, else what
  // `run` answers. `run` sets its flag when its answer must be kept (a write was committed); other
  // answers (reads) are forgotten at once, a repeat reads again.
  std::string answer(std::string_view desk, std::string_view request,
                     const std::function<std::string(bool& keep)>& run);

 private:
  struct Entry {
    bool done = false;
    std::string answer;
    std::chrono::steady_clock::time_point kept_at;
  };

  void forget_old(std::chrono::steady_clock::time_point now);  // caller holds mutex_

  std::mutex mutex_;
  std::condition_variable finished_;
  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace korvel
