// Window, cursor and output: the refusals, wrapping and scrolling at the window's edges, CR
// and LF, centring, the hidden cursor.

#include <gtest/gtest.h>

#include "tests/src/screen/crt_fixture.h"

namespace {

using crt_test::CrtcCursor;
using crt_test::Modules;
using crt_test::PageAttr;
using crt_test::PageChar;
using crt_test::Rig;

// Runs `body` after InitCRT(3, 16) on a cleared screen.
void WithCrt(const std::function<void(Modules&)>& body) {
  // Checks window limits, text output and cursor placement by reading the results back from video
  // memory and the CRTC's registers. Each test passes a body to this helper, which boots a new
  // rig, so no window, attribute or cursor carries over from one call to the next. Cursor calls
  // use coordinates relative to the window, while the page helpers use screen cells, both counted
  // from 1. Many expected values are therefore a window position plus the window's origin.
  Rig rig;
  EXPECT_EQ(rig.Run([&](Modules& m) {
    m.crt.InitCRT(3, 16, false);
    // The checks for blank cells rely on the page being cleared first.
    m.crt.ClearWindow();
    body(m);
    return 0;
  }),
            0);
}

// Columns and row are those of the screen, both ends included, and blanks are kept, so the result
// is always right - left + 1 characters long.
std::string WindowRow(pc::Memory& mem, int left, int right, int row) {
  std::string s;
  for (int c = left; c <= right; ++c) s += static_cast<char>(PageChar(mem, c, row));
  return s;
}

TEST(CrtWindow, GotoXYOutsideTheWindowLeavesTheCursor) {
  WithCrt([](Modules& m) {
    m.crt.SetWindow(11, 6, 30, 10);  // 20 x 5
    const struct {
      int column, row;
      bool taken;
    } cases[] = {{1, 1, true},  {20, 5, true}, {0, 3, false},  {21, 3, false},
                 {5, 0, false}, {5, 6, false}, {-1, 2, false}, {300, 2, false}};
    for (const auto& c : cases) {
      // Each case starts from a known cell, and a refusal must leave both parts alone: (21, 3)
      // keeps row 2 although row 3 alone would be valid.
      m.crt.GotoXY(7, 2);
      m.crt.GotoXY(c.column, c.row);
      EXPECT_EQ(m.crt.WhereX(), c.taken ? c.column : 7) << c.column << "," << c.row;
      EXPECT_EQ(m.crt.WhereY(), c.taken ? c.row : 2) << c.column << "," << c.row;
    }
  });
}

// A window may be as small as one cell, but not inverted or beyond 80 x 25. The cursor keeps its
// relative position even when a window is accepted that no longer contains it: after (3, 3, 3, 3)
// it still reads 3, 4.
TEST(CrtWindow, SetWindowRefusesBadRectanglesAndKeepsTheCursor) {
  WithCrt([](Modules& m) {
    const struct {
      int left, top, right, bottom;
      bool taken;
    } cases[] = {{5, 5, 5, 9, true},    {1, 1, 80, 25, true},  {6, 5, 5, 9, false},
                 {5, 9, 9, 8, false},   {0, 1, 10, 10, false}, {1, 0, 10, 10, false},
                 {1, 1, 81, 10, false}, {1, 1, 10, 26, false}, {3, 3, 3, 3, true}};
    for (const auto& c : cases) {
      // No case uses this rectangle, so finding the case's own edges afterwards proves that it was
      // accepted.
      m.crt.SetWindow(2, 2, 40, 20);
      m.crt.GotoXY(3, 4);
      m.crt.SetWindow(c.left, c.top, c.right, c.bottom);
      const screen::TextState s = m.crt.GetTextState();
      const bool taken = s.left == c.left && s.top == c.top && s.right == c.right && s.bottom == c.bottom;
      EXPECT_EQ(taken, c.taken) << c.left << "," << c.top << "," << c.right << "," << c.bottom;
      EXPECT_EQ(s.column, 3);
      EXPECT_EQ(s.row, 4);
    }
  });
}

TEST(CrtWrite, WrapsAtTheRightEdgeAndScrollsTheWindowAtTheBottom) {
  WithCrt([](Modules& m) {
    pc::Memory& mem = m.rt.Mem();
    m.crt.SetWindow(11, 6, 15, 8);  // 5 x 3
    m.crt.SetTextAttr(0x1F);
    m.crt.Write("abcde");
    EXPECT_EQ(m.crt.WhereX(), 1) << "the cursor wraps at once after the last column";
    EXPECT_EQ(m.crt.WhereY(), 2);
    // With the first five, 17 characters go into 15 cells. The o fills the last cell and wraps,
    // which scrolls "abcde" out at once; p and q then land on the new bottom row, leaving the
    // cursor at column 3.
    m.crt.Write("fghijklmnopq");
    EXPECT_EQ(WindowRow(mem, 11, 15, 6), "fghij");
    EXPECT_EQ(WindowRow(mem, 11, 15, 7), "klmno");
    EXPECT_EQ(WindowRow(mem, 11, 15, 8), "pq   ");
    EXPECT_EQ(m.crt.WhereX(), 3);
    EXPECT_EQ(m.crt.WhereY(), 3);
    EXPECT_EQ(PageChar(mem, 10, 6), ' ') << "outside the window untouched";
    EXPECT_EQ(PageChar(mem, 16, 8), ' ');
    EXPECT_EQ(PageAttr(mem, 15, 8), 0x1F) << "the new bottom row is in the attribute";
    EXPECT_EQ(PageAttr(mem, 11, 6), 0x1F);
  });
}

// CR only goes back to column 1, so c replaces a. LF also returns to column 1: "cd" ends at column
// 3 of the next row, not at 5. Codes 01h and 1Bh are drawn as characters. After six letters the
// cursor has already wrapped, so the CR acts on row 3 and leaves row 2 whole.
TEST(CrtWrite, ControlCharacters) {
  const struct {
    const char* text;
    uint8_t column, row;
    const char* row2;  // window row 2 afterwards
  } cases[] = {
      {"ab\rc", 2, 2, "cb    "},
      {"ab\ncd", 3, 3, "ab    "},
      {"\x01\x1b", 3, 2, "\x01\x1b    "},
      {"abcdef\r", 1, 3, "abcdef"},
  };
  for (const auto& c : cases) {
    WithCrt([&](Modules& m) {
      m.crt.SetWindow(1, 1, 6, 4);
      m.crt.GotoXY(1, 2);
      m.crt.Write(c.text);
      EXPECT_EQ(m.crt.WhereX(), c.column) << c.text;
      EXPECT_EQ(m.crt.WhereY(), c.row) << c.text;
      EXPECT_EQ(WindowRow(m.rt.Mem(), 1, 6, 2), c.row2) << c.text;
    });
  }
}

TEST(CrtWrite, NewLineScrollsOnlyBelowTheLastRowAndFillScreenHomesTheCursor) {
  WithCrt([](Modules& m) {
    pc::Memory& mem = m.rt.Mem();
    m.crt.SetWindow(1, 1, 4, 2);
    m.crt.FillScreen('#');
    EXPECT_EQ(m.crt.WhereX(), 1);
    EXPECT_EQ(m.crt.WhereY(), 1);
    // The fifth column lies outside the window and stays blank; the full second row shows that
    // filling the last cell does not scroll.
    EXPECT_EQ(WindowRow(mem, 1, 5, 2), "#### ");
    m.crt.Write("x");
    // From row 1 this only moves down; the next call starts on the last row and has to scroll.
    m.crt.NewLine(1);
    EXPECT_EQ(WindowRow(mem, 1, 4, 1), "x###");
    m.crt.NewLine(1);
    EXPECT_EQ(WindowRow(mem, 1, 4, 1), "####") << "scrolled once";
    EXPECT_EQ(WindowRow(mem, 1, 4, 2), "    ");
    m.crt.NewLine(0);
    EXPECT_EQ(m.crt.WhereY(), 2);
  });
}

// The left margin is half the free cells, rounded down: "abc" in 10 leaves 7, so 3 go to the left
// and the text starts at column 4. Text as wide as the window still fits; one character more is
// skipped whole, not cut.
TEST(CrtWrite, WriteCenteredLeavesTheOddCellOnTheRightAndSkipsTooLongText) {
  const struct {
    int width;
    const char* text;
    int firstColumn;  // 0: nothing written
  } cases[] = {{10, "abcd", 4}, {10, "abc", 4}, {9, "abc", 4}, {10, "abcdefghij", 1},
               {10, "abcdefghijk", 0}, {1, "a", 1}, {10, "", 0}};
  for (const auto& c : cases) {
    WithCrt([&](Modules& m) {
      m.crt.SetWindow(21, 3, 20 + c.width, 5);
      // Starting at column 2 shows that the text is placed by the window, not by the cursor; a
      // window one cell wide has no column 2, and GotoXY would refuse it.
      const int start = c.width >= 2 ? 2 : 1;
      m.crt.GotoXY(start, 2);
      m.crt.WriteCentered(c.text);
      // The window's top is screen row 3, so its row 2 is screen row 4.
      const std::string row = WindowRow(m.rt.Mem(), 21, 20 + c.width, 4);
      const std::string text = c.text;
      if (c.firstColumn == 0) {
        EXPECT_EQ(row, std::string(static_cast<size_t>(c.width), ' ')) << c.text;
        if (!text.empty()) {
          EXPECT_EQ(m.crt.WhereX(), start) << "the cursor does not move";
        }
      } else {
        EXPECT_EQ(row.find(text), static_cast<size_t>(c.firstColumn - 1)) << c.text << " in " << c.width;
      }
    });
  }
}

TEST(CrtCursor, HiddenCursorStaysBelowThePageUntilShown) {
  WithCrt([](Modules& m) {
    pc::Cpu& cpu = m.rt.Cpu();
    EXPECT_TRUE(m.crt.CursorHidden()) << "InitCRT hides it";
    // The page has 80 * 25 cells, so this address lies past its end, where no cursor can be seen.
    EXPECT_EQ(CrtcCursor(cpu), 80 * 26);
    m.crt.SetWindow(11, 6, 30, 10);
    m.crt.GotoXY(3, 2);
    m.crt.Write("ab");
    EXPECT_EQ(CrtcCursor(cpu), 80 * 26);
    // The logical cursor goes on moving while the hardware one stays parked.
    EXPECT_EQ(m.crt.WhereX(), 5);
    bool wasVisible = true;
    m.crt.SetCursorVisible(true, wasVisible);
    EXPECT_FALSE(wasVisible);
    // Window cell (5, 2) is screen column 15, row 7; counted from 0 that is 6 full rows and 14
    // cells.
    EXPECT_EQ(CrtcCursor(cpu), 80 * 6 + 14);
    m.crt.GotoXY(1, 1);
    EXPECT_EQ(CrtcCursor(cpu), 80 * 5 + 10);
    m.crt.SetCursorVisible(false, wasVisible);
    EXPECT_TRUE(wasVisible);
    EXPECT_EQ(CrtcCursor(cpu), 80 * 26);
  });
}

TEST(CrtState, TextStateRoundTripsAndAttributesSplit) {
  WithCrt([](Modules& m) {
    m.crt.SetWindow(3, 4, 50, 20);
    m.crt.GotoXY(7, 8);
    m.crt.SetTextAttr(0xE4);
    const screen::TextState saved = m.crt.GetTextState();
    // The attribute E4h splits into its low four bits, 4, and its high four bits, 14, so the
    // background keeps the top bit too.
    EXPECT_EQ(saved.foreground, 4);
    EXPECT_EQ(saved.background, 14);
    // Window and colour are changed here so that the restore has something to undo.
    m.crt.SetWindow(1, 1, 80, 25);
    m.crt.SetTextColor(1);
    m.crt.SetTextState(saved);
    EXPECT_EQ(m.crt.GetTextAttr(), 0xE4);
    EXPECT_EQ(m.crt.WhereX(), 7);
    EXPECT_EQ(m.crt.GetTextState().left, 3);
  });
}

}  // namespace
