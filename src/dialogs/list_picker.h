#pragma once
// The list picker: a framed box of one-line strings with a highlight moved by the keys or
// the mouse; Enter or a click picks, Esc or a right click gives an empty result. A list
// longer than the box scrolls and shows arrow marks. The caller fills the list first and
// clears it afterwards; drawing may shorten items in the list itself.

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

// One list item as it lies on the heap.
struct StringListItem {
  pc::PString<80> text;
  pc::FarPtrField next;
};
static_assert(sizeof(StringListItem) == 85 && alignof(StringListItem) == 1);

class ListPicker {
 public:
  static constexpr int kMinimumWidth = 8;
  static constexpr uint8_t kUpArrow = 24;
  static constexpr uint8_t kDownArrow = 25;
  static constexpr uint32_t kArrowPauseMs = 100;
  static constexpr uint32_t kClickPauseMs = 250;
  static constexpr int kPageStep = 5;

  ListPicker(runtime::Runtime& runtime, screen::Crt& crt, screen::CrtFaults& faults, screen::WindowStack& windows,
             const screen::ColourTable& colours);
  ListPicker(const ListPicker&) = delete;
  ListPicker& operator=(const ListPicker&) = delete;

  // Cut to 80 characters; no memory is the screen layer's fatal heap error.
  void AddListItem(std::string_view text);
  void ClearList();
  // (x, y) is the box's top left corner, width the box's requested width, height the rows
  // it shows. result is empty after Esc, a right click, and whenever nothing could be
  // shown: an empty list, width below 8, height 0, a box off the screen.
  void PickFromList(std::string& result, int x, int y, int width, int height, std::string_view title,
                    bool shadowed);

  uint16_t Count() const { return head_.IsNull() ? 0 : count_; }
  pc::FarPtr Head() const { return head_; }
  // The text of item n (1-based); empty beyond the list.
  std::string ItemText(int n);

 private:
  // The box as one run sees it.
  struct Box {
    int c = 0;  // box width
    int h = 0;  // box height minus one: h - 1 rows of items
    bool scrolling = false;
    int limit = 0;  // the longest item a row shows
    int current = 1;
    int top = 1;
    std::string picked;  // the highlighted item as drawn
  };

  StringListItem& Item(pc::FarPtr at) { return runtime_.Mem().View<StringListItem>(at.ToLinear()); }
  pc::FarPtr ItemAt(int n);
  void DrawRows(Box& box);
  // True when the run ends; enter tells whether with a pick.
  bool MouseStep(Box& box, bool& enter);
  bool KeyStep(Box& box, bool& enter);
  void Up(Box& box);
  void Down(Box& box);
  void PageUp(Box& box);
  void PageDown(Box& box);
  int Visible(const Box& box) const { return box.h - 1; }

  runtime::Runtime& runtime_;
  screen::Crt& crt_;
  screen::CrtFaults& faults_;
  screen::WindowStack& windows_;
  const screen::ColourTable& colours_;
  pc::FarPtr head_;
  pc::FarPtr tail_;  // so that filling a list costs what its items cost
  uint16_t count_ = 0;
};

}  // namespace dialogs
