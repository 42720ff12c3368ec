#pragma once
// A host thread that ends the process when the machine thread holds control but stops making
// progress: a program stuck in host code that never reaches a service point would otherwise
// hang the test run for good.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace harness {

class Watchdog {
 public:
  // `sample` answers nothing while the machine does not hold control, else a counter that
  // moves whenever it makes progress. The same counter for `limit` of host time aborts.
  Watchdog(std::chrono::milliseconds limit, std::function<std::optional<uint64_t>()> sample);
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  ~Watchdog();

 private:
  void Watch();

  std::chrono::milliseconds limit_;
  std::function<std::optional<uint64_t>()> sample_;
  std::mutex mutex_;
  std::condition_variable stopRequested_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace harness
