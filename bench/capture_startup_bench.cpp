// CaptureStartup as the menu shell pays it at every start: a settings file with three captured
// ports, each applied with its queue look-ups (NetQueueExists, then NetFindQueueId inside
// NetSetCaptureQueue), through the workstation's shell against the SQLite stand-in, logged in
// to FS1 as ANNA with range(0) print queues. The ports use the last three queues in id order,
// so every look-up scans the whole list.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "bench/bench_program.h"
#include "platform/bios/bios.h"
#include "platform/runtime/runtime_program.h"
#include "platform/session/session.h"
#include "src/capture/capture_dialog.h"
#include "src/capture/capture_file.h"
#include "src/dialogs/choice_box.h"
#include "src/dialogs/form_editor.h"
#include "src/dialogs/list_picker.h"
#include "src/dialogs/menu_bar.h"
#include "src/menu/menu_file.h"
#include "src/menu/shell_state.h"
#include "src/netware/bindery.h"
#include "src/netware/netware.h"
#include "src/screen/colour_table.h"
#include "src/screen/crt.h"
#include "src/screen/window_stack.h"
#include "src/support/fatal_reports.h"

namespace {

using Body = std::function<void(capture::CaptureFile&, capture::CaptureDialog&)>;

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
    dialogs::MenuBar bar(rt, *crt_, *fatal_, *windows_, colours_);
    dialogs::ChoiceBox choice(rt, *crt_, *fatal_, *windows_, colours_);
    dialogs::ListPicker picker(rt, *crt_, *fatal_, *windows_, colours_);
    dialogs::FormEditor form(rt, *crt_, *windows_, colours_, bar);
    menu::ShellState state;
    const netware::ConnectionInfo user = netWare.NetConnectionInfo(netWare.NetConnectionNumber());
    state.UserObjectId = user.objectId;
    state.UserName8.Assign(user.objectName);
    menu::MenuFile menuFile(rt, state, bindery, *crt_, *windows_);
    menuFile.ReadMenuKeys();
    capture::CaptureDialog dialog(capture::CaptureVariant::kMenuShell,
                                  {*crt_, *windows_, colours_, bar, choice, picker, form, netWare, bindery}, &state);
    capture::CaptureFile file(rt, *crt_, state, menuFile, dialog);
    body_(file, dialog);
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
  namespace fs = std::filesystem;
  const int queues = static_cast<int>(state.range(0));
  const fs::path root = fs::temp_directory_path() / ("capture_bench_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "c");
  std::ofstream(root / "c" / "ZELLMAR.MEN", std::ios::binary)
      << "UseNodeAddress: N\r\nUsePrinterQueue: J\r\nGROUP1: EVERYONE\r\nMENU1: @Programme\r\n"
         "MENUHELP1: Programme starten\r\nMENUSTART1\r\n#@Eintrag\r\nCD \\APPS\r\nMENUEND\r\n";
  const capture::CaptureSettings settings = SettingsFile(queues);
  std::ofstream(root / "c" / "ANNA.QUE", std::ios::binary)
      .write(reinterpret_cast<const char*>(&settings), sizeof settings);
  std::ofstream(root / "network.toml") << Network(queues);
  pc::VirtualClock clock;
  pc::Machine machine(pc::MachineOptions{}, clock, nullptr);
  bios::InstallBios(machine);
  session::SessionConfig config = session_test::DriveC(root);
  session::NetworkConfig net;
  net.database = root / "network.db";
  net.definition = root / "network.toml";
  net.server = "FS1";
  net.user = "ANNA";
  config.network = net;
  session::Session& s = session::Session::Boot(machine, config);
  if (!s.NetworkError().empty()) {
    state.SkipWithError(s.NetworkError().c_str());
    fs::remove_all(root);
    return;
  }
  const Body body = [&state, &s](capture::CaptureFile& file, capture::CaptureDialog& dialog) {
    for (auto _ : state) file.CaptureStartup();
    if (dialog.Settings().Port(3).queueName.Empty() || s.NetShell()->Capture(2)[42] != 0xFF) {
      state.SkipWithError("LPT3 not captured");
    }
  };
  const int code = bench_program::RunFromC(machine, s, root, "BENCH.EXE", bench_program::CrtImage(0x7000),
                                           [body] { return std::make_shared<BenchProgram>(body); });
  if (code != 0) state.SkipWithError("BENCH.EXE did not end normally");
  fs::remove_all(root);
}
BENCHMARK(BM_CaptureStartup)->Arg(50)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
