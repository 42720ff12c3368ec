// ZELLMAR at ANNA's station on the demo network, host time on the harness's virtual clock:
// from the start under COMMAND.COM to the bar and the information window drawn (goal under
// 30 ms), also with a menu file of 100 to 3,000 more lines, and one round of the cycle through ZM.BAT with a program that ends at once: from
// Enter on the entry to the shell back with its pull-down open on that entry (goal under
// 50 ms).

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "tests/src/menu/zellmar_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
using zellmar_test::ZellmarStation;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// With state.range(0) comment lines after the sections: every line of the file is read twice
// (the keys, then the list) and kept on the heap.
void StartToBar(benchmark::State& state) {
  std::string menu = zellmar_test::kMenu;
  for (int64_t n = 0; n < state.range(0); ++n) menu += "; Zeile " + std::to_string(n) + "\r\n";
  for (auto _ : state) {
    ZellmarStation station({.menu = menu});
    station.Boot();
    const Clock::time_point start = Clock::now();
    station.Run("F:\\MENU\\ZELLMAR", [&station] { return station.BarShown() && station.InfoShown(); });
    const Clock::time_point drawn = Clock::now();
    if (!station.InfoShown()) state.SkipWithError("no bar and information window");
    state.SetIterationTime(Seconds(drawn - start));
  }
}
BENCHMARK(StartToBar)->Arg(0)->Arg(100)->Arg(1000)->Arg(3000)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void OneCycleRound(benchmark::State& state) {
  ZellmarStation station;
  station.Run("F:\\MENU\\ZM", [&station] { return station.InfoShown(); });
  station.Keys({"Right"});
  if (!station.ProgrammeShown()) state.SkipWithError("no pull-down");
  for (auto _ : state) {
    const size_t runs = station.DmRuns().size();
    const Clock::time_point start = Clock::now();
    station.Keys({"Enter"});
    station.WaitUntil([&] { return station.DmRuns().size() > runs && station.ProgrammeShown(); });
    const Clock::time_point back = Clock::now();
    if (station.DmRuns().size() != runs + 1 || !station.ProgrammeShown()) state.SkipWithError("not back");
    state.SetIterationTime(Seconds(back - start));
  }
}
BENCHMARK(OneCycleRound)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
