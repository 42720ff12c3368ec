// INT 09h turns the keyboard controller's bytes into buffer words and keeps the shift state;
// INT 16h hands the words to programs. All keyboard state lives in the BIOS data area, as on
// a PC, so that programs which read or patch it there see what the BIOS sees.

#include <algorithm>
#include <iterator>
#include <optional>

#include "platform/bios/bios.h"
#include "platform/bios/key_translation.h"
#include "platform/bios/private/keyboard_buffer.h"
#include "platform/pc/bios_data_area.h"

namespace bios {

namespace {
using pc::bda::At;
namespace sh = pc::bda::shift;
namespace sh2 = pc::bda::shift2;
namespace kbd3 = pc::bda::kbd3;
namespace scan = keys::scan;

namespace fn {
constexpr uint8_t kRead = 0x00;
constexpr uint8_t kPeek = 0x01;
constexpr uint8_t kShiftFlags = 0x02;
constexpr uint8_t kStore = 0x05;
constexpr uint8_t kReadEnhanced = 0x10;
constexpr uint8_t kPeekEnhanced = 0x11;
constexpr uint8_t kShiftFlagsEnhanced = 0x12;
}  // namespace fn

constexpr uint8_t kStoreFull = 1;
constexpr uint8_t kBreakPending = 0x80;  // 0040:0071h
constexpr uint16_t kBreakWord = 0x0000;
constexpr uint8_t kPrintScreenVector = 0x05;
constexpr uint8_t kBreakVector = 0x1B;

// A key held down: its bits in 17h, 18h and 96h while it is down.
struct HeldKey {
  uint8_t scan;
  bool e0;
  uint8_t flags17;
  uint8_t flags18;
  uint8_t status96;
};
constexpr HeldKey kHeldKeys[] = {
    {scan::kLeftShift, false, sh::kLeftShift, 0, 0},
    {scan::kRightShift, false, sh::kRightShift, 0, 0},
    {scan::kCtrl, false, sh::kCtrl, sh2::kLeftCtrl, 0},
    {scan::kCtrl, true, sh::kCtrl, 0, kbd3::kRightCtrl},
    {scan::kAlt, false, sh::kAlt, sh2::kLeftAlt, 0},
    {scan::kAlt, true, sh::kAlt, 0, kbd3::kRightAlt},
    {scan::kSysReq, false, 0, sh2::kSysReq, 0},
};

// A lock key: its state in 17h flips at the first make, 18h says it is down.
struct LockKey {
  uint8_t scan;
  uint8_t lock17;
  uint8_t down18;
};
constexpr LockKey kLockKeys[] = {
    {scan::kCapsLock, sh::kCapsLock, sh2::kCapsLockDown},
    {scan::kNumLock, sh::kNumLock, sh2::kNumLockDown},
    {scan::kScrollLock, sh::kScrollLock, sh2::kScrollLockDown},
};

// INT 16h 12h: the second byte, gathered from 18h and 96h.
namespace extended {
constexpr uint8_t kLeftCtrl = 0x01;
constexpr uint8_t kLeftAlt = 0x02;
constexpr uint8_t kRightCtrl = 0x04;
constexpr uint8_t kRightAlt = 0x08;
constexpr uint8_t kScrollLockDown = 0x10;
constexpr uint8_t kNumLockDown = 0x20;
constexpr uint8_t kCapsLockDown = 0x40;
constexpr uint8_t kSysReqDown = 0x80;
}  // namespace extended
struct ExtendedBit {
  uint16_t offset;
  uint8_t mask;
  uint8_t bit;
};
constexpr ExtendedBit kExtendedShift[] = {
    {pc::bda::kShiftFlags2, sh2::kLeftCtrl, extended::kLeftCtrl},
    {pc::bda::kShiftFlags2, sh2::kLeftAlt, extended::kLeftAlt},
    {pc::bda::kKeyboardStatus3, kbd3::kRightCtrl, extended::kRightCtrl},
    {pc::bda::kKeyboardStatus3, kbd3::kRightAlt, extended::kRightAlt},
    {pc::bda::kShiftFlags2, sh2::kScrollLockDown, extended::kScrollLockDown},
    {pc::bda::kShiftFlags2, sh2::kNumLockDown, extended::kNumLockDown},
    {pc::bda::kShiftFlags2, sh2::kCapsLockDown, extended::kCapsLockDown},
    {pc::bda::kShiftFlags2, sh2::kSysReq, extended::kSysReqDown},
};

// One byte from port 60h. The handler works on a copy of the interrupted registers, which
// INT 05h and 1Bh handlers may change, and leaves the caller's as they were.
class ScanByte {
 public:
  ScanByte(pc::Machine& m, const pc::Regs& regs) : m_(m), regs_(regs), buffer_(m.Mem()) {}

