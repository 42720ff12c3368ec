// CaptureStartup as the menu shell pays it at every start: a settings file with three captured
// ports, each applied with its queue look-ups (NetQueueExists, then NetFindQueueId inside
// NetSetCaptureQueue), through the workstation's shell against the SQLite stand-in, logged in
// to FS1 as ANNA with range(0) print queues. The ports use the last three queues in id order,
// so every look-up scans the whole list.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/bench_program.h"
#include "src/capture/capture_dialog.h"
#include "src/capture/capture_file.h"
#include "src/dialogs/choice_box.h"
#include "src/dialogs/form_editor.h"
#include "src/dialogs/list_picker.h"
#include "src/dialogs/menu_bar.h"
#include "src/menu/menu_file.h"

namespace {

std::string QueueName(int n) {
  char name[24];
  std::snprintf(name, sizeof name, "QUEUE_%05d", n);
  return name;
}

// The demo network with `queues` print queues on FS1 in place of its own two.
std::string Network(int queues) {
  std::ifstream in(SUITE_SOURCE_DIR "/demo/network.toml");
  std::stringstream text;
  text << in.rdbuf();
  std::string toml = text.str();
  // Each queue's whole table, up to the blank line after it, whatever keys it has: a key left
  // behind would land in the table before it.
  for (const char* own : {"[[server.queue]]\nname = \"LASER_1\"\n", "[[server.queue]]\nname = \"MATRIX_2\"\n"}) {
    const size_t at = toml.find(own);
    if (at == std::string::npos) continue;
    const size_t end = toml.find("\n\n", at);
    toml.erase(at, end == std::string::npos ? std::string::npos : end + 2 - at);
  }
  std::string extra;
  for (int i = 1; i <= queues; ++i) extra += "[[server.queue]]\nname = \"" + QueueName(i) + "\"\n";
  toml.insert(toml.find("[[server]]\nname = \"FS2\""), extra);
  return toml;
}

// LPT1 to LPT3 on the last three queues.
capture::CaptureSettings SettingsFile(int queues) {
  capture::CaptureSettings s{};
  s.boxColumn = 3;
  s.boxRow = 18;
  for (int port = 1; port <= capture::kPorts; ++port) {
    capture::ResetCaptureEntry(s.Port(port));
    s.Port(port).queueName.Assign(QueueName(queues - 3 + port));
  }
  return s;
}

void BM_CaptureStartup(benchmark::State& state) {
  const int queues = static_cast<int>(state.range(0));
  const std::filesystem::path root = bench_program::FreshRoot("capture_bench");
  std::ofstream(root / "c" / "ZELLMAR.MEN", std::ios::binary)
      << "UseNodeAddress: N\r\nUsePrinterQueue: J\r\nGROUP1: EVERYONE\r\nMENU1: @Programme\r\n"
         "MENUHELP1: Programme starten\r\nMENUSTART1\r\n#@Eintrag\r\nCD \\APPS\r\nMENUEND\r\n";
  const capture::CaptureSettings settings = SettingsFile(queues);
  std::ofstream(root / "c" / "ANNA.QUE", std::ios::binary)
      .write(reinterpret_cast<const char*>(&settings), sizeof settings);
  std::ofstream(root / "network.toml") << Network(queues);
  const bench_program::ShellBody body = [&state](bench_program::ShellModules& s) {
    dialogs::MenuBar bar(s.rt, s.crt, s.faults, s.windows, s.colours);
    dialogs::ChoiceBox choice(s.rt, s.crt, s.faults, s.windows, s.colours);
    dialogs::ListPicker picker(s.rt, s.crt, s.faults, s.windows, s.colours);
    dialogs::FormEditor form(s.rt, s.crt, s.windows, s.colours, bar);
    s.state.UserName8.Assign(s.netWare.NetConnectionInfo(s.netWare.NetConnectionNumber()).objectName);
    menu::MenuFile menuFile(s.rt, s.state, s.bindery, s.crt, s.windows);
    menuFile.ReadMenuKeys();
    capture::CaptureDialog dialog(capture::CaptureVariant::kMenuShell,
                                  {s.crt, s.windows, s.colours, bar, choice, picker, form, s.netWare, s.bindery},
                                  &s.state);
    capture::CaptureFile file(s.rt, s.crt, s.state, menuFile, dialog);
    for (auto _ : state) file.CaptureStartup();
    if (dialog.Settings().Port(3).queueName.Empty() || s.session.NetShell()->Capture(2)[42] != 0xFF) {
      state.SkipWithError("LPT3 not captured");
    }
  };
  const std::string error = bench_program::RunOnNetwork(root, root / "network.toml", body);
  if (!error.empty()) state.SkipWithError(error.c_str());
}
BENCHMARK(BM_CaptureStartup)->Arg(50)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
