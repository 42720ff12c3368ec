#pragma once
// The machine's real-mode memory: 1 MiB + 64 KiB (the high memory area an address of
// FFFF:FFFF reaches), addressed by segment:offset. The vector table, the BIOS data area
// and the text pages are bytes in here like everything else.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/pc/far_ptr.h"

namespace pc {

constexpr uint32_t kMemorySize = 0x110000;

class Memory {
 public:
  Memory();

  uint8_t Read8(uint32_t linear) const { return bytes_[Checked(linear, 1)]; }
  void Write8(uint32_t linear, uint8_t v) { bytes_[Checked(linear, 1)] = v; }
  uint16_t Read16(uint32_t linear) const;
  void Write16(uint32_t linear, uint16_t v);
  uint32_t Read32(uint32_t linear) const;
  void Write32(uint32_t linear, uint32_t v);
  FarPtr ReadFarPtr(uint32_t linear) const { return FarPtr::FromValue(Read32(linear)); }
  void WriteFarPtr(uint32_t linear, FarPtr p) { Write32(linear, p.Value()); }

  uint8_t Read8(uint16_t seg, uint16_t off) const { return Read8(Linear(seg, off)); }
  void Write8(uint16_t seg, uint16_t off, uint8_t v) { Write8(Linear(seg, off), v); }
  uint16_t Read16(uint16_t seg, uint16_t off) const { return Read16(Linear(seg, off)); }
  void Write16(uint16_t seg, uint16_t off, uint16_t v) { Write16(Linear(seg, off), v); }

  void ReadBlock(uint32_t linear, void* out, size_t size) const;
  void WriteBlock(uint32_t linear, const void* in, size_t size);
  void Fill(uint32_t linear, uint8_t value, size_t size);
  void Move(uint32_t to, uint32_t from, size_t size);
  std::string ReadString(uint32_t linear, size_t size) const;
  // Reads up to a NUL (not included), at most `max` bytes.
  std::string ReadAsciiz(uint32_t linear, size_t max = 256) const;

  // A direct window for bulk work (page copies, typed views). Bounds are checked.
  uint8_t* Span(uint32_t linear, size_t size) { return &bytes_[Checked(linear, size)]; }
  const uint8_t* Span(uint32_t linear, size_t size) const {
    return &bytes_[Checked(linear, size)];
  }

  // A packed view (byte-array fields only) placed at an address.
  template <typename T>
  T& View(uint32_t linear) {
    static_assert(alignof(T) == 1, "views are made of byte-array fields");
    return *reinterpret_cast<T*>(Span(linear, sizeof(T)));
  }
  template <typename T>
  const T& View(uint32_t linear) const {
    static_assert(alignof(T) == 1, "views are made of byte-array fields");
    return *reinterpret_cast<const T*>(Span(linear, sizeof(T)));
  }

 private:
  static uint32_t Checked(uint32_t linear, size_t size);
  std::unique_ptr<uint8_t[]> bytes_;
};

}  // namespace pc
