/*
 * Draws a row of labels across the top of the screen and lets the mouse, an Alt key or the arrows
 * choose one. MenuBarAdd chains heap records from head_ to tail_, and drawing and picking walk
 * that chain counting from 1, so a label's number is its place in it. MenuBarRun polls mouse and
 * keyboard and redraws through MenuBarDraw. Bar and clock share lastClockSecond_: a redraw that
 * blanks the clock resets it, which makes the next ShowClock write again.
 */
#include "src/dialogs/menu_bar.h"

#include <algorithm>
#include <cstdio>

#include "src/dialogs/hotkey.h"

namespace dialogs {

namespace {
constexpr uint8_t kDosVector = 0x21;
constexpr uint8_t kGetTime = 0x2C;
constexpr uint8_t kLeftKey = 75;
constexpr uint8_t kRightKey = 77;
constexpr uint16_t kLeftAlone = 1;
}  // namespace

using screen::ColourSlot;

MenuBar::MenuBar(runtime::Runtime& runtime, screen::Crt& crt, screen::CrtFaults& faults,
                 screen::WindowStack& windows, const screen::ColourTable& colours)
    : runtime_(runtime), crt_(crt), faults_(faults), windows_(windows), colours_(colours) {}

void MenuBar::MenuBarAdd(std::string_view label, std::string_view help) {
  const pc::FarPtr block = runtime_.GetMem(sizeof(MenuBarItem));
  if (block.IsNull()) faults_.CrtError(screen::crt_error::kHeap);
  MenuBarItem& item = Item(block);
  item.altCode = HotkeyCode(label);
  item.label.Assign(label);
  item.help.Assign(help);
  item.next.Set(pc::FarPtr());
  // The first record starts the count afresh at 1, whatever an earlier list left in count_. Later
  // records hang on tail_, so an append needs no walk.
  if (head_.IsNull()) {
    head_ = block;
    count_ = 1;
  } else {
    Item(tail_).next.Set(block);
    ++count_;
  }
  tail_ = block;
}

void MenuBar::MenuBarClear() {
  while (!head_.IsNull()) {
    // The link lies inside the record, so it is read before FreeMem gives the record back.
    const pc::FarPtr next = Item(head_).next.Get();
    runtime_.FreeMem(head_, sizeof(MenuBarItem));
    head_ = next;
  }
  tail_ = pc::FarPtr();
}

void MenuBar::RestoreState(const screen::TextState& state) {
  crt_.SetTextState(state);
  crt_.GotoXY(crt_.WhereX(), crt_.WhereY());
}

// Leaves the help row's window and colours in force; callers save the text state before and
// restore it after.
void MenuBar::WriteHelpText(std::string_view text) {
  crt_.SetWindow(1, crt_.ScreenRows(), crt_.ScreenCols(), crt_.ScreenRows());
  crt_.SetTextColor(colours_[ColourSlot::MenuText]);
  crt_.SetTextBackground(colours_[ColourSlot::MenuBackground]);
  crt_.ClearWindow();
  // Centres the text: 21 characters on an 80 column screen start at 40 - 10 + 1 = 31 and end at
  // 51.
  WriteBottomRow(crt_, runtime_.Mem(), crt_.ScreenCols() / 2 - static_cast<int>(text.size() / 2) + 1, text);
}

int MenuBar::MenuBarDraw(int selected, bool noHelp) {
  if (head_.IsNull()) return kEmpty;
  const screen::TextState saved = crt_.GetTextState();
  // Two rows, so that a label ending in the last column wraps instead of scrolling.
  crt_.SetWindow(1, 1, crt_.ScreenCols(), 2);
  crt_.GotoXY(1, 1);
  int total = 0;
  int number = 1;
  for (pc::FarPtr at = head_; !at.IsNull(); at = Item(at).next.Get(), ++number) {
    const MenuBarItem& item = Item(at);
    if (number == selected) {
      if (!noHelp) {
        // WriteHelpText moves window, cursor and colours to the bottom row; without this inner
        // save the selected label would be drawn there too.
        const screen::TextState bar = crt_.GetTextState();
        WriteHelpText(item.help.View());
        crt_.SetTextState(bar);
      }
      crt_.SetTextColor(colours_[ColourSlot::MenuAktText]);
      crt_.SetTextBackground(colours_[ColourSlot::MenuAktBackground]);
    } else {
      crt_.SetTextColor(colours_[ColourSlot::MenuText]);
      crt_.SetTextBackground(colours_[ColourSlot::MenuBackground]);
    }
    DrawLabel(crt_, item.label.View(), colours_[ColourSlot::MenuHotKey]);
    total += LabelWidth(item.label.View());
  }
  if (total < crt_.ScreenCols()) {
    crt_.SetTextColor(colours_[ColourSlot::MenuText]);
    crt_.SetTextBackground(colours_[ColourSlot::MenuBackground]);
    crt_.WriteSpaces(crt_.ScreenCols() - total);
    // The blanks went over the clock: the next ShowClock puts it back at once rather than
    // leaving the corner empty until the second changes.
    lastClockSecond_ = kNoSecond;
  }
  RestoreState(saved);
  return 0;
}

// Adds up label widths from column 1 just as MenuBarDraw lays the labels out. With widths 6 and 8,
// label 1 covers columns 1 to 6 and label 2 covers 7 to 14; a click at 15 gives 0.
int MenuBar::MousePick() {
  if (!crt_.MouseActive()) return 0;
  const screen::MouseState& m = crt_.Mouse();
  if (m.row.Get() != 1 || m.buttons.Get() != kLeftAlone) return 0;
  const int column = m.column.Get();
  int x = 1;
  int number = 1;
  for (pc::FarPtr at = head_; !at.IsNull(); at = Item(at).next.Get(), ++number) {
    const int width = LabelWidth(Item(at).label.View());
    if (column >= x && column <= x + width - 1) return number;
    x += width;
  }
  return 0;
}

int MenuBar::AltPick(uint8_t scanCode) {
  // F1 after the help window and Ctrl+Break both leave a 0 here; labels whose hotkey is no
  // letter or digit carry 0 too, and must not be launched by them.
  if (scanCode == 0) return 0;
  int number = 1;
  for (pc::FarPtr at = head_; !at.IsNull(); at = Item(at).next.Get(), ++number) {
    if (Item(at).altCode == scanCode) return number;
  }
  return 0;
}

// selected goes both ways: the arrows move it and a pick by mouse or Alt key sets it, so the
// caller's number follows the highlight even after Esc. showOnly draws the bar without help and
// returns at once.
int MenuBar::MenuBarRun(int& selected, bool showOnly) {
  // A number past the end starts at the first label, 0 at the last: with 4 labels, 5 becomes 1 and
  // 0 becomes 4.
  if (selected > count_) selected = 1;
  if (selected == 0) selected = count_;
  const screen::TextState saved = crt_.GetTextState();
  crt_.SetWindow(1, 1, crt_.ScreenCols(), 2);
  if (MenuBarDraw(selected, showOnly) == kEmpty) {
    RestoreState(saved);
    return kEmpty;
  }
  if (showOnly) {
    RestoreState(saved);
    return selected;
  }
  int result = 0;
  bool picked = false;
  for (;;) {
    int choice = MousePick();
    if (choice == 0 && crt_.KeyPressed()) {
      uint8_t code = crt_.ReadKey();
      if (code == 0) {
        code = crt_.ReadKey();
        choice = AltPick(code);
      }
      if (choice == 0) {
        if (code == screen::key::kEnter) {
          result = selected;
          break;
        }
        if (code == screen::key::kEsc) break;
        if (code == kLeftKey) selected = selected == 1 ? count_ : selected - 1;
        if (code == kRightKey) selected = selected == count_ ? 1 : selected + 1;
        crt_.WaitMouseRelease();
        MenuBarDraw(selected, false);
        continue;
      }
    }
    if (choice != 0) {
      selected = choice;
      // Waits until the button is up, so that the same click is not taken again by whatever polls
      // the mouse next.
      crt_.WaitMouseRelease();
      MenuBarDraw(selected, true);
      result = selected;
      picked = true;
      break;
    }
  }
  if (!picked) ClearHelpLine();
  RestoreState(saved);
  return result;
}

void MenuBar::ShowHelpLine(std::string_view text) {
  const screen::TextState saved = crt_.GetTextState();
  WriteHelpText(text);
  RestoreState(saved);
}

void MenuBar::ClearHelpLine() {
  const screen::TextState saved = crt_.GetTextState();
  crt_.SetWindow(1, crt_.ScreenRows(), crt_.ScreenCols(), crt_.ScreenRows());
  crt_.SetTextBackground(colours_[ColourSlot::MenuBackground]);
  crt_.ClearWindow();
  RestoreState(saved);
}

std::string MenuBar::ClockText() {
  pc::Regs regs;
  regs.SetAH(kGetTime);
  runtime_.Cpu().Int(kDosVector, regs);
  const uint8_t hour = regs.CH();
  const uint8_t minute = regs.CL();
  const uint8_t second = regs.DH();
  // Shown every second: the wait between two needs no tick in between.
  constexpr uint32_t kCentisecondsPerSecond = 100;
  constexpr uint32_t kMillisPerCentisecond = 10;
  // Asked for before the early return below, so an unchanged second still arranges the next wake.
  // At 37 hundredths the wait is (100 - 37) * 10 = 630 ms. The cap at 99 keeps the unsigned
  // subtraction from wrapping.
  crt_.WakeWithin((kCentisecondsPerSecond - std::min<uint32_t>(regs.DL(), kCentisecondsPerSecond - 1)) *
                  kMillisPerCentisecond);
  if (second == lastClockSecond_) return {};
  char text[16];
  std::snprintf(text, sizeof text, "%2u:%02u:%02u", static_cast<unsigned>(hour % 100),
                static_cast<unsigned>(minute % 100), static_cast<unsigned>(second % 100));
  lastClockSecond_ = second;
  return text;
}

void MenuBar::ShowClock() {
  const std::string text = ClockText();
  if (text.empty()) return;
  bool wasVisible = false;
  crt_.SetCursorVisible(false, wasVisible);
  const screen::TextState saved = crt_.GetTextState();
  crt_.SetWindow(1, 1, crt_.ScreenCols(), crt_.ScreenRows());
  crt_.SetTextColor(colours_[ColourSlot::MenuText]);
  crt_.SetTextBackground(colours_[ColourSlot::MenuBackground]);
  crt_.GotoXY(kClockColumn, 1);
  crt_.Write(text);
  RestoreState(saved);
  crt_.SetCursorVisible(wasVisible);
}

void MenuBar::NoticeBox(std::string_view text, std::string_view help) {
  // Saved before the help line is written, so closing brings back the bottom row as well as the
  // area under the box.
  const int id = windows_.SaveScreen();
  if (!help.empty()) ShowHelpLine(help);
  windows_.ShowMessage(text, true);
  if (windows_.CloseWindow(id) < 0) crt_.Beep();
}

}  // namespace dialogs
