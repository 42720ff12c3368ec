/*
 * Holds the 16-bit registers and flags that pass between a caller and a host routine, which reads
 * its arguments from them and leaves its results in the same object. The byte accessors are views
 * of the word registers, not separate storage, so a change through either form shows in the other.
 * The flag helpers alter the bits of their mask and keep the rest.
 */
#pragma once
// The register record every interrupt and far call takes.

#include <cstdint>

namespace pc {

namespace flag {
constexpr uint16_t kCarry = 0x0001;
constexpr uint16_t kReserved1 = 0x0002;  // always reads as 1
constexpr uint16_t kParity = 0x0004;
constexpr uint16_t kAux = 0x0010;
constexpr uint16_t kZero = 0x0040;
constexpr uint16_t kSign = 0x0080;
constexpr uint16_t kTrap = 0x0100;
constexpr uint16_t kInterrupt = 0x0200;
constexpr uint16_t kDirection = 0x0400;
constexpr uint16_t kOverflow = 0x0800;
// This field is two bits wide, so SetFlag with it sets or clears both together.
constexpr uint16_t kIopl = 0x3000;
constexpr uint16_t kNested = 0x4000;
constexpr uint16_t kBit15 = 0x8000;
// What a routine hands back to its caller; IF, TF and DF stay the caller's.
constexpr uint16_t kStatus = kCarry | kParity | kAux | kZero | kSign | kOverflow;
}  // namespace flag

struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  uint16_t si = 0, di = 0, bp = 0;
  uint16_t ds = 0, es = 0, ss = 0, sp = 0;
  // Starts with the always-one bit set and interrupts disabled.
  uint16_t flags = flag::kReserved1;

  uint8_t AL() const { return Lo(ax); }
  uint8_t AH() const { return Hi(ax); }
  uint8_t BL() const { return Lo(bx); }
  uint8_t BH() const { return Hi(bx); }
  uint8_t CL() const { return Lo(cx); }
  uint8_t CH() const { return Hi(cx); }
  uint8_t DL() const { return Lo(dx); }
  uint8_t DH() const { return Hi(dx); }
  void SetAL(uint8_t v) { SetLo(ax, v); }
  void SetAH(uint8_t v) { SetHi(ax, v); }
  void SetBL(uint8_t v) { SetLo(bx, v); }
  void SetBH(uint8_t v) { SetHi(bx, v); }
  void SetCL(uint8_t v) { SetLo(cx, v); }
  void SetCH(uint8_t v) { SetHi(cx, v); }
  void SetDL(uint8_t v) { SetLo(dx, v); }
  void SetDH(uint8_t v) { SetHi(dx, v); }

  bool Carry() const { return (flags & flag::kCarry) != 0; }
  bool Zero() const { return (flags & flag::kZero) != 0; }
  void SetCarry(bool on) { SetFlag(flag::kCarry, on); }
  void SetZero(bool on) { SetFlag(flag::kZero, on); }
  // The mask may name several bits; they all take the same value.
  void SetFlag(uint16_t mask, bool on) {
    flags = static_cast<uint16_t>(on ? (flags | mask) : (flags & ~mask));
  }

 private:
  static uint8_t Lo(uint16_t r) { return static_cast<uint8_t>(r); }
  static uint8_t Hi(uint16_t r) { return static_cast<uint8_t>(r >> 8); }
  // The other half must survive: with AX = 1234h, SetAL(56h) gives 1256h and SetAH(56h) gives
  // 5634h.
  static void SetLo(uint16_t& r, uint8_t v) { r = static_cast<uint16_t>((r & 0xFF00) | v); }
  static void SetHi(uint16_t& r, uint8_t v) { r = static_cast<uint16_t>((r & 0x00FF) | (v << 8)); }
};

}  // namespace pc