  void Handle(uint8_t byte) {
    if (byte == scan::kPrefixE0 || byte == scan::kPrefixE1) {
      SetBits(pc::bda::kKeyboardStatus3,
              byte == scan::kPrefixE0 ? kbd3::kLastWasE0 : kbd3::kLastWasE1);
      return;
    }
    const uint8_t status = Get(pc::bda::kKeyboardStatus3);
    ClearBits(pc::bda::kKeyboardStatus3, kbd3::kLastWasE0);
    const bool e0 = (status & kbd3::kLastWasE0) != 0;
    const uint8_t code = byte & scan::kCodeMask;
    const bool released = (byte & scan::kBreakBit) != 0;
    if ((status & kbd3::kLastWasE1) != 0) {
      // Pause sends E1 1D 45 (and E1 9D C5): nothing of it reaches the shift state.
      if (code == scan::kNumLock) ClearBits(pc::bda::kKeyboardStatus3, kbd3::kLastWasE1);
      return;
    }
    // The keyboard wraps grey keys in E0 2A / E0 AA so that old handlers see Shift undone.
    if (e0 && (code == scan::kLeftShift || code == scan::kRightShift)) return;
    if (HeldKeyChange(code, e0, released)) return;
    if (!released && code == scan::kScrollLock && (Get(pc::bda::kShiftFlags) & sh::kCtrl) != 0) {
      CtrlBreak();
      return;
    }
    if (!e0 && LockKeyChange(code, released)) return;
    if (released) {
      if (code == scan::kInsert) ClearBits(pc::bda::kShiftFlags2, sh2::kInsertDown);
      return;
    }
    Make(code, e0);
  }

 private:
  uint8_t Get(uint16_t offset) const { return m_.Mem().Read8(At(offset)); }
  void Put(uint16_t offset, uint8_t v) { m_.Mem().Write8(At(offset), v); }
  void SetBits(uint16_t offset, uint8_t mask) {
    Put(offset, static_cast<uint8_t>(Get(offset) | mask));
  }
  void ClearBits(uint16_t offset, uint8_t mask) {
    Put(offset, static_cast<uint8_t>(Get(offset) & ~mask));
  }

  bool HeldKeyChange(uint8_t code, bool e0, bool released) {
    const auto* key = std::ranges::find_if(
        kHeldKeys, [&](const HeldKey& k) { return k.scan == code && k.e0 == e0; });
    if (key == std::end(kHeldKeys)) return false;
    if (!released) {
      SetBits(pc::bda::kShiftFlags, key->flags17);
      SetBits(pc::bda::kShiftFlags2, key->flags18);
      SetBits(pc::bda::kKeyboardStatus3, key->status96);
      return true;
    }
    ClearBits(pc::bda::kShiftFlags2, key->flags18);
    ClearBits(pc::bda::kKeyboardStatus3, key->status96);
    // Ctrl and Alt in 17h stay set while the twin on the other side is still down.
    const bool twinDown = std::ranges::any_of(kHeldKeys, [&](const HeldKey& k) {
      return &k != key && k.flags17 == key->flags17 &&
             ((Get(pc::bda::kShiftFlags2) & k.flags18) != 0 ||
              (Get(pc::bda::kKeyboardStatus3) & k.status96) != 0);
    });
    if (!twinDown) ClearBits(pc::bda::kShiftFlags, key->flags17);
    if (code == scan::kAlt) FinishAltKeypad();
    return true;
  }

