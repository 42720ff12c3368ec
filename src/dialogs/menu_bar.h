#pragma once
// The menu bar on the top screen row, the help line on the bottom row, the clock at the
// right end of the bar and the notice box. Labels are heap records chained in the order of
// adding; the caller keeps the selected number and passes it back in.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/pc/far_ptr.h"
#include "platform/pc/pstring.h"
#include "platform/runtime/runtime.h"
#include "src/screen/colour_table.h"
#include "src/screen/crt.h"
#include "src/screen/window_stack.h"

namespace dialogs {

// One bar label as it lies on the heap.
struct MenuBarItem {
  pc::PString<20> label;
  pc::PString<80> help;
  uint8_t altCode;  // worked out before the label was cut
  pc::FarPtrField next;
};
static_assert(sizeof(MenuBarItem) == 107 && alignof(MenuBarItem) == 1);

class MenuBar {
 public:
  static constexpr int kEmpty = -1;
  static constexpr int kClockColumn = 72;
  static constexpr uint8_t kNoSecond = 0xFF;  // no time of day has it

  // After the window stack.
  MenuBar(runtime::Runtime& runtime, screen::Crt& crt, screen::CrtFaults& faults,
          screen::WindowStack& windows, const screen::ColourTable& colours);
  MenuBar(const MenuBar&) = delete;
  MenuBar& operator=(const MenuBar&) = delete;

  // No memory for the record: the screen layer's fatal heap error.
  void MenuBarAdd(std::string_view label, std::string_view help);
  void MenuBarClear();
  // selected 0 (or out of range) highlights none; kEmpty draws nothing.
  int MenuBarDraw(int selected, bool noHelp);
  // The chosen label's number, 0 for Esc, kEmpty for an empty list.
  int MenuBarRun(int& selected, bool showOnly);

  void ShowHelpLine(std::string_view text);
  void ClearHelpLine();
  // The time of day when its second has changed since the last call, else empty.
  std::string ClockText();
  void ShowClock();
  // Waits for Esc or a right click over an error box; the whole screen comes back.
  void NoticeBox(std::string_view text, std::string_view help);

  uint16_t Count() const { return count_; }
  pc::FarPtr Head() const { return head_; }
  uint8_t LastClockSecond() const { return lastClockSecond_; }

 private:
  MenuBarItem& Item(pc::FarPtr at) { return runtime_.Mem().View<MenuBarItem>(at.ToLinear()); }
  // The label picked by the left button alone on row 1, or 0.
  int MousePick();
  // The first label with this Alt code, or 0; a code of 0 is no Alt key and picks nothing.
  int AltPick(uint8_t scanCode);
  void WriteHelpText(std::string_view text);
  void RestoreState(const screen::TextState& state);

  runtime::Runtime& runtime_;
  screen::Crt& crt_;
  screen::CrtFaults& faults_;
  screen::WindowStack& windows_;
  const screen::ColourTable& colours_;
  pc::FarPtr head_;
  pc::FarPtr tail_;
  uint16_t count_ = 0;
  uint8_t lastClockSecond_ = 0;
};

}  // namespace dialogs
