/*
 * Works out where a pixel position falls in text memory and swaps the pointer's word in and out
 * there. ReadGeometry derives the layout from the BIOS data, CellAt turns a position into an
 * address, and Draw and Erase must alternate, since there is room for a single saved cell.
 */
#include "platform/mouse/text_pointer.h"

#include <algorithm>
#include <cassert>

#include "platform/pc/bios_data_area.h"
#include "platform/pc/far_ptr.h"
#include "platform/pc/video_adapter.h"

namespace mouse {

namespace {
constexpr int kTextRows = 25;
constexpr int kNarrowColumns = 40;
constexpr int kNarrowCellWidth = 16;
constexpr int kCellWidth = 8;
constexpr int kCellHeight = 8;
constexpr int kBytesPerCell = 2;
}  // namespace

uint32_t TextGeometry::CellAt(int x, int y) const {
  const int column = std::clamp(x / cellWidth, 0, columns - 1);
  const int row = std::clamp(y / cellHeight, 0, rows - 1);
  // At 80 columns, x = 100 and y = 30 give column 12, row 3 and offset (3 * 80 + 12) * 2 = 504.
  const auto offset = static_cast<uint32_t>((row * columns + column) * kBytesPerCell);
  return pc::Linear(segment, pageOffset) + offset;
}

TextGeometry ReadGeometry(const pc::Memory& mem) {
  const uint8_t mode = mem.Read8(pc::bda::At(pc::bda::kVideoMode));
  TextGeometry g;
  g.textMode = pc::VideoAdapter::IsTextMode(mode);
  g.columns = pc::VideoAdapter::ColumnsOf(mode);
  g.rows = kTextRows;
  g.cellWidth = g.columns == kNarrowColumns ? kNarrowCellWidth : kCellWidth;
  g.cellHeight = kCellHeight;
  g.segment = mode == pc::kMonoTextMode ? pc::kMonoSegment : pc::kColourSegment;
  g.pageOffset = mem.Read16(pc::bda::At(pc::bda::kPageOffset));
  return g;
}

void TextPointer::Draw(pc::Memory& mem, uint32_t cell, uint16_t screenMask, uint16_t cursorMask) {
  assert(!drawn_);
  saved_ = mem.Read16(cell);
  // With masks 77FFh and 7700h, 0741h becomes 7041h: the same character with its colours swapped.
  shown_ = static_cast<uint16_t>((saved_ & screenMask) ^ cursorMask);
  mem.Write16(cell, shown_);
  cell_ = cell;
  drawn_ = true;
}

void TextPointer::Erase(pc::Memory& mem) {
  if (!drawn_) return;
  drawn_ = false;
  if (mem.Read16(cell_) == shown_) mem.Write16(cell_, saved_);
}

}  // namespace mouse
