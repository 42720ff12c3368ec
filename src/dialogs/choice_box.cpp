/*
 * Builds a list of items and separator rows on the emulated heap and runs it as a pop-up menu. The
 * add methods link records through Append; ChoiceRun then opens the window and loops over mouse
 * and keyboard until something is picked or cancelled, with ChoiceDraw showing the current state.
 * Moving the box means closing its window and opening it again at the new corner. Two countings
 * run side by side: item numbers skip separators, while rows include them. The list outlives a
 * run, and ChoiceClear gives its memory back.
 */
#include "src/dialogs/choice_box.h"

#include <algorithm>
#include <string>

#include "src/dialogs/hotkey.h"
#include "src/screen/frame.h"

namespace dialogs {

namespace {
constexpr uint8_t kUp = 72;
constexpr uint8_t kDown = 80;
constexpr uint8_t kLeft = 75;
constexpr uint8_t kRight = 77;
constexpr uint16_t kLeftAlone = 1;
constexpr uint32_t kShiftFlags = 0x417;  // 0040:0017h
constexpr uint8_t kRightShiftBit = 0x01;
constexpr int kFooterRows = 2;  // a blank row, then the footer
}  // namespace

using screen::ColourSlot;

ChoiceBox::ChoiceBox(runtime::Runtime& runtime, screen::Crt& crt, screen::CrtFaults& faults,
                     screen::WindowStack& windows, const screen::ColourTable& colours)
    : runtime_(runtime), crt_(crt), faults_(faults), windows_(windows), colours_(colours) {}

// Links a new record at the tail. Only its next pointer is set here; the caller must fill in the
// other fields, because they hold whatever the heap block contained.
pc::FarPtr ChoiceBox::Append() {
  const pc::FarPtr block = runtime_.GetMem(sizeof(ChoiceItem));
  if (block.IsNull()) faults_.CrtError(screen::crt_error::kHeap);
  Item(block).next.Set(pc::FarPtr());
  if (head_.IsNull()) {
    head_ = block;
    items_ = 0;
    separators_ = 0;
  } else {
    Item(tail_).next.Set(block);
  }
  tail_ = block;
  return block;
}

void ChoiceBox::ChoiceAdd(std::string_view text, std::string_view help, bool enabled) {
  const pc::FarPtr block = Append();
  ChoiceItem& item = Item(block);
  item.altCode = HotkeyCode(text);
  item.text.Assign(text);
  item.help.Assign(help);
  item.enabled = enabled ? 1 : 0;
  item.kind = choice_kind::kItem;
  ++items_;
}

void ChoiceBox::ChoiceAddSeparator() {
  const pc::FarPtr block = Append();
  ChoiceItem& item = Item(block);
  item.altCode = 0;
  item.text.Assign({});
  item.help.Assign({});
  // The value has no effect on selection: the searches for an item test the kind first and pass
  // over separators.
  item.enabled = 1;
  item.kind = choice_kind::kSeparator;
  ++separators_;
}

void ChoiceBox::ChoiceClear() {
  while (!head_.IsNull()) {
    // The link has to be read before the block that holds it is freed.
    const pc::FarPtr next = Item(head_).next.Get();
    runtime_.FreeMem(head_, sizeof(ChoiceItem));
    head_ = next;
  }
  tail_ = pc::FarPtr();
  items_ = 0;
  separators_ = 0;
}

// Numbers start at 1 and skip separators. A number outside the list gives false, so ChoiceDraw
// treats it like a disabled item and moves on.
bool ChoiceBox::Enabled(int number) {
  int i = 0;
  for (pc::FarPtr at = head_; !at.IsNull(); at = Item(at).next.Get()) {
    if (Item(at).kind != choice_kind::kItem) continue;
    if (++i == number) return Item(at).enabled != 0;
  }
  return false;
}

bool ChoiceBox::AnyEnabled() {
  for (pc::FarPtr at = head_; !at.IsNull(); at = Item(at).next.Get()) {
    if (Item(at).kind == choice_kind::kItem && Item(at).enabled != 0) return true;
  }
  return false;
}

// Rows count items and separators alike: with item, separator, item, row 2 is the separator while
// item 2 stands on row 3.
bool ChoiceBox::IsSeparatorRow(int row) {
  int r = 0;
  for (pc::FarPtr at = head_; !at.IsNull(); at = Item(at).next.Get()) {
    if (++r == row) return Item(at).kind == choice_kind::kSeparator;
  }
  return false;
}

void ChoiceBox::DrawHelp(std::string_view help) {
  // The box's own window and colours are current here and have to be back before the next item is
  // drawn, so the whole text state is saved and restored.
  const screen::TextState saved = crt_.GetTextState();
  crt_.SetWindow(1, crt_.ScreenRows(), crt_.ScreenCols(), crt_.ScreenRows());
  crt_.SetTextColor(colours_[ColourSlot::BoxText]);
  crt_.SetTextBackground(colours_[ColourSlot::BoxBackground]);
  crt_.ClearWindow();
  // Centres the text: on 80 columns a help text of 20 characters starts at 40 - 10 + 1 = 31.
  WriteBottomRow(crt_, runtime_.Mem(), crt_.ScreenCols() / 2 - static_cast<int>(help.size() / 2) + 1, help);
  crt_.SetTextState(saved);
}

void ChoiceBox::DrawSeparator(int row, uint8_t w) {
  const screen::TextState saved = crt_.GetTextState();
  const screen::FrameChars& chars = windows_.GetFrameChars();
  // The inner width plus one character for each frame column; the two ends are then replaced by
  // tees that join the line to the frame.
  std::string line(static_cast<size_t>(w) + 2, static_cast<char>(chars[screen::frame_char::kSeparator]));
  line.front() = static_cast<char>(chars[screen::frame_char::kLeftTee]);
  line.back() = static_cast<char>(chars[screen::frame_char::kRightTee]);
  // Across the frame columns too: the whole screen is the window for it.
  crt_.SetWindow(1, 1, crt_.ScreenCols(), crt_.ScreenRows());
  crt_.SetTextColor(colours_[ColourSlot::BoxFrame]);
  crt_.SetTextBackground(colours_[ColourSlot::BoxBackground]);
  // The corner lies on the top frame row, so adding the row number, which starts at 1, lands on
  // the right inner line in screen coordinates.
  crt_.GotoXY(boxX_, boxY_ + row);
  crt_.Write(line);
  crt_.SetTextState(saved);
}

void ChoiceBox::ChoiceDraw(uint8_t w, bool forward, uint8_t& pos) {
  // Steps past disabled items and wraps at both ends: with item 2 of 3 disabled, position 2
  // becomes 3 going forward and 1 going back. The number of tries is bounded, so a list with
  // nothing enabled cannot loop for ever.
  for (int tries = 0; tries < items_ && !Enabled(pos); ++tries) {
    if (forward) {
      pos = static_cast<uint8_t>(pos >= items_ ? 1 : pos + 1);
    } else {
      pos = static_cast<uint8_t>(pos <= 1 ? items_ : pos - 1);
    }
  }
  const screen::TextState saved = crt_.GetTextState();
  int row = 0;
  int number = 0;
  for (pc::FarPtr at = head_; !at.IsNull(); at = Item(at).next.Get()) {
    const ChoiceItem& item = Item(at);
    ++row;
    if (item.kind == choice_kind::kSeparator) {
      DrawSeparator(row, w);
      continue;
    }
    ++number;
    const std::string_view text = item.text.View();
    // With an inner width of 20 and a label 8 wide this gives column 7. A label wider than the box
    // starts at column 1. ClickedItem repeats this formula and must be changed with it.
    const int column = std::max((w - LabelWidth(text)) / 2 + 1, 1);
    crt_.GotoXY(column, row);
    if (item.enabled == 0) {
      crt_.SetTextColor(colours_[ColourSlot::BoxTextHidden]);
      crt_.SetTextBackground(colours_[ColourSlot::BoxBackground]);
      // A disabled item is written in one colour, without DrawLabel's separate hotkey colour,
      // since AltPick would not accept its key.
      std::string shown(text);
      int hotkey = 0;
      StripHotkey(shown, hotkey);
      crt_.Write(shown);
      continue;
    }
    const bool highlighted = number == pos;
    crt_.SetTextColor(colours_[highlighted ? ColourSlot::BoxAktText : ColourSlot::BoxText]);
    crt_.SetTextBackground(colours_[highlighted ? ColourSlot::BoxAktBackground : ColourSlot::BoxBackground]);
    DrawLabel(crt_, text, colours_[ColourSlot::BoxHotKey]);
    if (highlighted && !item.help.Empty()) DrawHelp(item.help.View());
  }
  crt_.SetTextState(saved);
  crt_.GotoXY(crt_.WhereX(), crt_.WhereY());
}

// Mouse positions are kept relative to the current window, which leaves out the frame. The window
// is therefore stretched up by one row for a moment, which makes the top frame row its row 1.
bool ChoiceBox::TitleRowHit() {
  const screen::TextState saved = crt_.GetTextState();
  crt_.SetWindow(saved.left, saved.top - 1, saved.right, saved.bottom);
  pc::Cpu& cpu = runtime_.Cpu();
  // With interrupts off, nothing can update the mouse fields between the two polls. Popf brings
  // back the caller's interrupt state instead of simply enabling interrupts.
  const uint16_t flags = cpu.Pushf();
  cpu.Cli();
  crt_.PollMouse();
  const screen::MouseState& m = crt_.Mouse();
  const bool hit = static_cast<int16_t>(m.windowRow.Get()) == 1 && static_cast<int16_t>(m.windowColumn.Get()) != -1;
  crt_.SetTextState(saved);
  // The mouse fields must speak of the box's own window again.
  crt_.PollMouse();
  cpu.Popf(flags);
  return hit;
}

bool ChoiceBox::RightShiftDown() { return (runtime_.Mem().Read8(kShiftFlags) & kRightShiftBit) != 0; }

int ChoiceBox::ClickedItem() {
  const screen::MouseState& m = crt_.Mouse();
  // The fields are unsigned words, but a position outside the window is negative; without the cast
  // it would look like a huge row or column.
  const int row = static_cast<int16_t>(m.windowRow.Get());
  const int column = static_cast<int16_t>(m.windowColumn.Get());
  // The comparison is exact, so the left button held together with another one does not count as a
  // click.
  if (m.buttons.Get() != kLeftAlone || row < 1 || row > Rows() || column < 1 || IsSeparatorRow(row)) return 0;
  const int w = crt_.GetTextState().right - crt_.GetTextState().left + 1;
  int r = 0;
  int number = 0;
  for (pc::FarPtr at = head_; !at.IsNull(); at = Item(at).next.Get()) {
    ++r;
    if (Item(at).kind != choice_kind::kItem) continue;
    ++number;
    if (r != row || Item(at).enabled == 0) continue;
    const int width = LabelWidth(Item(at).text.View());
    const int first = std::max((w - width) / 2 + 1, 1);
    // Only the label itself can be clicked, not the blank space beside it: a label 8 wide in a box
    // 20 wide answers to columns 7 to 14.
    return column >= first && column < first + width ? number : 0;
  }
  return 0;
}

int ChoiceBox::AltPick(uint8_t scanCode) {
  // F1 after the help window and Ctrl+Break leave a 0 here; items whose hotkey is no letter
  // or digit ("@Übersicht") carry 0 too and must not be picked by them.
  if (scanCode == 0) return 0;
  int number = 0;
  for (pc::FarPtr at = head_; !at.IsNull(); at = Item(at).next.Get()) {
    if (Item(at).kind != choice_kind::kItem) continue;
    ++number;
    if (Item(at).enabled != 0 && Item(at).altCode == scanCode) return number;
  }
  return 0;
}

namespace {
// The pointer drag by the top frame row.
struct Drag {
  // Set while the left button is held after a press on the top frame row; ClickedItem is not asked
  // during that time.
  bool active = false;
  // Set while the pointer's range is narrowed. It is kept apart from active so that the range is
  // widened again exactly when it had been narrowed.
  bool confined = false;
  int relativeColumn = 0;  // in the box's inner window
  // The pointer position at the last step; the box moves by the difference from it.
  int column = 0;
  int row = 0;
};
}  // namespace

// x, y and pos are read and written back, so the caller keeps the last corner and item. The early
// returns come before the double click setting is touched and before a window exists, and leave
// windowId at 0.
int ChoiceBox::ChoiceRun(uint8_t& x, uint8_t& y, bool allowMove, bool& moved, uint8_t w, uint8_t& pos,
                         bool leftRightExits, uint8_t& exitKey, int& windowId, std::string_view footer) {
  windowId = 0;
  if (head_.IsNull()) return kEmpty;
  if (!AnyEnabled()) return kNoneEnabled;
  const int cols = crt_.ScreenCols();
  const int rows = crt_.ScreenRows();
  if (cols != 80) allowMove = false;
  if (pos < 1 || pos > items_) pos = 1;
  if (crt_.MouseActive()) crt_.DisableDoubleClick();
  const int footerRows = footer.empty() ? 0 : kFooterRows;
  // The lowest corner row that keeps the box's bottom above the help line.
  const int yLimit = rows - Rows() - 1 - footerRows;
  Drag drag;
  bool forward = true;
  bool reopen = true;
  int result = 0;
  exitKey = 0;
  for (;;) {
    if (reopen) {
      reopen = false;
      if (drag.active && allowMove && !drag.confined) {
        crt_.MouseWindow(2, 2, cols - 1, rows - 1);
        drag.confined = true;
      }
      boxX_ = x;
      boxY_ = y;
      // The far corner adds the frame to the inner size: with w = 20 and 5 rows, a box at 10,5
      // reaches to 31,11 without a footer.
      windowId = windows_.OpenWindow(x, y, x + w + 1, y + Rows() + 1 + footerRows, colours_[ColourSlot::BoxText],
                                     colours_[ColourSlot::BoxBackground], colours_[ColourSlot::BoxFrame], 0, 0,
                                     {}, true, true);
      if (windowId < 0) {
        // A box the screen cannot hold: nothing drawn, nothing to close, like a cancel.
        windowId = 0;
        result = 0;
        break;
      }
      if (!footer.empty()) {
        crt_.SetTextColor(colours_[ColourSlot::BoxHelpText]);
        crt_.SetTextBackground(colours_[ColourSlot::BoxHelpBackground]);
        crt_.GotoXY(std::max((w - static_cast<int>(footer.size())) / 2 + 1, 1), Rows() + 2);
        crt_.Write(footer);
        crt_.SetTextColor(colours_[ColourSlot::BoxText]);
        crt_.SetTextBackground(colours_[ColourSlot::BoxBackground]);
        crt_.GotoXY(1, 1);
      }
      ChoiceDraw(w, true, pos);
    }
    int picked = 0;
    if (crt_.MouseActive()) {
      screen::MouseState& m = crt_.Mouse();
      if (allowMove && (drag.active || TitleRowHit())) {
        // Until the button goes down, the starting point is taken afresh on each pass with the
        // pointer on the top row, so a drag measures from where it was pressed.
        if (!drag.active) {
          drag.relativeColumn = static_cast<int16_t>(m.windowColumn.Get());
          drag.column = m.column.Get();
          drag.row = m.row.Get();
        }
        if (m.buttons.Get() == kLeftAlone) {
          drag.active = true;
          const int column = m.column.Get();
          const int row = m.row.Get();
          if (column != drag.column || row != drag.row) {
            // The left edge stops at column 1, and the right edge at the last column: with w = 20
            // on 80 columns x is at most 59, and 59 + 21 = 80.
            const int newX = std::max(x + (column - drag.column), 1);
            if (newX < cols - w) x = static_cast<uint8_t>(newX);
            const int newY = std::max(y + (row - drag.row), 2);
            // yLimit itself is excluded. With 25 rows, 5 box rows and no footer it is 19, so y
            // stops at 18 and the bottom frame at row 24, leaving row 25 to the help line.
            if (newY < yLimit) y = static_cast<uint8_t>(newY);
            if (windows_.CloseWindow(windowId) < 0) crt_.Beep();
            moved = true;
            const int pointerColumn = x + drag.relativeColumn;
            // When the box was stopped at an edge, the pointer has run ahead of it and is set back
            // on the top row. The mouse fields are written as well, because they are read just
            // below as the new starting point.
            if (column != pointerColumn || row != y) {
              crt_.MouseGotoXY(pointerColumn, y);
              crt_.Mouse().column.Set(static_cast<uint16_t>(pointerColumn));
              crt_.Mouse().row.Set(y);
            }
            drag.column = crt_.Mouse().column.Get();
            drag.row = crt_.Mouse().row.Get();
            reopen = true;
            continue;
          }
        } else {
          drag.active = false;
          if (drag.confined) {
            crt_.MouseWindow(1, 1, cols, rows);
            drag.confined = false;
          }
        }
      }
      if (!drag.active && m.row.Get() == 1 && m.buttons.Get() == kLeftAlone) break;
      if (!drag.active) picked = ClickedItem();
    }
    if (picked == 0) {
      if (!crt_.KeyPressed()) continue;
      uint8_t code = crt_.ReadKey();
      // A 0 announces an extended key, whose scan code comes with the second read.
      if (code == 0) {
        code = crt_.ReadKey();
        // Has to come before the plain arrow handling, or a move would change the selected item
        // instead.
        if (allowMove && RightShiftDown() && (code == kLeft || code == kRight || code == kUp || code == kDown)) {
          if (code == kLeft && x > 1) --x;
          if (code == kRight && x < cols - w - 1) ++x;
          if (code == kUp && y > 2) --y;
          if (code == kDown && y < yLimit - 1) ++y;
          if (windows_.CloseWindow(windowId) < 0) crt_.Beep();
          moved = true;
          reopen = true;
          continue;
        }
        picked = AltPick(code);
      }
      if (picked == 0) {
        if (code == screen::key::kEnter) {
          // pos is on an enabled item here, since ChoiceDraw ran before the first key and after
          // each change of position.
          result = pos;
          break;
        }
        if (code == screen::key::kEsc) break;
        if (code == kUp) {
          pos = static_cast<uint8_t>(pos <= 1 ? items_ : pos - 1);
          forward = false;
        } else if (code == kDown) {
          pos = static_cast<uint8_t>(pos >= items_ ? 1 : pos + 1);
          forward = true;
        } else if (leftRightExits && (code == kLeft || code == kRight)) {
          // The result stays 0 as for a cancel; a caller tells the two apart by exitKey.
          exitKey = code;
          break;
        }
        ChoiceDraw(w, forward, pos);
        continue;
      }
    }
    // Mouse and Alt picks meet here. The picked item is highlighted and left visible for a moment
    // before the run ends, as it may not have been the selected one.
    pos = static_cast<uint8_t>(picked);
    ChoiceDraw(w, true, pos);
    crt_.Delay(kPickPauseMs);
    result = pos;
    break;
  }
  // A run can end with the button still held, and the pointer must not stay confined afterwards.
  if (drag.confined) crt_.MouseWindow(1, 1, cols, rows);
  if (crt_.MouseActive()) crt_.EnableDoubleClick();
  return result;
}

}  // namespace dialogs
