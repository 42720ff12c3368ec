// The dialogs' redraws that run after every key: a 16-entry choice box and a bar of ten
// labels, through the screen unit into the page.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/bench_program.h"
#include "src/dialogs/choice_box.h"
#include "src/dialogs/form_editor.h"
#include "src/dialogs/list_picker.h"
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

namespace {

// Nine fields as the capture settings form has them.
void NineFields(dialogs::FormEditor& form, std::string (&texts)[3], uint8_t (&bytes)[6]) {
  form.FormAddString("Warteschlange : ", "Hilfe", texts[0], 2, 1, 47, 1);
  form.FormAddString("Formular      : ", "Hilfe", texts[1], 2, 2, 16, 1);
  form.FormAddString("Deckblatt     : ", "Hilfe", texts[2], 2, 3, 12, 1);
  for (int i = 0; i < 6; ++i) {
    form.FormAddByte("Zahl          : ", "Hilfe", bytes[i], 2, 4 + i, 3, 1, 0, 255, 0, nullptr, i % 2 == 0);
  }
}

void BM_FormDrawNineFields(benchmark::State& state) {
  bench_program::RunInProgram([&state](screen::Crt& crt, runtime::Runtime& rt, screen::CrtFaults& faults) {
    const screen::ColourTable colours;
    screen::WindowStack windows(rt, crt, faults, colours);
    dialogs::MenuBar bar(rt, crt, faults, windows, colours);
    dialogs::FormEditor form(rt, crt, windows, colours, bar);
    std::string texts[3] = {"DRUCKER_IM_ERDGESCHOSS", "STANDARD", "ANNA"};
    uint8_t bytes[6] = {1, 5, 8, 0, 100, 255};
    NineFields(form, texts, bytes);
    windows.OpenWindow(5, 5, 75, 18, 14, 1, 15, 14, 12, " Formular ", true, true);
    for (auto _ : state) form.FormDraw();
    state.SetItemsProcessed(state.iterations() * 9);
  });
}
BENCHMARK(BM_FormDrawNineFields);

// Puts keys into the BIOS keyboard buffer (0040:001Eh to 003Dh, head 1Ah, tail 1Ch) the way
// the keyboard interrupt stores them.
void TypeIntoBuffer(pc::Memory& mem, const std::vector<uint16_t>& words) {
  constexpr uint32_t kBda = 0x400;
  uint16_t tail = mem.Read16(kBda + 0x1C);
  for (uint16_t w : words) {
    mem.Write16(kBda + tail, w);
    tail = static_cast<uint16_t>(tail + 2 == 0x3E ? 0x1E : tail + 2);
  }
  mem.Write16(kBda + 0x1C, tail);
}

// InputLine on a 55-cell field ended by Enter after `range(0)` typed characters: the
// difference between the two runs over the count is one keystroke's redraw.
void BM_InputLineFiftyFiveCells(benchmark::State& state) {
  bench_program::RunInProgram([&state](screen::Crt& crt, runtime::Runtime& rt, screen::CrtFaults& faults) {
    const screen::ColourTable colours;
    screen::WindowStack windows(rt, crt, faults, colours);
    dialogs::MenuBar bar(rt, crt, faults, windows, colours);
    dialogs::FormEditor form(rt, crt, windows, colours, bar);
    windows.OpenWindow(5, 5, 75, 18, 14, 1, 15, 14, 12, " Nachricht ", true, true);
    const auto typed = static_cast<size_t>(state.range(0));
    std::vector<uint16_t> keys(typed, 0x1E61);  // 'a'
    keys.push_back(0x1C0D);                     // Enter
    for (auto _ : state) {
      state.PauseTiming();
      TypeIntoBuffer(rt.Mem(), keys);
      std::string text = "Bitte um Rückruf";
      uint8_t cursor = 1;
      uint8_t key = 0;
      state.ResumeTiming();
      form.InputLine(text, 2, 2, 55, 0, 7, true, true, cursor, key);
    }
  });
}
BENCHMARK(BM_InputLineFiftyFiveCells)->Arg(0)->Arg(14);

}  // namespace

namespace {

void BM_FillListOfThousand(benchmark::State& state) {
  bench_program::RunInProgram([&state](screen::Crt& crt, runtime::Runtime& rt, screen::CrtFaults& faults) {
    const screen::ColourTable colours;
    screen::WindowStack windows(rt, crt, faults, colours);
    dialogs::ListPicker list(rt, crt, faults, windows, colours);
    const auto count = static_cast<int>(state.range(0));
    for (auto _ : state) {
      for (int i = 0; i < count; ++i) list.AddListItem("Eintrag " + std::to_string(i));
      state.PauseTiming();
      list.ClearList();
      state.ResumeTiming();
    }
    state.SetComplexityN(count);
  });
}
BENCHMARK(BM_FillListOfThousand)->Arg(100)->Arg(1000)->Arg(5000)->Complexity();

// A pick from a list of range(0) items: PgDn from the first item to the last, Down there,
// and Enter. Every key redraws the visible rows by walking the list from its head.
void BM_PageDownToTheEndOfAList(benchmark::State& state) {
  bench_program::RunInProgram([&state](screen::Crt& crt, runtime::Runtime& rt, screen::CrtFaults& faults) {
    const screen::ColourTable colours;
    screen::WindowStack windows(rt, crt, faults, colours);
    dialogs::ListPicker list(rt, crt, faults, windows, colours);
    const auto count = static_cast<int>(state.range(0));
    for (int i = 1; i <= count; ++i) list.AddListItem("Eintrag " + std::to_string(i));
    const int pages = (count + 4) / 5;
    int keys = 0;
    for (auto _ : state) {
      state.PauseTiming();
      // Fed in chunks the buffer holds: the list reads them as it goes.
      std::vector<uint16_t> script;
      for (int i = 0; i < pages; ++i) script.push_back(0x5100);  // PgDn
      script.push_back(0x5000);                                  // Down
      script.push_back(0x1C0D);                                  // Enter
      keys = static_cast<int>(script.size());
      std::string picked;
      state.ResumeTiming();
      size_t at = 0;
      crt.SetIdleHook([&] {
        if (at >= script.size() || rt.Mem().Read16(0x41A) != rt.Mem().Read16(0x41C)) return;
        const size_t n = std::min<size_t>(14, script.size() - at);
        TypeIntoBuffer(rt.Mem(), std::vector<uint16_t>(script.begin() + static_cast<long>(at),
                                                       script.begin() + static_cast<long>(at + n)));
        at += n;
      });
      list.PickFromList(picked, 20, 3, 36, 10, " Liste ", true);
      crt.ClearIdleHook();
    }
    state.counters["keys"] = keys;
    // Seconds per key, the whole pick divided by its keys.
    state.counters["per_key"] = benchmark::Counter(static_cast<double>(keys) * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  });
}
BENCHMARK(BM_PageDownToTheEndOfAList)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace
