// One round of the menu cycle as a user waits for it after a pick: the menu program launches
// (LaunchEntry writes EXEC12.BAT and EXEC12.SAV and ends), the demo's ZM.BAT moves the batch
// file aside and runs it, its ZM starts ZM.BAT again, which starts the program, which reads
// the position file back. The program does nothing else, so the figure is the cycle's own
// cost. The rounds of an iteration run under one COMMAND.COM; per_round is the CPU time per
// round, and virtual_ms the virtual clock's (the open pauses of the menu file, the disk calls).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "platform/bios/bios.h"
#include "platform/command/command_interpreter.h"
#include "platform/runtime/runtime_program.h"
#include "platform/session/session.h"
#include "src/dialogs/choice_box.h"
#include "src/dialogs/form_editor.h"
#include "src/dialogs/menu_bar.h"
#include "src/dialogs/password_entry.h"
#include "src/menu/launch.h"
#include "src/menu/menu_file.h"
#include "src/menu/shell_state.h"
#include "src/netware/bindery.h"
#include "src/netware/netware.h"
#include "src/screen/colour_table.h"
#include "src/screen/crt.h"
#include "src/screen/window_stack.h"
#include "src/support/config_file.h"
#include "src/support/fatal_reports.h"
#include "tests/platform/session/station_config.h"

namespace {

namespace fs = std::filesystem;

class CycleProgram final : public runtime::RuntimeProgram {
 public:
  explicit CycleProgram(int& roundsLeft) : roundsLeft_(roundsLeft) {}

 protected:
  int Run(runtime::Runtime& rt) override {
    crt_.emplace(rt);
    fatal_.emplace(rt, *crt_);
    crt_->Start(*fatal_);
    windows_.emplace(rt, *crt_, *fatal_, colours_);
    netware::NetWare netWare(rt);
    netware::Bindery bindery(netWare);
    crt_->InitCRT(3, 16, false);
    menu::ShellState state;
    state.ExecBatName.Assign("EXEC12.BAT");
    state.ExecSavName.Assign("EXEC12.SAV");
    menu::MenuFile file(rt, state, bindery, *crt_, *windows_);
    dialogs::MenuBar bar(rt, *crt_, *fatal_, *windows_, colours_);
    dialogs::ChoiceBox choice(rt, *crt_, *fatal_, *windows_, colours_);
    dialogs::FormEditor form(rt, *crt_, *windows_, colours_, bar);
    dialogs::PasswordEntry password(*crt_, *windows_, colours_, bar);
    menu::Launch launch(rt, state, file, *crt_, *windows_, colours_, bar, choice, form, password);
    const std::string batch = launch.BatchPath();
    if (support::FileExists(rt, batch) && !support::DeleteFile(rt, batch)) return 1;
    if (!launch.LoadPositions()) state.MenuPosition = menu::MenuPositionRecord{};
    if (roundsLeft_-- <= 0) return 0;
    file.LoadMenuFile();
    launch.LaunchEntry(file.MenuLineHead());
    return 2;  // the launch did not happen
  }
  pc::RoutineFn ProgramRoutine(std::string_view stub, dos::ProgramContext&) override {
    return screen::Crt::ForwardTo(crt_, stub);
  }

