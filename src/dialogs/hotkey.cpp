/*
 * Finds, measures and draws the hotkey of a label, and writes text on the bottom screen row.
 * HotkeyCode and DrawLabel both fall back to FirstNonBlank when no usable marker is there, so the
 * key that works and the letter that is highlighted must follow the same rule. Positions are
 * 1-based, but HotkeyPosition counts in the label with its marker and StripHotkey in the label
 * without it.
 */
#include "src/dialogs/hotkey.h"

#include <algorithm>

#include "src/support/string_helpers.h"

namespace dialogs {

// For "Fi@le" the marker is at index 2 and the result is 4, the place of "l" with the marker still
// counted.
int HotkeyPosition(std::string_view label) {
  const size_t at = label.find(kHotkeyMarker);
  if (at == std::string_view::npos || at + 1 == label.size()) return 0;
  return static_cast<int>(at) + 2;
}

bool StripHotkey(std::string& label, int& position) {
  const size_t at = label.find(kHotkeyMarker);
  if (at == std::string::npos) {
    position = 0;
    return false;
  }
  label.erase(at, 1);
  // The character after the marker has moved into its place: "Fi@le" becomes "File" with position
  // 3. A marker in the last place gives a position one past the end, which callers must test for.
  position = static_cast<int>(at) + 1;
  return true;
}

int FirstNonBlank(std::string_view label) {
  const size_t at = label.find_first_not_of(' ');
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

int LabelWidth(std::string_view label) {
  const bool marked = label.find(kHotkeyMarker) != std::string_view::npos;
  return static_cast<int>(label.size()) - (marked ? 1 : 0);
}

uint8_t HotkeyCode(std::string_view label) {
  int p = HotkeyPosition(label);
  if (p == 0) p = FirstNonBlank(label);
  if (p == 0) return 0;
  return screen::Crt::AltKeyCode(label[static_cast<size_t>(p) - 1]);
}

void DrawLabel(screen::Crt& crt, std::string_view label, uint8_t hotkeyColour) {
  const uint8_t attr = crt.GetTextAttr();
  std::string text(label);
  int hotkey = 0;
  // A marker in the last place marks nothing: the first non-blank character is the hotkey.
  if (!StripHotkey(text, hotkey) || hotkey > static_cast<int>(text.size())) hotkey = FirstNonBlank(text);
  if (hotkey == 0) {
    crt.Write(text);
    return;
  }
  // Three runs rather than one Write per character: the same cells, a third of the work.
  const auto at = static_cast<size_t>(hotkey) - 1;
  crt.Write(std::string_view(text).substr(0, at));
  crt.SetTextColor(hotkeyColour);
  crt.Write(support::UpperCased(text.substr(at, 1)));
  crt.SetTextAttr(attr);
  crt.Write(std::string_view(text).substr(at + 1));
}

void WriteBottomRow(screen::Crt& crt, pc::Memory& mem, int column, std::string_view text) {
  const int cols = crt.ScreenCols();
  if (column < 1 || text.empty()) return;
  // Cuts what would run past the right edge: from column 78 of 80, three characters remain.
  text = text.substr(0, static_cast<size_t>(std::max(cols - column + 1, 0)));
  const bool reachesEnd = column + static_cast<int>(text.size()) - 1 == cols;
  crt.GotoXY(column, 1);
  crt.Write(reachesEnd ? text.substr(0, text.size() - 1) : text);
  if (!reachesEnd) return;
  screen::PointerHidden hidden(crt);
  // A cell takes two bytes, the character low and the attribute high. On an 80 by 25 screen the
  // last one lies at (24 * 80 + 79) * 2 = 3998.
  const uint32_t cell = pc::Linear(crt.VideoSegment(), 0) +
                        static_cast<uint32_t>((crt.ScreenRows() - 1) * cols + (cols - 1)) * 2;
  mem.Write16(cell, static_cast<uint16_t>((crt.GetTextAttr() << 8) | static_cast<uint8_t>(text.back())));
}

}  // namespace dialogs
