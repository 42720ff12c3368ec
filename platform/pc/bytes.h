#pragma once
// Byte-array field types for packed views over machine memory. Every field is an array of
// bytes (alignment 1), so a view can sit at any address and no reference to a misaligned
// integer is ever formed.

#include <array>
#include <cstdint>

namespace pc {

// A 16-bit little-endian field, as the CPU stores words.
struct Le16 {
  std::array<uint8_t, 2> b{};
  constexpr uint16_t Get() const { return static_cast<uint16_t>(b[0] | (b[1] << 8)); }
  constexpr void Set(uint16_t v) {
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
  }
};
static_assert(sizeof(Le16) == 2 && alignof(Le16) == 1);

// A 32-bit little-endian field.
struct Le32 {
  std::array<uint8_t, 4> b{};
  constexpr uint32_t Get() const {
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
  }
  constexpr void Set(uint32_t v) {
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
  }
};
static_assert(sizeof(Le32) == 4 && alignof(Le32) == 1);

// A 16-bit field stored high byte first, as most NetWare numbers travel.
struct Be16 {
  std::array<uint8_t, 2> b{};
  constexpr uint16_t Get() const { return static_cast<uint16_t>((b[0] << 8) | b[1]); }
  constexpr void Set(uint16_t v) {
    b[0] = static_cast<uint8_t>(v >> 8);
    b[1] = static_cast<uint8_t>(v);
  }
};
static_assert(sizeof(Be16) == 2);

// A 32-bit field stored high byte first.
struct Be32 {
  std::array<uint8_t, 4> b{};
  constexpr uint32_t Get() const {
    return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
           (static_cast<uint32_t>(b[2]) << 8) | static_cast<uint32_t>(b[3]);
  }
  constexpr void Set(uint32_t v) {
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * (3 - i)));
  }
};
static_assert(sizeof(Be32) == 4);

}  // namespace pc
