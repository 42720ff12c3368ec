#pragma once
// The type-ahead buffer as the PC keeps it: words in segment 40h between the start and end
// offsets at 0040:0080h/0082h, read at the head (1Ah) and written at the tail (1Ch). One slot
// always stays free, so a full buffer holds one word fewer than it has room for.

#include <cstdint>
#include <optional>

#include "platform/pc/bios_data_area.h"
#include "platform/pc/memory.h"

namespace bios {

class KeyBuffer {
 public:
  explicit KeyBuffer(pc::Memory& mem) : mem_(mem) {}

  std::optional<uint16_t> Front() const {
    const uint16_t head = Get(pc::bda::kBufferHead);
    if (head == Get(pc::bda::kBufferTail)) return std::nullopt;
    return Get(head);
  }
  void PopFront() {
    const uint16_t head = Get(pc::bda::kBufferHead);
    if (head != Get(pc::bda::kBufferTail)) Set(pc::bda::kBufferHead, After(head));
  }
  // False when the buffer is full; the word is then lost.
  bool Push(uint16_t word) {
    const uint16_t tail = Get(pc::bda::kBufferTail);
    const uint16_t next = After(tail);
    if (next == Get(pc::bda::kBufferHead)) return false;
    Set(tail, word);
    Set(pc::bda::kBufferTail, next);
    return true;
  }
  void Clear() {
    const uint16_t start = Get(pc::bda::kBufferStart);
    Set(pc::bda::kBufferHead, start);
    Set(pc::bda::kBufferTail, start);
  }

 private:
  static constexpr uint16_t kSlot = 2;

  uint16_t Get(uint16_t offset) const { return mem_.Read16(pc::bda::At(offset)); }
  void Set(uint16_t offset, uint16_t value) { mem_.Write16(pc::bda::At(offset), value); }
  uint16_t After(uint16_t slot) const {
    const auto next = static_cast<uint16_t>(slot + kSlot);
    return next >= Get(pc::bda::kBufferEnd) ? Get(pc::bda::kBufferStart) : next;
  }

  pc::Memory& mem_;
};

}  // namespace bios
