// The menu file's two passes as the shell pays them at every start: ReadMenuKeys (up to 27
// lookups, each scanning the whole file) and LoadMenuFile (every line onto the heap), through
// the DOS stand-in on a file of range(0) lines, logged in to the demo network as ANNA. The
// virtual clock's time per pass is reported too (it holds the prescribed 2 ms open pauses).

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "bench/bench_program.h"
#include "src/menu/menu_file.h"
#include "src/menu/shell_state.h"

namespace {

struct Modules {
  runtime::Runtime& rt;
  menu::ShellState& state;
  menu::MenuFile& file;
};
using Body = std::function<void(Modules&)>;

// Two menus' keys first, then section lines up to `lines` in all.
std::string MenuText(int lines) {
  std::string text =
      "UseNodeAddress: N\r\nUsePrinterQueue: J\r\nScreenSaveTime: 300\r\nGROUP1: EVERYONE\r\n"
      "MENU1: @Programme\r\nMENUHELP1: Programme starten\r\nGROUP2: BUCHHALTUNG\r\nMENU2: @Buchhaltung\r\n"
      "MENUSTART1\r\n";
  for (int n = 9; n + 2 < lines; n += 2) text += "#@Eintrag " + std::to_string(n) + "\r\nCD \\APPS\r\n";
  return text + "MENUEND\r\n";
}

void RunInProgram(benchmark::State& state, int lines, const Body& body) {
  const std::filesystem::path root = bench_program::FreshRoot("menu_bench");
  std::ofstream(root / "c" / "ZELLMAR.MEN", std::ios::binary) << MenuText(lines);
  const std::string error =
      bench_program::RunOnNetwork(root, SUITE_SOURCE_DIR "/demo/network.toml", [&body](bench_program::ShellModules& s) {
        menu::MenuFile file(s.rt, s.state, s.bindery, s.crt, s.windows);
        Modules m{s.rt, s.state, file};
        body(m);
      });
  if (!error.empty()) state.SkipWithError(error.c_str());
}

void BM_ReadMenuKeys(benchmark::State& state) {
  pc::Nanos virtualTime{0};
  RunInProgram(state, static_cast<int>(state.range(0)), [&](Modules& m) {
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
  RunInProgram(state, lines, [&](Modules& m) {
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
