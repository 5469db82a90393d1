#pragma once
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace quillora {

// Set once when the service is asked to stop. Work whose answer would be lost
// after the deadline (mail, calls to other services) bounds itself by it.
class Shutdown {
 public:
  using Clock = std::chrono::steady_clock;

  void begin(Clock::time_point deadline) {
    std::vector<std::function<void()>> hooks;
    {
      std::lock_guard lock(mutex_);
      deadlineNs_.store(std::max<std::int64_t>(1, deadline.time_since_epoch().count()));
      hooks.swap(hooks_);
    }
    for (auto& hook : hooks) hook();
  }
  // For work that sleeps until woken: `hook` runs once when the stop begins
  // (at once if it has), on the stopping thread; it should only wake its work.
  void onBegin(std::function<void()> hook) {
    {
      std::lock_guard lock(mutex_);
      if (!begun()) {
        hooks_.push_back(std::move(hook));
        return;
      }
    }
    hook();
  }
  bool begun() const { return deadlineNs_.load() != 0; }
  // Time left for a piece of work: `cap` while running, at most what is left
  // before the deadline when stopping (zero once it has passed).
  std::chrono::milliseconds remaining(std::chrono::milliseconds cap) const {
    const auto deadline = deadlineNs_.load();
    if (deadline == 0) return cap;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        Clock::time_point(Clock::duration(deadline)) - Clock::now());
    return std::clamp(left, std::chrono::milliseconds(0), cap);
  }

 private:
  std::atomic<Clock::rep> deadlineNs_{0};
  std::mutex mutex_;
  std::vector<std::function<void()>> hooks_;
};

}  // namespace quillora
