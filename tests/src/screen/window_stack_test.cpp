// The window stack: only the topmost window closes, closing gives the screen back byte for
// byte, refused rectangles, the inner window of a framed box, shadow limits, message boxes,
// the growing animation, and the fatal ends (no heap, no InitCRT).

#include "src/screen/window_stack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "platform/pc/cp437.h"
#include "src/screen/colour_scheme.h"
#include "src/screen/frame.h"
#include "tests/src/screen/crt_fixture.h"

namespace {

using namespace pc::literals;
using crt_test::Modules;
using crt_test::PageAttr;
using crt_test::PageChar;
using crt_test::Rig;

constexpr uint32_t kPage = pc::Linear(pc::kColourSegment, 0);
// 80 columns by 25 rows, two bytes a cell.
constexpr size_t kPageBytes = 4000;

// The order of the members matters: they are initialised as declared, and windows needs
// scheme.Colours() from a finished scheme.
struct Stack {
  explicit Stack(Modules& m) : scheme(m.rt, m.crt), windows(m.rt, m.crt, m.fatal, scheme.Colours()) {}
  screen::ColourScheme scheme;
  screen::WindowStack windows;
};

// Returns a copy, so a snapshot stays as it was while the program goes on writing to the page.
std::vector<uint8_t> Page(pc::Memory& mem, uint32_t at = kPage) {
  const uint8_t* p = mem.Span(at, kPageBytes);
  return std::vector<uint8_t>(p, p + kPageBytes);
}

// Compares raw bytes, so a field added to TextState is covered without a change here.
bool SameState(const screen::TextState& a, const screen::TextState& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// InitCRT on a patterned screen, then `body` with a window stack.
void WithStack(const std::function<void(Modules&, screen::WindowStack&)>& body,
               std::vector<std::string> environment = {}) {
  // The attribute, fill character, window and cursor are set to distinctive values, so that a
  // close which fails to restore one of them shows up. The expected 0 also catches a body that
  // ended in a fatal error.
  Rig rig(crt_test::Options(), std::move(environment));
  EXPECT_EQ(rig.Run([&](Modules& m) {
    m.crt.InitCRT(3, 16, false);
    m.crt.SetTextAttr(0x1E);
    m.crt.FillScreen(0xB0);
    m.crt.SetWindow(5, 5, 30, 10);
    m.crt.GotoXY(3, 2);
    Stack s(m);
    body(m, s.windows);
    return 0;
  }),
            0);
}

// The colours give text 15 on 1, attribute 1 * 16 + 15 = 0x1F, a frame of 14 on the text
// background, 0x1E, and a title of 14 on 4, 0x4E. The tests below compare against these values.
int OpenPlain(screen::WindowStack& w, int left, int top, int right, int bottom, bool framed = true,
              bool shadowed = true) {
  return w.OpenWindow(left, top, right, bottom, 15, 1, 14, 14, 4, "Titel", framed, shadowed);
}

TEST(WindowStack, OnlyTheTopmostWindowClosesAndClosingAllGivesTheScreenBackByteForByte) {
  WithStack([](Modules& m, screen::WindowStack& w) {
    pc::Memory& mem = m.rt.Mem();
    const std::vector<uint8_t> before = Page(mem);
    const screen::TextState stateBefore = m.crt.GetTextState();
    EXPECT_EQ(w.CloseWindow(1), screen::close_result::kNoneOpen);
    EXPECT_EQ(w.TopWindowId(), 0);
    EXPECT_EQ(OpenPlain(w, 2, 2, 40, 12), 1);
    m.crt.Write("eins");
    EXPECT_EQ(OpenPlain(w, 10, 5, 60, 20), 2);
    // SaveScreen takes an id from the same sequence as a window and is closed the same way.
    EXPECT_EQ(w.SaveScreen(), 3);
    m.crt.SetWindow(1, 1, 80, 25);
    m.crt.FillScreen('#');  // anything written since is undone as well
    const std::vector<uint8_t> withThree = Page(mem);

    // Window 2 is open but lies under 3, so it gets a different answer from 9, 0 and -1, which
    // belong to no open window. With nothing open, as above, even id 1 gets kNoneOpen instead.
    EXPECT_EQ(w.CloseWindow(2), screen::close_result::kNotTopmost);
    EXPECT_EQ(w.CloseWindow(9), screen::close_result::kUnknownId);
    EXPECT_EQ(w.CloseWindow(0), screen::close_result::kUnknownId);
    EXPECT_EQ(w.CloseWindow(-1), screen::close_result::kUnknownId);
    EXPECT_EQ(w.TopWindowId(), 3) << "all three stay open";
    EXPECT_EQ(Page(mem), withThree) << "a refused close restores nothing";

    // Closing has to run from the top down, since a record holds the page as it was before its own
    // window opened. Closing 3 brings back the page without the '#' fill, closing 2 the page with
    // window 1 alone.
    EXPECT_EQ(w.CloseWindow(3), 0);
    EXPECT_EQ(w.CloseWindow(2), 0);
    EXPECT_EQ(w.TopWindowId(), 1);
    EXPECT_EQ(OpenPlain(w, 3, 3, 20, 8), 2) << "the id follows the topmost one";
    EXPECT_EQ(w.CloseWindow(2), 0);
    EXPECT_EQ(w.CloseWindow(1), 0);
    EXPECT_TRUE(w.Head().IsNull());
    EXPECT_EQ(Page(mem), before);
    EXPECT_TRUE(SameState(m.crt.GetTextState(), stateBefore));
    EXPECT_EQ(w.CloseWindow(1), screen::close_result::kNoneOpen);
  });
}

// Head() is the oldest record and next leads towards the topmost one, whose next is null.
TEST(WindowStack, RecordsLieOnTheHeapChainedInOpeningOrder) {
  WithStack([](Modules& m, screen::WindowStack& w) {
    const uint32_t freeBefore = m.rt.MemAvail();
    OpenPlain(w, 2, 2, 40, 12);
    // Taken with the first window already drawn, because that is the page the second record must
    // hold.
    const std::vector<uint8_t> underSecond = Page(m.rt.Mem());
    OpenPlain(w, 5, 5, 20, 9);
    // A record is 4014 bytes, 14 more than the page it saves. The size is rounded before doubling,
    // since the two records are separate heap blocks.
    EXPECT_EQ(freeBefore - m.rt.MemAvail(), 2 * runtime::Heap::Rounded(4014));
    const auto& first = m.rt.Mem().View<screen::WindowRecord>(w.Head().ToLinear());
    EXPECT_EQ(first.id.Get(), 1);
    const auto& second = m.rt.Mem().View<screen::WindowRecord>(first.next.Get().ToLinear());
    EXPECT_EQ(second.id.Get(), 2);
    EXPECT_TRUE(second.next.Get().IsNull());
    EXPECT_EQ(std::memcmp(second.screen.data(), underSecond.data(), kPageBytes), 0);
    // Ten is more than the two windows open; the call must stop at an empty stack and give back
    // all the heap they took.
    w.CloseWindowsDown(w.TopWindowId(), 10);
    EXPECT_EQ(w.TopWindowId(), 0);
    EXPECT_EQ(m.rt.MemAvail(), freeBefore);
  });
}

// A box needs at least two columns and two rows and must lie within 80 by 25. The cases are one
// column wide, one row high, left and right swapped, then one edge at a time beyond the screen.
TEST(WindowStack, RefusedRectanglesSaveAndDrawNothing) {
  WithStack([](Modules& m, screen::WindowStack& w) {
    const std::vector<uint8_t> before = Page(m.rt.Mem());
    const struct {
      int left, top, right, bottom;
    } cases[] = {{10, 5, 10, 8}, {10, 8, 20, 8}, {20, 5, 10, 8}, {0, 5, 10, 8},
                 {1, 0, 10, 8},  {1, 5, 81, 8},  {1, 5, 10, 26}, {81, 5, 82, 8}};
    for (const auto& c : cases) {
      EXPECT_EQ(OpenPlain(w, c.left, c.top, c.right, c.bottom), screen::WindowStack::kNoWindow)
          << c.left << "," << c.top << "," << c.right << "," << c.bottom;
    }
    EXPECT_EQ(w.TopWindowId(), 0);
    EXPECT_EQ(Page(m.rt.Mem()), before);
  });
}

// A frame takes one cell from every side: columns 10 to 30 leave 11 to 29, and the 3 by 3 box
// leaves the single cell (11, 6). The cursor is counted from the inner window, so it starts at (1,
// 1) in every case.
TEST(WindowStack, AFramedWindowDrawsInsideItsFrameAnUnframedOneUsesTheWholeBox) {
  WithStack([](Modules& m, screen::WindowStack& w) {
    pc::Memory& mem = m.rt.Mem();
    const struct {
      int left, top, right, bottom;
      bool framed;
      int innerLeft, innerTop, innerRight, innerBottom;
    } cases[] = {{10, 5, 12, 7, true, 11, 6, 11, 6},
                 {10, 5, 12, 15, true, 11, 6, 11, 14},
                 {10, 5, 30, 7, true, 11, 6, 29, 6},
                 {10, 5, 30, 9, false, 10, 5, 30, 9}};
    for (const auto& c : cases) {
      const int id = w.OpenWindow(c.left, c.top, c.right, c.bottom, 15, 1, 14, 14, 4, "", c.framed, false);
      const screen::TextState s = m.crt.GetTextState();
      EXPECT_EQ(s.left, c.innerLeft);
      EXPECT_EQ(s.top, c.innerTop);
      EXPECT_EQ(s.right, c.innerRight);
      EXPECT_EQ(s.bottom, c.innerBottom);
      EXPECT_EQ(s.column, 1);
      EXPECT_EQ(s.row, 1);
      EXPECT_EQ(m.crt.GetTextAttr(), 0x1F) << "text colours";
      if (c.framed) {
        EXPECT_EQ(PageChar(mem, c.left, c.top), 0xDA);
        EXPECT_EQ(PageChar(mem, c.right, c.bottom), 0xD9);
        // The row above the bottom corner is always a side of the frame, even in the 3 by 3 box
        // where it is the only one.
        EXPECT_EQ(PageChar(mem, c.left, c.bottom - 1), 0xB3);
        EXPECT_EQ(PageAttr(mem, c.left, c.top), 0x1E) << "frame colour on the text background";
      } else {
        EXPECT_EQ(PageChar(mem, c.left, c.top), ' ');
      }
      // Closing gives every case the same patterned screen to start from.
      w.CloseWindow(id);
    }
  });
}

// The two boxes do not overlap, so the first can still be checked after the change: it must keep
// its single frame while the second gets the double one.
TEST(WindowStack, TheFrameSetIsTheProgramsChoiceFromTheNextWindowOn) {
  WithStack([](Modules& m, screen::WindowStack& w) {
    pc::Memory& mem = m.rt.Mem();
    EXPECT_EQ(w.GetFrameChars(), screen::kSingleFrame);
    w.OpenWindow(10, 5, 20, 8, 15, 1, 14, 14, 4, "", true, false);
    w.SetFrameChars(screen::kDoubleFrame);
    w.OpenWindow(30, 5, 40, 8, 15, 1, 14, 14, 4, "", true, false);
    const struct {
      int column, row;
      uint8_t ch;
    } cells[] = {{10, 5, 0xDA}, {20, 8, 0xD9}, {15, 5, 0xC4}, {10, 6, 0xB3},
                 {30, 5, 0xC9}, {40, 5, 0xBB}, {30, 8, 0xC8}, {40, 8, 0xBC}, {35, 8, 0xCD}, {40, 6, 0xBA}};
    for (const auto& c : cells) EXPECT_EQ(PageChar(mem, c.column, c.row), c.ch) << c.column << "," << c.row;
  });
}

TEST(WindowStack, TitleIsCentredOnTheTopFrameRowAndCutToTheBox) {
  WithStack([](Modules& m, screen::WindowStack& w) {
    pc::Memory& mem = m.rt.Mem();
    w.OpenWindow(10, 5, 29, 9, 15, 1, 14, 14, 4, "Titel", true, false);
    std::string top;
    // The box is 20 wide and the title 5, which leaves 15 cells. The odd one goes to the right: 7
    // cells before the title, corner included, and 8 after it, so the title covers columns 17 to
    // 21.
    for (int c = 10; c <= 29; ++c) top += static_cast<char>(PageChar(mem, c, 5));
    EXPECT_EQ(top, "\xDA\xC4\xC4\xC4\xC4\xC4\xC4Titel\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF");
    EXPECT_EQ(PageAttr(mem, 18, 5), 0x4E);
    // Six columns hold "Ein la", so the title replaces both corners as well.
    w.OpenWindow(10, 12, 15, 14, 15, 1, 14, 14, 4, "Ein langer Titel", true, false);
    EXPECT_EQ(PageChar(mem, 10, 12), 'E') << "the whole box width, from its left edge";
    EXPECT_EQ(PageChar(mem, 15, 12), 'a');
    EXPECT_EQ(PageChar(mem, 11, 13), ' ') << "nothing wraps into the box";
  });
}

// The shadow reaches two columns to the right of the box and one row below it. It therefore needs
// a right edge of at most 78 and a bottom edge of at most 23; past either limit the whole shadow
// is dropped, not just the part that does not fit.
TEST(WindowStack, ShadowOnlyWhereItFitsAndOnlyOnAColourScreen) {
  const struct {
    int left, top, right, bottom;
    bool shadow;
  } cases[] = {{10, 5, 78, 20, true},   {10, 5, 79, 20, false}, {10, 5, 80, 20, false},
               {10, 5, 40, 23, true},   {10, 5, 40, 24, false}, {10, 5, 11, 8, true}};
  for (const auto& c : cases) {
    WithStack([&](Modules& m, screen::WindowStack& w) {
      pc::Memory& mem = m.rt.Mem();
      const std::vector<uint8_t> before = Page(mem);
      w.OpenWindow(c.left, c.top, c.right, c.bottom, 15, 1, 14, 14, 4, "", true, true);
      int greyed = 0;
      for (int row = 1; row <= 25; ++row) {
        for (int col = 1; col <= 80; ++col) {
          const bool inBox = col >= c.left && col <= c.right && row >= c.top && row <= c.bottom;
          // The screen was filled with attribute 0x1E, so a cell outside the box with the shadow
          // attribute was changed by this window.
          if (!inBox && PageAttr(mem, col, row) == screen::kShadowAttr) ++greyed;
        }
      }
      const int width = c.right - c.left + 1;
      // Two columns as tall as the box, plus a bottom row that starts two cells in. The box from
      // (10, 5) to (40, 23) is 31 by 19 and gives 29 + 38 = 67. A box two wide still gets one cell
      // in the bottom row, so 10 to 11 by 5 to 8 gives 1 + 8 = 9.
      const int expected = c.shadow ? std::max(width - 2, 1) + 2 * (c.bottom - c.top + 1) : 0;
      EXPECT_EQ(greyed, expected) << c.left << "," << c.top << "," << c.right << "," << c.bottom;
      if (c.shadow) {
        EXPECT_EQ(PageAttr(mem, c.right + 1, c.top), 0x1E) << "the shadow starts a row down";
        EXPECT_EQ(PageAttr(mem, c.left + 1, c.bottom + 1), c.right - c.left >= 2 ? 0x1E : 0x07);
        EXPECT_EQ(PageChar(mem, c.right + 2, c.bottom + 1), 0xB0) << "the text stays";
      }
    });
  }
  Rig rig;
  // Starts at -1, so a run that ends before the count fails the check for 0.
  int greyed = -1;
  rig.Run([&](Modules& m) {
    m.crt.InitCRT(1, 2, false);
    m.crt.SetTextAttr(0x70);
    m.crt.FillScreen(' ');
    Stack s(m);
    s.windows.OpenWindow(10, 5, 40, 10, 15, 0, 15, 15, 0, "", true, true);
    greyed = 0;
    const uint32_t mono = pc::Linear(pc::kMonoSegment, 0);
    for (int row = 6; row <= 11; ++row) {
      for (int col = 12; col <= 42; ++col) {
        // Skips the box itself; what remains of the rectangle is the strip to the right and the
        // row below, where a shadow would fall.
        if (row < 11 && col <= 40) continue;
        if (m.rt.Mem().Read8(mono + static_cast<uint32_t>(((row - 1) * 80 + col - 1) * 2 + 1)) == 0x07) ++greyed;
      }
    }
    return 0;
  });
  EXPECT_EQ(greyed, 0) << "no shadow on a monochrome screen";
}

// Opens the same box with and without the animation, on a fresh rig both times, and compares the
// whole pages. Boxes two cells wide or high leave the least room to grow from.
TEST(WindowStack, GrowingWindowsStillOpenWhenTwoWideOrTwoHigh) {
  const struct {
    int left, top, right, bottom;
  } cases[] = {{10, 5, 11, 15}, {10, 5, 40, 6}, {10, 5, 11, 6}, {1, 1, 80, 25}, {10, 5, 70, 20}};
  for (const auto& c : cases) {
    std::vector<uint8_t> grown;
    std::vector<uint8_t> plain;
    for (const bool grow : {true, false}) {
      WithStack(
          [&](Modules& m, screen::WindowStack& w) {
            EXPECT_EQ(w.GrowWindows(), grow);
            EXPECT_EQ(OpenPlain(w, c.left, c.top, c.right, c.bottom), 1);
            (grow ? grown : plain) = Page(m.rt.Mem());
          },
          grow ? std::vector<std::string>{"USEWINSWAP=on"} : std::vector<std::string>{"USEWINSWAP=OFF"});
    }
    EXPECT_EQ(grown, plain) << "the animation ends on the box itself: " << c.left << "," << c.top << ","
                            << c.right << "," << c.bottom;
  }
}

TEST(WindowStack, AGrowingWindowPausesFiveMillisecondsPerStep) {
  for (const bool grow : {true, false}) {
    // "On" here and "on" in the test above both switch the growing on, so the case of the value
    // does not matter.
    Rig rig(crt_test::Options(), {grow ? "USEWINSWAP=On" : "USEWINSWAP="});
    pc::Nanos took{};
    rig.Run([&](Modules& m) {
      m.crt.InitCRT(3, 16, false);
      Stack s(m);
      const pc::Nanos start = rig.h.Now();
      OpenPlain(s.windows, 10, 5, 70, 20);  // half sizes 30 and 7: 15 steps
      took = rig.h.Now() - start;
      return 0;
    });
    // The virtual clock moves only in the pauses: 15 steps of 5 ms, nothing else.
    EXPECT_EQ(took, grow ? std::chrono::milliseconds(75) : pc::Nanos(0)) << (grow ? "grown" : "plain");
  }
}

TEST(WindowStack, MessageBoxPausesASecondAndGivesTheScreenBack) {
  Rig rig;
  std::vector<uint8_t> before, after;
  pc::Nanos took{};
  size_t tones = 0;
  rig.Run([&](Modules& m) {
    m.crt.InitCRT(3, 16, false);
    m.crt.FillScreen(0xB0);
    Stack s(m);
    // InitCRT leaves the cursor hidden, so it is shown first; the check after the message then
    // tests that ShowMessage puts a visible cursor back.
    m.crt.ShowCursor();
    before = Page(m.rt.Mem());
    const pc::Nanos start = rig.h.Now();
    const size_t tonesBefore = rig.h.Tones().size();
    s.windows.ShowMessage("Drucker bereit", false);
    took = rig.h.Now() - start;
    tones = rig.h.Tones().size() - tonesBefore;
    after = Page(m.rt.Mem());
    EXPECT_FALSE(m.crt.CursorHidden()) << "the cursor is shown again";
    EXPECT_EQ(s.windows.TopWindowId(), 0);
    return 0;
  });
  EXPECT_GE(took, std::chrono::milliseconds(1000));
  EXPECT_LT(took, std::chrono::milliseconds(1100));
  EXPECT_EQ(tones, 0u);
  EXPECT_EQ(after, before);
}

TEST(WindowStack, ErrorMessageWaitsForEscapeOnly) {
  Rig rig;
  // Start, unlike Run, lets the test go on while the program waits for a key, so the box can be
  // looked at and keys typed. The body's return value becomes the exit code, 0 only if the message
  // closed its window.
  rig.Start([&](Modules& m) {
    m.crt.InitCRT(3, 16, false);
    m.crt.FillScreen(0xB0);
    Stack s(m);
    s.windows.ShowMessage("Fehler!", true);
    return s.windows.TopWindowId() == 0 ? 0 : 1;
  });
  // c = 40, h = 3: the box spans columns 35 to 45, rows 11 to 13, the text at (36, 12).
  EXPECT_EQ(rig.h.Char(35, 11), 0xDA);
  EXPECT_EQ(rig.h.Char(37, 12), 'F');
  EXPECT_EQ(rig.h.Attribute(37, 12), 12 * 16 + 14) << "error message colours";
  EXPECT_EQ(rig.h.Attribute(35, 11), 12 * 16 + 15);
  // Neither key may close the box: the program must still be running with the text in place before
  // Esc ends it.
  rig.h.Type("Enter");
  rig.h.Type("a");
  EXPECT_EQ(rig.h.Outcome().end, pc::RunEnd::kRunning);
  EXPECT_EQ(rig.h.Char(37, 12), 'F');
  rig.h.Type("Esc");
  EXPECT_EQ(rig.h.Outcome().end, pc::RunEnd::kExited);
  EXPECT_EQ(rig.h.Outcome().exitCode, 0);
}

// A message box is four columns wider than its text, so 75 characters need 79 columns and 76 need
// all 80, which is refused. The text then goes straight to the screen, and closing the window that
// never opened gives the one tone.
TEST(WindowStack, MessageTooLongForABoxIsWrittenInPlaceAndTheFailedCloseBeeps) {
  for (const size_t length : {size_t{75}, size_t{76}}) {
    Rig rig;
    size_t tones = 0;
    int top = -1;
    std::string row;
    rig.Run([&](Modules& m) {
      m.crt.InitCRT(3, 16, false);
      // With the window starting at screen row 3, its first row is the one read back below.
      m.crt.SetWindow(1, 3, 80, 25);
      Stack s(m);
      const size_t tonesBefore = rig.h.Tones().size();
      s.windows.ShowMessage(std::string(length, 'x'), false);
      tones = rig.h.Tones().size() - tonesBefore;
      top = s.windows.TopWindowId();
      for (int c = 1; c <= 80; ++c) row += static_cast<char>(PageChar(m.rt.Mem(), c, 3));
      return 0;
    });
    EXPECT_EQ(top, 0);
    if (length == 75) {
      EXPECT_EQ(tones, 0u) << "a box from column 1 to 79 still fits";
      EXPECT_EQ(row, std::string(80, ' '));
    } else {
      EXPECT_EQ(tones, 1u);
      EXPECT_EQ(row, " " + std::string(76, 'x') + "   ") << "at (2, 1) of the current window";
    }
  }
}

// Even all 32 KiB would hold only 8 records of 4014 bytes, so fewer than 10 windows can open. The
// loop has no end of its own: it leaves with 1 if a window is refused, or the heap error stops the
// program inside OpenWindow.
TEST(WindowStack, RunningOutOfHeapEndsWithTheHeapError) {
  pc::MachineOptions machine = harness::DefaultMachineOptions();
  machine.conventionalKiB = 32;
  Rig rig(crt_test::Options(machine));
  int opened = 0;
  rig.Start([&](Modules& m) {
    m.crt.InitCRT(3, 16, false);
    Stack s(m);
    for (;;) {
      if (s.windows.OpenWindow(2, 2, 40, 10, 15, 1, 14, 14, 4, "", true, true) < 0) return 1;
      ++opened;
    }
  });
  rig.h.RunUntilIdle();
  EXPECT_EQ(rig.h.Outcome().end, pc::RunEnd::kExited);
  EXPECT_EQ(rig.h.Outcome().exitCode, 251);
  EXPECT_GT(opened, 0);
  EXPECT_LT(opened, 10) << "the small machine runs out early";
  bool shown = false;
  // Searches every row, so the test does not depend on where the message is printed.
  for (int row = 1; row <= 25; ++row) shown = shown || rig.h.RowText(row).find("QZ_CRT Heap Error!") != std::string::npos;
  EXPECT_TRUE(shown);
}

// Nothing here calls InitCRT, so the run must end with the same 255 as the cursor calls do, before
// the return of 0.
TEST(WindowStack, SavingTheScreenBeforeInitCrtIsTheInitError) {
  Rig rig;
  EXPECT_EQ(rig.Run([&](Modules& m) {
    Stack s(m);
    s.windows.SaveScreen();
    return 0;
  }),
            255);
}

}  // namespace
