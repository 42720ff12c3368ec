#pragma once
// ANNA's station on the demo network's FS1 with PROSVA.EXE in F:\PUBLIC\ and MENUDEMO.EXE in
// F:\MENU\ (whose CAPTURE words set a port's capture before PROSVA starts). One program run
// per station; `before` runs on the machine before the commands (a start screen, a video
// mode), `after` once they have ended. Tests and benchmarks share it.

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "apps/menu_demo/menu_demo.h"
#include "platform/command/command_interpreter.h"
#include "platform/harness/harness.h"
#include "platform/session/session.h"
#include "platform/utilities/utilities.h"
#include "src/prosva/prosva_main.h"
#include "tests/platform/session/station_config.h"

namespace prosva_test {

inline constexpr uint32_t kLaser1 = 0x05000010;
inline constexpr uint32_t kMatrix2 = 0x05000020;
inline const std::string kProsva = "F:\\PUBLIC\\PROSVA.EXE";
inline std::string Demo(const std::string& tail) { return "F:\\MENU\\MENUDEMO.EXE " + tail; }

class CaptureToolStation {
 public:
  using MachineStep = std::function<void(pc::Machine&, session::Session&)>;

  CaptureToolStation() {
    static int serial = 0;
    root_ = std::filesystem::temp_directory_path() /
            ("prosva_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "c");
    std::filesystem::create_directories(root_ / "sys" / "MENU");
    utilities::WriteUtilityFiles(root_ / "sys");
    session::Session::WriteProgramFile(root_ / "c", "COMMAND.COM");
    session::Session::WriteProgramFile(root_ / "sys" / "MENU", menu_demo::kFileName);
    session::Session::WriteProgramFile(root_ / "sys" / "PUBLIC", prosva::kFileName);
    std::filesystem::copy_file(SUITE_SOURCE_DIR "/demo/network.toml", root_ / "net.toml");
  }
  virtual ~CaptureToolStation() {
    h_.reset();
    std::filesystem::remove_all(root_);
  }

  void Boot(pc::VideoKind video = pc::VideoKind::kColour, bool ipx = true) {
    harness::HarnessOptions options;
    options.goldenDirectory = SUITE_SOURCE_DIR "/tests/golden";
    options.machine.video = video;
    h_ = std::make_unique<harness::Harness>(options);
    session::SessionConfig config;
    config.drives = {session_test::Drive('C', root_ / "c"), session_test::Drive('F', root_ / "sys")};
    config.environment = {"COMSPEC=C:\\COMMAND.COM"};
    config.stateFolder = root_ / "state";
    session::NetworkConfig net = session_test::OnFs1(root_ / "net.db", root_ / "net.toml", "ANNA");
    net.ipx = ipx;
    config.network = net;
    s_ = &session::Session::Boot(h_->GetMachine(), config);
    if (!s_->NetworkError().empty()) throw std::runtime_error(s_->NetworkError());
    utilities::RegisterUtilities(s_->Dos().Programs());
    command::RegisterCommandInterpreter(s_->Dos().Programs());
    s_->Dos().Programs().Register(menu_demo::Entry());
    s_->Dos().Programs().Register(prosva::Entry());
  }

  // Boots (unless booted) and runs the command lines in turn, to the first wait for a key.
  void Run(const std::vector<std::string>& commands, MachineStep before = {}, MachineStep after = {}) {
    if (!h_) Boot();
    h_->Start([this, commands, before, after](pc::Machine& m) {
      if (before) before(m, *s_);
      int code = 0;
      for (const std::string& line : commands) code = s_->RunCommand(line);
      if (after) after(m, *s_);
      return code;
    });
    h_->RunUntilIdle();
  }
  // Runs on until the screen shows `text` (or the program ends).
  void WaitFor(const std::string& text) {
    h_->RunUntilIdle();
    for (int i = 0; i < 100 && !Shows(text) && h_->Outcome().end == pc::RunEnd::kRunning; ++i) {
      h_->RunFor(pc::TickTime(1));
    }
  }
  void Keys(const std::vector<std::string>& keys) {
    for (const std::string& k : keys) h_->Type(k);
  }
  // True when the commands ended with exit status 0.
  bool RunToEnd() {
    for (int i = 0; i < 200 && h_->Outcome().end == pc::RunEnd::kRunning; ++i) h_->RunFor(pc::TickTime(1));
    return h_->Outcome().end == pc::RunEnd::kExited && h_->Outcome().exitCode == 0;
  }
  bool Shows(const std::string& text) const {
    for (int r = 1; r <= 25; ++r) {
      if (h_->RowText(r).find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::string Screen() const {
    std::string out = "\n";
    for (int r = 1; r <= 25; ++r) out += h_->RowText(r) + "\n";
    return out;
  }
  netshell::Shell& Shell() { return *s_->NetShell(); }

  std::filesystem::path root_;
  std::unique_ptr<harness::Harness> h_;
  session::Session* s_ = nullptr;
};

}  // namespace prosva_test
