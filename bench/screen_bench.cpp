// The screen unit's hot paths, run inside a program on a machine with BIOS and DOS: a full
// screen written with Write one row at a time, and KeyPressed with the idle hook set (the menu
// shell polls it thousands of times a second).

#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "bench/bench_program.h"
#include "src/screen/colour_table.h"
#include "src/screen/crt.h"
#include "src/screen/window_stack.h"

namespace {

using bench_program::RunInProgram;

void RunInProgram(const std::function<void(screen::Crt&)>& body) {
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