 private:
  int& roundsLeft_;
  screen::ColourTable colours_;
  std::optional<screen::Crt> crt_;
  std::optional<support::FatalReports> fatal_;
  std::optional<screen::WindowStack> windows_;
};

std::string DemoZm() {
  std::ifstream in(SUITE_SOURCE_DIR "/demo/fs1/sys/MENU/ZM.BAT", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string zm = text.str();
  // The line that starts the menu program; the name alone also occurs in %ZELLMARUSER%.
  const std::string program = "\r\nZELLMAR\r\n";
  const std::size_t at = zm.find(program);
  if (at == std::string::npos) return {};
  zm.replace(at, program.size(), "\r\nCYCLE\r\n");
  return zm;
}

// `rounds` rounds per benchmark iteration, each launching the first entry of `menuText`.
void RunCycle(benchmark::State& state, int rounds, const std::string& menuText) {
  const fs::path root = fs::temp_directory_path() / ("launch_cycle_bench_" + std::to_string(::getpid()));
  const std::string zm = DemoZm();
  if (zm.empty()) {
    state.SkipWithError("ZM.BAT has no line that starts ZELLMAR");
    return;
  }
  pc::Nanos virtualTime{0};
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(root);
    fs::create_directories(root / "c");
    fs::create_directories(root / "f" / "MENU");
    std::ofstream(root / "f" / "MENU" / "ZM.BAT", std::ios::binary) << zm;
    std::ofstream(root / "f" / "MENU" / "ZELLMAR.MEN", std::ios::binary) << menuText;
    session::Session::WriteProgramFile(root / "c", "COMMAND.COM");
    session::Session::WriteProgramFile(root / "f" / "MENU", "CYCLE.EXE");
    pc::VirtualClock clock;
    pc::Machine machine(pc::MachineOptions{}, clock, nullptr);
    bios::InstallBios(machine);
    session::SessionConfig config;
    config.drives = {session_test::Drive('C', root / "c"), session_test::Drive('F', root / "f")};
    config.environment = {"COMSPEC=C:\\COMMAND.COM", "ZELLMARUSER=12"};
    config.stateFolder = root / "state";
    session::Session& s = session::Session::Boot(machine, config);
    command::RegisterCommandInterpreter(s.Dos().Programs());
    int roundsLeft = rounds;
    dos::ProgramImage image = runtime::RuntimeImage({{"CODE", 4}});
    screen::Crt::AddStubs(image, runtime::kFirstProgramSegment, 0);
    image.maxExtraParagraphs = 0x8000;  // the heap for some thousand menu lines
    s.Dos().Programs().Register(dos::ProgramEntry{
        "CYCLE.EXE", image, [&roundsLeft] { return std::make_shared<CycleProgram>(roundsLeft); }});
    machine.GetCpu().Sti();
    const pc::Nanos start = clock.Now();
    state.ResumeTiming();
    const int status = s.RunCommand("C:\\COMMAND.COM /C F:\\MENU\\ZM");
    state.PauseTiming();
    virtualTime += clock.Now() - start;
    if (status != 0 || roundsLeft != -1 || fs::exists(root / "f" / "MENU" / "EXEC12.BAT")) {
      const std::string why = "the cycle did not run every round and end clean (status " +
                              std::to_string(status) + ", rounds left " + std::to_string(roundsLeft) + ")";
      state.SkipWithError(why.c_str());
      break;  // the timer may not run again once the benchmark is marked failed
    }
    state.ResumeTiming();
  }
  fs::remove_all(root);
  state.counters["per_round"] = benchmark::Counter(static_cast<double>(rounds),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
  if (state.iterations() > 0) {
    state.counters["virtual_ms"] = std::chrono::duration<double, std::milli>(virtualTime).count() /
                                   static_cast<double>(state.iterations() * rounds);
  }
}
// One entry with an empty block: the batch file is the way back only.
void BM_LaunchCycleRound(benchmark::State& state) {
  RunCycle(state, static_cast<int>(state.range(0)), "#@Runde\r\nMENUEND\r\n");
}
BENCHMARK(BM_LaunchCycleRound)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// Ten rounds of an entry whose block holds range(0) comment lines: the menu file read at each
// start and the block walked at each launch grow with it; the batch file does not.
void BM_LaunchCycleLongBlock(benchmark::State& state) {
  std::string menu = "#@Runde\r\n";
  for (int64_t i = 0; i < state.range(0); ++i) menu += "; Kommentar\r\n";
  RunCycle(state, 10, menu + "MENUEND\r\n");
}
BENCHMARK(BM_LaunchCycleLongBlock)->Arg(100)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond);

}  // namespace
