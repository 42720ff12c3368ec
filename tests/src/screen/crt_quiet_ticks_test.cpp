// On the real clock a program that waits with the mouse poll on INT 1Ch sleeps over several
// ticks at once; a click that ends such a sleep must count the same ticks as on time.

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/bios/bios.h"
#include "platform/mouse/mouse_driver.h"
#include "platform/runtime/runtime_program.h"
#include "platform/session/session.h"
#include "src/screen/crt.h"
#include "src/support/fatal_reports.h"

namespace {

using pc::Nanos;

// Half a tick: the events fall between ticks, far from either.
const Nanos kHalfTick = pc::TickTime(1) / 2;

// A console on the host's clock that clicks twice, the first press coming in the middle of
// the first wait that covers two ticks or more (a quiet sleep), or of the first wait at all.
class ClickingConsole final : public pc::Console {
 public:
  explicit ClickingConsole(pc::RealClock& clock) : clock_(clock) {}
  std::vector<pc::InputEvent> WaitForInput(Nanos deadline, pc::WaitKind kind) override {
    const Nanos now = clock_.Now();
    if (!pressTick && armed && kind == pc::WaitKind::kKeyboardPoll &&
        (!waitForQuietSleep || deadline - now >= pc::TickTime(2))) {
      pressTick = pc::TicksDue(now) + 2;
      for (const auto& [ticks, buttons] : {std::pair{0, 1}, {1, 0}, {3, 1}, {4, 0}}) {
        script_.push_back(
            {pc::TickTime(*pressTick + ticks) + kHalfTick, static_cast<uint16_t>(buttons)});
      }
    }
    if (next_ < script_.size() && script_[next_].at <= deadline) {
      clock_.SleepUntil(script_[next_].at);
      if (next_ == 0) owedAtPress = pc::TicksDue(clock_.Now()) - machine->TicksRaised();
      return {pc::MouseInput{10, 5, script_[next_++].buttons}};
    }
    clock_.SleepUntil(deadline);
    return {};
  }
  void Present(const pc::Screen&) override {}
  void Tone(unsigned, Nanos) override {}

  pc::Machine* machine = nullptr;
  bool armed = false;  // the program waits
  bool waitForQuietSleep = false;
  std::optional<uint64_t> pressTick;  // the last tick due before the press
  uint64_t owedAtPress = 0;

 private:
  struct Event {
    Nanos at;
    uint16_t buttons;
  };
  pc::RealClock& clock_;
  std::vector<Event> script_;
  size_t next_ = 0;
};

// What the mouse poll had made of each tick up to the one before, from the press on.
using Trace = std::vector<std::tuple<int64_t, uint16_t, int, int, int>>;

class Clicks final : public runtime::RuntimeProgram {
 public:
  Clicks(ClickingConsole& console, bool quietRecorder)
      : console_(console), quietRecorder_(quietRecorder) {}
  Trace trace;
  uint8_t key = 0;

 protected:
  int Run(runtime::Runtime& rt) override {
    crt_.emplace(rt);
    fatal_.emplace(rt, *crt_);
    crt_->Start(*fatal_);
    crt_->InitCRT(3, 16, true);
    pc::Machine& machine = rt.Context().dos.GetMachine();
    pc::Cpu& cpu = rt.Cpu();
    // A recorder ahead of the mouse poll: quiet as the poll itself in one run, wanting every
    // tick on time (as any handler the machine does not know) in the other.
    const pc::FarPtr poll = cpu.GetVector(0x1C);
    const pc::FarPtr recorder = machine.InstallRomRoutine("recorder", [&, poll](pc::Regs& r) {
      if (console_.pressTick) {
        const screen::MouseState& m = crt_->Mouse();
        trace.emplace_back(static_cast<int64_t>(machine.TicksRaised() - *console_.pressTick),
                           m.buttons.Get(), m.tickCounter, m.firstPress, m.keyPending);
      }
      cpu.CallInterruptHandler(poll, r);
    });
    cpu.SetVector(0x1C, recorder);
    const pc::Machine::QuietHandler quiet = machine.AddQuietHandler(
        recorder,
        [this] { return quietRecorder_ ? std::numeric_limits<uint64_t>::max() : uint64_t{1}; },
        [poll] { return poll; });
    console_.armed = true;
    const Nanos limit = machine.GetClock().Now() + pc::TickTime(40);
    while (!crt_->KeyPressed() && machine.GetClock().Now() < limit) {
    }
    key = crt_->Mouse().keyPending != 0 ? crt_->Mouse().pendingKey : 0;
    cpu.SetVector(0x1C, poll);
    crt_->RemoveTimerHook();
    return 0;
  }
  pc::RoutineFn ProgramRoutine(std::string_view stub, dos::ProgramContext&) override {
    return screen::Crt::ForwardTo(crt_, stub);
  }

 private:
  ClickingConsole& console_;
  bool quietRecorder_;
  std::optional<screen::Crt> crt_;
  std::optional<support::FatalReports> fatal_;
};

struct ClickRun {
  Trace trace;
  uint8_t key;
  uint64_t owedAtPress;
};

ClickRun DoubleClick(bool quiet) {
  namespace fs = std::filesystem;
  const fs::path root =
      fs::temp_directory_path() / ("crt_quiet_" + std::to_string(::getpid()) + (quiet ? "q" : "t"));
  fs::create_directories(root / "c");
  pc::RealClock clock;
  ClickingConsole console(clock);
  console.waitForQuietSleep = quiet;
  pc::MachineOptions options;
  options.mouse = true;
  pc::Machine machine(options, clock, &console);
  console.machine = &machine;
  bios::InstallBios(machine);
  mouse::InstallMouseDriver(machine);
  session::SessionConfig config;
  dos::DriveConfig c;
  c.letter = 'C';
  c.hostFolder = root / "c";
  config.drives = {c};
  config.stateFolder = root / "state";
  session::Session& s = session::Session::Boot(machine, config);
  dos::ProgramImage image = runtime::RuntimeImage({{"CODE", 4}});
  screen::Crt::AddStubs(image, runtime::kFirstProgramSegment, 0);
  image.maxExtraParagraphs = 0x1000;
  std::shared_ptr<Clicks> program;
  s.Dos().Programs().Register(dos::ProgramEntry{"CLICKS.EXE", image, [&] {
                                                  program =
                                                      std::make_shared<Clicks>(console, quiet);
                                                  return program;
                                                }});
  session::Session::WriteProgramFile(root / "c", "CLICKS.EXE");
  machine.GetCpu().Sti();
  s.RunCommand("C:\\CLICKS.EXE");
  fs::remove_all(root);
  EXPECT_TRUE(program != nullptr);
  if (program == nullptr) return {};
  return {program->trace, program->key, console.owedAtPress};
}

TEST(QuietTicks, AClickThatEndsASleepOverSeveralTicksCountsTheSameTicksAsOnTime) {
  const ClickRun onTime = DoubleClick(false);
  const ClickRun slept = DoubleClick(true);
  EXPECT_EQ(onTime.owedAtPress, 0u) << "on time, no tick waits when the press comes";
  EXPECT_GE(slept.owedAtPress, 2u) << "the press ended a sleep with ticks still owed";
  EXPECT_EQ(onTime.key, screen::key::kEnter) << "the double click was seen";
  EXPECT_EQ(slept.key, screen::key::kEnter);
  ASSERT_GE(onTime.trace.size(), 6u);
  EXPECT_LE(std::get<0>(onTime.trace.front()), 0) << "from the last tick before the press";
  EXPECT_EQ(slept.trace, onTime.trace);
}

}  // namespace
