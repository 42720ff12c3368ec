#pragma once
// A program built on the run-time support with the three modules every program of the suite
// links, run in a workstation session on the harness (its DOS output reaches the screen
// through the BIOS teletype).

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/harness/harness.h"
#include "platform/runtime/runtime_program.h"
#include "platform/session/session.h"
#include "src/screen/crt.h"
#include "src/support/fatal_reports.h"
#include "src/support/startup_checks.h"

namespace crt_test {

struct Modules {
  runtime::Runtime& rt;
  support::StartupChecks& checks;
  screen::Crt& crt;
  support::FatalReports& fatal;
};
using Body = std::function<int(Modules&)>;

class ModulesProgram final : public runtime::RuntimeProgram {
 public:
  ModulesProgram(Body body, bool runChecks) : body_(std::move(body)), runChecks_(runChecks) {}

 protected:
  int Run(runtime::Runtime& rt) override {
    checks_.emplace(rt);
    if (runChecks_) checks_->Init();
    crt_.emplace(rt);
    fatal_.emplace(rt, *crt_);
    crt_->Start(*fatal_);
    Modules m{rt, *checks_, *crt_, *fatal_};
    return body_(m);
  }
  pc::RoutineFn ProgramRoutine(std::string_view stub, dos::ProgramContext&) override {
    return screen::Crt::ForwardTo(crt_, stub);
  }

 private:
  Body body_;
  bool runChecks_;
  std::optional<support::StartupChecks> checks_;
  std::optional<screen::Crt> crt_;
  std::optional<support::FatalReports> fatal_;
};

inline harness::HarnessOptions Options(pc::MachineOptions machine = harness::DefaultMachineOptions()) {
  harness::HarnessOptions o;
  o.machine = machine;
  o.goldenDirectory = SUITE_SOURCE_DIR "/tests/golden";
  return o;
}

// One session on C: in a fresh folder; PROBE.EXE runs the body.
class Rig {
 public:
  static constexpr const char* kProgram = "PROBE.EXE";

