// The screen unit's hot paths, run inside a program on a machine with BIOS and DOS: a full
// screen written with Write one row at a time, and KeyPressed with the idle hook set (the menu
// shell polls it thousands of times a second).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

#include "platform/bios/bios.h"
#include "platform/runtime/runtime_program.h"
#include "platform/session/session.h"
#include "src/screen/colour_table.h"
#include "src/screen/crt.h"
#include "src/screen/window_stack.h"
#include "src/support/fatal_reports.h"

namespace {

using Body = std::function<void(screen::Crt&)>;
// A body that also needs the run-time support and the fatal error module.
using FullBody = std::function<void(screen::Crt&, runtime::Runtime&, screen::CrtFaults&)>;

class BenchProgram final : public runtime::RuntimeProgram {
 public:
  explicit BenchProgram(FullBody body) : body_(std::move(body)) {}

 protected:
  int Run(runtime::Runtime& rt) override {
    crt_.emplace(rt);
    fatal_.emplace(rt, *crt_);
    crt_->Start(*fatal_);
    crt_->InitCRT(3, 16, false);
    body_(*crt_, rt, *fatal_);
    return 0;
  }

  pc::RoutineFn ProgramRoutine(std::string_view stub, dos::ProgramContext&) override {
    return screen::Crt::ForwardTo(crt_, stub);
  }

 private:
  FullBody body_;
  std::optional<screen::Crt> crt_;
  std::optional<support::FatalReports> fatal_;
};

void RunInProgram(const FullBody& body) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("screen_bench_" + std::to_string(::getpid()));
  fs::create_directories(root / "c");
  pc::VirtualClock clock;
  pc::Machine machine(pc::MachineOptions{}, clock, nullptr);
  bios::InstallBios(machine);
  session::SessionConfig config;
  dos::DriveConfig c;
  c.letter = 'C';
  c.hostFolder = root / "c";
  config.drives = {c};
  config.stateFolder = root / "state";
  session::Session& s = session::Session::Boot(machine, config);
  dos::ProgramImage image = runtime::RuntimeImage({{"CODE", 4}});
  screen::Crt::AddStubs(image, runtime::kFirstProgramSegment, 0);
  s.Dos().Programs().Register(
      dos::ProgramEntry{"BENCH.EXE", image, [body] { return std::make_shared<BenchProgram>(body); }});
  session::Session::WriteProgramFile(root / "c", "BENCH.EXE");
  machine.GetCpu().Sti();
  s.RunCommand("C:\\BENCH.EXE");
  fs::remove_all(root);
}

void RunInProgram(const Body& body) {
  RunInProgram([&body](screen::Crt& crt, runtime::Runtime&, screen::CrtFaults&) { body(crt); });
}

void BM_WriteFullScreenByRows(benchmark::State& state) {
  RunInProgram([&state](screen::Crt& crt) {
    const std::string row(80, 'x');
    for (auto _ : state) {
      crt.GotoXY(1, 1);
      for (int r = 1; r <= 25; ++r) {
        crt.GotoXY(1, r);
        crt.Write(row);
      }
    }
    state.SetItemsProcessed(state.iterations() * 25);
  });
}
BENCHMARK(BM_WriteFullScreenByRows);

void BM_KeyPressedWithIdleHook(benchmark::State& state) {
  RunInProgram([&state](screen::Crt& crt) {
    int idle = 0;
    crt.SetIdleHook([&idle] { ++idle; });
    for (auto _ : state) benchmark::DoNotOptimize(crt.KeyPressed());
    benchmark::DoNotOptimize(idle);
  });
}
BENCHMARK(BM_KeyPressedWithIdleHook);

// A full-screen framed window opened and closed: the whole page copied out and back, the box
// cleared and framed (a shadow does not fit at the screen's edges; the box is asked for one).
void BM_OpenAndCloseFullScreenWindow(benchmark::State& state) {
  RunInProgram([&state](screen::Crt& crt, runtime::Runtime& rt, screen::CrtFaults& faults) {
    const screen::ColourTable colours;
    screen::WindowStack windows(rt, crt, faults, colours);
    for (auto _ : state) {
      const int id = windows.OpenWindow(1, 1, 80, 25, 15, 1, 14, 14, 4, "Titel", true, true);
      benchmark::DoNotOptimize(windows.CloseWindow(id));
    }
    state.SetBytesProcessed(state.iterations() * 8000);
  });
}
BENCHMARK(BM_OpenAndCloseFullScreenWindow);

// The same for a framed, shadowed window that leaves room for its shadow.
void BM_OpenAndCloseShadowedWindow(benchmark::State& state) {
  RunInProgram([&state](screen::Crt& crt, runtime::Runtime& rt, screen::CrtFaults& faults) {
    const screen::ColourTable colours;
    screen::WindowStack windows(rt, crt, faults, colours);
    for (auto _ : state) {
      const int id = windows.OpenWindow(1, 1, 78, 23, 15, 1, 14, 14, 4, "Titel", true, true);
      benchmark::DoNotOptimize(windows.CloseWindow(id));
    }
    state.SetBytesProcessed(state.iterations() * 8000);
  });
}
BENCHMARK(BM_OpenAndCloseShadowedWindow);

}  // namespace
