// DOS's parts together in a session on the harness: keys typed into a console read while
// programs start and end around it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/harness/harness.h"
#include "platform/session/session.h"
#include "tests/platform/dos/dos_fixture.h"
#include "tests/platform/session/station_config.h"

namespace {

namespace fs = std::filesystem;
using dos_test::LambdaProgram;

// Boots a session whose drive C: is a temporary host folder. Programs are registered first, then
// the harness starts one by command and the test alternates between typing keys and letting the
// machine run.
class SessionOnHarness : public ::testing::Test {
 protected:
  SessionOnHarness() {
    root = fs::temp_directory_path() /
           ("session_harness_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run with the same process id and test name may have left.
    fs::remove_all(root);
    fs::create_directories(root / "c");
    s = &session::Session::Boot(h.GetMachine(), session_test::DriveC(root));
  }
  ~SessionOnHarness() override { fs::remove_all(root); }

  // A program needs both halves: a file on the drive, so that DOS can find the name, and a
  // registry entry that supplies its code. The factory copies the body for each start.
  void Program(const std::string& name, LambdaProgram::Body body, dos::ProgramImage image = Small(),
               LambdaProgram::Routines routines = {}) {
    session::Session::WriteProgramFile(root / "c", name);
    s->Dos().Programs().Register(dos::ProgramEntry{
        name, std::move(image),
        [body, routines] { return std::make_shared<LambdaProgram>(body, routines); }});
  }
  static dos::ProgramImage Small() {
    dos::ProgramImage image;
    image.segments = {{"CODE", 0x10}};
    // Limits how much memory a program takes, so that a parent leaves room for the child it
    // executes.
    image.maxExtraParagraphs = 0x40;
    return image;
  }
  pc::Regs Int21(pc::Cpu& cpu, pc::Regs r) {
    cpu.Int(0x21, r);
    return r;
  }
  // INT 21h with DS:DX at a string written into the program's first segment at `offset`.
  pc::Regs Int21WithText(dos::ProgramContext& c, uint16_t ax, const std::string& text,
                         uint16_t offset, uint16_t cx = 0) {
    // The extra byte copies the terminating zero, where DOS stops reading a file name.
    c.mem.WriteBlock(pc::Linear(c.segments[0], offset), text.c_str(), text.size() + 1);
    pc::Regs r;
    r.ax = ax;
    r.cx = cx;
    r.ds = c.segments[0];
    r.dx = offset;
    return Int21(c.cpu, r);
  }
  // Returns when the child has ended. It uses offsets 80h and up of the caller's first segment, so
  // the caller must keep nothing it needs there.
  pc::Regs Exec(dos::ProgramContext& c, const std::string& path) {
    const uint16_t seg = c.segments[0];
    // Environment segment 0 lets the child inherit a copy of the parent's environment.
    c.mem.Write16(pc::Linear(seg, 0x80), 0);
    c.mem.WriteFarPtr(pc::Linear(seg, 0x82), pc::FarPtr(seg, 0x90));
    // Stored low byte first, this is 00h 0Dh: an empty command tail, length 0 followed by CR.
    c.mem.Write16(pc::Linear(seg, 0x90), 0x0D00);
    c.mem.WriteBlock(pc::Linear(seg, 0xA0), path.c_str(), path.size() + 1);
    pc::Regs r;
    r.ax = 0x4B00;
    r.ds = seg;
    r.dx = 0xA0;
    r.es = seg;
    r.bx = 0x80;
    return Int21(c.cpu, r);
  }
  // 0Ah into a buffer at offset 0 of the first segment; returns the line read.
  std::string ReadLine(dos::ProgramContext& c) {
    const uint16_t seg = c.segments[0];
    // Byte 0 tells DOS the room for characters, the closing CR included; DOS puts the count
    // without the CR into byte 1 and the text from byte 2 on.
    c.mem.Write8(pc::Linear(seg, 0), 40);
    pc::Regs r;
    r.ax = 0x0A00;
    r.ds = seg;
    r.dx = 0;
    Int21(c.cpu, r);
    return c.mem.ReadString(pc::Linear(seg, 2), c.mem.Read8(pc::Linear(seg, 1)));
  }

  fs::path root;
  harness::Harness h;
  session::Session* s = nullptr;
};

TEST_F(SessionOnHarness, CtrlCInALineReadEndsTheChildAndTheParentHearsOfIt) {
  bool childReadReturned = false;
  uint16_t exitWord = 0;
  uint8_t inDos = 0xFF;
  Program("CHILD.EXE", [&](dos::ProgramContext& c) -> int {
    ReadLine(c);
    childReadReturned = true;
    return 0;
  });
  Program("PARENT.EXE", [&](dos::ProgramContext& c) -> int {
    // Carry stays clear because the child was loaded and run; that Ctrl+C ended it shows up in
    // function 4Dh alone.
    EXPECT_FALSE(Exec(c, "C:\\CHILD.EXE").Carry());
    pc::Regs r;
    r.ax = 0x4D00;
    exitWord = Int21(c.cpu, r).ax;
    // The child was ended in the middle of a DOS call, so this checks that the in-DOS count still
    // came back to 0.
    inDos = s->Dos().InDos();
    return 0;
  });
  h.Start([&](pc::Machine&) { return s->RunCommand("PARENT"); });
  // The child has to be waiting in its line read before any key is typed.
  h.RunUntilIdle();
  h.TypeText("ab");
  h.Type("Ctrl+C");
  h.RunUntilIdle();
  EXPECT_EQ(h.Outcome().end, pc::RunEnd::kExited);
  EXPECT_FALSE(childReadReturned);
  // AH 1 means ended by Ctrl+C, and AL holds exit code 0.
  EXPECT_EQ(exitWord, 0x0100);
  EXPECT_EQ(inDos, 0);
  EXPECT_EQ(h.RowText(1).substr(0, 4), "ab^C");
}

TEST_F(SessionOnHarness, AProgramStartedFromTheIdleInterruptLeavesTheOuterLineWhole) {
  bool runNested = false;
  int nestedRuns = 0;
  std::string line;
  Program("NESTED.EXE", [&](dos::ProgramContext& c) -> int {
    ++nestedRuns;
    // Offset 200h lies beyond the 100h bytes of CODE, in the extra paragraphs. The name put there
    // also serves as data: the write below stores its first five characters.
    const pc::Regs created = Int21WithText(c, 0x3C00, "C:\\NOTE.TXT", 0x200);
    EXPECT_FALSE(created.Carry());
    pc::Regs w;
    w.ax = 0x4000;
    w.bx = created.ax;
    w.cx = 5;
    w.ds = c.segments[0];
    w.dx = 0x200;
    EXPECT_EQ(Int21(c.cpu, w).ax, 5);
    pc::Regs close;
    close.ax = 0x3E00;
    close.bx = created.ax;
    EXPECT_FALSE(Int21(c.cpu, close).Carry());
    const pc::Regs opened = Int21WithText(c, 0x3D00, "C:\\NOTE.TXT", 0x200);
    EXPECT_FALSE(opened.Carry());
    close.bx = opened.ax;
    Int21(c.cpu, close);
    return 0;
  });
  dos::ProgramImage image = Small();
  image.stubs = {{0, 0x100, "idle", pc::StubKind::kInterrupt}};
  Program(
      "OUTER.EXE",
      [&](dos::ProgramContext& c) -> int {
        const pc::FarPtr idle = c.Stub("idle");
        pc::Regs r;
        // Function 25h points interrupt 28h at the stub; DOS raises it while it waits for a key in
        // a line read.
        r.ax = 0x2528;
        r.ds = idle.Segment();
        r.dx = idle.Offset();
        Int21(c.cpu, r);
        line = ReadLine(c);
        return 0;
      },
      image,
      {{"idle", [&](dos::ProgramContext& c) {
          return [&, ctx = &c](pc::Regs&) {
            if (!runNested) return;
            // Cleared before the child starts, so that a further idle interrupt doesn't start a
            // second one.
            runNested = false;
            // Exec writes from offset 80h up in OUTER's segment, while the unfinished line's
            // buffer takes up 2 + 40 bytes from offset 0 and stays untouched.
            EXPECT_FALSE(Exec(*ctx, "C:\\NESTED.EXE").Carry());
          };
        }}});
  h.Start([&](pc::Machine&) { return s->RunCommand("OUTER"); });
  h.RunUntilIdle();
  h.TypeText("he");
  // Set after "he" is in the buffer, so NESTED runs in the middle of the line; the remaining keys
  // must then complete it to "hello".
  runNested = true;
  h.RunFor(pc::TickTime(2));
  EXPECT_EQ(nestedRuns, 1);
  h.TypeText("llo\n");
  EXPECT_EQ(h.Outcome().end, pc::RunEnd::kExited);
  EXPECT_EQ(line, "hello");
  EXPECT_TRUE(fs::exists(root / "c" / "NOTE.TXT"));
}

}  // namespace
