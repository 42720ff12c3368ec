#pragma once
// The software text pointer: one cell of the active page shown through the screen and
// cursor masks, as a DOS driver draws it, and the screen geometry it is drawn on.

#include <cstdint>

#include "platform/pc/memory.h"

namespace mouse {

// The screen as the driver sees it, from the BIOS mode byte: pixel coordinates over text cells
// (16 pixels a cell in 40-column modes, 8 otherwise; 8 pixel rows a cell).
struct TextGeometry {
  bool textMode = true;  // graphics modes get no text pointer
  int columns = 80;
  int rows = 25;
  int cellWidth = 8;
  int cellHeight = 8;
  uint16_t segment = 0;
  uint16_t pageOffset = 0;

  int Width() const { return columns * cellWidth; }
  int Height() const { return rows * cellHeight; }
  // The linear address of the cell under pixel x, y (kept inside the page).
  uint32_t CellAt(int x, int y) const;
};

TextGeometry ReadGeometry(const pc::Memory& mem);

class TextPointer {
 public:
  // Saves the cell and shows (saved AND screenMask) XOR cursorMask in its place.
  void Draw(pc::Memory& mem, uint32_t cell, uint16_t screenMask, uint16_t cursorMask);
  // Puts the saved word back, unless the program has written the cell since it was drawn:
  // then the program's word stays.
  void Erase(pc::Memory& mem);
  bool Drawn() const { return drawn_; }

 private:
  bool drawn_ = false;
  uint32_t cell_ = 0;
  uint16_t saved_ = 0;
  uint16_t shown_ = 0;
};

}  // namespace mouse
