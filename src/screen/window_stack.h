#pragma once
// The window stack: every pop-up saves the whole text page and the screen unit's TextState
// in a 4014-byte record on the program's heap; closing the topmost window puts both back.
// The records are chained in opening order through far pointers; ids rise from 1.
// USEWINSWAP=ON (read once, at the module's start) makes windows grow open.

#include <cstdint>
#include <string_view>

#include "platform/pc/far_ptr.h"
#include "platform/runtime/runtime.h"
#include "src/screen/colour_table.h"
#include "src/screen/crt.h"
#include "src/screen/crt_types.h"
#include "src/screen/frame.h"

namespace screen {

// One open window, as it lies on the heap.
struct WindowRecord {
  pc::Le16 id;
  TextState savedState;
  pc::FarPtrField next;  // the window opened after this one, or null
  std::array<uint8_t, 4000> screen;
};
static_assert(sizeof(WindowRecord) == 4014 && alignof(WindowRecord) == 1);

namespace close_result {
constexpr int kClosed = 0;
constexpr int kNoneOpen = -1;
constexpr int kUnknownId = -2;
constexpr int kNotTopmost = -3;
}  // namespace close_result

class WindowStack {
 public:
  static constexpr int kNoWindow = -1;
  static constexpr uint32_t kGrowPauseMs = 5;
  static constexpr uint32_t kMessagePauseMs = 1000;

  // After Crt::Start; reads USEWINSWAP.
  WindowStack(runtime::Runtime& runtime, Crt& crt, CrtFaults& faults, const ColourTable& colours);
  WindowStack(const WindowStack&) = delete;
  WindowStack& operator=(const WindowStack&) = delete;

  // Box corners include the frame. The new id, or kNoWindow for a rectangle off the screen
  // or without width or height (nothing saved or drawn then).
  int OpenWindow(int left, int top, int right, int bottom, uint8_t textFg, uint8_t textBg,
                 uint8_t frameFg, uint8_t titleFg, uint8_t titleBg, std::string_view title,
                 bool framed, bool shadowed);
  // 0, or a close_result error (nothing changes then).
  int CloseWindow(int id);
  // Pushes a record without drawing; CloseWindow(id) gives the screen back.
  int SaveScreen();
  // 0 when no window is open.
  int TopWindowId() const;
  // Closes fromId, fromId - 1, ... 1, pausing after each attempt; stops at the first failure.
  void CloseWindowsDown(int fromId, uint32_t delayMs);
  // A one-line box in the message (or error message) colours: an error waits for Esc or a
  // right click, any other pauses a second.
  void ShowMessage(std::string_view text, bool isError);

  // The frame set of every window opened from now on; single until a program switches.
  void SetFrameChars(const FrameChars& chars) { frameChars_ = chars; }
  const FrameChars& GetFrameChars() const { return frameChars_; }

  bool GrowWindows() const { return growWindows_; }
  pc::FarPtr Head() const { return head_; }

 private:
  WindowRecord& Record(pc::FarPtr at) { return runtime_.Mem().View<WindowRecord>(at.ToLinear()); }
  const WindowRecord& Record(pc::FarPtr at) const {
    return runtime_.Mem().View<WindowRecord>(at.ToLinear());
  }
  uint32_t PageBytes() const { return static_cast<uint32_t>(crt_.ScreenCols()) * crt_.ScreenRows() * 2; }
  void Grow(int left, int top, int right, int bottom, uint8_t frameFg, bool framed, bool shadowed);

  runtime::Runtime& runtime_;
  Crt& crt_;
  CrtFaults& faults_;
  const ColourTable& colours_;
  pc::FarPtr head_;
  bool growWindows_ = false;
  FrameChars frameChars_ = kSingleFrame;
};

}  // namespace screen
