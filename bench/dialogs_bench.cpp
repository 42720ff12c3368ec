// The dialogs' redraws that run after every key: a 16-entry choice box and a bar of ten
// labels, through the screen unit into the page.

#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_program.h"
#include "src/dialogs/choice_box.h"
#include "src/dialogs/menu_bar.h"
#include "src/screen/colour_table.h"
#include "src/screen/window_stack.h"

namespace {

void BM_ChoiceDrawSixteenEntries(benchmark::State& state) {
  bench_program::RunInProgram([&state](screen::Crt& crt, runtime::Runtime& rt, screen::CrtFaults& faults) {
    const screen::ColourTable colours;
    screen::WindowStack windows(rt, crt, faults, colours);
    dialogs::ChoiceBox box(rt, crt, faults, windows, colours);
    box.ChoiceAdd("Kopf", "", false);
    box.ChoiceAddSeparator();
    for (int i = 1; i < 16; ++i) box.ChoiceAdd("@Eintrag " + std::to_string(i), "Hilfe zum Eintrag", i % 5 != 0);
    windows.OpenWindow(10, 3, 41, 21, 0, 7, 0, 0, 0, "", true, true);
    uint8_t pos = 2;
    for (auto _ : state) {
      pos = static_cast<uint8_t>(pos % 16 + 1);
      box.ChoiceDraw(30, true, pos);
    }
    state.SetItemsProcessed(state.iterations() * 17);
  });
}
BENCHMARK(BM_ChoiceDrawSixteenEntries);

void BM_MenuBarDrawTenLabels(benchmark::State& state) {
  bench_program::RunInProgram([&state](screen::Crt& crt, runtime::Runtime& rt, screen::CrtFaults& faults) {
    const screen::ColourTable colours;
    screen::WindowStack windows(rt, crt, faults, colours);
    dialogs::MenuBar bar(rt, crt, faults, windows, colours);
    for (int i = 0; i < 10; ++i) bar.MenuBarAdd(" @Menü" + std::to_string(i) + " ", "Hilfe zum Menü");
    int selected = 0;
    for (auto _ : state) {
      selected = selected % 10 + 1;
      benchmark::DoNotOptimize(bar.MenuBarDraw(selected, false));
    }
    state.SetItemsProcessed(state.iterations() * 10);
  });
}
BENCHMARK(BM_MenuBarDrawTenLabels);

}  // namespace
