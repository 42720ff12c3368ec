// Empty keyboard polls in every form a program uses: a loop that only polls sleeps to the
// next tick, one that works between its polls runs on at once (real clock only).

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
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
  explicit Machine(pc::Clock& clock, pc::Console* console = nullptr) : machine(pc::MachineOptions{}, clock, console) {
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
  // The same, as a host routine that says over how many ticks a poll may sleep.
  pc::Machine::QuietHandler QuietHook(uint8_t vector, uint64_t quietTicks) {
    pc::Cpu& cpu = machine.GetCpu();
    const pc::FarPtr previous = cpu.GetVector(vector);
    const pc::FarPtr at = machine.InstallRomRoutine(
        "quiet hook", [&cpu, previous](pc::Regs& r) { cpu.CallInterruptHandler(previous, r); });
    cpu.SetVector(vector, at);
    return machine.AddQuietHandler(at, [quietTicks] { return quietTicks; }, [previous] { return previous; });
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

// Without a console (keys from standard input) the sleep is four ticks; with one, eight.
TEST(IdlePoll, WhileNobodyWatchesTheTicksAnEmptyPollSleepsOverFourAndTheyStillComeOneByOne) {
  enum class Hook { kNone, kPlain, kQuiet, kTimed, kQuietOverPlain, kQuietEnded, kQuietReplaced };
  struct Case {
    const char* what;
    Hook hook;
    uint8_t vector;
    uint64_t ticksPerSleep;
  } cases[] = {
      {"nothing hooked", Hook::kNone, 0, 4},
      {"the user tick hooked", Hook::kPlain, 0x1C, 1},
      {"the timer interrupt hooked", Hook::kPlain, 0x08, 1},
      {"DOS's idle call hooked", Hook::kPlain, 0x28, 1},
      {"the user tick hooked by a handler whose ticks may wait", Hook::kQuiet, 0x1C, 4},
      {"the same handler while it times something", Hook::kTimed, 0x1C, 1},
      {"a handler whose ticks may wait, over an unknown one", Hook::kQuietOverPlain, 0x1C, 1},
      {"a handler whose registration ended", Hook::kQuietEnded, 0x1C, 1},
      {"another routine at the registered handler's address", Hook::kQuietReplaced, 0x1C, 1},
  };
  for (const Case& k : cases) {
    SteeredHostClock clock;
    Machine m(clock);
    pc::Machine::QuietHandler quiet;
    switch (k.hook) {
      case Hook::kNone:
        break;
      case Hook::kPlain:
        m.Hook(k.vector);
        break;
      case Hook::kQuiet:
        quiet = m.QuietHook(k.vector, std::numeric_limits<uint64_t>::max());
        break;
      case Hook::kTimed:
        quiet = m.QuietHook(k.vector, 1);
        break;
      case Hook::kQuietOverPlain:
        m.Hook(k.vector);
        quiet = m.QuietHook(k.vector, std::numeric_limits<uint64_t>::max());
        break;
      case Hook::kQuietEnded:
        m.QuietHook(k.vector, std::numeric_limits<uint64_t>::max());
        break;
      case Hook::kQuietReplaced: {
        quiet = m.QuietHook(k.vector, std::numeric_limits<uint64_t>::max());
        // A swapped-in program has its own routine where the handler was.
        const pc::FarPtr at = m.machine.GetCpu().GetVector(k.vector);
        m.machine.InstallRoutine(pc::RoutineTable::kMachine, at, "other", [](pc::Regs&) {});
        break;
      }
    }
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

// The host clock steered by the waits; a key comes 2.5 ticks into the first wait that
// covers several ticks.
class KeyInASleep final : public pc::Console {
 public:
  explicit KeyInASleep(SteeredHostClock& clock) : clock_(clock) {}
  std::vector<pc::InputEvent> WaitForInput(pc::Nanos deadline, pc::WaitKind) override {
    deadlines.push_back(deadline - clock_.now);
    if (!typed && deadline - clock_.now > pc::TickTime(3)) {
      typed = true;
      clock_.now += pc::TickTime(2) + pc::TickTime(1) / 2;
      return {pc::KeyInput{{0x1E, 0x9E}, {}}};
    }
    clock_.now = std::max(clock_.now, deadline);
    return {};
  }
  void Present(const pc::Screen&) override {}
  void Tone(unsigned, pc::Nanos) override {}
  std::vector<pc::Nanos> deadlines;
  bool typed = false;

 private:
  SteeredHostClock& clock_;
};

TEST(IdlePoll, AKeyThatEndsASleepOverSeveralTicksComesAfterTheOwedTicksOrAtOnceWhenTheyCannotCome) {
  for (const bool masked : {false, true}) {
    SteeredHostClock clock;
    KeyInASleep console(clock);
    Machine m(clock, &console);
    pc::Cpu& cpu = m.machine.GetCpu();
    const uint32_t counterAt = pc::Linear(0x40, 0x6C);
    while (!console.typed) Int(cpu, 0x16, 0x0100);
    const uint64_t due = pc::TicksDue(clock.now);
    // The poll that slept delivered one of them.
    ASSERT_GE(due - m.machine.TicksRaised(), 1u) << "the sleep left ticks owed";
    if (masked) cpu.Out(pc::pic_port::kData, static_cast<uint8_t>(cpu.In(pc::pic_port::kData) | 0x01));
    const uint32_t counterAtKey = m.machine.Mem().Read32(counterAt) + static_cast<uint32_t>(due - m.machine.TicksRaised());
    int polls = 0;
    for (pc::Regs r; polls < 10; ++polls) {
      r.ax = 0x0100;
      cpu.Int(0x16, r);
      if (!r.Zero()) {
        EXPECT_EQ(r.ax, 0x1E61);
        break;
      }
    }
    EXPECT_LT(polls, 10) << (masked ? "masked" : "unmasked") << ": the key came";
    // Masked, the owed ticks cannot come, and the key does not wait for them.
    if (!masked) {
      EXPECT_EQ(m.machine.Mem().Read32(counterAt), counterAtKey) << "every owed tick came before the key";
    }
  }
}

TEST(IdlePoll, ASleepOverQuietTicksWakesWhenTheProgramSaysAChangeIsDue) {
  struct Case {
    const char* what;
    pc::Nanos dueIn;  // from the start of the sleep; 0: none said
    uint64_t wakeTick;  // the tick it wakes at, counted from the last one; 0: at the change
  } cases[] = {
      {"nothing due", 0ns, 8},
      {"a change due in 1.5 ticks", pc::TickTime(3) / 2, 0},
      {"a change due in 5.5 ticks", pc::TickTime(11) / 2, 0},
      {"a change due before the next tick", pc::TickTime(1) / 2, 1},
  };
  for (const Case& k : cases) {
    SteeredHostClock clock;
    KeyInASleep console(clock);
    console.typed = true;  // no key
    Machine m(clock, &console);
    pc::Cpu& cpu = m.machine.GetCpu();
    // Past the start's ticks; each wait ends at a tick, and the poll delivers it.
    for (int i = 0; i < 8; ++i) Int(cpu, 0x16, 0x0100);
    const pc::Nanos start = clock.now;
    const uint64_t last = m.machine.TicksRaised();
    ASSERT_EQ(pc::TickTime(last), start) << k.what;
    if (k.dueIn > 0ns) m.machine.WakeBy(start + k.dueIn);
    console.deadlines.clear();
    Int(cpu, 0x16, 0x0100);
    ASSERT_FALSE(console.deadlines.empty()) << k.what;
    const pc::Nanos expected = k.wakeTick == 0 ? k.dueIn : pc::TickTime(last + k.wakeTick) - start;
    EXPECT_EQ(console.deadlines.front(), expected) << k.what;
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
