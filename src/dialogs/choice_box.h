#pragma once
// The choice box: a framed pop-up of one-line items, centred, with hotkeys, disabled items,
// separator rows and help texts. The user picks with Enter, Alt plus a hotkey or a left
// click, cancels with Esc, a right click or a click on row 1, may leave sideways with Left
// and Right, and may move the box by its top frame row or with right Shift and the arrows.
// The box stays open when the run ends; the caller closes it.

#include <cstdint>
#include <string_view>

#include "platform/pc/far_ptr.h"
#include "platform/pc/pstring.h"
#include "platform/runtime/runtime.h"
#include "src/screen/colour_table.h"
#include "src/screen/crt.h"
#include "src/screen/window_stack.h"

namespace dialogs {

namespace choice_kind {
constexpr uint8_t kItem = 1;
constexpr uint8_t kSeparator = 2;
}  // namespace choice_kind

// One row of the box as it lies on the heap.
struct ChoiceItem {
  pc::PString<50> text;  // empty for a separator
  pc::PString<80> help;
  uint8_t enabled;  // separators are stored enabled
  uint8_t kind;
  uint8_t altCode;  // worked out before the text was cut
  pc::FarPtrField next;
};
static_assert(sizeof(ChoiceItem) == 139 && alignof(ChoiceItem) == 1);

class ChoiceBox {
 public:
  static constexpr int kEmpty = -1;
  static constexpr int kNoneEnabled = -2;
  static constexpr uint32_t kPickPauseMs = 100;

  ChoiceBox(runtime::Runtime& runtime, screen::Crt& crt, screen::CrtFaults& faults,
            screen::WindowStack& windows, const screen::ColourTable& colours);
  ChoiceBox(const ChoiceBox&) = delete;
  ChoiceBox& operator=(const ChoiceBox&) = delete;

  // No memory for the record: the screen layer's fatal heap error.
  void ChoiceAdd(std::string_view text, std::string_view help, bool enabled);
  void ChoiceAddSeparator();
  void ChoiceClear();

  // The picked item; 0 for a cancel (Esc, right click, a click on row 1, Left or Right with
  // leftRightExits, or a box the screen cannot hold); kEmpty; kNoneEnabled. windowId is the
  // box's window, 0 when none was opened. moved is only ever set.
  int ChoiceRun(uint8_t& x, uint8_t& y, bool allowMove, bool& moved, uint8_t w, uint8_t& pos,
                bool leftRightExits, uint8_t& exitKey, int& windowId, std::string_view footer);

  // Draws every row with item pos highlighted, first moving pos off disabled items in the
  // direction of travel.
  void ChoiceDraw(uint8_t w, bool forward, uint8_t& pos);
  // The pointer on the box's top frame row between its corners.
  bool TitleRowHit();
  bool RightShiftDown();
  bool IsSeparatorRow(int row);

  uint16_t Items() const { return items_; }
  uint16_t Separators() const { return separators_; }
  pc::FarPtr Head() const { return head_; }

 private:
  ChoiceItem& Item(pc::FarPtr at) { return runtime_.Mem().View<ChoiceItem>(at.ToLinear()); }
  pc::FarPtr Append();
  bool AnyEnabled();
  bool Enabled(int number);
  void DrawHelp(std::string_view help);
  void DrawSeparator(int row, uint8_t w);
  // The enabled item under a left click, or 0.
  int ClickedItem();
  // The first enabled item with this Alt code, or 0; a code of 0 is no Alt key.
  int AltPick(uint8_t scanCode);
  int Rows() const { return items_ + separators_; }

  runtime::Runtime& runtime_;
  screen::Crt& crt_;
  screen::CrtFaults& faults_;
  screen::WindowStack& windows_;
  const screen::ColourTable& colours_;
  pc::FarPtr head_;
  pc::FarPtr tail_;
  uint16_t items_ = 0;
  uint16_t separators_ = 0;
  // Where the running box stands (its corner and whether it has a footer).
  int boxX_ = 0;
  int boxY_ = 0;
};

}  // namespace dialogs
