/*
 * Keeps the machine's memory as one flat byte array and moves words, blocks and strings in and out
 * of it. Sized accesses go through Span, whose Checked raises a fault for a range past the end.
 * Words are assembled byte by byte, low byte first, whatever the host's byte order.
 */
#include "platform/pc/memory.h"

#include "platform/pc/fault.h"

namespace pc {

Memory::Memory() : bytes_(new uint8_t[kMemorySize]()) {}

uint32_t Memory::Checked(uint32_t linear, size_t size) {
  // Testing size first keeps the subtraction from wrapping; linear + size could overflow. Two
  // bytes at 10FFFFh fail, since the last valid start is 10FFFEh.
  if (size > kMemorySize || linear > kMemorySize - size) {
    RaiseFault("memory access of %zu bytes at %05Xh is beyond the end of memory", size,
               static_cast<unsigned>(linear));
  }
  return linear;
}

uint16_t Memory::Read16(uint32_t linear) const {
  const uint8_t* p = Span(linear, 2);
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void Memory::Write16(uint32_t linear, uint16_t v) {
  uint8_t* p = Span(linear, 2);
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

uint32_t Memory::Read32(uint32_t linear) const {
  return Read16(linear) | (static_cast<uint32_t>(Read16(linear + 2)) << 16);
}

void Memory::Write32(uint32_t linear, uint32_t v) {
  Write16(linear, static_cast<uint16_t>(v));
  Write16(linear + 2, static_cast<uint16_t>(v >> 16));
}

void Memory::ReadBlock(uint32_t linear, void* out, size_t size) const {
  // A zero size skips the address check too.
  if (size != 0) std::memcpy(out, Span(linear, size), size);
}

void Memory::WriteBlock(uint32_t linear, const void* in, size_t size) {
  if (size != 0) std::memcpy(Span(linear, size), in, size);
}

void Memory::Fill(uint32_t linear, uint8_t value, size_t size) {
  if (size != 0) std::memset(Span(linear, size), value, size);
}

void Memory::Move(uint32_t to, uint32_t from, size_t size) {
  // The ranges may overlap, hence memmove.
  if (size != 0) std::memmove(Span(to, size), Span(from, size), size);
}

std::string Memory::ReadString(uint32_t linear, size_t size) const {
  return std::string(reinterpret_cast<const char*>(Span(linear, size)), size);
}

std::string Memory::ReadAsciiz(uint32_t linear, size_t max) const {
  std::string out;
  // Reaching the end of memory ends the string instead of faulting.
  for (size_t i = 0; i < max && linear + i < kMemorySize; ++i) {
    const uint8_t b = bytes_[linear + i];
    if (b == 0) break;
    out += static_cast<char>(b);
  }
  return out;
}

}  // namespace pc