  explicit Rig(harness::HarnessOptions options = Options(), std::vector<std::string> environment = {},
               const std::function<void(session::SessionConfig&, const std::filesystem::path& root)>&
                   configure = {})
      : h(std::move(options)) {
    static int serial = 0;
    root_ = std::filesystem::temp_directory_path() /
            ("crt_test_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "c" / "APPS");
    session::SessionConfig config;
    dos::DriveConfig c;
    c.letter = 'C';
    c.hostFolder = root_ / "c";
    config.drives = {c};
    environment_ = std::move(environment);
    config.stateFolder = root_ / "state";
    if (configure) configure(config, root_);
    session_ = &session::Session::Boot(h.GetMachine(), config);
  }
  ~Rig() { std::filesystem::remove_all(root_); }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  void Register(dos::ProgramEntry entry) {
    session::Session::WriteProgramFile(root_ / "c" / "APPS", entry.fileName);
    session_->Dos().Programs().Register(std::move(entry));
  }
  // Starts C:\APPS\PROBE.EXE with `body` and runs to the first idle point or its end.
  void Start(Body body, bool runChecks = true) {
    dos::ProgramImage image = runtime::RuntimeImage({{"CODE", 4}});
    screen::Crt::AddStubs(image, runtime::kFirstProgramSegment, 0);
    image.maxExtraParagraphs = 0x1000;
    Register(dos::ProgramEntry{kProgram, image, [body, runChecks] {
                                 return std::make_shared<ModulesProgram>(body, runChecks);
                               }});
    StartCommand(std::string("C:\\APPS\\") + kProgram);
  }
  // Runs `path` as the child of a small parent program, so that it gets an environment block
  // of its own (the session's first program does not), holding `environment_`.
  void StartCommand(const std::string& path, const std::string& tail = "") {
    Register(dos::ProgramEntry{kLauncher, LauncherImage(), [this, path, tail] {
                                 return std::make_shared<Launcher>(path, tail, environment_);
                               }});
    h.Start([this](pc::Machine&) { return session_->RunCommand(std::string("C:\\APPS\\") + kLauncher); });
    h.RunUntilIdle();
  }
  // Runs the body to its end and gives the exit status.
  int Run(Body body, bool runChecks = true) {
    Start(std::move(body), runChecks);
    // Empty keyboard polls are idle points; a body that only polls runs on through them.
    for (int i = 0; i < 100 && h.Outcome().end == pc::RunEnd::kRunning; ++i) h.RunFor(pc::TickTime(1));
    EXPECT_EQ(h.Outcome().end, pc::RunEnd::kExited) << h.Outcome().message;
    return h.Outcome().exitCode;
  }
  // The first `rows` rows of the screen, right blanks trimmed, one line each.
  std::string Rows(int first, int last) const {
    std::string out;
    for (int row = first; row <= last; ++row) {
      std::string text = h.RowText(row);
      text.erase(text.find_last_not_of(' ') + 1);
      out += text + "\n";
    }
    return out;
  }

  // The program's directory on the host, and the session (for its file system's faults).
  std::filesystem::path AppsFolder() const { return root_ / "c" / "APPS"; }
  const std::filesystem::path& Root() const { return root_; }
  session::Session& GetSession() { return *session_; }

  harness::Harness h;

 private:
  static constexpr const char* kLauncher = "LAUNCH.EXE";
  static dos::ProgramImage LauncherImage() {
    dos::ProgramImage image;
    image.segments = {{"CODE", 0x40}};
    image.maxExtraParagraphs = 0x10;
    return image;
  }
  // EXEC with its own environment block at 0100h of its segment; ends with the child's code.
  class Launcher final : public dos::Program {
   public:
    Launcher(std::string path, std::string tail, std::vector<std::string> environment)
        : path_(std::move(path)), tail_(std::move(tail)), environment_(std::move(environment)) {}
    int Main(dos::ProgramContext& c) override {
      const uint16_t seg = c.segments[0];
      std::string block;
      for (const std::string& s : environment_) block += s + '\0';
      block += '\0';
      c.mem.WriteBlock(pc::Linear(seg, 0x100), block.data(), block.size());
      c.mem.Write16(pc::Linear(seg, 0x80), static_cast<uint16_t>(seg + 0x10));
      c.mem.WriteFarPtr(pc::Linear(seg, 0x82), pc::FarPtr(seg, 0x90));
      // The command tail as COMMAND.COM passes it: a blank before the words, CR after them.
      const std::string tail = tail_.empty() ? std::string() : " " + tail_;
      c.mem.Write8(pc::Linear(seg, 0x90), static_cast<uint8_t>(tail.size()));
      c.mem.WriteBlock(pc::Linear(seg, 0x91), tail.data(), tail.size());
      c.mem.Write8(pc::Linear(seg, static_cast<uint16_t>(0x91 + tail.size())), 0x0D);
      c.mem.WriteBlock(pc::Linear(seg, 0xC0), path_.c_str(), path_.size() + 1);
      pc::Regs r;
      r.ax = 0x4B00;
      r.ds = seg;
      r.dx = 0xC0;
      r.es = seg;
      r.bx = 0x80;
      c.cpu.Int(0x21, r);
      if (r.Carry()) return 99;
      pc::Regs w;
      w.ax = 0x4D00;
      c.cpu.Int(0x21, w);
      return w.AL();
    }

   private:
    std::string path_;
    std::string tail_;
    std::vector<std::string> environment_;
  };

  std::filesystem::path root_;
  std::vector<std::string> environment_;
  session::Session* session_ = nullptr;
};

// The cell of the colour page as the program sees it (1-based).
inline uint8_t PageChar(pc::Memory& mem, int column, int row, int columns = 80) {
  return mem.Read8(pc::Linear(pc::kColourSegment, static_cast<uint16_t>(((row - 1) * columns + column - 1) * 2)));
}
inline uint8_t PageAttr(pc::Memory& mem, int column, int row, int columns = 80) {
  return mem.Read8(pc::Linear(pc::kColourSegment, static_cast<uint16_t>(((row - 1) * columns + column - 1) * 2 + 1)));
}
// The colour CRTC's cursor register pair, read through its ports.
inline uint16_t CrtcCursor(pc::Cpu& cpu) {
  cpu.Out(pc::video_port::kColourIndex, pc::crtc::kCursorHigh);
  const uint8_t high = cpu.In(pc::video_port::kColourData);
  cpu.Out(pc::video_port::kColourIndex, pc::crtc::kCursorLow);
  return static_cast<uint16_t>((high << 8) | cpu.In(pc::video_port::kColourData));
}

}  // namespace crt_test
