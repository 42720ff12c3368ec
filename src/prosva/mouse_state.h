#pragma once
// The mouse driver's state around a pop-up: the dialog starts with the driver reset, and the
// interrupted program gets its driver state back afterwards (INT 33h 00h, 15h, 16h, 17h).
// The buffer is a heap block inside the swapped image: a 16-bit length, then the state.

#include <cstdint>

#include "platform/pc/far_ptr.h"
#include "platform/runtime/runtime.h"

namespace prosva {

class MouseState {
 public:
  explicit MouseState(runtime::Runtime& runtime) : runtime_(runtime) {}

  // MouseSaveOn := whether a driver answered its reset.
  void ResetMouse();
  // With the length word; 0 without a driver or when it reports 0.
  uint16_t MouseStateSize();
  // With allocate, a new block is taken first (nil when it does not fit the heap).
  void SaveMouseState(pc::FarPtr& buffer, bool allocate);
  // With release, the block is given back and buffer := nil.
  void RestoreMouseState(pc::FarPtr& buffer, bool release);

  bool SaveOn() const { return saveOn_; }
  void SetSaveOn(bool on) { saveOn_ = on; }

 private:
  pc::Regs Driver(pc::Regs regs);

  runtime::Runtime& runtime_;
  bool saveOn_ = false;
};

}  // namespace prosva
