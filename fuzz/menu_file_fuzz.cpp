// The menu file's readers on arbitrary bytes, inside a program on a machine with DOS: the
// lines (LoadMenuFile), the local file's lines (LoadLocalMenuFile) and the keys
// (ReadMenuKeys). The input up to its first NUL is ZELLMAR.MEN, the rest the station's local
// file. Every input ends the program normally or with one of the shell's fatal reports; the
// lines kept are never longer than a menu line holds.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/bios/bios.h"
#include "platform/runtime/runtime_program.h"
#include "platform/session/session.h"
#include "src/menu/menu_file.h"
#include "src/menu/shell_state.h"
#include "src/netware/bindery.h"
#include "src/netware/netware.h"
#include "src/screen/colour_table.h"
#include "src/screen/crt.h"
#include "src/screen/window_stack.h"
#include "src/support/fatal_reports.h"
#include "tests/platform/session/station_config.h"

namespace {

class FuzzProgram final : public runtime::RuntimeProgram {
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
    menu::ShellState state;
    state.NodeText.Assign("1B2C3D4E");
    menu::MenuFile file(rt, state, bindery, *crt_, *windows_);
    file.LoadMenuFile();
    file.LoadLocalMenuFile();
    for (const std::string& line : file.MenuLines()) {
      if (line.size() > menu::kMenuLineMax) std::abort();
    }
    file.ReadMenuKeys();
    if (file.UserMenuCount() < 1 || file.UserMenuCount() > menu::kUserMenus) std::abort();
    return 0;
  }
  pc::RoutineFn ProgramRoutine(std::string_view stub, dos::ProgramContext&) override {
    return screen::Crt::ForwardTo(crt_, stub);
  }

 private:
  screen::ColourTable colours_;
  std::optional<screen::Crt> crt_;
  std::optional<support::FatalReports> fatal_;
  std::optional<screen::WindowStack> windows_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  static const fs::path root = fs::temp_directory_path() / ("menu_file_fuzz_" + std::to_string(::getpid()));
  fs::create_directories(root / "c");
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  std::ofstream(root / "c" / "ZELLMAR.MEN", std::ios::binary) << input.substr(0, split);
  const fs::path local = root / "c" / "1B2C3D4E.MEN";
  if (split == std::string_view::npos) {
    fs::remove(local);
  } else {
    std::ofstream(local, std::ios::binary) << input.substr(split + 1);
  }
  pc::VirtualClock clock;
  pc::Machine machine(pc::MachineOptions{}, clock, nullptr);
  bios::InstallBios(machine);
  session::Session& s = session::Session::Boot(machine, session_test::DriveC(root));
  dos::ProgramImage image = runtime::RuntimeImage({{"CODE", 4}});
  screen::Crt::AddStubs(image, runtime::kFirstProgramSegment, 0);
  image.maxExtraParagraphs = 0x1000;
  s.Dos().Programs().Register(
      dos::ProgramEntry{"FUZZ.EXE", image, [] { return std::make_shared<FuzzProgram>(); }});
  session::Session::WriteProgramFile(root / "c", "FUZZ.EXE");
  machine.GetCpu().Sti();
  if (s.RunCommand("C:\\FUZZ.EXE") != 0) std::abort();
  return 0;
}
