/*
 * Keeps pop-up windows as a linked chain of heap records, each holding the page and TextState from
 * before its window was drawn. OpenWindow checks the rectangle, has SaveScreen append a record,
 * then draws; CloseWindow copies the page back and frees the record. Just the last record can be
 * closed, so screens return in reverse order of opening. ShowMessage runs the whole cycle for one
 * line of text.
 */
#include "src/screen/window_stack.h"

#include <algorithm>
#include <cstddef>

#include "src/screen/frame.h"
#include "src/screen/program_file.h"

namespace screen {

namespace {

// Upper-cases its own copy, so "on" counts too; an unset variable arrives as an empty string and
// gives false.
bool IsOn(std::string value) {
  for (char& c : value) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return value == "ON";
}
}  // namespace

WindowStack::WindowStack(runtime::Runtime& runtime, Crt& crt, CrtFaults& faults,
                         const ColourTable& colours)
    : runtime_(runtime), crt_(crt), faults_(faults), colours_(colours) {
  growWindows_ = IsOn(EnvironmentValue(runtime_.Mem(), runtime_.Psp(), "USEWINSWAP"));
}

int WindowStack::SaveScreen() {
  if (!crt_.Initialised()) faults_.CrtError(crt_error::kInitCrt);
  pc::FarPtr last;
  for (pc::FarPtr at = head_; !at.IsNull(); at = Record(at).next.Get()) last = at;
  // One more than the last record's id: with 1 and 2 open the new window is 3, and once 3 is
  // closed the number is used again.
  const int id = last.IsNull() ? 1 : static_cast<int16_t>(Record(last).id.Get()) + 1;
  PointerHidden hidden(crt_);
  const pc::FarPtr block = runtime_.GetMem(sizeof(WindowRecord));
  if (block.IsNull()) faults_.CrtError(crt_error::kHeap);
  WindowRecord& r = Record(block);
  r.id.Set(static_cast<uint16_t>(id));
  r.savedState = crt_.GetTextState();
  r.next.Set(pc::FarPtr());
  runtime_.Mem().Move(block.ToLinear() + offsetof(WindowRecord, screen),
                      pc::Linear(crt_.VideoSegment(), 0), PageBytes());
  if (last.IsNull()) {
    head_ = block;
  } else {
    Record(last).next.Set(block);
  }
  return id;
}

int WindowStack::CloseWindow(int id) {
  if (head_.IsNull()) return close_result::kNoneOpen;
  PointerHidden hidden(crt_);
  pc::FarPtr before;
  pc::FarPtr at = head_;
  while (!at.IsNull() && static_cast<int16_t>(Record(at).id.Get()) != id) {
    before = at;
    at = Record(at).next.Get();
  }
  if (at.IsNull()) return close_result::kUnknownId;
  // A record with a successor holds a page older than the later windows, so restoring it would
  // wipe them off the screen while their records stayed open.
  if (!Record(at).next.Get().IsNull()) return close_result::kNotTopmost;
  runtime_.Mem().Move(pc::Linear(crt_.VideoSegment(), 0), at.ToLinear() + offsetof(WindowRecord, screen),
                      PageBytes());
  crt_.SetTextState(Record(at).savedState);
  crt_.GotoXY(crt_.WhereX(), crt_.WhereY());
  runtime_.FreeMem(at, sizeof(WindowRecord));
  if (before.IsNull()) {
    head_ = pc::FarPtr();
  } else {
    Record(before).next.Set(pc::FarPtr());
  }
  return close_result::kClosed;
}

int WindowStack::TopWindowId() const {
  int id = 0;
  for (pc::FarPtr at = head_; !at.IsNull(); at = Record(at).next.Get()) {
    id = static_cast<int16_t>(Record(at).id.Get());
  }
  return id;
}

void WindowStack::CloseWindowsDown(int fromId, uint32_t delayMs) {
  // If fromId is below the topmost id, the first CloseWindow answers kNotTopmost and the loop ends
  // with nothing closed.
  for (int id = fromId; id >= 1; --id) {
    const int result = CloseWindow(id);
    crt_.Delay(delayMs);
    if (result != close_result::kClosed) return;
  }
}

void WindowStack::Grow(int left, int top, int right, int bottom, uint8_t frameFg, bool framed,
                       bool shadowed) {
  // Box 10 to 30 by 5 to 15 gives hw 10 and hh 5. The first step covers 19 to 21 by 9 to 11, and
  // both half sizes then rise by 2 up to their limits. The loop ends before drawing the full size,
  // which OpenWindow's own DrawBox does.
  const int hw = (right - left) / 2;
  const int hh = (bottom - top) / 2;
  // A half size of 0 is reached at once: the first step must not be wider than the box.
  int j = std::min(1, hw);
  int i = std::min(1, hh);
  // The steps lie inside the box; only a shadow the box keeps may be drawn on the way, or
  // a step's shadow would stay beside a box that has none.
  const bool stepShadow = shadowed && ShadowFits(crt_, right, bottom);
  pc::Memory& mem = runtime_.Mem();
  do {
    DrawBox(crt_, mem, frameChars_, left + hw - j, top + hh - i, right - hw + j, bottom - hh + i, frameFg, framed,
            stepShadow);
    j = std::min(j + 2, hw);
    i = std::min(i + 2, hh);
    crt_.Delay(kGrowPauseMs);
  } while (j < hw || i < hh);
}

int WindowStack::OpenWindow(int left, int top, int right, int bottom, uint8_t textFg,
                            uint8_t textBg, uint8_t frameFg, uint8_t titleFg, uint8_t titleBg,
                            std::string_view title, bool framed, bool shadowed) {
  const int cols = crt_.ScreenCols();
  const int rows = crt_.ScreenRows();
  if (left < 1 || left > cols || right < 1 || right > cols || top < 1 || top > rows ||
      bottom < 1 || bottom > rows || left >= right || top >= bottom) {
    return kNoWindow;
  }
  // Saved before any colour or window change, so that CloseWindow gives back the caller's state
  // and not this window's.
  const int id = SaveScreen();
  crt_.SetTextBackground(textBg);
  if (growWindows_) Grow(left, top, right, bottom, frameFg, framed, shadowed);
  DrawBox(crt_, runtime_.Mem(), frameChars_, left, top, right, bottom, frameFg, framed, shadowed);
  // The title needs the whole box as the window, since its row 1 is the frame's top edge;
  // shrinking to the inside must come after it.
  if (framed) {
    DrawTitle(crt_, titleFg, titleBg, title);
    crt_.SetWindow(left + 1, top + 1, right - 1, bottom - 1);
  }
  // Drawing the frame and title changed the current colours, so the text colours are set last.
  crt_.SetTextColor(textFg);
  crt_.SetTextBackground(textBg);
  crt_.GotoXY(1, 1);
  return id;
}

void WindowStack::ShowMessage(std::string_view text, bool isError) {
  bool wasVisible = false;
  crt_.SetCursorVisible(false, wasVisible);
  const uint8_t fg = colours_[isError ? ErrorMessageText : MessageText];
  const uint8_t bg = colours_[isError ? ErrorMessageBackground : MessageBackground];
  const uint8_t frame = colours_[isError ? ErrorMessageFrame : MessageFrame];
  // Twenty characters on 80 columns give h = 10 and a box from 28 to 52; the text starts in the
  // second of its 23 inner columns.
  const int h = static_cast<int>(text.size() / 2);
  const int c = crt_.ScreenCols() / 2;
  const int id = OpenWindow(c - 2 - h, 11, c + 2 + h, 13, fg, bg, frame, 0, 0, {}, true, true);
  crt_.GotoXY(2, 1);
  crt_.Write(text);
  if (isError) {
    crt_.WaitForEscape();
  } else {
    crt_.Delay(kMessagePauseMs);
  }
  // A text too wide for the screen leaves id at kNoWindow, which matches no record, so
  // CloseWindow's negative result sounds the beep.
  if (CloseWindow(id) < 0) crt_.Beep();
  crt_.SetCursorVisible(wasVisible);
}

}  // namespace screen
