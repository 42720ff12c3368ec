// The texts the terminal front end writes outside the PC's page: the page kept after a
// one-command run, the notice of a terminal that is too small.

#include "platform/terminal/terminal_console.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace terminal {
namespace {

// Builds a page from rows of code page bytes, starting at the top; cells not given stay blank. A
// row may have at most 80 characters, since a longer one would run on into the next.
pc::Screen Page(const std::vector<std::string>& rows) {
  pc::Screen screen;
  for (size_t i = 0; i < screen.cells.size(); i += 2) {
    screen.cells[i] = ' ';
    screen.cells[i + 1] = 0x07;
  }
  for (size_t row = 0; row < rows.size(); ++row) {
    for (size_t column = 0; column < rows[row].size(); ++column) {
      screen.cells[(row * 80 + column) * 2] = static_cast<uint8_t>(rows[row][column]);
    }
  }
  return screen;
}

TEST(PageText, KeepsTheUsedRowsWithoutTrailingBlanksInUnicode) {
  struct Case {
    std::vector<std::string> rows;
    std::string text;
  };
  // Blank rows above the last used one stay as empty lines, those below it vanish. The bytes 94h
  // and E1h are ö and ß in code page 437; the literal is split after E1 so that the following e is
  // not read as a hex digit.
  const Case cases[] = {
      {{}, ""},
      {{"C:\\>VER", "", "MS-DOS Version 5.00   ", ""}, "C:\\>VER\r\n\r\nMS-DOS Version 5.00\r\n"},
      {{"", "", "Gr\x94\xe1" "e \xc9\xcd\xbb"}, "\r\n\r\nGröße ╔═╗\r\n"},
      {{std::string(80, 'x')}, std::string(80, 'x') + "\r\n"},
      {{std::string("\0\0A", 3)}, "  A\r\n"},  // a NUL cell shows as a blank
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PageText(Page(c.rows)), c.text) << c.text;
  }
  std::vector<std::string> full(25, "Zeile");
  full[24] = "unten";
  const std::string text = PageText(Page(full));
  EXPECT_EQ(text.substr(text.size() - 7), "unten\r\n") << "the bottom row too";
}

TEST(WrapWords, BreaksBetweenWordsWithinTheWidth) {
  const std::string notice = "Das Terminal ist zu klein: die Arbeitsstation braucht 80 x 25 Zeichen.";
  for (int width : {20, 40, 79}) {
    std::istringstream lines(WrapWords(notice, width));
    std::string line, joined;
    while (std::getline(lines, line)) {
      // getline stops at the line feed and leaves the carriage return of the CR LF pair.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      EXPECT_LE(line.size(), static_cast<size_t>(width)) << width << ": " << line;
      EXPECT_NE(line.front(), ' ') << line;
      // Joining the lines with single blanks must give back the notice exactly.
      joined += (joined.empty() ? "" : " ") + line;
    }
    EXPECT_EQ(joined, notice) << "no word split or lost at " << width;
  }
  EXPECT_EQ(WrapWords(notice, 200), notice);
  // "Überlänge" is nine characters but eleven bytes in UTF-8, so it just fits.
  EXPECT_EQ(WrapWords("Überlänge ä", 9), "Überlänge\r\nä") << "a column per character, not per byte";
}

}  // namespace
}  // namespace terminal
