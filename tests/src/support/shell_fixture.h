#pragma once
// A program with the menu shell's modules in the shell's order (start-up checks, screen unit,
// colour scheme, window stack, critical-error handler), InitCRT done, then a test body; and a
// station for it with a diskette drive A: next to C:.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/runtime/runtime_program.h"
#include "src/screen/colour_scheme.h"
#include "src/screen/crt.h"
#include "src/screen/window_stack.h"
#include "src/support/critical_error_handler.h"
#include "src/support/fatal_reports.h"
#include "src/support/screen_start.h"
#include "src/support/startup_checks.h"
#include "tests/platform/session/station_config.h"
#include "tests/src/screen/crt_fixture.h"

namespace shell_test {

struct Shell {
  runtime::Runtime& rt;
  screen::Crt& crt;
  support::FatalReports& fatal;
  screen::ColourScheme& colours;
  screen::WindowStack& windows;
  support::CriticalErrorHandler& handler;
};
using Body = std::function<int(Shell&)>;

class ShellProgram final : public runtime::RuntimeProgram {
 public:
  ShellProgram(Body body, bool mouse, bool& started) : body_(std::move(body)), mouse_(mouse), started_(started) {}

 protected:
  int Run(runtime::Runtime& rt) override {
    checks_.emplace(rt);
    checks_->Init();
    support::StartScreenModules(rt, crt_, fatal_, colours_, windows_);
    handler_.emplace(rt, *crt_, *windows_, colours_->Colours());
    handler_->Start();
    crt_->InitCRT(3, 16, mouse_);
    Shell s{rt, *crt_, *fatal_, *colours_, *windows_, *handler_};
    started_ = true;
    return body_(s);
  }
  pc::RoutineFn ProgramRoutine(std::string_view stub, dos::ProgramContext&) override {
    if (pc::RoutineFn fn = screen::Crt::ForwardTo(crt_, stub)) return fn;
    return support::CriticalErrorHandler::ForwardTo(handler_, stub);
  }

 private:
  Body body_;
  bool mouse_;
  bool& started_;
  std::optional<support::StartupChecks> checks_;
  std::optional<screen::Crt> crt_;
  std::optional<support::FatalReports> fatal_;
  std::optional<screen::ColourScheme> colours_;
  std::optional<screen::WindowStack> windows_;
  std::optional<support::CriticalErrorHandler> handler_;
};

struct StationOptions {
  int floppies = 0;
  bool mouse = false;
  // Not empty: the station is on the demo network, logged in to FS1 as this user at boot.
  std::string networkUser;
};

inline harness::HarnessOptions MachineFor(const StationOptions& o) {
  pc::MachineOptions machine = harness::DefaultMachineOptions();
  machine.floppyDrives = o.floppies;
  machine.mouse = o.mouse;
  return crt_test::Options(machine);
}

// A: is a diskette drive over its own folder (on a single-floppy machine B: is the same one).
class Station : public crt_test::Rig {
 public:
  explicit Station(StationOptions o = {})
      : Rig(MachineFor(o), {},
            [o](session::SessionConfig& config, const std::filesystem::path& root) {
              if (!o.networkUser.empty()) {
                config.network = session_test::OnFs1(root / "network.db",
                                                     SUITE_SOURCE_DIR "/demo/network.toml", o.networkUser);
              }
              dos::DriveConfig a;
              a.letter = 'A';
              a.hostFolder = root / "a";
              a.kind = dos::DriveConfig::kFloppy;
              std::filesystem::create_directories(a.hostFolder);
              config.drives.insert(config.drives.begin(), a);
            }),
        options_(o) {}

  std::filesystem::path FloppyFolder() const { return Root() / "a"; }
  dos::FileSystem& Files() { return GetSession().Files(); }

  // Runs the body in PROBE.EXE to its first idle point (the handler's start has one of its
  // own: its Ctrl+C check polls the keyboard).
  void StartShell(Body body) {
    dos::ProgramImage image = runtime::RuntimeImage({{"CODE", 8}});
    screen::Crt::AddStubs(image, runtime::kFirstProgramSegment, 0);
    support::CriticalErrorHandler::AddStubs(image, runtime::kFirstProgramSegment, 0x10);
    image.maxExtraParagraphs = 0x1000;
    const bool mouse = options_.mouse;
    started_ = false;
    Register(dos::ProgramEntry{kProgram, image, [this, body, mouse] {
                                 return std::make_shared<ShellProgram>(body, mouse, started_);
                               }});
    StartCommand(std::string("C:\\APPS\\") + kProgram);
    for (int i = 0; i < 20 && !started_ && h.Outcome().end == pc::RunEnd::kRunning; ++i) h.RunFor(pc::TickTime(1));
    h.RunUntilIdle();
  }
  // Runs on until the program ends; its exit status.
  int Finish() {
    for (int i = 0; i < 200 && h.Outcome().end == pc::RunEnd::kRunning; ++i) h.RunFor(pc::TickTime(1));
    EXPECT_EQ(h.Outcome().end, pc::RunEnd::kExited) << h.Outcome().message;
    return h.Outcome().exitCode;
  }
  // The first row whose text holds `text`, or 0.
  int RowWith(std::string_view text) const {
    for (int row = 1; row <= 25; ++row) {
      if (h.RowText(row).find(text) != std::string::npos) return row;
    }
    return 0;
  }
  bool ScreenHas(std::string_view text) const { return RowWith(text) != 0; }

 private:
  StationOptions options_;
  bool started_ = false;
};

}  // namespace shell_test
