/*
 * Keeps a linked list of strings on the emulated heap and lets the user pick one in a framed box.
 * PickFromList sizes the box, draws it and then polls mouse and keyboard in turn until one of them
 * ends the choice. Both change the current item and the top row in the shared Box and redraw
 * through DrawRows, which also records the highlighted text as the pick. A list that fits its box
 * wraps around at the ends; a longer one scrolls and stops there.
 */
#include "src/dialogs/list_picker.h"

#include <algorithm>

namespace dialogs {

using screen::ColourSlot;

namespace {
constexpr uint8_t kPgUp = 73;
constexpr uint8_t kPgDn = 81;
constexpr uint8_t kUp = 72;
constexpr uint8_t kDown = 80;
constexpr uint16_t kLeftAlone = 1;
constexpr int kArrowsFrom = 5;  // box heights that have room for the arrow marks
}  // namespace

ListPicker::ListPicker(runtime::Runtime& runtime, screen::Crt& crt, screen::CrtFaults& faults,
                       screen::WindowStack& windows, const screen::ColourTable& colours)
    : runtime_(runtime), crt_(crt), faults_(faults), windows_(windows), colours_(colours) {}

void ListPicker::AddListItem(std::string_view text) {
  const pc::FarPtr block = runtime_.GetMem(sizeof(StringListItem));
  if (block.IsNull()) faults_.CrtError(screen::crt_error::kHeap);
  Item(block).text.Assign(text);
  Item(block).next.Set(pc::FarPtr());
  if (head_.IsNull()) {
    head_ = block;
    // The count restarts here and not in ClearList, so a null head_, not count_, is the sign of an
    // empty list.
    count_ = 1;
  } else {
    Item(tail_).next.Set(block);
    ++count_;
  }
  tail_ = block;
}

void ListPicker::ClearList() {
  while (!head_.IsNull()) {
    // The link has to be read before the block that holds it is freed.
    const pc::FarPtr next = Item(head_).next.Get();
    runtime_.FreeMem(head_, sizeof(StringListItem));
    head_ = next;
  }
  tail_ = pc::FarPtr();
}

// Counts from 1 and returns null past the end. Any n below 1 gives the head, which is why ItemText
// tests n first.
pc::FarPtr ListPicker::ItemAt(int n) {
  pc::FarPtr at = head_;
  for (int i = 1; i < n && !at.IsNull(); ++i) at = Item(at).next.Get();
  return at;
}

std::string ListPicker::ItemText(int n) {
  const pc::FarPtr at = n >= 1 ? ItemAt(n) : pc::FarPtr();
  return at.IsNull() ? std::string() : Item(at).text.Str();
}

// Has to run after each change of current and before the box is left, because box.picked is set
// here as the highlighted row is drawn.
void ListPicker::DrawRows(Box& box) {
  const int rows = box.scrolling ? Visible(box) : Count();
  // Every redraw walks from the head: no module keeps a cache.
  pc::FarPtr at = ItemAt(box.top);
  for (int row = 1; row <= rows && !at.IsNull(); ++row, at = Item(at).next.Get()) {
    StringListItem& item = Item(at);
    // Shortens the item in the list itself, not just on the screen, so later picks from the same
    // list see the shortened text too.
    if (static_cast<int>(item.text.Length()) > box.limit) item.text.Assign(item.text.View().substr(0, box.limit));
    const bool highlighted = box.top + row - 1 == box.current;
    crt_.SetTextColor(colours_[highlighted ? ColourSlot::PickAktText : ColourSlot::PickText]);
    crt_.SetTextBackground(colours_[highlighted ? ColourSlot::PickAktBackground : ColourSlot::PickBackground]);
    crt_.GotoXY(2, row);
    crt_.Write(" " + item.text.Str() + " ");
    if (highlighted) box.picked = item.text.Str();
  }
}

void ListPicker::Up(Box& box) {
  if (!box.scrolling) {
    box.current = box.current == 1 ? Count() : box.current - 1;
    return;
  }
  box.current = std::max(box.current - 1, 1);
  // The top row follows when the highlight leaves the box upwards.
  if (box.current == box.top - 1) --box.top;
}

void ListPicker::Down(Box& box) {
  if (!box.scrolling) {
    box.current = box.current == Count() ? 1 : box.current + 1;
    return;
  }
  box.current = std::min(box.current + 1, static_cast<int>(Count()));
  // With five visible rows and top 1, moving to item 6 makes the difference 5, so top becomes 2
  // and item 6 is the last row.
  if (box.current - box.top >= Visible(box)) ++box.top;
}

void ListPicker::PageUp(Box& box) {
  if (!box.scrolling) return;
  box.current = std::max(box.current - kPageStep, 1);
  while (box.current < box.top) --box.top;
}

void ListPicker::PageDown(Box& box) {
  if (!box.scrolling) return;
  box.current = std::min(box.current + kPageStep, static_cast<int>(Count()));
  while (box.current - box.top >= Visible(box)) ++box.top;
}

// Returns true only when an item was clicked. The arrow marks move the highlight and return false,
// so a button held on them goes on scrolling, one step per pause.
bool ListPicker::MouseStep(Box& box, bool& enter) {
  if (!crt_.MouseActive()) return false;
  const screen::MouseState& m = crt_.Mouse();
  if (m.buttons.Get() != kLeftAlone) return false;
  // Read as signed, so that a pointer left of or above the window gives a small or negative number
  // and fails the tests below.
  const int column = static_cast<int16_t>(m.windowColumn.Get());
  const int row = static_cast<int16_t>(m.windowRow.Get());
  const int arrowColumn = box.c - 1;
  if (column == arrowColumn && box.h >= kArrowsFrom) {
    if (row == 2) {
      crt_.Delay(kArrowPauseMs);
      Up(box);
      DrawRows(box);
    } else if (row == box.h - 2) {
      crt_.Delay(kArrowPauseMs);
      Down(box);
      DrawRows(box);
    }
    return false;
  }
  const int rows = box.scrolling ? Visible(box) : Count();
  if (row < 1 || row > rows || column <= 1 || column >= arrowColumn) return false;
  box.current = box.top + row - 1;
  // Redrawn before enter is set, so that box.picked holds the clicked item and not the one
  // highlighted before.
  DrawRows(box);
  crt_.Delay(kClickPauseMs);
  enter = true;
  return true;
}

// Returns true to end the choice; enter then tells Enter from Esc.
bool ListPicker::KeyStep(Box& box, bool& enter) {
  if (!crt_.KeyPressed()) return false;
  uint8_t code = crt_.ReadKey();
  if (code == 0) code = crt_.ReadKey();
  switch (code) {
    case screen::key::kEnter:
      enter = true;
      return true;
    case screen::key::kEsc:
      return true;
    case kPgUp:
      PageUp(box);
      break;
    case kPgDn:
      PageDown(box);
      break;
    case kUp:
      Up(box);
      break;
    case kDown:
      Down(box);
      break;
    default:
      break;
  }
  DrawRows(box);
  return false;
}

void ListPicker::PickFromList(std::string& result, int x, int y, int width, int height, std::string_view title,
                              bool shadowed) {
  // A button still held down from before would otherwise be taken by MouseStep as a click in the
  // new box.
  crt_.WaitMouseRelease();
  // Emptied first, so an empty list, a box too small, a window that fails to open and Esc all
  // leave an empty result.
  result.clear();
  if (head_.IsNull() || width < kMinimumWidth || height < 1) return;
  Box box;
  box.scrolling = height < Count();
  // The frame takes two rows and the window runs from y to y + h, so h is the number of item rows
  // plus one: 20 items at height 8 give 9, and 3 items give 4.
  box.h = box.scrolling ? height + 1 : Count() + 1;
  box.c = box.h < kArrowsFrom ? width - 1 : width;
  const int id = windows_.OpenWindow(x, y, x + box.c, y + box.h, colours_[ColourSlot::PickText],
                                     colours_[ColourSlot::PickBackground], colours_[ColourSlot::PickFrame],
                                     colours_[ColourSlot::PickTitleText], colours_[ColourSlot::PickTitleBackground],
                                     title, true, shadowed);
  if (id < 0) return;
  if (box.h >= kArrowsFrom) {
    crt_.GotoXY(box.c - 1, 2);
    crt_.Write(std::string(1, static_cast<char>(kUpArrow)));
    crt_.GotoXY(box.c - 1, box.h - 2);
    crt_.Write(std::string(1, static_cast<char>(kDownArrow)));
  }
  const bool fewRows = box.scrolling ? box.h < kArrowsFrom : Count() < kArrowsFrom;
  // Leaves room for the blanks around the text and the column of the arrows. At width 30, 3 items
  // give c = 29 and limit 24, 4 items c = 30 and limit 25, and 5 items c = 30 and limit 24.
  box.limit = fewRows ? box.c - 5 : box.c - 6;
  // Switched off only after the last early return, so it is always matched by the call that
  // enables it again.
  crt_.DisableDoubleClick();
  DrawRows(box);
  bool enter = false;
  while (!MouseStep(box, enter) && !KeyStep(box, enter)) {
  }
  // The pick as it stands in the list, already shortened to its row, from either kind of
  // list: a cut to 40 would hand back a name no server has.
  if (enter) result = box.picked;
  crt_.EnableDoubleClick();
  if (windows_.CloseWindow(id) < 0) crt_.Beep();
}

}  // namespace dialogs
