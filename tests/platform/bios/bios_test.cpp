/*
 * Runs the BIOS timer, idle, equipment and disk services on an emulated PC against a virtual
 * clock, so that an hour passes without a real wait. Moving the clock with AdvanceTo only makes
 * ticks due; their handlers run when ServicePoint lets an interrupt in. Wait and the BIOS delay
 * call move the clock and deliver the ticks on the way. Results are read from the BIOS data area,
 * the registers and the clock.
 */
#include <gtest/gtest.h>

#include "platform/bios/bios.h"
#include "platform/pc/bios_data_area.h"
#include "platform/pc/pit.h"

namespace {

using namespace std::chrono_literals;
using pc::bda::At;

// The clock is declared before the machine because members are built in declaration order and the
// machine takes the clock in its constructor. With interrupts left off, no tick would reach its
// handler.
struct BiosMachine {
  explicit BiosMachine(pc::MachineOptions options = {}) : machine(options, clock, nullptr) {
    bios::InstallBios(machine);
    machine.GetCpu().Sti();
  }
  uint32_t Ticks() { return machine.Mem().Read32(At(pc::bda::kTimerTicks)); }
  pc::VirtualClock clock;
  pc::Machine machine;
};

TEST(BiosTimer, TickCountMatchesVirtualTimeOverAnHour) {
  BiosMachine b;
  const uint32_t atBoot = b.Ticks();
  // 08:00:00 is 28800 s × 1193182 / 65536 ticks/s after midnight.
  EXPECT_EQ(atBoot, 524347u);
  b.machine.Wait(1h);
  const int64_t expected = static_cast<int64_t>(pc::TicksDue(b.clock.Now()));
  // An hour is 3600 × 1193182 / 65536, about 65543 ticks; the slack of one covers the fraction of
  // a tick at which the boot time falls.
  EXPECT_LE(std::abs(static_cast<int64_t>(b.Ticks() - atBoot) - expected), 1);
}

TEST(BiosTimer, TickCountWrapsAtMidnightAndSetsTheFlag) {
  pc::VirtualClock clock;
  // The start time has to be set before the BIOS is installed, which BiosMachine would do in its
  // constructor.
  clock.SetStart({1994, 3, 7, 23, 59, 59, 90});
  pc::Machine machine(pc::MachineOptions{}, clock, nullptr);
  bios::InstallBios(machine);
  machine.GetCpu().Sti();
  machine.Wait(1s);
  EXPECT_LT(machine.Mem().Read32(At(pc::bda::kTimerTicks)), 20u);
  EXPECT_EQ(machine.Mem().Read8(At(pc::bda::kMidnight)), 1);
}

// A counter on INT 1Ch that a program compares at every poll must see every value, even
// after the machine stalled for a hundred ticks.
TEST(BiosTimer, AfterAStallEveryTickIsSeenOneAtATime) {
  BiosMachine b;
  pc::Cpu& cpu = b.machine.GetCpu();
  uint32_t counter = 0;
  const pc::FarPtr previous = cpu.GetVector(0x1C);
  cpu.SetVector(0x1C, b.machine.InstallRomRoutine("counter", [&](pc::Regs& r) {
    ++counter;
    cpu.CallInterruptHandler(previous, r);
  }));
  b.clock.AdvanceTo(b.clock.Now() + pc::TickTime(100));
  uint32_t last = counter;
  int polls = 0;
  while (counter < 100) {
    b.machine.ServicePoint();
    ASSERT_LE(counter - last, 1u) << "at poll " << polls;
    last = counter;
    ++polls;
  }
  EXPECT_EQ(polls, 100);
}

TEST(BiosTimer, WaitOf100MsDeliversTheTicksThatFallDue) {
  BiosMachine b;
  b.clock.AdvanceTo(pc::TickTime(3) + 50ms);  // ticks 4 and 5 fall due in the next 100 ms
  while (b.machine.TicksRaised() < 3) b.machine.ServicePoint();
  // Ticks 1 to 3 are handled first, so the difference counts only the delay's own: tick 4 falls
  // about 4.9 ms into it, tick 5 about 59.9 ms, tick 6 only after 114.8 ms.
  const uint32_t before = b.Ticks();
  const uint64_t dueBefore = pc::TicksDue(b.clock.Now());
  pc::Regs r;
  r.ax = 0x8600;
  // INT 15h 86h takes the delay in CX:DX: 1 × 65536 + 34464 = 100000.
  r.cx = 0x0001;
  r.dx = 0x86A0;  // 100000 µs
  b.machine.GetCpu().Int(0x15, r);
  EXPECT_FALSE(r.Carry());
  EXPECT_EQ(b.clock.Now(), pc::TickTime(3) + 150ms);
  EXPECT_EQ(b.Ticks() - before, pc::TicksDue(b.clock.Now()) - dueBefore);
  EXPECT_EQ(b.Ticks() - before, 2u);
}

TEST(BiosTimer, HltLoopWaitingForATickHandlersFlagEnds) {
  BiosMachine b;
  pc::Cpu& cpu = b.machine.GetCpu();
  volatile bool flag = false;
  cpu.SetVector(0x1C, b.machine.InstallRomRoutine("flag", [&](pc::Regs&) { flag = true; }));
  const auto outcome = b.machine.Run([&] {
    while (!flag) cpu.Hlt();
    return 7;
  });
  EXPECT_EQ(outcome.end, pc::RunEnd::kExited);
  EXPECT_EQ(outcome.exitCode, 7);
  EXPECT_LE(b.clock.Now(), pc::TickTime(1));
}

TEST(BiosTimer, NoSecondTickBeforeTheHandlerEndsTheInterrupt) {
  BiosMachine b;
  pc::Cpu& cpu = b.machine.GetCpu();
  int ticks = 0;
  bool sendEoi = false;
  cpu.SetVector(0x08, b.machine.InstallRomRoutine("no eoi", [&](pc::Regs&) {
    ++ticks;
    if (sendEoi) cpu.Out(pc::pic_port::kCommand, pc::kNonSpecificEoi);
  }));
  b.clock.AdvanceTo(pc::TickTime(5));
  for (int i = 0; i < 5; ++i) b.machine.ServicePoint();
  EXPECT_EQ(ticks, 1);
  // Four ticks are still due. The Out below ends the first one and the handler now ends its own,
  // so four polls bring four ticks and the fifth finds nothing.
  sendEoi = true;
  cpu.Out(pc::pic_port::kCommand, pc::kNonSpecificEoi);
  for (int i = 0; i < 5; ++i) b.machine.ServicePoint();
  EXPECT_EQ(ticks, 5) << "the backlog comes one tick per service point once ended";
}

TEST(BiosIdle, ABarePollLoopSleepsToTheNextTickButAPollAndPauseLoopKeepsItsTiming) {
  BiosMachine b;
  for (int i = 0; i < 5; ++i) b.machine.IdlePoll();
  EXPECT_EQ(b.clock.Now(), pc::TickTime(5)) << "each empty poll waits for the next tick";

  const pc::Nanos start = b.clock.Now();
  for (int i = 0; i < 5; ++i) {
    // Five pauses of 10 ms end before the next tick, 54.9 ms away, so a poll that slept would push
    // the clock past 50 ms.
    b.machine.Wait(10ms);
    b.machine.IdlePoll();
  }
  EXPECT_EQ(b.clock.Now() - start, 50ms) << "a poll after a pause does not sleep";
}

TEST(BiosEquipment, FloppyBitsAndMemorySize) {
  struct Case {
    int floppies;
    uint16_t masked;
  };
  // Bit 0 says that there is a floppy drive and bits 6 and 7 hold the count less one: two drives
  // give 0x01 | (1 << 6) = 0x41.
  for (const Case c : {Case{0, 0x00}, Case{1, 0x01}, Case{2, 0x41}}) {
    pc::MachineOptions options;
    options.floppyDrives = c.floppies;
    options.conventionalKiB = 512;
    BiosMachine b(options);
    pc::Regs r;
    b.machine.GetCpu().Int(0x11, r);
    EXPECT_EQ(r.ax & 0xC1, c.masked) << c.floppies << " floppies";
    EXPECT_EQ(r.ax & pc::bda::equipment::kVideoMask, pc::bda::equipment::kVideoColour80);
    b.machine.GetCpu().Int(0x12, r);
    EXPECT_EQ(r.ax, 512);
  }
}

TEST(BiosDisk, ACallTakesTimeAndCountsAsAWait) {
  BiosMachine b;
  pc::Regs r;
  r.ax = 0x0201;
  b.machine.GetCpu().Int(0x13, r);
  EXPECT_FALSE(r.Carry());
  EXPECT_GT(b.clock.Now(), 0ns);
  const pc::Nanos after = b.clock.Now();
  b.machine.IdlePoll();
  EXPECT_EQ(b.clock.Now(), after) << "the poll after a disk call does not sleep";
}

}  // namespace
