/*
 * Checks the virtual clock's arithmetic without waiting for real time. One test adds a span to a
 * start date and compares every field of the result; the other checks that tick counts and tick
 * times are inverses of each other.
 */
#include <gtest/gtest.h>

#include "platform/pc/clock.h"
#include "platform/pc/pit.h"

namespace {

using namespace std::chrono_literals;

TEST(Clock, DateAndTimeFollowFromTheStartAcrossMidnightAndMonthEnds) {
  struct Case {
    pc::DateTime start;
    pc::Nanos after;
    pc::DateTime expected;
  };
  // The spans cross an hour, a month end, a leap day and a century. In the second, 1500 ms become
  // 1 second and 50 hundredths.
  const Case cases[] = {
      {{1994, 3, 7, 8, 0, 0, 0}, 0s, {1994, 3, 7, 8, 0, 0, 0}},
      {{1994, 3, 7, 8, 0, 0, 0}, 90min + 1500ms, {1994, 3, 7, 9, 30, 1, 50}},
      {{1994, 2, 28, 23, 59, 59, 0}, 2s, {1994, 3, 1, 0, 0, 1, 0}},
      {{1996, 2, 28, 23, 0, 0, 0}, 2h, {1996, 2, 29, 1, 0, 0, 0}},
      {{1999, 12, 31, 23, 59, 59, 99}, 10ms, {2000, 1, 1, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    pc::VirtualClock clock;
    clock.SetStart(c.start);
    const pc::DateTime t = clock.At(c.after);
    EXPECT_EQ((std::array{t.year, t.month, t.day, t.hour, t.minute, t.second, t.hundredths}),
              (std::array{c.expected.year, c.expected.month, c.expected.day, c.expected.hour,
                          c.expected.minute, c.expected.second, c.expected.hundredths}))
        << "start " << c.start.year << "-" << c.start.month << "-" << c.start.day << " +"
        << c.after.count() << "ns";
  }
}

TEST(Clock, TicksComeAtThePcRate) {
  // Part of a tick does not count: 3600 s × 18.2065 is about 65543.4, which gives 65543.
  EXPECT_EQ(pc::TicksDue(1h), 65543u);  // 18.2065 Hz
  for (uint64_t n : {1ull, 2ull, 18ull, 65543ull, 1573040ull}) {
    // TickTime(n) has to be the very first nanosecond at which n ticks are due; one earlier, only
    // n - 1 are.
    EXPECT_EQ(pc::TicksDue(pc::TickTime(n)), n) << n;
    EXPECT_EQ(pc::TicksDue(pc::TickTime(n) - 1ns), n - 1) << n;
  }
}

}  // namespace
