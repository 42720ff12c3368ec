// The menu file's two passes as the shell pays them at every start: ReadMenuKeys (up to 27
// lookups, each scanning the whole file) and LoadMenuFile (every line onto the heap), through
// the DOS stand-in on a file of range(0) lines, logged in to the demo network as ANNA. The
// virtual clock's time per pass is reported too (it holds the prescribed 2 ms open pauses).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bench/bench_program.h"
#include "platform/bios/bios.h"
#include "platform/runtime/runtime_program.h"
#include "platform/session/session.h"
#include "src/menu/menu_file.h"
#include "src/menu/shell_state.h"
#include "src/netware/bindery.h"
#include "src/netware/netware.h"
#include "src/screen/colour_table.h"
#include "src/screen/crt.h"
#include "src/screen/window_stack.h"
#include "src/support/fatal_reports.h"

namespace {

struct Modules {
  runtime::Runtime& rt;
  menu::ShellState& state;
  menu::MenuFile& file;
};
using Body = std::function<void(Modules&)>;

class BenchProgram final : public runtime::RuntimeProgram {
 public:
  explicit BenchProgram(Body body) : body_(std::move(body)) {}

 protected:
  int Run(runtime::Runtime& rt) override {
    crt_.emplace(rt);
    fatal_.emplace(rt, *crt_);
    crt_->Start(*fatal_);
    windows_.emplace(rt, *crt_, *fatal_, colours_);
    netware::NetWare netWare(rt);
    netWare.Start();
    netware::Bindery bindery(netWare);
    crt_->InitCRT(3, 16, false);
    menu::ShellState state;
    state.UserObjectId = netWare.NetConnectionInfo(netWare.NetConnectionNumber()).objectId;
    menu::MenuFile file(rt, state, bindery, *crt_, *windows_);
    Modules m{rt, state, file};
    body_(m);
    return 0;
  }
  pc::RoutineFn ProgramRoutine(std::string_view stub, dos::ProgramContext&) override {
    return screen::Crt::ForwardTo(crt_, stub);
  }

 private:
  Body body_;
  screen::ColourTable colours_;
  std::optional<screen::Crt> crt_;
  std::optional<support::FatalReports> fatal_;
  std::optional<screen::WindowStack> windows_;
};

// Two menus' keys first, then section lines up to `lines` in all.
std::string MenuText(int lines) {
  std::string text =
      "UseNodeAddress: N\r\nUsePrinterQueue: J\r\nScreenSaveTime: 300\r\nGROUP1: EVERYONE\r\n"
      "MENU1: @Programme\r\nMENUHELP1: Programme starten\r\nGROUP2: BUCHHALTUNG\r\nMENU2: @Buchhaltung\r\n"
      "MENUSTART1\r\n";
  for (int n = 9; n + 2 < lines; n += 2) text += "#@Eintrag " + std::to_string(n) + "\r\nCD \\APPS\r\n";
  return text + "MENUEND\r\n";
}

void RunInProgram(int lines, const Body& body) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("menu_bench_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "c");
  std::ofstream(root / "c" / "ZELLMAR.MEN", std::ios::binary) << MenuText(lines);
  pc::VirtualClock clock;
  pc::Machine machine(pc::MachineOptions{}, clock, nullptr);
  bios::InstallBios(machine);
  session::SessionConfig config = session_test::DriveC(root);
  session::NetworkConfig net;
  net.database = root / "network.db";
  net.definition = SUITE_SOURCE_DIR "/demo/network.toml";
  net.server = "FS1";
  net.user = "ANNA";
  config.network = net;
  session::Session& s = session::Session::Boot(machine, config);
  bench_program::RunFromC(machine, s, root, "BENCH.EXE", bench_program::CrtImage(0x7000),
                          [body] { return std::make_shared<BenchProgram>(body); });
  fs::remove_all(root);
}

void BM_ReadMenuKeys(benchmark::State& state) {
  pc::Nanos virtualTime{0};
  RunInProgram(static_cast<int>(state.range(0)), [&](Modules& m) {
    pc::Machine& machine = m.rt.Context().dos.GetMachine();
    const pc::Nanos start = machine.GetClock().Now();
    for (auto _ : state) m.file.ReadMenuKeys();
    virtualTime = (machine.GetClock().Now() - start) / std::max<int64_t>(1, state.iterations());
  });
  state.counters["virtual_ms"] = std::chrono::duration<double, std::milli>(virtualTime).count();
}
BENCHMARK(BM_ReadMenuKeys)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The list grows with each pass; the heap holds 10,000 lines a few times over, so the passes
// are counted until it would not.
void BM_LoadMenuFile(benchmark::State& state) {
  pc::Nanos virtualTime{0};
  const int lines = static_cast<int>(state.range(0));
  RunInProgram(lines, [&](Modules& m) {
    pc::Machine& machine = m.rt.Context().dos.GetMachine();
    const pc::Nanos start = machine.GetClock().Now();
    for (auto _ : state) {
      if (m.rt.MaxAvail() < static_cast<uint32_t>(lines + 1) * runtime::Heap::Rounded(sizeof(menu::MenuLine))) {
        state.SkipWithError("heap full");
        break;
      }
      m.file.LoadMenuFile();
    }
    virtualTime = (machine.GetClock().Now() - start) / std::max<int64_t>(1, state.iterations());
  });
  state.counters["virtual_ms"] = std::chrono::duration<double, std::milli>(virtualTime).count();
}
BENCHMARK(BM_LoadMenuFile)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
