// PROSVA.EXE as a user meets it at ANNA's station: the information window, the port box over
// the light shade, what reaches the shell, and the screen, cursor and vectors it leaves.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "src/prosva/capture_tool.h"
#include "tests/src/prosva/capture_tool_station.h"

namespace {

using prosva_test::CaptureToolStation;
using prosva_test::Demo;
using prosva_test::kLaser1;
using prosva_test::kMatrix2;
using prosva_test::kProsva;

constexpr uint8_t kVideo = 0x10;
// INT 1Ch is the user tick that the BIOS timer handler calls, so a program that hooks it must put
// the old vector back before it ends.
constexpr uint8_t kTimerHook = 0x1C;
// The BIOS keeps the current video mode in the byte at 0040:0049, which is linear 0x449.
constexpr uint32_t kBiosMode = 0x449;

// The record holds the queue ID high byte first: the bytes 05 00 00 10 give 0x05000010, which is
// kLaser1. Widening to uint32_t before the shift keeps a first byte of 0x80 or more out of the
// sign bit of an int.
uint32_t QueueOf(const netshell::CaptureRecord& r) {
  const size_t at = netshell::capture::kQueueId;
  return uint32_t{r[at]} << 24 | uint32_t{r[at + 1]} << 16 | uint32_t{r[at + 2]} << 8 | r[at + 3];
}

// Calls INT 10h through the vector table, so a hook set on it sees the call too. The registers
// come back as the handler left them, which is how function 03h hands over the cursor.
pc::Regs Video(pc::Machine& m, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  pc::Regs r;
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  m.GetCpu().Int(kVideo, r);
  return r;
}

// GoogleTest builds a new fixture for each test, so each one gets its own folder and boots its own
// machine.
class Prosva : public ::testing::Test, public CaptureToolStation {
 protected:
  using CaptureToolStation::Run;
  // Hides the base method of the same name and turns its result into a check. A failed ASSERT
  // returns from this helper only; the calling test is marked as failed but goes on.
  void RunToEnd() { ASSERT_TRUE(CaptureToolStation::RunToEnd()) << h_->Outcome().message << Screen(); }
};

TEST_F(Prosva, EachRunStartsFromTheShellAndLeavesWhatTheUserSetInIt) {
  // Both PROSVA runs belong to one program run on one machine, so the second starts as soon as Esc
  // ends the first and finds the shell as that one left it.
  Run({Demo("CAPTURE 2 MATRIX_2"), kProsva, kProsva});
  WaitFor("Prosva V1.12");
  // The clock draws once its second has changed.
  h_->RunFor(pc::TickTime(20));
  EXPECT_TRUE(h_->ExpectGolden("prosva_information"));
  Keys({"Space"});
  EXPECT_TRUE(h_->ExpectGolden("prosva_port_box"));
  EXPECT_TRUE(Shows(" LPT2 MATRIX_2 ")) << Screen();
  Keys({"Enter"});
  EXPECT_TRUE(h_->ExpectGolden("prosva_queue_list"));
  Keys({"Down", "Enter"});
  EXPECT_TRUE(h_->ExpectGolden("prosva_form"));
  Keys({"Ctrl+Enter"});
  const netshell::CaptureRecord& lpt1 = Shell().Capture(0);
  EXPECT_EQ(QueueOf(lpt1), kLaser1);
  EXPECT_EQ(lpt1[netshell::capture::kCapturing], 0xFF);
  // The form's defaults: no form feed, no banner, one copy, 30 seconds.
  EXPECT_EQ(lpt1[netshell::capture::kPrintFlags], 0x08);
  EXPECT_EQ(lpt1[netshell::capture::kCopies], 1);
  // The timeout is stored low byte first and counted in timer ticks, taken as 18 a second: 30
  // seconds are 540 ticks, 0x021C, so the bytes are 1C 02.
  EXPECT_EQ(lpt1[netshell::capture::kFlushTimeout] | lpt1[netshell::capture::kFlushTimeout + 1] << 8, 30 * 18);
  EXPECT_EQ(QueueOf(Shell().Capture(1)), kMatrix2) << "a port nobody touched keeps its capture";
  Keys({"Esc"});
  WaitFor("Prosva V1.12");
  // The second run reads both ports back.
  Keys({"Space"});
  EXPECT_TRUE(Shows(" LPT1 LASER_1 ")) << Screen();
  EXPECT_TRUE(Shows(" LPT2 MATRIX_2 ")) << Screen();
  Keys({"Esc"});
  RunToEnd();
  EXPECT_EQ(QueueOf(Shell().Capture(0)), kLaser1) << "captures stay after the program";
}

TEST_F(Prosva, EscOnThePortBoxAtOnceMakesNoShellCallBesidesTheReads) {
  // The capture is set before PROSVA starts and the call log is emptied after it, so that
  // MENUDEMO's own shell calls are not counted below.
  Run({kProsva}, [](pc::Machine&, session::Session& s) {
    s.RunCommand(Demo("CAPTURE 2 MATRIX_2"));
    s.NetShell()->ClearCalls();
  });
  Keys({"Space", "Esc"});
  RunToEnd();
  int reads = 0;
  for (const netshell::CallRecord& call : Shell().Calls()) {
    // Other shell calls may occur and are skipped. Capture control passes this filter on purpose,
    // so that the next check fails on it.
    const bool capture = call.key.function == netshell::function::kSpecificCapture ||
                         call.key.function == netshell::function::kCaptureControl;
    if (!capture) continue;
    EXPECT_EQ(call.key.function, netshell::function::kSpecificCapture);
    EXPECT_EQ(call.key.subfunction, 0x02) << "only Get Capture Flags";
    ++reads;
  }
  EXPECT_EQ(reads, 3) << "one read per port";
  EXPECT_EQ(QueueOf(Shell().Capture(1)), kMatrix2);
}

// A prompt in several attributes and a cursor the program must give back.
struct StartScreen {
  std::vector<uint16_t> cells;  // 80 x 25 character and attribute words
  uint8_t column, row, start, end;  // 0-based, as the BIOS counts
};

// Writes the cells straight into colour text memory, two bytes each, which leaves the cursor
// alone. Then 01h sets its shape from CX and 02h its position from DX on page 0.
void PaintStartScreen(pc::Machine& m, const StartScreen& s) {
  for (size_t i = 0; i < s.cells.size(); ++i) m.Mem().Write16(0xB8000 + static_cast<uint32_t>(i * 2), s.cells[i]);
  Video(m, 0x0100, 0, static_cast<uint16_t>(s.start << 8 | s.end));
  Video(m, 0x0200, 0, 0, static_cast<uint16_t>(s.row << 8 | s.column));
}

StartScreen MakeStartScreen(uint8_t column, uint8_t row, uint8_t start, uint8_t end) {
  StartScreen s{std::vector<uint16_t>(80 * 25), column, row, start, end};
  const uint8_t attrs[] = {0x07, 0x1F, 0x4E, 0x70, 0x0A};
  // Letters repeat every 26 cells and attributes change every 7, so rows differ from their
  // neighbours: cell 0 is 0x0741, while cell 80, the start of the next row, is 0x1F43. A screen
  // given back one row off would show.
  for (size_t i = 0; i < s.cells.size(); ++i) {
    const auto ch = static_cast<uint8_t>('A' + i % 26);
    s.cells[i] = static_cast<uint16_t>(attrs[(i / 7) % 5] << 8 | ch);
  }
  return s;
}

TEST_F(Prosva, GivesTheScreenTheCursorAndTheVectorsBackAsTheyWere) {
  struct Case {
    const char* what;
    uint8_t column, row, start, end;
  };
  const Case cases[] = {
      {"a block cursor at column 10, row 5", 9, 4, 0, 7},
      {"the default shape at the last row", 0, 24, 6, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Run boots only when there is no harness, so each case drops the old machine and boots a new
    // one.
    h_.reset();
    Boot();
    const StartScreen start = MakeStartScreen(c.column, c.row, c.start, c.end);
    std::vector<uint16_t> after;
    pc::Regs cursorAfter;
    pc::FarPtr timerBefore, timerAfter;
    // This step is still waiting inside PROSVA when Run returns, and it fills the locals it
    // captured by reference later. They may be read only after RunToEnd.
    Run({}, [&](pc::Machine& m, session::Session& s) {
      PaintStartScreen(m, start);
      timerBefore = m.GetCpu().GetVector(kTimerHook);
      // PROSVA is started from the step instead of the command list, so that the cells, cursor and
      // vector are read right after it ends.
      s.RunCommand(kProsva);
      for (uint32_t i = 0; i < 80 * 25; ++i) after.push_back(m.Mem().Read16(0xB8000 + i * 2));
      cursorAfter = Video(m, 0x0300);
      timerAfter = m.GetCpu().GetVector(kTimerHook);
    });
    // What the screen is when the dialog opens: the banner written where the cursor stood.
    Keys({"Space", "Esc"});
    RunToEnd();
    EXPECT_EQ(timerAfter.ToLinear(), timerBefore.ToLinear());
    EXPECT_TRUE(h_->GetMachine().Video().Blink()) << "bright background off again";
    // The banner took two line breaks from the start cursor; the rows it did not write stay.
    const int bannerRow = c.row == 24 ? 23 : c.row + 1;  // 0-based, after any scroll
    const int scrolled = c.row == 24 ? 2 : 0;
    for (int row = 0; row < 25; ++row) {
      if (row == bannerRow) continue;
      if (row >= 25 - scrolled) continue;  // the rows the scroll cleared
      // After a scroll of two, row 0 must hold what was painted on row 2, and row 22 what was on
      // row 24.
      const int from = row + scrolled;
      for (int col = 0; col < 80; ++col) {
        ASSERT_EQ(after[static_cast<size_t>(row * 80 + col)], start.cells[static_cast<size_t>(from * 80 + col)])
            << "row " << row + 1 << " column " << col + 1;
      }
    }
    // The cursor as the dialog found it: the line below the banner, the shape as painted.
    EXPECT_EQ(cursorAfter.DH(), bannerRow + 1);
    EXPECT_EQ(cursorAfter.DL(), 0);
    EXPECT_EQ(cursorAfter.CH(), c.start);
    EXPECT_EQ(cursorAfter.CL(), c.end);
  }
}

}  // namespace

namespace {

TEST_F(Prosva, WithoutIpxTheShellIsNeverCalled) {
  Boot(pc::VideoKind::kColour, false);
  ASSERT_NE(s_->NetShell(), nullptr);
  // Empties the log of whatever booting put there, so that a call found at the end is PROSVA's.
  Shell().ClearCalls();
  Run({kProsva});
  RunToEnd();
  EXPECT_TRUE(Shows("Fehler: IPX-Treiber ist nicht geladen!")) << Screen();
  EXPECT_TRUE(Shell().Calls().empty());
}

TEST_F(Prosva, OpensInTextModesAndOnlyBeepsInGraphicsModes) {
  struct Case {
    uint8_t mode;
    pc::VideoKind video;
    bool opens;
    uint8_t modeInDialog;
  };
  const Case cases[] = {
      {3, pc::VideoKind::kColour, true, 3},
      {7, pc::VideoKind::kMonochrome, true, 7},
      {2, pc::VideoKind::kColour, true, 3},  // InitCRT's own mode; the exit handler puts 2 back
      {4, pc::VideoKind::kColour, false, 4},
      {0x13, pc::VideoKind::kColour, false, 0x13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    h_.reset();
    Boot(c.video);
    uint8_t modeAfter = 0;
    // The mode is set before PROSVA starts and read once it has ended, so modeAfter is valid only
    // after RunToEnd.
    Run({kProsva}, [&c](pc::Machine& m, session::Session&) { Video(m, c.mode); },
        [&modeAfter](pc::Machine& m, session::Session&) { modeAfter = m.Mem().Read8(kBiosMode); });
    if (c.opens) {
      // WaitFor also returns when the program ends or its ticks run out, so the text has to be
      // checked again.
      WaitFor("Prosva V1.12");
      EXPECT_TRUE(Shows("Prosva V1.12")) << Screen();
      EXPECT_EQ(h_->Mem().Read8(kBiosMode), c.modeInDialog);
      EXPECT_TRUE(h_->Tones().empty());
      Keys({"Space", "Esc"});
    }
    RunToEnd();
    EXPECT_EQ(modeAfter, c.mode);
    if (!c.opens) {
      ASSERT_EQ(h_->Tones().size(), 1u);
      EXPECT_EQ(h_->Tones()[0].frequency, 500u);
    }
  }
}

TEST_F(Prosva, AUserLoggedOutSinceTheStartGetsTheNoticeAndTheScreenBack) {
  Boot();
  // The dialog sets the cursor shape (01h) well after the start's network check.
  Run({kProsva}, [](pc::Machine& m, session::Session& s) {
    pc::Cpu& cpu = m.GetCpu();
    const pc::FarPtr bios = cpu.GetVector(kVideo);
    // The hook runs long after this step has returned, so the flag is shared with it and not a
    // local of the step.
    auto loggedOut = std::make_shared<bool>(false);
    cpu.SetVector(kVideo, s.Dos().InstallRoutine("test video hook", [&cpu, &s, bios, loggedOut](pc::Regs& r) {
      // Logs out at the first cursor shape call and tries again at the next one if that fails.
      // Each call still goes on to the BIOS with the caller's registers.
      if (r.AH() == 0x01 && !*loggedOut) *loggedOut = s.NetShell()->Logout() == fileserver::Code::kOk;
      cpu.CallInterruptHandler(bios, r);
    }));
  });
  WaitFor("Fehler: User ist nicht mehr eingeloggt!");
  EXPECT_TRUE(Shows("Fehler: User ist nicht mehr eingeloggt!")) << Screen();
  EXPECT_TRUE(Shows("Weiter mit ESCAPE")) << Screen();
  EXPECT_FALSE(Shows("LPT1")) << "no port box";
  Keys({"Esc"});
  RunToEnd();
  EXPECT_FALSE(Shows("░")) << Screen();
  EXPECT_TRUE(Shows("*** Prosva V1.12 ***")) << Screen();
}

}  // namespace
