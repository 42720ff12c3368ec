/*
 * Boots a whole session on an in-memory machine and checks that a program file in a host folder is
 * found, started with its command tail and heard on the output stream. The fixture fills the
 * configuration, a test then puts program files into the drive's folder, and Run boots, registers
 * the program and runs one command. Files must be in place before Run, and the output string is
 * read after it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "platform/bios/bios.h"
#include "platform/session/session.h"

namespace {

namespace fs = std::filesystem;

// A C: drive in a fresh folder, a program that prints its command tail through DOS, and a
// machine without a console whose output goes to a string.
class SessionTest : public ::testing::Test {
 protected:
  SessionTest() {
    root = fs::temp_directory_path() /
           ("session_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "c" / "TOOLS");
    dos::DriveConfig c;
    c.letter = 'C';
    c.hostFolder = root / "c";
    config.drives = {c};
    config.environment = {"PATH=C:\\TOOLS"};
    config.stateFolder = root / "state";
    config.hostConsole = true;
    config.console.outputStream = &output;
  }
  ~SessionTest() override { fs::remove_all(root); }

  // ECHOTAIL.EXE writes "tail=<its command tail>" to handle 1 and ends with code 4.
  int Run(const std::string& command) {
    pc::VirtualClock clock;
    pc::Machine machine(config.machine, clock, nullptr);
    bios::InstallBios(machine);
    session::Session& s = session::Session::Boot(machine, config);
    // EchoTail's code comes only from this registration, so it has to precede RunCommand.
    s.Dos().Programs().Register(dos::ProgramEntry{
        "ECHOTAIL.EXE", {}, [] { return std::make_shared<EchoTail>(); }});
    machine.GetCpu().Sti();
    return s.RunCommand(command);
  }

  struct EchoTail : dos::Program {
    int Main(dos::ProgramContext& c) override {
      const std::string text = "tail=" + c.tail + "\r\n";
      // DOS takes the text from DS:DX in the machine's memory, so it is copied there first.
      c.mem.WriteBlock(pc::Linear(c.DataSegment(), 0), text.data(), text.size());
      pc::Regs r;
      r.ax = 0x4000;
      r.bx = 1;
      r.cx = static_cast<uint16_t>(text.size());
      r.ds = c.DataSegment();
      r.dx = 0;
      c.cpu.Int(0x21, r);
      return 4;
    }
  };

  fs::path root;
  session::SessionConfig config;
  std::ostringstream output;
};

TEST_F(SessionTest, ACommandIsFoundAlongPathWithItsTailAndItsOutputReachesTheHost) {
  session::Session::WriteProgramFile(root / "c" / "TOOLS", "ECHOTAIL.EXE");
  // The tail keeps the blank after the program name, hence "tail= /E:1024".
  EXPECT_EQ(Run("echotail /E:1024 /C LOGIN"), 4);
  EXPECT_EQ(output.str(), "tail= /E:1024 /C LOGIN\r\n");
}

TEST_F(SessionTest, AProgramFileCanBeCopiedAndRunsUnderItsNewName) {
  session::Session::WriteProgramFile(root / "c", "ECHOTAIL.EXE");
  // OTHER.EXE is never registered, so the file's content has to lead to the program.
  fs::copy_file(root / "c" / "ECHOTAIL.EXE", root / "c" / "OTHER.EXE");
  EXPECT_EQ(Run("C:\\OTHER.EXE x"), 4);
  EXPECT_EQ(output.str(), "tail= x\r\n");
}

}  // namespace
