/*
 * Checks how the harness reads back a text screen and compares it with a golden file. The
 * fixture's program draws a known page straight into colour text memory and the cursor registers,
 * then polls forever, so its tests begin with the page complete and the program idle. They read
 * that page as text, attributes, cursor state or a dump. The dump is also the form that is written
 * to a golden file and compared with one.
 */
#include "platform/harness/golden.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/harness/harness.h"
#include "platform/pc/video_adapter.h"

namespace {

using pc::kColourSegment;

struct Cell {
  int column;  // 1-based
  int row;
  uint8_t ch;
  uint8_t attribute;
};

// A small screen: a title in white on blue, and a row with a CP437 letter, a 0 byte, a
// frame corner and a PC glyph, each in its own colours; the cursor at column 6, row 3.
void DrawSample(pc::Machine& m) {
  std::vector<Cell> cells;
  const std::string title = "Hello, world";
  for (size_t i = 0; i < title.size(); ++i) {
    cells.push_back({static_cast<int>(i) + 1, 1, static_cast<uint8_t>(title[i]), 0x1F});
  }
  cells.push_back({10, 3, 0x84, 0x4E});
  cells.push_back({11, 3, 0x00, 0x70});
  cells.push_back({12, 3, 0xC9, 0x07});
  cells.push_back({13, 3, 0x01, 0x8F});
  cells.push_back({80, 25, 'Z', 0x2A});
  for (const Cell& c : cells) {
    // A cell takes two bytes, the character and then its attribute. Column 12 of row 3 lies at (2
    // * 80 + 11) * 2 = 342 bytes into the page.
    const uint32_t at = pc::Linear(kColourSegment, 0) +
                        static_cast<uint32_t>(((c.row - 1) * 80 + (c.column - 1)) * 2);
    m.Mem().Write8(at, c.ch);
    m.Mem().Write8(at + 1, c.attribute);
  }
  // The controller counts cells from 0, not bytes: column 6, row 3 is cell 165, sent as high byte
  // 00h and low byte A5h.
  constexpr uint16_t kCursor = 2 * 80 + 5;
  pc::Cpu& cpu = m.GetCpu();
  // Each write to the index port selects the register that the next data write reaches, so the
  // pairs must keep this order.
  cpu.Out(pc::video_port::kColourIndex, pc::crtc::kCursorHigh);
  cpu.Out(pc::video_port::kColourData, static_cast<uint8_t>(kCursor >> 8));
  cpu.Out(pc::video_port::kColourIndex, pc::crtc::kCursorLow);
  cpu.Out(pc::video_port::kColourData, static_cast<uint8_t>(kCursor & 0xFF));
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class HarnessScreen : public ::testing::Test {
 protected:
  HarnessScreen() : h(Options()) {
    // The first step ends at the first poll, which comes after the whole sample has been drawn.
    h.Start([](pc::Machine& m) -> int {
      DrawSample(m);
      for (;;) m.IdlePoll();
    });
    h.RunUntilIdle();
  }
  // Static because it is called while h, a member of the fixture, is still being initialised.
  static harness::HarnessOptions Options() {
    harness::HarnessOptions o;
    o.goldenDirectory = SUITE_SOURCE_DIR "/tests/golden";
    return o;
  }
  std::filesystem::path Scratch(const char* name) {
    return std::filesystem::path(::testing::TempDir()) / name;
  }

  harness::Harness h;
};

TEST_F(HarnessScreen, ReadersSeeCharactersAttributesAndCursorOfThePage) {
  EXPECT_EQ(h.RowText(1).substr(0, 13), "Hello, world ");
  // Columns 10 to 13. The explicit length keeps the 0 byte, which would otherwise end the literal
  // after one character.
  EXPECT_EQ(h.RowCp437(3).substr(9, 4), std::string("\x84\x00\xC9\x01", 4));
  // The 0 byte shows as a blank, the others as their glyphs.
  EXPECT_EQ(h.RowText(3).substr(9), "ä ╔☺" + std::string(67, ' '));
  EXPECT_EQ(h.Char(10, 3), 0x84);
  EXPECT_EQ(h.Attribute(10, 3), 0x4E);
  EXPECT_EQ(h.Char(80, 25), 'Z');
  EXPECT_EQ(h.Attribute(80, 25), 0x2A);
  const harness::CursorState cursor = h.Cursor();
  EXPECT_EQ(cursor.column, 6);
  EXPECT_EQ(cursor.row, 3);
  EXPECT_TRUE(cursor.visible);
}

TEST_F(HarnessScreen, CursorTurnedOffInTheControllerIsNotVisible) {
  h.GetMachine().GetCpu().Out(pc::video_port::kColourIndex, pc::crtc::kCursorStart);
  h.GetMachine().GetCpu().Out(pc::video_port::kColourData, pc::crtc::kCursorDisabled);
  EXPECT_FALSE(h.Cursor().visible);
}

TEST_F(HarnessScreen, DumpHasOneLineOfGlyphsAndHexAttributesPerRow) {
  const std::vector<std::string> lines = Lines(h.Dump());
  ASSERT_EQ(lines.size(), 25u);
  const std::string& row3 = lines[2];
  // The row's text may hold blanks but the hex digits do not, so the last blank is the one that
  // parts them.
  const size_t blank = row3.rfind(' ');
  const std::string attributes = row3.substr(blank + 1);
  ASSERT_EQ(attributes.size(), 160u);
  // Two digits per cell put column 10 at offset (10 - 1) * 2 = 18, and eight digits cover columns
  // 10 to 13.
  EXPECT_EQ(attributes.substr(18, 8), "4E70078F");
  // Offsets count UTF-8 bytes: nine leading blanks of one byte each, then 2 + 1 + 3 + 3 = 9 bytes
  // for the four glyphs.
  EXPECT_EQ(row3.substr(0, blank).substr(9, 9), "ä ╔☺");
  EXPECT_EQ(lines[0].substr(lines[0].rfind(' ') + 1, 4), "1F1F");
  EXPECT_EQ(lines[24].substr(lines[24].size() - 2), "2A");
}

TEST_F(HarnessScreen, MatchesTheGoldenFile) { EXPECT_TRUE(h.ExpectGolden("harness_sample")); }

TEST_F(HarnessScreen, MismatchNamesTheFileTheRowAndTheFirstColumn) {
  const std::filesystem::path file = Scratch("harness_mismatch.txt");
  // The call with true writes the dump as the golden file, and the one with false compares against
  // it.
  ASSERT_TRUE(harness::MatchGolden(h.Dump(), file, true));
  ASSERT_TRUE(harness::MatchGolden(h.Dump(), file, false));
  const uint32_t cell = pc::Linear(kColourSegment, 0) + (2 * 80 + 11) * 2;  // column 12, row 3
  h.Mem().Write8(cell, 'x');
  // Changing both bytes of one cell must give a text and an attribute difference, yet count as a
  // single row.
  h.Mem().Write8(cell + 1, 0x0C);
  const ::testing::AssertionResult r = harness::MatchGolden(h.Dump(), file, false);
  EXPECT_FALSE(r);
  const std::string message = r.message();
  EXPECT_NE(message.find(file.string()), std::string::npos) << message;
  EXPECT_NE(message.find("in 1 row(s)"), std::string::npos) << message;
  EXPECT_NE(message.find("row 3 text, from column 12"), std::string::npos) << message;
  EXPECT_NE(message.find("row 3 attributes, from column 12"), std::string::npos) << message;
  EXPECT_NE(message.find("golden |         ä ╔☺"), std::string::npos) << message;
  EXPECT_NE(message.find("screen |         ä x☺"), std::string::npos) << message;
  std::filesystem::remove(file);
}

TEST_F(HarnessScreen, MissingGoldenFileTellsHowToWriteIt) {
  const ::testing::AssertionResult r =
      harness::MatchGolden(h.Dump(), Scratch("harness_no_such_file.txt"), false);
  EXPECT_FALSE(r);
  EXPECT_NE(std::string(r.message()).find("UPDATE_GOLDEN=1"), std::string::npos) << r.message();
}

TEST(HarnessGolden, WithoutAGoldenDirectoryNothingMatches) {
  harness::Harness h;
  EXPECT_FALSE(h.ExpectGolden("harness_sample"));
}

}  // namespace
