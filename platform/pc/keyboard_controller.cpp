/*
 * Feeds typed keys to the program one scan-code byte at a time. Feed moves a key from the queue
 * into the byte list, latches one byte and raises IRQ 1; the next byte waits until that interrupt
 * has been acknowledged and is out of service. The BIOS buffer pointers in memory show whether a
 * key was stored and taken, which decides when held modifier breaks follow.
 */
#include "platform/pc/keyboard_controller.h"

#include <algorithm>

#include "platform/pc/bios_data_area.h"

namespace pc {

bool KeyboardController::HasPending() const {
  return !queue_.empty() || !bytes_.empty() || latched_;
}

uint16_t KeyboardController::Tail() const { return mem_.Read16(bda::At(bda::kBufferTail)); }

size_t KeyboardController::TypedAhead() const {
  constexpr uint16_t kSlot = 2;
  const uint16_t start = mem_.Read16(bda::At(bda::kBufferStart));
  const uint16_t end = mem_.Read16(bda::At(bda::kBufferEnd));
  const uint16_t head = mem_.Read16(bda::At(bda::kBufferHead));
  const uint16_t tail = Tail();
  // With start 1Eh, end 3Eh, head 3Ah and tail 22h the ring has wrapped: 4 + 4 bytes, so 4 keys.
  const int bytes = tail >= head ? tail - head : (end - head) + (tail - start);
  return queue_.size() + static_cast<size_t>(std::max(bytes, 0) / kSlot);
}

bool KeyboardController::BiosBufferFull() const {
  constexpr uint16_t kSlot = 2;
  const uint16_t start = mem_.Read16(bda::At(bda::kBufferStart));
  const uint16_t end = mem_.Read16(bda::At(bda::kBufferEnd));
  // Full means that one more store would make tail equal head, which stands for empty; one slot
  // therefore stays unused.
  uint16_t next = static_cast<uint16_t>(Tail() + kSlot);
  if (next >= end) next = start;
  return next == mem_.Read16(bda::At(bda::kBufferHead));
}

bool KeyboardController::Taken() const {
  if (latched_ || !bytes_.empty()) return false;
  if (!storedSlot_) return true;
  const uint16_t head = mem_.Read16(bda::At(bda::kBufferHead));
  const uint16_t tail = Tail();
  const uint16_t slot = *storedSlot_;
  // When the tail has wrapped below the head, the filled slots are those from head upward and
  // those below tail.
  const bool inBuffer =
      head <= tail ? (slot >= head && slot < tail) : (slot >= head || slot < tail);
  return !inBuffer;
}

// A store writes at the old tail, so that is the key's slot. An unmoved tail keeps the slot noted
// for an earlier byte of the same key.
void KeyboardController::FinishLatchedByte() {
  latched_ = false;
  // A handler may store (or replace) the word after chaining, so look at the tail only
  // once the whole interrupt has run.
  if (Tail() != tailAtLatch_) storedSlot_ = tailAtLatch_;
}

void KeyboardController::ReleaseModifiers() {
  awaitingTaken_ = false;
  for (uint8_t b : heldModifiers_) bytes_.push_back(b);
  heldModifiers_.clear();
  storedSlot_.reset();
}

void KeyboardController::NoteKeyboardRead() {
  if (latched_ && eoiGiven_) FinishLatchedByte();
  if (awaitingTaken_ && Taken()) ReleaseModifiers();
}

bool KeyboardController::Feed() {
  if (latched_) {
    if (!eoiGiven_ || pic_.InService(kKeyboardIrq)) return false;
    FinishLatchedByte();
  }
  if (bytes_.empty()) {
    // With no key queued behind, the breaks stay held until NoteKeyboardRead releases them.
    if (awaitingTaken_) {
      if (queue_.empty() || !Taken()) return false;
      ReleaseModifiers();
    } else if (!queue_.empty() && !(paced_ && BiosBufferFull())) {
      KeyInput next = std::move(queue_.front());
      queue_.pop_front();
      storedSlot_.reset();
      for (uint8_t b : next.bytes) bytes_.push_back(b);
      heldModifiers_ = std::move(next.releaseWhenTaken);
      awaitingTaken_ = !heldModifiers_.empty();
    }
  }
  if (bytes_.empty()) return false;
  data_ = bytes_.front();
  bytes_.pop_front();
  outputFull_ = true;
  latched_ = true;
  eoiGiven_ = false;
  tailAtLatch_ = Tail();
  pic_.Raise(kKeyboardIrq);
  return true;
}

uint8_t KeyboardController::ReadData() {
  // Only the status bit clears; data_ stays, so repeated reads return the same byte.
  outputFull_ = false;
  return data_;
}

uint8_t KeyboardController::ReadStatus() const {
  return static_cast<uint8_t>((outputFull_ ? kbc_status::kOutputFull : 0) | kbc_status::kSystem |
                              kbc_status::kUnlocked);
}

}  // namespace pc
