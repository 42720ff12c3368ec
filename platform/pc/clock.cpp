/*
 * Converts between time counts and calendar dates, and reads the host's clocks. Clock::At adds
 * elapsed time to the configured start date, going through a day count and back, while RealClock
 * measures that elapsed time from its own construction on the steady clock.
 */
#include "platform/pc/clock.h"

#include <ctime>
#include <thread>

namespace pc {

namespace {
// Days from 1970-01-01 to a civil date (proleptic Gregorian), and back.
int64_t DaysFromCivil(int y, int m, int d) {
  // Years start in March here, so a leap day falls at the end. 1970-01-01 becomes day 306 of year
  // 369 in era 4: 584388 + 135080 - 719468 = 0.
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  // Division truncates toward zero, so negative days are shifted first to round down: day -1
  // belongs to era -1.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}
}  // namespace

DateTime Clock::At(Nanos at) const {
  const int64_t startCs =
      (DaysFromCivil(start_.year, start_.month, start_.day) * 86400 + start_.hour * 3600 +
       start_.minute * 60 + start_.second) *
          100 +
      start_.hundredths;
  // Everything is counted in hundredths, dropping finer parts. Starting at 23:59:59.50, one second
  // later gives 8,640,050 within the day count, which is the next day at 00:00:00.50.
  const int64_t cs = startCs + at.count() / 10'000'000;
  const int64_t days = cs / 8'640'000;
  int64_t rest = cs % 8'640'000;
  DateTime t;
  CivilFromDays(days, t.year, t.month, t.day);
  t.hour = static_cast<int>(rest / 360'000);
  rest %= 360'000;
  t.minute = static_cast<int>(rest / 6000);
  rest %= 6000;
  t.second = static_cast<int>(rest / 100);
  t.hundredths = static_cast<int>(rest % 100);
  return t;
}

RealClock::RealClock() : boot_(std::chrono::steady_clock::now()) {}

Nanos RealClock::Now() const {
  return std::chrono::duration_cast<Nanos>(std::chrono::steady_clock::now() - boot_);
}

void RealClock::SleepUntil(Nanos t) { std::this_thread::sleep_until(ToSteady(t)); }

DateTime HostLocalTime() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  DateTime d;
  d.year = local.tm_year + 1900;
  d.month = local.tm_mon + 1;
  d.day = local.tm_mday;
  d.hour = local.tm_hour;
  d.minute = local.tm_min;
  d.second = local.tm_sec;
  // Taken from the same reading as the seconds, so the two agree; 987 ms gives 98.
  const auto cs = std::chrono::duration_cast<std::chrono::milliseconds>(
                      now.time_since_epoch()).count() % 1000 / 10;
  d.hundredths = static_cast<int>(cs);
  return d;
}

}  // namespace pc