  bool LockKeyChange(uint8_t code, bool released) {
    const auto* key = std::ranges::find(kLockKeys, code, &LockKey::scan);
    if (key == std::end(kLockKeys)) return false;
    if (released) {
      ClearBits(pc::bda::kShiftFlags2, key->down18);
    } else if ((Get(pc::bda::kShiftFlags2) & key->down18) == 0) {  // not a typematic repeat
      SetBits(pc::bda::kShiftFlags2, key->down18);
      Put(pc::bda::kShiftFlags, static_cast<uint8_t>(Get(pc::bda::kShiftFlags) ^ key->lock17));
    }
    return true;
  }

  void Make(uint8_t code, bool e0) {
    const uint8_t flags = Get(pc::bda::kShiftFlags);
    const bool alt = (flags & sh::kAlt) != 0;
    if (alt && !e0) {
      if (const auto digit = keys::KeypadDigit(code)) {
        const unsigned value = Get(pc::bda::kAltKeypad) * 10u + *digit;
        Put(pc::bda::kAltKeypad, static_cast<uint8_t>(value));
        return;
      }
    }
    if (alt) Put(pc::bda::kAltKeypad, 0);
    if (IsPrintScreen(code, e0, flags)) {
      m_.GetCpu().Int(kPrintScreenVector, regs_);
      return;
    }
    if (code == scan::kInsert && !alt && (e0 || !KeypadTypesDigits(flags))) {
      if ((Get(pc::bda::kShiftFlags2) & sh2::kInsertDown) != 0) return;  // typematic repeat
      SetBits(pc::bda::kShiftFlags2, sh2::kInsertDown);
      Put(pc::bda::kShiftFlags, static_cast<uint8_t>(flags ^ sh::kInsert));
    }
    if (const auto word = keys::TranslateMake(code, e0, flags)) Store(*word);
  }

  static bool KeypadTypesDigits(uint8_t flags) {
    return ((flags & sh::kNumLock) != 0) != ((flags & sh::kEitherShift) != 0);
  }

  // PrtSc is E0 37 on the enhanced keyboard, Shift with keypad * on the older one.
  bool IsPrintScreen(uint8_t code, bool e0, uint8_t flags) const {
    if (code != scan::kKeypadStar || (flags & (sh::kCtrl | sh::kAlt)) != 0) return false;
    if (e0) return true;
    const bool enhanced = (Get(pc::bda::kKeyboardStatus3) & kbd3::kEnhanced) != 0;
    return !enhanced && (flags & sh::kEitherShift) != 0;
  }

  void CtrlBreak() {
    buffer_.Clear();
    SetBits(pc::bda::kBreakFlag, kBreakPending);
    m_.GetCpu().Int(kBreakVector, regs_);
    Store(kBreakWord);
  }

  void FinishAltKeypad() {
    const uint8_t value = Get(pc::bda::kAltKeypad);
    Put(pc::bda::kAltKeypad, 0);
    if (value != 0) Store(value);
  }

  // A real BIOS beeps at a full buffer; this one drops the word quietly rather than hold the
  // interrupt for the length of a beep.
  void Store(uint16_t word) { buffer_.Push(word); }

