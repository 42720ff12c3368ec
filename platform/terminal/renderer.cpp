/*
 * Turns a PC text page into terminal escape output by comparing each cell with a copy of the last
 * frame and sending only the differences. Draw gathers a frame in one string, moving and colouring
 * through helpers that stay silent when the terminal is already in the wanted state. That tracked
 * position, attribute and cell copy must match what was really sent, so anything else written to
 * the terminal calls for Invalidate before the next Draw.
 */
#include "platform/terminal/renderer.h"

#include <cstdio>

#include "platform/pc/cp437.h"

namespace terminal {

namespace {
constexpr std::string_view kSyncBegin = "\x1b[?2026h";
constexpr std::string_view kSyncEnd = "\x1b[?2026l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr uint8_t kBright = 0x08;
constexpr uint8_t kBlinkBit = 0x80;
// Rewriting a few unchanged cells is shorter than a cursor move.
constexpr int kMaxGapToRewrite = 4;

// PC colour numbers are BGR, ANSI's RGB.
int AnsiColour(uint8_t pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }

// Character in the low byte, attribute in the high one: 0x41 followed by 0x1F gives 0x1F41.
uint16_t Cell(const pc::Screen& s, int column, int row) {
  const size_t at = (static_cast<size_t>(row) * s.columns + column) * 2;
  return static_cast<uint16_t>(s.cells[at] | (s.cells[at + 1] << 8));
}
}  // namespace

// The leading 0 clears an earlier blink, since 5 is only ever added. With blink on, 0x9E gives
// 0;93;44;5; with it off, 0;93;104.
std::string Renderer::AttributeSequence(uint8_t attribute, bool blink) {
  const uint8_t fg = attribute & 0x0F;
  uint8_t bg = (attribute >> 4) & 0x0F;
  const bool blinking = blink && (attribute & kBlinkBit) != 0;
  if (blink) bg &= 0x07;  // bit 7 blinks instead of brightening the background
  char text[48];
  std::snprintf(text, sizeof text, "\x1b[0;%d;%d%sm",
                (fg & kBright ? 90 : 30) + AnsiColour(fg), (bg & kBright ? 100 : 40) + AnsiColour(bg),
                blinking ? ";5" : "");
  return text;
}

void Renderer::MoveTo(std::string& out, int column, int row) {
  if (row == row_ && column == column_) return;
  char text[32];
  if (row == row_) {
    std::snprintf(text, sizeof text, "\x1b[%dG", column + 1);
  } else {
    std::snprintf(text, sizeof text, "\x1b[%d;%dH", row + 1, column + 1);
  }
  out += text;
  row_ = row;
  column_ = column;
}

// Blink is not compared here: Draw resets attribute_ to -1 when it changes, which no attribute
// byte equals.
void Renderer::SetAttribute(std::string& out, uint8_t attribute, bool blink) {
  if (attribute_ == attribute) return;
  out += AttributeSequence(attribute, blink);
  attribute_ = attribute;
}

void Renderer::Draw(const pc::Screen& screen) {
  std::string out;
  if (!valid_ || screen.columns != columns_ || screen.blink != blink_) {
    valid_ = false;
    attribute_ = -1;
    row_ = column_ = -1;
    cursorColumn_ = cursorRow_ = -1;
    out += "\x1b[0m\x1b[2J";
  }
  const int rows = std::min(screen.rows, 25);
  for (int row = 0; row < rows; ++row) {
    int lastWritten = -1000;
    for (int col = 0; col < screen.columns; ++col) {
      const uint16_t cell = Cell(screen, col, row);
      const size_t at = static_cast<size_t>(row) * screen.columns + col;
      // While valid_ is false the stored cells count for nothing and every cell is sent.
      if (valid_ && cells_[at] == cell) continue;
      // Fill a short gap of unchanged cells rather than moving over it.
      if (row == row_ && col > column_ && col - column_ <= kMaxGapToRewrite && lastWritten >= 0) {
        // With the cursor at 11 and the next change at 14, cells 11 to 13 are sent again; they
        // equal the stored ones, so cells_ needs no update.
        for (int gap = column_; gap < col; ++gap) {
          const uint16_t g = Cell(screen, gap, row);
          SetAttribute(out, static_cast<uint8_t>(g >> 8), screen.blink);
          pc::AppendUtf8(out, pc::kCp437Glyphs[g & 0xFF]);
        }
        column_ = col;
      }
      MoveTo(out, col, row);
      SetAttribute(out, static_cast<uint8_t>(cell >> 8), screen.blink);
      pc::AppendUtf8(out, pc::kCp437Glyphs[cell & 0xFF]);
      cells_[at] = cell;
      lastWritten = col;
      ++column_;
      if (column_ >= screen.columns) column_ = row_ = -1;  // the terminal may wrap or not
    }
  }
  const bool show = screen.cursorVisible && screen.textMode;
  if (show) {
    if (screen.cursorColumn != column_ || screen.cursorRow != row_ || !valid_) {
      // Comes after the cells, as writing them moves the terminal's cursor.
      MoveTo(out, screen.cursorColumn, screen.cursorRow);
    }
    if (!cursorShown_ || !valid_) out += kShowCursor;
  } else if (cursorShown_ || !valid_) {
    out += kHideCursor;
  }
  cursorShown_ = show;
  columns_ = screen.columns;
  blink_ = screen.blink;
  // Set last, because the cell and cursor tests above need the old value.
  valid_ = true;
  if (out.empty()) return;
  if (synchronized_) {
    output_(std::string(kSyncBegin) + out + std::string(kSyncEnd));
  } else {
    output_(out);
  }
}

}  // namespace terminal
