/*
 * Saves, resets and restores the mouse driver's state through INT 33h. ResetMouse has to run
 * first, because its result in saveOn_ decides whether the size, save and restore calls do
 * anything. The caller keeps the buffer pointer between saving and restoring.
 */
#include "src/prosva/mouse_state.h"

namespace prosva {

namespace {
constexpr uint8_t kMouseVector = 0x33;
constexpr uint16_t kReset = 0x0000;
constexpr uint16_t kStorageSize = 0x0015;
constexpr uint16_t kSave = 0x0016;
constexpr uint16_t kRestore = 0x0017;
constexpr uint16_t kDriverPresent = 0xFFFF;
constexpr uint16_t kLengthWord = 2;
}  // namespace

pc::Regs MouseState::Driver(pc::Regs regs) {
  runtime_.Cpu().Int(kMouseVector, regs);
  return regs;
}

void MouseState::ResetMouse() {
  saveOn_ = false;
  // With a null vector there is no handler to call, and the interrupt would jump to address 0.
  if (runtime_.Cpu().GetVector(kMouseVector).IsNull()) return;
  pc::Regs r;
  r.ax = kReset;
  saveOn_ = Driver(r).ax == kDriverPresent;
}

uint16_t MouseState::MouseStateSize() {
  if (!saveOn_) return 0;
  pc::Regs r;
  r.ax = kStorageSize;
  const uint16_t size = Driver(r).bx;
  // A driver that reports 200 bytes needs a block of 202, with its state starting at offset 2.
  return size == 0 ? 0 : static_cast<uint16_t>(size + kLengthWord);
}

void MouseState::SaveMouseState(pc::FarPtr& buffer, bool allocate) {
  if (allocate) {
    buffer = pc::FarPtr();
    const uint16_t size = MouseStateSize();
    // Within the largest free block the allocation cannot fail.
    if (saveOn_ && size != 0 && size <= runtime_.MaxAvail()) {
      buffer = runtime_.GetMem(size);
      if (!buffer.IsNull()) runtime_.Mem().Write16(buffer.ToLinear(), size);
    }
  }
  if (!saveOn_ || buffer.IsNull()) return;
  pc::Regs r;
  r.ax = kSave;
  r.es = buffer.Segment();
  r.dx = static_cast<uint16_t>(buffer.Offset() + kLengthWord);
  Driver(r);
}

void MouseState::RestoreMouseState(pc::FarPtr& buffer, bool release) {
  if (buffer.IsNull() || !saveOn_) return;
  pc::Regs r;
  r.ax = kRestore;
  r.es = buffer.Segment();
  r.dx = static_cast<uint16_t>(buffer.Offset() + kLengthWord);
  Driver(r);
  if (!release) return;
  // The block's size is taken from its own first word, so that word must stay intact until here.
  runtime_.FreeMem(buffer, runtime_.Mem().Read16(buffer.ToLinear()));
  buffer = pc::FarPtr();
}

}  // namespace prosva
