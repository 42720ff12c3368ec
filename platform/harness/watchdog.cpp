/*
 * Samples a progress counter on a separate thread and aborts the process once it has stood still
 * for the limit. A missing sample restarts the count, so time in which the test holds control is
 * not charged.
 */
#include "platform/harness/watchdog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace harness {

namespace {
constexpr std::chrono::milliseconds kLongestLook{250};
}  // namespace

Watchdog::Watchdog(std::chrono::milliseconds limit, std::function<std::optional<uint64_t>()> sample)
    : limit_(limit), sample_(std::move(sample)), thread_([this] { Watch(); }) {}

Watchdog::~Watchdog() {
  {
    // Set under the mutex so that Watch cannot miss the wake-up between testing stop_ and going to
    // sleep.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  stopRequested_.notify_all();
  thread_.join();
}

void Watchdog::Watch() {
  using Steady = std::chrono::steady_clock;
  // A limit of 10,000 ms gives 1,250, cut to 250; 80 ms gives 10.
  const auto period = std::clamp(limit_ / 8, std::chrono::milliseconds(1), kLongestLook);
  std::optional<uint64_t> last;
  Steady::time_point since = Steady::now();
  std::unique_lock lock(mutex_);
  while (!stopRequested_.wait_for(lock, period, [this] { return stop_; })) {
    const std::optional<uint64_t> now = sample_();
    if (!now || now != last) {
      last = now;
      since = Steady::now();
      continue;
    }
    if (Steady::now() - since >= limit_) {
      std::fprintf(stderr,
                   "harness watchdog: the machine thread has run for %lld ms of host time "
                   "without reaching a service point; aborting\n",
                   static_cast<long long>(limit_.count()));
      std::abort();
    }
  }
}

}  // namespace harness
