#pragma once
// A session with COMMAND.COM on C: and a second drive F:, and small test programs. Runs
// on the test thread with the host console, so that everything written to CON lands in
// `output` (as UTF-8).

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "platform/bios/bios.h"
#include "platform/command/command_interpreter.h"
#include "platform/session/session.h"
#include "tests/platform/dos/dos_fixture.h"
#include "tests/platform/session/station_config.h"

namespace command_test {

namespace fs = std::filesystem;

class CommandFixture : public ::testing::Test {
 protected:
  CommandFixture() {
    root = fs::temp_directory_path() /
           ("command_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "c" / "TOOLS");
    fs::create_directories(root / "f");
    config.drives = {session_test::Drive('C', root / "c"), session_test::Drive('F', root / "f")};
    config.environment = {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\TOOLS"};
    config.stateFolder = root / "state";
    config.hostConsole = true;
    config.console.outputStream = &output;
    session::Session::WriteProgramFile(root / "c", "COMMAND.COM");
  }
  ~CommandFixture() override {
    if (input != nullptr) std::fclose(input);
    fs::remove_all(root);
  }

  // A file on a drive's host folder ("c/ZM.BAT").
  void File(const std::string& relative, const std::string& contents) {
    fs::create_directories((root / relative).parent_path());
    std::ofstream(root / relative, std::ios::binary) << contents;
  }
  std::string Contents(const std::string& relative) const {
    std::ifstream in(root / relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Keys the host's standard input gives.
  void Input(const std::string& text) {
    if (input != nullptr) std::fclose(input);
    inputText = text;
    input = fmemopen(inputText.data(), inputText.size(), "r");
    config.console.inputFile = input;
  }
  // A test program on C:\TOOLS (along PATH).
  void Program(const std::string& name, dos_test::LambdaProgram::Body body) {
    session::Session::WriteProgramFile(root / "c" / "TOOLS", name);
    programs[name] = std::move(body);
  }

  // Runs "C:\COMMAND.COM<tail>" and returns its exit code.
  int Run(const std::string& tail) {
    pc::VirtualClock clock;
    pc::Machine machine(config.machine, clock, nullptr);
    bios::InstallBios(machine);
    session::Session& s = session::Session::Boot(machine, config);
    command::RegisterCommandInterpreter(s.Dos().Programs());
    for (const auto& [name, body] : programs) {
      dos::ProgramImage image;
      image.segments = {{"CODE", 0x10}};
      image.maxExtraParagraphs = 0x40;
      s.Dos().Programs().Register(dos::ProgramEntry{
          name, image, [b = body] { return std::make_shared<dos_test::LambdaProgram>(b, dos_test::LambdaProgram::Routines{}); }});
    }
    if (beforeRun) beforeRun(s);
    machine.GetCpu().Sti();
    return s.RunCommand("C:\\COMMAND.COM" + tail);
  }

  // Handle I/O for the test programs, through the program's first segment.
  static std::string ReadHandle(dos::ProgramContext& c, uint16_t handle) {
    std::string all;
    while (true) {
      pc::Regs r;
      r.ax = 0x3F00;
      r.bx = handle;
      r.cx = 0x100;
      r.ds = c.segments[0];
      r.dx = 0;
      c.cpu.Int(0x21, r);
      if (r.Carry() || r.ax == 0) return all;
      all += c.mem.ReadString(pc::Linear(c.segments[0], 0), r.ax);
    }
  }
  static void WriteHandle(dos::ProgramContext& c, uint16_t handle, const std::string& text) {
    c.mem.WriteBlock(pc::Linear(c.segments[0], 0), text.data(), text.size());
    pc::Regs r;
    r.ax = 0x4000;
    r.bx = handle;
    r.cx = static_cast<uint16_t>(text.size());
    r.ds = c.segments[0];
    r.dx = 0;
    c.cpu.Int(0x21, r);
  }

  fs::path root;
  session::SessionConfig config;
  std::ostringstream output;
  std::string inputText;
  std::FILE* input = nullptr;
  std::map<std::string, dos_test::LambdaProgram::Body> programs;
  // Runs on the booted session before the interpreter starts (faults to arm).
  std::function<void(session::Session&)> beforeRun;
};

}  // namespace command_test
