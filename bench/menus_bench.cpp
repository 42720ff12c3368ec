// Opening a pull-down as the user pays it after each key on the bar: the section searched from
// the head of a list of range(0) lines (it stands at the end), the entries added with their
// group checks, the box opened, Esc read and the box closed. Also what one Down in a pull-down
// costs on the terminal: the bytes the renderer sends for the change.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_program.h"
#include "platform/terminal/renderer.h"
#include "src/dialogs/choice_box.h"
#include "src/dialogs/form_editor.h"
#include "src/dialogs/list_picker.h"
#include "src/dialogs/menu_bar.h"
#include "src/dialogs/password_entry.h"
#include "src/menu/launch.h"
#include "src/menu/menu_file.h"
#include "src/menu/menus.h"
#include "src/menu/user_messages.h"
#include "src/screen/crt.h"

namespace {

constexpr uint16_t kEsc = 0x011B;
constexpr uint16_t kDown = 0x5000;
constexpr uint32_t kBda = 0x400;
constexpr uint32_t kTextPage = 0xB8000;

struct Modules {
  runtime::Runtime& rt;
  screen::Crt& crt;
  menu::Menus& menus;
};
using Body = std::function<void(Modules&)>;

// Other sections first, then the demo's MENUSTART1 as the last lines of `lines` in all.
std::string MenuText(int lines) {
  std::string text = "GROUP1: EVERYONE\r\nMENU1: @Programme\r\n";
  int n = 2;
  for (; n + 16 < lines; n += 4) text += "SEKTION" + std::to_string(n) + "\r\n#@Eintrag\r\nCD \\APPS\r\nMENUEND\r\n";
  return text +
         "MENUSTART1\r\n#@Textverarbeitung\r\n$Dateiname eingeben\r\nF:\r\nCD \\APPS\\TEXT\r\nTEXT $\r\n"
         "&@Werkzeuge\r\nWERKZEUGE\r\n#@Tabellen%BUCHHALTUNG\r\nF:\r\nCD \\APPS\\CALC\r\nCALC\r\nMENUEND\r\n";
}

void RunInProgram(benchmark::State& state, int lines, const Body& body) {
  const std::filesystem::path root = bench_program::FreshRoot("menus_bench");
  std::ofstream(root / "c" / "ZELLMAR.MEN", std::ios::binary) << MenuText(lines);
  const std::string error =
      bench_program::RunOnNetwork(root, SUITE_SOURCE_DIR "/demo/network.toml", [&body](bench_program::ShellModules& s) {
        menu::MenuFile file(s.rt, s.state, s.bindery, s.crt, s.windows);
        dialogs::MenuBar bar(s.rt, s.crt, s.faults, s.windows, s.colours);
        dialogs::ChoiceBox choice(s.rt, s.crt, s.faults, s.windows, s.colours);
        dialogs::FormEditor form(s.rt, s.crt, s.windows, s.colours, bar);
        dialogs::ListPicker picker(s.rt, s.crt, s.faults, s.windows, s.colours);
        menu::UserMessages messages(s.state, s.netWare, s.crt, s.windows, s.colours, bar, picker, form);
        dialogs::PasswordEntry password(s.crt, s.windows, s.colours, bar);
        menu::Launch launch(s.rt, s.state, file, s.crt, s.windows, s.colours, bar, choice, form, password);
        menu::Menus menus(s.rt, s.state, file, s.bindery, s.crt, s.windows, bar, choice, password, launch,
                          messages);
        file.ReadMenuKeys();
        file.LoadMenuFile();
        menus.BuildMenuBar();
        Modules m{s.rt, s.crt, menus};
        body(m);
      });
  if (!error.empty()) state.SkipWithError(error.c_str());
}

// The way the keyboard interrupt stores a key in the BIOS buffer (0040:001Eh to 003Dh).
void TypeIntoBuffer(pc::Memory& mem, uint16_t key) {
  uint16_t tail = mem.Read16(kBda + 0x1C);
  mem.Write16(kBda + tail, key);
  tail = static_cast<uint16_t>(tail + 2 == 0x3E ? 0x1E : tail + 2);
  mem.Write16(kBda + 0x1C, tail);
}

void BM_OpenPullDownAtTheEndOfTheList(benchmark::State& state) {
  RunInProgram(state, static_cast<int>(state.range(0)), [&state](Modules& m) {
    for (auto _ : state) {
      TypeIntoBuffer(m.rt.Mem(), kEsc);
      m.menus.ShowUserMenu(1);
    }
    state.SetComplexityN(state.range(0));
  });
}
// 10,000 lines of 133-byte blocks do not fit into a DOS heap: the shell's fatal error 11.
BENCHMARK(BM_OpenPullDownAtTheEndOfTheList)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(3000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity();

pc::Screen Page(pc::Memory& mem) {
  pc::Screen s;
  for (size_t i = 0; i < s.cells.size(); ++i) s.cells[i] = mem.Read8(kTextPage + static_cast<uint32_t>(i));
  s.cursorColumn = mem.Read8(kBda + 0x50);
  s.cursorRow = mem.Read8(kBda + 0x51);
  return s;
}

// The page with the pull-down open, then after Down: the renderer's bytes for the second frame.
void BM_OneDownInAPullDownOnTheTerminal(benchmark::State& state) {
  size_t bytes = 0;
  RunInProgram(state, 100, [&](Modules& m) {
    for (auto _ : state) {
      std::vector<pc::Screen> frames;
      m.crt.SetIdleHook([&] {
        if (m.rt.Mem().Read16(kBda + 0x1A) != m.rt.Mem().Read16(kBda + 0x1C) || frames.size() == 2) return;
        frames.push_back(Page(m.rt.Mem()));
        TypeIntoBuffer(m.rt.Mem(), frames.size() == 1 ? kDown : kEsc);
      });
      m.menus.ShowUserMenu(1);
      m.crt.ClearIdleHook();
      if (frames.size() != 2) {
        state.SkipWithError("the pull-down did not wait for two keys");
        return;
      }
      std::string sent;
      terminal::Renderer renderer([&sent](std::string_view s) { sent += s; });
      renderer.Draw(frames[0]);
      sent.clear();
      renderer.Draw(frames[1]);
      bytes = sent.size();
    }
  });
  state.counters["bytes_per_down"] = static_cast<double>(bytes);
}
BENCHMARK(BM_OneDownInAPullDownOnTheTerminal)->Iterations(3)->Unit(benchmark::kMicrosecond);

}  // namespace
