#pragma once
// A program on the run-time support with the screen unit started, run once on a machine with
// BIOS and DOS (a virtual clock unless one is given), for benchmarks of the suite's modules.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

#include "platform/bios/bios.h"
#include "platform/mouse/mouse_driver.h"
#include "platform/runtime/runtime_program.h"
#include "platform/session/session.h"
#include "src/menu/shell_state.h"
#include "src/netware/bindery.h"
#include "src/netware/netware.h"
#include "src/screen/colour_table.h"
#include "src/screen/crt.h"
#include "src/screen/window_stack.h"
#include "src/support/fatal_reports.h"
#include "tests/platform/session/station_config.h"

namespace bench_program {

using Body = std::function<void(screen::Crt&, runtime::Runtime&, screen::CrtFaults&)>;

class BenchProgram final : public runtime::RuntimeProgram {
 public:
  BenchProgram(Body body, bool mouse) : body_(std::move(body)), mouse_(mouse) {}

 protected:
  int Run(runtime::Runtime& rt) override {
    crt_.emplace(rt);
    fatal_.emplace(rt, *crt_);
    crt_->Start(*fatal_);
    crt_->InitCRT(3, 16, mouse_);
    body_(*crt_, rt, *fatal_);
    return 0;
  }
  pc::RoutineFn ProgramRoutine(std::string_view stub, dos::ProgramContext&) override {
    return screen::Crt::ForwardTo(crt_, stub);
  }

 private:
  Body body_;
  bool mouse_;
  std::optional<screen::Crt> crt_;
  std::optional<support::FatalReports> fatal_;
};

// A program on the run-time support with the screen unit's stubs; `heapParagraphs` caps its
// heap as an EXE header's maximum does.
inline dos::ProgramImage CrtImage(uint16_t heapParagraphs) {
  dos::ProgramImage image = runtime::RuntimeImage({{"CODE", 4}});
  screen::Crt::AddStubs(image, runtime::kFirstProgramSegment, 0);
  image.maxExtraParagraphs = heapParagraphs;
  return image;
}

// Puts the program on `root`/c as `fileName` and runs it from there; its exit code.
inline int RunFromC(pc::Machine& machine, session::Session& s, const std::filesystem::path& root,
                    const std::string& fileName, const dos::ProgramImage& image,
                    std::function<std::shared_ptr<dos::Program>()> make) {
  s.Dos().Programs().Register(dos::ProgramEntry{fileName, image, std::move(make)});
  session::Session::WriteProgramFile(root / "c", fileName);
  machine.GetCpu().Sti();
  return s.RunCommand("C:\\" + fileName);
}

// `driver` loads the INT 33h driver too (the screen unit's mouse poll then samples it).
inline void RunInProgram(const Body& body, pc::Clock& clock, bool mouse = false, bool driver = false) {
  namespace fs = std::filesystem;
  static int serial = 0;
  const fs::path root =
      fs::temp_directory_path() / ("bench_program_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
  fs::create_directories(root / "c");
  pc::MachineOptions options;
  options.mouse = mouse;
  pc::Machine machine(options, clock, nullptr);
  bios::InstallBios(machine);
  if (driver) mouse::InstallMouseDriver(machine);
  session::Session& s = session::Session::Boot(machine, session_test::DriveC(root));
  // 512 KiB of heap: lists of some thousand items.
  RunFromC(machine, s, root, "BENCH.EXE", CrtImage(0x8000),
           [body, mouse] { return std::make_shared<BenchProgram>(body, mouse); });
  fs::remove_all(root);
}

inline void RunInProgram(const Body& body) {
  pc::VirtualClock clock;
  RunInProgram(body, clock);
}

// What the shell's programs build on the screen unit: windows, the network and the user.
struct ShellModules {
  runtime::Runtime& rt;
  screen::Crt& crt;
  screen::CrtFaults& faults;
  screen::WindowStack& windows;
  const screen::ColourTable& colours;
  netware::NetWare& netWare;
  netware::Bindery& bindery;
  menu::ShellState& state;
  session::Session& session;
};
using ShellBody = std::function<void(ShellModules&)>;

// An empty drive C under a fresh folder named `name` and this process, for the caller's files.
inline std::filesystem::path FreshRoot(const std::string& name) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "c");
  return root;
}

// Boots on `root` logged in to FS1 of the network `definition` as ANNA, runs `body` in a shell
// program there and removes `root`; what went wrong, or empty.
inline std::string RunOnNetwork(const std::filesystem::path& root, const std::filesystem::path& definition,
                                const ShellBody& body) {
  pc::VirtualClock clock;
  pc::Machine machine(pc::MachineOptions{}, clock, nullptr);
  bios::InstallBios(machine);
  session::SessionConfig config = session_test::DriveC(root);
  session::NetworkConfig net;
  net.database = root / "network.db";
  net.definition = definition;
  net.server = "FS1";
  net.user = "ANNA";
  config.network = net;
  session::Session& s = session::Session::Boot(machine, config);
  std::string error = s.NetworkError();
  if (error.empty()) {
    const Body shell = [&body, &s](screen::Crt& crt, runtime::Runtime& rt, screen::CrtFaults& faults) {
      screen::ColourTable colours;
      screen::WindowStack windows(rt, crt, faults, colours);
      netware::NetWare netWare(rt);
      netWare.Start();
      netware::Bindery bindery(netWare);
      menu::ShellState state;
      state.UserObjectId = netWare.NetConnectionInfo(netWare.NetConnectionNumber()).objectId;
      ShellModules m{rt, crt, faults, windows, colours, netWare, bindery, state, s};
      body(m);
    };
    if (RunFromC(machine, s, root, "BENCH.EXE", CrtImage(0x7000),
                 [shell] { return std::make_shared<BenchProgram>(shell, false); }) != 0) {
      error = "BENCH.EXE did not end normally";
    }
  }
  std::filesystem::remove_all(root);
  return error;
}

}  // namespace bench_program
