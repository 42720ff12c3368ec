/*
 * Draws PC text pages through the renderer and inspects the escape sequences it hands to its
 * output callback. The fixture collects each callback call as one string, so the tests can check
 * both how many writes a frame costs and what they contain. The renderer remembers the page it
 * drew last, so the first Draw paints everything and later ones send differences only.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/terminal/renderer.h"

namespace {

pc::Screen Blank() {
  pc::Screen s;
  // A cell is two bytes, the character and then its attribute, hence the step of two.
  for (size_t i = 0; i < s.cells.size(); i += 2) {
    s.cells[i] = ' ';
    s.cells[i + 1] = 0x07;
  }
  s.cursorColumn = 0;
  s.cursorRow = 0;
  return s;
}

void Put(pc::Screen& s, int column, int row, uint8_t ch, uint8_t attr) {
  const size_t at = (static_cast<size_t>(row) * 80 + column) * 2;
  s.cells[at] = ch;
  s.cells[at + 1] = attr;
}

class RendererTest : public ::testing::Test {
 protected:
  std::vector<std::string> sent;
  terminal::Renderer r{[this](std::string_view s) { sent.emplace_back(s); }};
};

TEST_F(RendererTest, AnUnchangedPageSendsNothing) {
  pc::Screen s = Blank();
  r.Draw(s);
  ASSERT_EQ(sent.size(), 1u);
  r.Draw(s);
  EXPECT_EQ(sent.size(), 1u);
}

TEST_F(RendererTest, OneChangedCellSendsOneShortUpdate) {
  pc::Screen s = Blank();
  s.cursorColumn = 5;
  s.cursorRow = 2;
  r.Draw(s);
  // Drops the first full paint, so only the update is left to compare.
  sent.clear();
  Put(s, 40, 10, 0xB0, 0x1E);  // light shade, yellow on blue
  r.Draw(s);
  ASSERT_EQ(sent.size(), 1u);
  // Terminal positions count from 1: row 10, column 40 becomes 11;41. The cursor then returns to
  // its own cell, 3;6.
  EXPECT_EQ(sent[0], "\x1b[11;41H\x1b[0;93;44m░\x1b[3;6H");
}

TEST_F(RendererTest, ColoursAreSwappedToAnsiOrderAndBit7FollowsTheBlinkMode) {
  struct Case {
    uint8_t attribute;
    bool blink;
    const char* expected;
  };
  // For 9Ch the low digit gives light red, 91. With blinking on, bit 7 adds ";5" and leaves blue,
  // 44; with it off, the same bit brightens the background to 104.
  const Case cases[] = {
      {0x07, true, "\x1b[0;37;40m"},     // light gray on black
      {0x1F, true, "\x1b[0;97;44m"},     // white on blue (PC 1 is ANSI 4)
      {0x4E, true, "\x1b[0;93;41m"},     // yellow on red
      {0x9C, true, "\x1b[0;91;44;5m"},   // blinking light red on blue
      {0x9C, false, "\x1b[0;91;104m"},   // light red on light blue
      {0x70, true, "\x1b[0;30;47m"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(terminal::Renderer::AttributeSequence(c.attribute, c.blink), c.expected)
        << std::hex << int{c.attribute} << " blink " << c.blink;
  }
}

TEST_F(RendererTest, ControlCodesShowAsThePcGlyphsAndTheHiddenCursorIsHidden) {
  pc::Screen s = Blank();
  Put(s, 0, 0, 0x01, 0x07);
  Put(s, 1, 0, 0x00, 0x07);
  s.cursorVisible = false;
  r.Draw(s);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("☺ "), std::string::npos);
  EXPECT_NE(sent[0].find("\x1b[?25l"), std::string::npos);
}

TEST_F(RendererTest, SynchronizedOutputWrapsAFrame) {
  r.SetSynchronized(true);
  r.Draw(Blank());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].rfind("\x1b[?2026h", 0), 0u);
  // The closing sequence is eight bytes long.
  EXPECT_EQ(sent[0].substr(sent[0].size() - 8), "\x1b[?2026l");
}

}  // namespace
