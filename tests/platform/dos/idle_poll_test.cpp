// Empty keyboard polls in every form a program uses: a loop that only polls sleeps to the
// next tick, one that works between its polls runs on at once (real clock only).

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "platform/bios/bios.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_console.h"

namespace {

using namespace std::chrono_literals;

// The host's clock as the test moves it: the machine takes it for the real clock.
class SteeredHostClock final : public pc::Clock {
 public:
  pc::Nanos Now() const override { return now; }
  bool IsVirtual() const override { return false; }
  void SleepUntil(pc::Nanos t) override {
    ++sleeps;
    if (t > now) now = t;
  }
  pc::Nanos now{0};
  int sleeps = 0;
};

struct PollWay {
  const char* what;
  std::function<void(pc::Cpu&)> poll;
};

void Int(pc::Cpu& cpu, uint8_t vector, uint16_t ax, uint16_t dx = 0) {
  pc::Regs r;
  r.ax = ax;
  r.dx = dx;
  cpu.Int(vector, r);
}

const PollWay kPollWays[] = {
    {"INT 16h 01h", [](pc::Cpu& cpu) { Int(cpu, 0x16, 0x0100); }},
    {"INT 16h 11h", [](pc::Cpu& cpu) { Int(cpu, 0x16, 0x1100); }},
    {"INT 21h 0Bh", [](pc::Cpu& cpu) { Int(cpu, 0x21, 0x0B00); }},
    {"INT 21h 06h", [](pc::Cpu& cpu) { Int(cpu, 0x21, 0x0600, 0x00FF); }},
    {"port 60h", [](pc::Cpu& cpu) { cpu.In(pc::kbc_port::kData); }},
};

constexpr int kRounds = 50;

struct Machine {
  explicit Machine(pc::Clock& clock) : machine(pc::MachineOptions{}, clock, nullptr) {
    bios::InstallBios(machine);
    dos::DosConsole::Install(dos::Dos::Install(machine));
    machine.GetCpu().Sti();
  }
  // A handler on `vector` that counts its calls and chains, as a resident program's does.
  int& Hook(uint8_t vector) {
    pc::Cpu& cpu = machine.GetCpu();
    const pc::FarPtr previous = cpu.GetVector(vector);
    int& calls = hookCalls[vector];
    cpu.SetVector(vector, machine.InstallRomRoutine("hook", [&cpu, &calls, previous](pc::Regs& r) {
      ++calls;
      cpu.CallInterruptHandler(previous, r);
    }));
    return calls;
  }
  pc::Machine machine;
  std::map<uint8_t, int> hookCalls;
};

TEST(IdlePoll, OnTheRealClockAPollLoopSleepsUnlessTheProgramWorksBetweenItsPolls) {
  struct Case {
    const char* loop;
    pc::Nanos workPerRound;
    bool sleeps;
  } cases[] = {
      {"bare poll loop", 0us, true},
      {"poll loop whose hook reads the clock", 1us, true},
      {"work of 10 us between polls", 10us, false},
      {"work of 1 ms between polls", 1ms, false},
  };
  for (const PollWay& way : kPollWays) {
    for (const Case& k : cases) {
      SteeredHostClock clock;
      Machine m(clock);
      m.Hook(0x1C);  // someone watches the ticks: a bare loop sleeps to each next one
      way.poll(m.machine.GetCpu());  // the first poll has nothing to compare with
      const int before = clock.sleeps;
      for (int i = 0; i < kRounds; ++i) {
        clock.now += k.workPerRound;
        way.poll(m.machine.GetCpu());
      }
      const int sleeps = clock.sleeps - before;
      if (k.sleeps) {
        EXPECT_EQ(sleeps, kRounds) << way.what << ", " << k.loop;
      } else {
        EXPECT_EQ(sleeps, 0) << way.what << ", " << k.loop;
      }
    }
  }
}

TEST(IdlePoll, WhileNobodyWatchesTheTicksAnEmptyPollSleepsOverFourAndTheyStillComeOneByOne) {
  struct Case {
    const char* what;
    int hooked;  // a vector a resident program hooks, or -1
    uint64_t ticksPerSleep;
  } cases[] = {
      {"nothing hooked", -1, 4},
      {"the user tick hooked", 0x1C, 1},
      {"the timer interrupt hooked", 0x08, 1},
      {"DOS's idle call hooked", 0x28, 1},
  };
  for (const Case& k : cases) {
    SteeredHostClock clock;
    Machine m(clock);
    if (k.hooked >= 0) m.Hook(static_cast<uint8_t>(k.hooked));
    pc::Cpu& cpu = m.machine.GetCpu();
    const uint32_t counterAt = pc::Linear(0x40, 0x6C);
    uint32_t seen = m.machine.Mem().Read32(counterAt);
    const int sleepsBefore = clock.sleeps;
    for (int i = 0; i < 40; ++i) {
      Int(cpu, 0x16, 0x0100);
      const uint32_t now = m.machine.Mem().Read32(counterAt);
      ASSERT_LE(now - seen, 1u) << k.what << ": every tick count is seen";
      seen = now;
    }
    const int sleeps = clock.sleeps - sleepsBefore;
    EXPECT_EQ(static_cast<uint64_t>(sleeps) * k.ticksPerSleep, m.machine.TicksRaised()) << k.what;
  }
}

TEST(IdlePoll, UnderTheVirtualClockEveryEmptyPollWaitsForTheNextTickWhateverTheHostDid) {
  for (const PollWay& way : kPollWays) {
    pc::VirtualClock clock;
    Machine m(clock);
    const uint64_t ticks = m.machine.TicksRaised();
    for (int i = 0; i < 5; ++i) way.poll(m.machine.GetCpu());
    EXPECT_EQ(m.machine.TicksRaised() - ticks, 5u) << way.what;
  }
}

TEST(IdlePoll, APortReadInsideTheKeyboardInterruptIsNoPoll) {
  SteeredHostClock clock;
  Machine m(clock);
  pc::Cpu& cpu = m.machine.GetCpu();
  int reads = 0;
  const pc::FarPtr bios = cpu.GetVector(0x09);
  cpu.SetVector(0x09, m.machine.InstallRomRoutine("filter", [&](pc::Regs& r) {
    cpu.CallInterruptHandler(bios, r);
    cpu.Sti();
    cpu.In(pc::kbc_port::kData);  // after the BIOS sent end-of-interrupt, with IF set
    ++reads;
  }));
  m.machine.AcceptInput(pc::KeyInput{{0x1E, 0x9E}, {}});
  const int before = clock.sleeps;
  m.machine.ServicePoint();
  EXPECT_EQ(reads, 2) << "the make and the break";
  EXPECT_EQ(clock.sleeps, before) << "a handler reading the port never waits";
}

}  // namespace
