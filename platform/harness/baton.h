#pragma once
// The baton that keeps the test thread and the machine thread in lockstep: exactly one of
// them holds it and runs; the other waits until it is handed back.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace harness {

enum class Side { kTest, kMachine };

class Baton {
 public:
  // Hands the baton to `to` and returns at once (the machine thread's last act).
  void Give(Side to);
  // Blocks until `self` holds the baton.
  void WaitFor(Side self);
  // Hands the baton to the other side and blocks until it comes back to `self`.
  void Pass(Side self);

  Side Holder() const;
  // How often the baton changed hands: lets the watchdog tell a new turn from a stuck one.
  uint64_t Handovers() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Side holder_ = Side::kTest;
  uint64_t handovers_ = 0;
};

}  // namespace harness
