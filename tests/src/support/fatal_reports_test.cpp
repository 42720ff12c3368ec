/*
 * Runs small programs on an emulated PC and checks how they end: the report on the screen, the
 * exit status, and the state of video mode, blink and cursor. A program fails through CrtError,
 * RunError or a division by zero, or it returns normally. Before InitCRT a report goes to standard
 * output, after it onto the screen. A report leaves blink as it was, while a normal end switches
 * it on. Each Rig carries one program, and its machine can still be read after Run has returned.
 */
#include "src/support/fatal_reports.h"

#include <gtest/gtest.h>

#include "platform/pc/bios_data_area.h"
#include "tests/src/screen/crt_fixture.h"

namespace {

using crt_test::Modules;
using crt_test::Rig;

TEST(CrtError, EachCodeGivesItsMessageAndStatus) {
  const struct {
    int code;
    const char* message;
    // The low byte of the negative code: for -5 it is 256 - 5 = 251.
    int status;
  } cases[] = {
      {-1, "QZ_CRT InitCRT Error!", 255},  {-2, "QZ_CRT FillScreen Error!", 254},
      {-3, "QZ_CRT Write Error!", 253},    {-4, "QZ_CRT Error, falscher Videomodus!", 252},
      {-5, "QZ_CRT Heap Error!", 251},     {-6, "QZ_CRT InitMouse Error!", 250},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(support::FatalReports::CrtErrorMessage(c.code), c.message);
    Rig rig;
    // CrtError does not return, so the lambda has no return statement and must name its type int
    // itself.
    EXPECT_EQ(rig.Run([&](Modules& m) -> int { m.fatal.CrtError(c.code); }), c.status) << c.code;
    // Before InitCRT the report goes to standard output.
    EXPECT_EQ(rig.Rows(1, 4), std::string("\n") + c.message + "\nPROBE abgebrochen!\n\n") << c.code;
  }
}

TEST(CrtError, HeapErrorAfterInitCrtWritesTwoLinesOnTheScreenAndLeavesBlinkAlone) {
  Rig rig;
  bool shown = false;
  EXPECT_EQ(rig.Run([&](Modules& m) -> int {
    m.crt.InitCRT(3, 16, false);
    m.crt.SetBrightBackground();
    m.crt.SetWindow(10, 10, 20, 12);  // the report starts below the cursor's screen row
    m.crt.GotoXY(2, 2);
    m.crt.Write("x");
    // No statement after CrtError runs. The destructor does, on the way out of the lambda, and can
    // still read CrtErrorShown there.
    struct Shown {
      support::FatalReports& f;
      bool& out;
      ~Shown() { out = f.CrtErrorShown(); }
    } note{m.fatal, shown};
    m.fatal.CrtError(screen::crt_error::kHeap);
  }),
            251);
  EXPECT_TRUE(shown);
  // Cell (2,2) of the window is screen column 11, row 11, so ten blanks stand before the x. The
  // report begins on row 12 at column 1, outside the window's columns.
  EXPECT_EQ(rig.Rows(11, 14), "          x\nQZ_CRT Heap Error!\nPROBE abgebrochen!\n\n");
  EXPECT_EQ(rig.h.Attribute(1, 12), 0x0E);
  EXPECT_FALSE(rig.h.GetMachine().Video().Blink());
}

TEST(CrtExitHandler, ReportsARunTimeFaultInWordsInsteadOfTheRuntimesReport) {
  const struct {
    uint16_t number;
    const char* first;
  } cases[] = {
      {200, "System Error! Division by zero at [0012:03AF]"},
      {18, "System Error! Unknown error [18] at [0012:03AF]"},
  };
  for (const auto& c : cases) {
    Rig rig;
    EXPECT_EQ(rig.Run([&](Modules& m) -> int {
      m.crt.InitCRT(3, 16, false);
      m.crt.SetBrightBackground();
      // The program's memory begins 10h paragraphs after the PSP. The report gives the segment
      // relative to that point, so first + 12h appears as 0012.
      const auto first = static_cast<uint16_t>(m.rt.Psp() + 0x10);
      m.rt.RunError(c.number, pc::FarPtr(static_cast<uint16_t>(first + 0x12), 0x03AF));
    }),
              c.number);
    EXPECT_EQ(rig.Rows(1, 4), std::string("\n") + c.first + "\nPROBE abgebrochen!\n\n") << c.number;
    EXPECT_EQ(rig.h.Dump().find("Laufzeitfehler"), std::string::npos);
    EXPECT_FALSE(rig.h.GetMachine().Video().Blink()) << "a report leaves blink as it was";
  }
}

TEST(CrtExitHandler, ADivisionByZeroBeforeInitCrtIsReportedOnStandardOutput) {
  Rig rig;
  EXPECT_EQ(rig.Run([&](Modules& m) -> int { return m.rt.Divide(1, 0); }), 200);
  EXPECT_EQ(rig.Rows(1, 4), "\nSystem Error! Division by zero at [0000:0000]\nPROBE abgebrochen!\n\n");
}

TEST(CrtExitHandler, ANormalEndPrintsNothingSetsBlinkAndLeavesTheDosCursorAtTheLogicalCursor) {
  Rig rig;
  EXPECT_EQ(rig.Run([&](Modules& m) {
    m.crt.InitCRT(3, 16, false);
    m.crt.SetBrightBackground();
    m.crt.SetWindow(11, 6, 30, 10);
    // Cell (4,2) of a window at (11,6) is screen column 11 + 4 - 1 = 14 and row 6 + 2 - 1 = 7,
    // where the DOS cursor has to stand after the end.
    m.crt.GotoXY(4, 2);
    return 0;
  }),
            0);
  EXPECT_TRUE(rig.h.GetMachine().Video().Blink());
  EXPECT_EQ(rig.Rows(1, 25), std::string(25, '\n'));
  const pc::Memory& mem = rig.h.Mem();
  EXPECT_EQ(mem.Read8(pc::bda::At(pc::bda::kCursorPos)), 13);      // column 14, 0-based
  EXPECT_EQ(mem.Read8(pc::bda::At(pc::bda::kCursorPos + 1)), 6);   // row 7
  EXPECT_TRUE(rig.h.Cursor().visible);
  EXPECT_EQ(rig.h.Cursor().column, 14);
  EXPECT_EQ(rig.h.Cursor().row, 7);
}

TEST(CrtExitHandler, PutsTheStartUpModeBackWhenInitCrtSwitchedIt) {
  Rig rig;
  uint8_t during = 0;
  EXPECT_EQ(rig.Run([&](Modules& m) {
    m.crt.InitCRT(3, 1, false);
    // Read while the program runs, since the mode is back to 3 after the end.
    during = rig.h.GetMachine().Video().Mode();
    EXPECT_EQ(m.crt.ScreenCols(), 40);
    return 0;
  }),
            0);
  EXPECT_EQ(during, 1);
  EXPECT_EQ(rig.h.GetMachine().Video().Mode(), 3);
}

TEST(CrtExitHandler, AProgramThatNeverCalledInitCrtEndsCleanlyAfterItsOwnOutput) {
  Rig rig;
  EXPECT_EQ(rig.Run([&](Modules& m) {
    pc::Memory& mem = m.rt.Mem();
    const std::string text = "Stavin V2.13\r\n";
    mem.WriteBlock(m.rt.TransferArea().ToLinear(), text.data(), text.size());
    pc::Regs r;
    r.ax = 0x4000;
    r.bx = 1;
    r.cx = static_cast<uint16_t>(text.size());
    r.ds = m.rt.TransferArea().Segment();
    r.dx = m.rt.TransferArea().Offset();
    m.rt.Int21(r);
    return 0;
  }),
            0);
  EXPECT_EQ(rig.Rows(1, 3), "Stavin V2.13\n\n\n");
  // The CR LF of the text leaves the cursor at the start of row 2; the end adds no output of its
  // own.
  EXPECT_EQ(rig.h.Cursor().row, 2);
  EXPECT_EQ(rig.h.Cursor().column, 1);
  EXPECT_TRUE(rig.h.GetMachine().Video().Blink());
}

}  // namespace
