#pragma once
// Machine time: nanoseconds since the machine booted, from the host's steady clock or from
// a virtual clock that only the harness and the machine's own waits move. The date and time
// of day follow from a settable start.

#include <chrono>
#include <cstdint>

namespace pc {

using Nanos = std::chrono::nanoseconds;

struct DateTime {
  int year = 1994, month = 3, day = 7;
  int hour = 8, minute = 0, second = 0;
  int hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Nanos Now() const = 0;
  virtual bool IsVirtual() const = 0;
  // Moves virtual time forward; a real clock ignores it.
  virtual void AdvanceTo(Nanos) {}
  // Waits until machine time t: a virtual clock jumps there, a real one sleeps.
  virtual void SleepUntil(Nanos t) = 0;

  void SetStart(const DateTime& start) { start_ = start; }
  const DateTime& Start() const { return start_; }
  // Wall-clock date and time at machine time `at`.
  DateTime At(Nanos at) const;
  DateTime NowDateTime() const { return At(Now()); }

 private:
  DateTime start_;
};

class VirtualClock final : public Clock {
 public:
  Nanos Now() const override { return now_; }
  bool IsVirtual() const override { return true; }
  void AdvanceTo(Nanos t) override {
    if (t > now_) now_ = t;
  }
  void SleepUntil(Nanos t) override { AdvanceTo(t); }

 private:
  Nanos now_{0};
};

class RealClock final : public Clock {
 public:
  RealClock();
  Nanos Now() const override;
  bool IsVirtual() const override { return false; }
  void SleepUntil(Nanos t) override;
  // Converts a machine time to the host's steady clock, for blocking waits.
  std::chrono::steady_clock::time_point ToSteady(Nanos t) const { return boot_ + t; }

 private:
  std::chrono::steady_clock::time_point boot_;
};

// Start date and time from the host's local time (for the real clock).
DateTime HostLocalTime();

}  // namespace pc
