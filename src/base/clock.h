// Time sources. Stored times are UnixSeconds (UTC); idle and throttle timers use the monotonic
// clock so that changes of the wall clock neither expire nor extend them.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

namespace korvel {

using UnixSeconds = int64_t;
using MonotonicTime = std::chrono::nanoseconds;  // since an arbitrary, fixed origin

class Clock {
 public:
  virtual ~Clock() = default;
  virtual UnixSeconds now() const = 0;
  virtual MonotonicTime monotonic_now() const = 0;
};

// The real clocks of the machine.
class SystemClock final : public Clock {
 public:
  UnixSeconds now() const override {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  MonotonicTime monotonic_now() const override {
    return std::chrono::duration_cast<MonotonicTime>(
        std::chrono::steady_clock::now().time_since_epoch());
  }
};

// A clock that moves only when told to; both readings advance together. Thread-safe, because the
// backup worker reads it too.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(UnixSeconds start) : now_(start) {}
  UnixSeconds now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  MonotonicTime monotonic_now() const override {
    std::lock_guard lock(mutex_);
    return monotonic_;
  }
  void advance(std::chrono::nanoseconds step) {
    std::lock_guard lock(mutex_);
    monotonic_ += step;
    now_ = origin_ + std::chrono::duration_cast<std::chrono::seconds>(monotonic_).count();
  }
  void set_now(UnixSeconds now) {  // moves the wall clock only, as a user changing it would
    std::lock_guard lock(mutex_);
    origin_ += now - now_;
    now_ = now;
  }

 private:
  mutable std::mutex mutex_;
  UnixSeconds now_;
  UnixSeconds origin_ = now_;  // wall time at monotonic zero
  MonotonicTime monotonic_{0};
};

}  // namespace korvel
