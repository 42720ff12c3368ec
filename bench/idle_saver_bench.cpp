// The shell's idle hook as every keyboard poll of every dialog runs it, with nothing due: no
// limit reached, the pointer away from the corner and the clock's second unchanged.

#include <benchmark/benchmark.h>

#include "bench/bench_program.h"
#include "src/dialogs/menu_bar.h"
#include "src/menu/idle_saver.h"
#include "src/menu/shell_state.h"
#include "src/screen/colour_table.h"
#include "src/screen/window_stack.h"

namespace {

void BM_IdleHookNothingDue(benchmark::State& state) {
  bench_program::RunInProgram([&state](screen::Crt& crt, runtime::Runtime& rt, screen::CrtFaults& faults) {
    const screen::ColourTable colours;
    screen::WindowStack windows(rt, crt, faults, colours);
    dialogs::MenuBar bar(rt, crt, faults, windows, colours);
    menu::ShellState shell;
    menu::IdleSaver saver(rt, shell, crt, faults, windows, colours, bar);
    crt.SetWriteHook([&saver] { saver.ResetIdle(); });
    saver.IdleHook();  // the clock's first drawing
    for (auto _ : state) saver.IdleHook();
    if (saver.IdleTicks() != 0) state.SkipWithError("the idle count moved");
  });
}
BENCHMARK(BM_IdleHookNothingDue);

}  // namespace
