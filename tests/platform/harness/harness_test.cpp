/*
 * Pins down how the harness steps a program in virtual time: where a step ends, how far the clock
 * moves and how a run can finish. Test and program take turns, and the program runs only inside a
 * step, so they share variables and a marker byte in memory without locks. The marker shows how
 * far the program has come. Start must come before the first step but runs nothing by itself.
 */
#include "platform/harness/harness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/pc/bios_data_area.h"
#include "platform/pc/fault.h"
#include "platform/pc/pit.h"

namespace {

using namespace std::chrono_literals;
using pc::bda::At;

constexpr uint32_t kMarker = 0x0500;  // a free byte in low memory the programs write

// The int return type lets a program lambda end with a return of this call, though the loop never
// comes back.
int PollForever(pc::Machine& m) {
  for (;;) m.IdlePoll();
}

class HarnessLockstep : public ::testing::Test {
 protected:
  uint8_t Marker() { return h.Mem().Read8(kMarker); }
  uint32_t BiosTicks() { return h.Mem().Read32(At(pc::bda::kTimerTicks)); }

  harness::Harness h;
};

TEST_F(HarnessLockstep, PollLoopIsIdleAtOnceAndStaysIdleWithoutTimeMoving) {
  h.Start([](pc::Machine& m) {
    m.Mem().Write8(kMarker, 1);
    return PollForever(m);
  });
  h.RunUntilIdle();
  EXPECT_EQ(Marker(), 1);
  EXPECT_EQ(h.Now(), 0ns);
  h.RunUntilIdle();
  EXPECT_EQ(h.Now(), 0ns);
  EXPECT_EQ(h.Outcome().end, pc::RunEnd::kRunning);
}

TEST_F(HarnessLockstep, RunForMovesTheClockExactlyAndWakesAPollLoopAtEachTick) {
  std::vector<pc::Nanos> wakes;  // written by the program, read by the test: the baton orders them
  h.Start([&](pc::Machine& m) -> int {
    for (;;) {
      wakes.push_back(m.GetClock().Now());
      m.IdlePoll();
    }
  });
  // Only the difference is compared later, so the counter need not start at 0.
  const uint32_t ticksAtBoot = BiosTicks();
  h.RunFor(pc::TickTime(3));
  // One pass at time 0 and one for each of the three ticks make four entries.
  EXPECT_EQ(wakes,
            (std::vector<pc::Nanos>{0ns, pc::TickTime(1), pc::TickTime(2), pc::TickTime(3)}));
  h.RunFor(1s);
  EXPECT_EQ(h.Now(), pc::TickTime(3) + 1s);
  // A tick is about 54.9 ms, so three ticks and a second, about 1.165 s, contain 21 whole ticks
  // although the step ends between two.
  EXPECT_EQ(BiosTicks() - ticksAtBoot, pc::TicksDue(pc::TickTime(3) + 1s));
}

TEST_F(HarnessLockstep, RunUntilIdleRunsThroughATimedWaitToTheNextPoll) {
  h.Start([](pc::Machine& m) {
    m.Wait(500ms);
    m.Mem().Write8(kMarker, 1);
    return PollForever(m);
  });
  // RunUntil takes a point in time, not a duration, and may stop in the middle of the program's
  // wait.
  h.RunUntil(400ms);
  EXPECT_EQ(h.Now(), 400ms);
  EXPECT_EQ(Marker(), 0);
  h.RunUntilIdle();
  EXPECT_EQ(h.Now(), 500ms);
  EXPECT_EQ(Marker(), 1);
}

TEST_F(HarnessLockstep, HaltIsAnIdlePointThatTheNextTickEnds) {
  h.Start([](pc::Machine& m) {
    m.GetCpu().Hlt();
    m.Mem().Write8(kMarker, 1);
    m.GetCpu().Hlt();
    m.Mem().Write8(kMarker, 2);
    return PollForever(m);
  });
  h.RunUntilIdle();
  EXPECT_EQ(Marker(), 0);
  EXPECT_EQ(h.Now(), 0ns);
  h.RunFor(pc::TickTime(1));
  EXPECT_EQ(Marker(), 1);
  // The program already stands in its second halt, so this step ends at once and leaves clock and
  // marker alone.
  h.RunUntilIdle();
  EXPECT_EQ(Marker(), 1);
  EXPECT_EQ(h.Now(), pc::TickTime(1));
}

TEST_F(HarnessLockstep, StepWithoutAnIdlePointFailsAfterSixtySecondsOfVirtualTime) {
  h.Start([](pc::Machine& m) -> int {
    // A timed wait is no idle point, so this loop never offers one.
    for (;;) m.Wait(1s);
  });
  try {
    h.RunUntilIdle();
    FAIL() << "RunUntilIdle returned";
  } catch (const harness::HarnessError& e) {
    EXPECT_NE(std::string(e.what()).find("no idle point within 60 s"), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(h.Now(), 60s);
  // The machine is still there; time steps go on.
  h.RunFor(2500ms);
  EXPECT_EQ(h.Now(), 62500ms);
}

TEST_F(HarnessLockstep, ExitCodeEndsTheStepAndLaterStepsDoNothing) {
  h.Start([](pc::Machine& m) {
    m.Wait(100ms);
    return 7;
  });
  h.RunUntilIdle();
  const pc::RunOutcome o = h.Outcome();
  EXPECT_EQ(o.end, pc::RunEnd::kExited);
  EXPECT_EQ(o.exitCode, 7);
  h.RunFor(1s);
  // The clock stays at the moment of the exit; the second asked for afterwards is not added.
  EXPECT_EQ(h.Now(), 100ms);
}

TEST_F(HarnessLockstep, InterruptThroughAGarbageVectorIsAFaultWithItsMessage) {
  constexpr pc::FarPtr kGarbage{0x5000, 0x0000};
  h.Start([&](pc::Machine& m) {
    // Fills the target with NOP opcodes, so the vector leads to plain bytes and not to an
    // installed routine.
    for (uint16_t i = 0; i < 8; ++i) m.Mem().Write8(kGarbage.ToLinear() + i, 0x90);
    m.GetCpu().SetVector(0x60, kGarbage);
    pc::Regs r;
    m.GetCpu().Int(0x60, r);
    m.Mem().Write8(kMarker, 1);
    return 0;
  });
  h.RunUntilIdle();
  const pc::RunOutcome o = h.Outcome();
  EXPECT_EQ(o.end, pc::RunEnd::kFaulted);
  EXPECT_NE(o.message.find("INT 60h"), std::string::npos) << o.message;
  EXPECT_NE(o.message.find("5000:0000"), std::string::npos) << o.message;
  // The marker is still 0 because Int did not return to the program.
  EXPECT_EQ(Marker(), 0);
  EXPECT_EQ(h.Vector(0x60), kGarbage);
}

TEST_F(HarnessLockstep, HaltWithInterruptsOffEndsTheRun) {
  h.Start([](pc::Machine& m) {
    // With interrupts off no timer tick can end the halt, so the run is over instead of idle.
    m.GetCpu().Cli();
    m.GetCpu().Hlt();
    return 0;
  });
  h.RunUntilIdle();
  EXPECT_EQ(h.Outcome().end, pc::RunEnd::kHalted);
}

TEST_F(HarnessLockstep, ExceptionFromTheProgramIsReportedAsAFault) {
  // The return type must be spelled out, since a body that only throws would be deduced as void.
  h.Start([](pc::Machine&) -> int { throw std::runtime_error("disk on fire"); });
  h.RunUntilIdle();
  EXPECT_EQ(h.Outcome().end, pc::RunEnd::kFaulted);
  EXPECT_NE(h.Outcome().message.find("disk on fire"), std::string::npos);
}

TEST(HarnessLifetime, DestroyingTheHarnessStopsAWaitingProgramBeforeItsNextLine) {
  // Both flags live outside the block, so they can be read after the harness is gone.
  bool afterWait = false;
  bool unwound = false;
  {
    harness::Harness h;
    h.Start([&](pc::Machine& m) {
      // Its destructor shows that the program's stack was unwound and not just abandoned.
      struct Unwind {
        bool& flag;
        ~Unwind() { flag = true; }
      } unwind{unwound};
      // Only one of these 3600 seconds is run, so the program is still waiting when the harness is
      // destroyed.
      m.Wait(1h);
      afterWait = true;
      return 0;
    });
    h.RunFor(1s);
    EXPECT_FALSE(unwound);
  }
  EXPECT_FALSE(afterWait);
  EXPECT_TRUE(unwound);
}

TEST(HarnessLifetime, ProgramThatNeverGotAStepDoesNotRun) {
  bool ran = false;
  {
    harness::Harness h;
    h.Start([&](pc::Machine&) {
      ran = true;
      return 0;
    });
  }
  EXPECT_FALSE(ran);
}

TEST(HarnessLifetime, StepBeforeStartIsAnError) {
  harness::Harness h;
  EXPECT_THROW(h.RunUntilIdle(), harness::HarnessError);
}

TEST(HarnessWatchdogDeathTest, MachineThreadWithoutServicePointsAbortsTheProcess) {
  // The threadsafe style runs the test binary afresh for the dying child, instead of continuing
  // from a bare fork, which is risky with threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        harness::HarnessOptions options;
        options.watchdog = std::chrono::milliseconds(50);
        harness::Harness h(options);
        std::atomic<bool> never{false};
        h.Start([&](pc::Machine&) {
          // The atomic load keeps this an endless loop the compiler must respect, and nothing in
          // it calls the machine.
          while (!never.load()) {
          }
          return 0;
        });
        h.RunUntilIdle();
      },
      "harness watchdog");
}

}  // namespace
