// What the menu shell's critical-error handler costs on the hot paths: small handle reads that
// pass FloppyGuard (an extra 4400h each) against the same reads on a two-floppy machine, where
// INT 21h is left alone; and one key through KeyFilter against the plain BIOS path.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/bios/bios.h"
#include "platform/harness/key_names.h"
#include "platform/pc/bios_data_area.h"
#include "platform/runtime/runtime_program.h"
#include "platform/session/session.h"
#include "src/screen/colour_table.h"
#include "src/screen/crt.h"
#include "src/screen/window_stack.h"
#include "src/support/critical_error_handler.h"
#include "src/support/fatal_reports.h"

namespace {

using Body = std::function<void(runtime::Runtime&)>;

// The modules sit in optionals because each needs the Runtime, which is handed over only in Run.
// Members are destroyed in reverse order, so the handler and the windows go before the screen unit
// and colours they were built on; keep that order when adding a field.
class BenchProgram final : public runtime::RuntimeProgram {
 public:
  BenchProgram(Body body, bool handler) : body_(std::move(body)), handler_(handler) {}

 protected:
  int Run(runtime::Runtime& rt) override {
    crt_.emplace(rt);
    fatal_.emplace(rt, *crt_);
    // Construction and start are separate steps: the fault reports need the screen unit first, and
    // the unit is then started with them.
    crt_->Start(*fatal_);
    windows_.emplace(rt, *crt_, *fatal_, colours_);
    if (handler_) {
      critical_.emplace(rt, *crt_, *windows_, colours_);
      critical_->Start();
    }
    crt_->InitCRT(3, 16, false);
    body_(rt);
    return 0;
  }
  pc::RoutineFn ProgramRoutine(std::string_view stub, dos::ProgramContext&) override {
    // A null routine means the stub is not one of the screen unit's, and the name is then tried on
    // the critical-error handler.
    if (pc::RoutineFn fn = screen::Crt::ForwardTo(crt_, stub)) return fn;
    return support::CriticalErrorHandler::ForwardTo(critical_, stub);
  }

 private:
  Body body_;
  bool handler_;
  screen::ColourTable colours_;
  std::optional<screen::Crt> crt_;
  std::optional<support::FatalReports> fatal_;
  std::optional<screen::WindowStack> windows_;
  std::optional<support::CriticalErrorHandler> critical_;
};

// Boots a machine with folders for A: and C:, and runs `body` inside BENCH.EXE before returning,
// so a body may capture the caller's locals by reference. The folder name depends on the process
// id alone: calls in one process may follow each other but not overlap.
void RunInProgram(int floppies, bool handler, const Body& body) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("critical_bench_" + std::to_string(::getpid()));
  fs::create_directories(root / "c");
  fs::create_directories(root / "a");
  // 1 MiB gives 65536 reads of 16 bytes before the file has to be rewound.
  std::ofstream(root / "a" / "DATA.BIN") << std::string(1 << 20, 'x');
  pc::VirtualClock clock;
  pc::MachineOptions options;
  options.floppyDrives = floppies;
  pc::Machine machine(options, clock, nullptr);
  bios::InstallBios(machine);
  session::SessionConfig config;
  config.machine = options;
  dos::DriveConfig a;
  a.letter = 'A';
  a.hostFolder = root / "a";
  a.kind = dos::DriveConfig::kFloppy;
  dos::DriveConfig c;
  c.letter = 'C';
  c.hostFolder = root / "c";
  config.drives = {a, c};
  config.stateFolder = root / "state";
  session::Session& s = session::Session::Boot(machine, config);
  dos::ProgramImage image = runtime::RuntimeImage({{"CODE", 8}});
  screen::Crt::AddStubs(image, runtime::kFirstProgramSegment, 0);
  // Both sets of stubs share one segment, the screen unit's from 0 and these from 10h, so the
  // first must stay within 16 bytes. They are added even when `handler` is false, which keeps the
  // image the same in both cases.
  support::CriticalErrorHandler::AddStubs(image, runtime::kFirstProgramSegment, 0x10);
  s.Dos().Programs().Register(dos::ProgramEntry{
      "BENCH.EXE", image, [body, handler] { return std::make_shared<BenchProgram>(body, handler); }});
  session::Session::WriteProgramFile(root / "c", "BENCH.EXE");
  // The keyboard reaches the BIOS through a hardware interrupt, so interrupts must be on before a
  // program waits for a key.
  machine.GetCpu().Sti();
  s.RunCommand("C:\\BENCH.EXE");
  fs::remove_all(root);
}

// 16-byte reads from a file on A:; range(0) is the number of diskette drives (1: FloppyGuard
// examines every read, 2: INT 21h goes straight to DOS).
void BM_SmallReadsOnA(benchmark::State& state) {
  // The handler is started for both arguments; only the number of drives differs.
  RunInProgram(static_cast<int>(state.range(0)), true, [&state](runtime::Runtime& rt) {
    rt.Mem().Write8(pc::bda::kSingleFloppyDrive, 0);
    const pc::FarPtr path = rt.PathArea();
    // Eleven characters and the terminating zero that DOS expects after a path.
    rt.Mem().WriteBlock(path.ToLinear(), "A:\\DATA.BIN", 12);
    pc::Regs open;
    open.ax = 0x3D00;
    open.ds = path.Segment();
    open.dx = path.Offset();
    rt.Int21(open);
    const uint16_t handle = open.ax;
    for (auto _ : state) {
      // The registers are set up afresh on each pass because the call returns its byte count in
      // AX, over the function number.
      pc::Regs read;
      read.ax = 0x3F00;
      read.bx = handle;
      read.cx = 16;
      read.ds = rt.TransferArea().Segment();
      read.dx = rt.TransferArea().Offset();
      rt.Int21(read);
      // A count of 0 is the end of the file: after 65536 full reads the next one returns 0, and
      // 4200h moves back to the start. That pass makes one more DOS call, too rare to shift the
      // average.
      if (read.ax == 0) {
        pc::Regs rewind;
        rewind.ax = 0x4200;
        rewind.bx = handle;
        rt.Int21(rewind);
      }
    }
    state.SetItemsProcessed(state.iterations());
  });
}
BENCHMARK(BM_SmallReadsOnA)->Arg(1)->Arg(2);

// One Alt+Space typed and read through INT 16h; range(0) 1: through KeyFilter, 0: the BIOS's
// own INT 09h.
void BM_OneKey(benchmark::State& state) {
  RunInProgram(0, state.range(0) != 0, [&state](runtime::Runtime& rt) {
    // Parsed once outside the loop, so that only the key's way through the machine is timed.
    const std::vector<pc::KeyInput> keys = harness::ParseKeys("Alt+Space");
    pc::Machine& machine = rt.Context().dos.GetMachine();
    for (auto _ : state) {
      for (const pc::KeyInput& k : keys) machine.Keyboard().Queue(k);
      pc::Regs read;
      // Function 00h waits for a key and removes it from the buffer, so keys do not pile up from
      // pass to pass.
      read.SetAH(0x00);
      rt.Cpu().Int(0x16, read);
      benchmark::DoNotOptimize(read.ax);
    }
    state.SetItemsProcessed(state.iterations());
  });
}
BENCHMARK(BM_OneKey)->Arg(0)->Arg(1);

}  // namespace
