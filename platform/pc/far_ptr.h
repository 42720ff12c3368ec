#pragma once
// Real-mode addresses. A far pointer is a 32-bit value, segment in the high word and offset
// in the low word, exactly as it lies in the interrupt vector table (offset first in memory).

#include <compare>
#include <cstdint>

#include "platform/pc/bytes.h"

namespace pc {

constexpr uint32_t Linear(uint16_t segment, uint16_t offset) {
  return (static_cast<uint32_t>(segment) << 4) + offset;
}

class FarPtr {
 public:
  constexpr FarPtr() = default;
  constexpr FarPtr(uint16_t segment, uint16_t offset)
      : value_((static_cast<uint32_t>(segment) << 16) | offset) {}
  static constexpr FarPtr FromValue(uint32_t value) {
    FarPtr p;
    p.value_ = value;
    return p;
  }

  constexpr uint16_t Segment() const { return static_cast<uint16_t>(value_ >> 16); }
  constexpr uint16_t Offset() const { return static_cast<uint16_t>(value_); }
  constexpr uint32_t Value() const { return value_; }
  constexpr uint32_t ToLinear() const { return Linear(Segment(), Offset()); }
  constexpr bool IsNull() const { return value_ == 0; }
  constexpr FarPtr operator+(uint16_t delta) const {
    return FarPtr(Segment(), static_cast<uint16_t>(Offset() + delta));
  }
  constexpr auto operator<=>(const FarPtr&) const = default;

 private:
  uint32_t value_ = 0;
};

// A far pointer field inside a packed record (offset word first, as the CPU stores it).
struct FarPtrField {
  Le32 raw;
  constexpr FarPtr Get() const { return FarPtr::FromValue(raw.Get()); }
  constexpr void Set(FarPtr p) { raw.Set(p.Value()); }
};
static_assert(sizeof(FarPtrField) == 4);

}  // namespace pc
