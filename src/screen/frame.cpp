/*
 * Draws the parts of a text-mode box. Clearing and the title go through Crt's current window,
 * while frame and shadow are written straight into page memory by screen coordinates. DrawBox
 * joins clearing, frame and shadow and leaves the box as the window, from which DrawTitle then
 * takes its row and width.
 */
#include "src/screen/frame.h"

#include <algorithm>
#include <string>

namespace screen {

void DrawBox(Crt& crt, pc::Memory& mem, const FrameChars& chars, int left, int top, int right,
             int bottom, uint8_t frameFg, bool framed, bool shadowed) {
  crt.SetWindow(left, top, right, bottom);
  crt.ClearWindow();
  if (!framed && !shadowed) return;
  crt.SetWindow(1, 1, crt.ScreenCols(), crt.ScreenRows());
  if (framed) DrawFrame(crt, mem, chars, left, top, right, bottom, frameFg);
  if (shadowed) DrawShadow(crt, mem, left, top, right, bottom);
  crt.SetWindow(left, top, right, bottom);
}

void DrawFrame(Crt& crt, pc::Memory& mem, const FrameChars& chars, int left, int top, int right,
               int bottom, uint8_t frameFg) {
  using namespace frame_char;
  crt.SetTextColor(frameFg);
  // Straight into the page: a Write into the screen's bottom-right cell would scroll it.
  PointerHidden hidden(crt);
  const uint32_t page = pc::Linear(crt.VideoSegment(), 0);
  // Attribute in the high byte, character in the low: 0x1F and 0xDA make 0x1FDA. Read after
  // SetTextColor, or the frame would keep the previous colour.
  const auto cell = static_cast<uint16_t>(crt.GetTextAttr() << 8);
  const auto put = [&](int column, int row, size_t which) {
    const auto at = static_cast<uint32_t>((row - 1) * crt.ScreenCols() + (column - 1)) * 2;
    mem.Write16(page + at, static_cast<uint16_t>(cell | chars[which]));
  };
  put(left, top, kTopLeft);
  put(left, bottom, kBottomLeft);
  put(right, top, kTopRight);
  put(right, bottom, kBottomRight);
  for (int column = left + 1; column < right; ++column) {
    put(column, top, kHorizontal);
    put(column, bottom, kHorizontal);
  }
  for (int row = top + 1; row < bottom; ++row) {
    put(left, row, kVertical);
    put(right, row, kVertical);
  }
}

bool ShadowFits(Crt& crt, int right, int bottom) {
  // On an 80 by 25 page right may be at most 78, so that right + 2 is still column 80, and bottom
  // at most 23.
  return crt.IsColourScreen() && right < crt.ScreenCols() - 1 && bottom < crt.ScreenRows() - 1;
}

void DrawShadow(Crt& crt, pc::Memory& mem, int left, int top, int right, int bottom) {
  if (!ShadowFits(crt, right, bottom)) return;
  PointerHidden hidden(crt);
  const uint32_t page = pc::Linear(crt.VideoSegment(), 0);
  // The final + 1 picks the attribute byte, so the characters under the shadow stay as they are.
  const auto attrAt = [&](int column, int row) {
    return page + static_cast<uint32_t>((row - 1) * crt.ScreenCols() + (column - 1)) * 2 + 1;
  };
  // A box two columns wide still gets one shadow cell below it.
  for (int column = std::min(left + 2, right); column <= right; ++column) {
    mem.Write8(attrAt(column, bottom + 1), kShadowAttr);
  }
  for (int row = top + 1; row <= bottom + 1; ++row) {
    mem.Write8(attrAt(right + 1, row), kShadowAttr);
    mem.Write8(attrAt(right + 2, row), kShadowAttr);
  }
}

void DrawTitle(Crt& crt, uint8_t titleFg, uint8_t titleBg, std::string_view title) {
  if (title.empty()) return;
  const TextState window = crt.GetTextState();
  const int width = window.right - window.left + 1;
  // A title wider than the box would wrap into it.
  title = title.substr(0, static_cast<size_t>(width));
  // Window 10 to 30 with a 6-character title: 10 - 3 + 1 = column 8. A 20-character title in a
  // 20-column box gives 9 - 10 + 1 = 0, which the max lifts to 1.
  const int column = std::max((window.right - window.left) / 2 - static_cast<int>(title.size() / 2) + 1, 1);
  crt.SetTextColor(titleFg);
  crt.SetTextBackground(titleBg);
  crt.GotoXY(column, 1);
  crt.Write(title);
}

}  // namespace screen