  pc::Machine& m_;
  pc::Regs regs_;
  KeyBuffer buffer_;
};

void KeyboardInterrupt(pc::Machine& m, const pc::Regs& regs) {
  pc::Cpu& cpu = m.GetCpu();
  const uint8_t byte = cpu.In(pc::kbc_port::kData);
  ScanByte(m, regs).Handle(byte);
  cpu.Out(pc::pic_port::kCommand, pc::kNonSpecificEoi);
}

enum class Caller { kStandard, kEnhanced };

// The first word the caller can use. Words an old caller cannot take leave the buffer.
std::optional<uint16_t> NextWord(KeyBuffer& buffer, Caller caller, bool take) {
  while (const auto stored = buffer.Front()) {
    const std::optional<uint16_t> word = caller == Caller::kEnhanced
                                             ? keys::ForEnhancedCaller(*stored)
                                             : keys::ForStandardCaller(*stored);
    if (!word || take) buffer.PopFront();
    if (word) return word;
  }
  return std::nullopt;
}

void ReadKey(pc::Machine& m, pc::Regs& regs, Caller caller) {
  m.NoteKeyboardRead();
  KeyBuffer buffer(m.Mem());
  for (;;) {
    if (const auto word = NextWord(buffer, caller, true)) {
      regs.ax = *word;
      return;
    }
    m.IdlePoll();
    m.ServicePoint();
  }
}

void PeekKey(pc::Machine& m, pc::Regs& regs, Caller caller) {
  m.NoteKeyboardRead();
  KeyBuffer buffer(m.Mem());
  if (const auto word = NextWord(buffer, caller, false)) {
    regs.ax = *word;
    regs.SetZero(false);
    return;
  }
  regs.SetZero(true);
  m.IdlePoll();
}

uint8_t ExtendedShiftByte(const pc::Memory& mem) {
  uint8_t result = 0;
  for (const ExtendedBit& b : kExtendedShift) {
    if ((mem.Read8(At(b.offset)) & b.mask) != 0) result = static_cast<uint8_t>(result | b.bit);
  }
  return result;
}

void KeyboardService(pc::Machine& m, pc::Regs& regs) {
  m.GetCpu().Sti();
  pc::Memory& mem = m.Mem();
  switch (regs.AH()) {
    case fn::kRead:
      return ReadKey(m, regs, Caller::kStandard);
    case fn::kReadEnhanced:
      return ReadKey(m, regs, Caller::kEnhanced);
    case fn::kPeek:
      return PeekKey(m, regs, Caller::kStandard);
    case fn::kPeekEnhanced:
      return PeekKey(m, regs, Caller::kEnhanced);
    case fn::kShiftFlags:
      regs.SetAL(mem.Read8(At(pc::bda::kShiftFlags)));
      return;
    case fn::kShiftFlagsEnhanced:
      regs.SetAL(mem.Read8(At(pc::bda::kShiftFlags)));
      regs.SetAH(ExtendedShiftByte(mem));
      return;
    case fn::kStore:
      regs.SetAL(KeyBuffer(mem).Push(regs.cx) ? 0 : kStoreFull);
      return;
    default:
      return;
  }
}
}  // namespace

void InstallKeyboardBios(pc::Machine& machine) {
  pc::Machine& m = machine;
  pc::Memory& mem = m.Mem();
  mem.Write16(At(pc::bda::kBufferStart), pc::bda::kBufferFirst);
  mem.Write16(At(pc::bda::kBufferEnd), pc::bda::kBufferLimit);
  mem.Write16(At(pc::bda::kBufferHead), pc::bda::kBufferFirst);
  mem.Write16(At(pc::bda::kBufferTail), pc::bda::kBufferFirst);
  mem.Write8(At(pc::bda::kShiftFlags), 0);
  mem.Write8(At(pc::bda::kShiftFlags2), 0);
  mem.Write8(At(pc::bda::kAltKeypad), 0);
  mem.Write8(At(pc::bda::kKeyboardStatus3), m.Options().enhancedKeyboard ? kbd3::kEnhanced : 0);
  pc::Cpu& cpu = m.GetCpu();
  cpu.SetVector(0x09, m.InstallRomRoutine("BIOS keyboard interrupt",
                                          [&m](pc::Regs& r) { KeyboardInterrupt(m, r); }));
  cpu.SetVector(0x16, m.InstallRomRoutine("BIOS keyboard services",
                                          [&m](pc::Regs& r) { KeyboardService(m, r); }));
}

}  // namespace bios
