#pragma once
// The words a PC/AT BIOS for the enhanced keyboard stores for each key and shift state (US
// layout, scan code set 1): scan code in the high byte, character in the low byte. Two low
// bytes carry a meaning of their own in the buffer, as on the PC: E0h marks a grey key the
// older keyboard does not have, F0h an Alt or keypad combination only the enhanced BIOS makes.
// INT 16h 00h/01h turn words into what an 84-key keyboard would have given; 10h/11h keep them.

#include <cstdint>
#include <optional>

namespace bios::keys {

namespace scan {
constexpr uint8_t kCtrl = 0x1D;
constexpr uint8_t kLeftShift = 0x2A;
constexpr uint8_t kRightShift = 0x36;
constexpr uint8_t kKeypadStar = 0x37;  // PrtSc with Shift on the older keyboard; E0 37 is PrtSc
constexpr uint8_t kAlt = 0x38;
constexpr uint8_t kCapsLock = 0x3A;
constexpr uint8_t kNumLock = 0x45;
constexpr uint8_t kScrollLock = 0x46;  // E0 46 is Break
constexpr uint8_t kInsert = 0x52;
constexpr uint8_t kSysReq = 0x54;
constexpr uint8_t kPrefixE0 = 0xE0;
constexpr uint8_t kPrefixE1 = 0xE1;
constexpr uint8_t kBreakBit = 0x80;
constexpr uint8_t kCodeMask = 0x7F;
}  // namespace scan

constexpr uint8_t kGreyMark = 0xE0;
constexpr uint8_t kFillIn = 0xF0;
// The highest scan code in a word an 84-key keyboard can produce (Ctrl+PgUp).
constexpr uint8_t kLastStandardScan = 0x84;

// The word a make code stores under the shift flags of 0040:0017h, or nothing when the
// combination types nothing. Shift keys, toggles and the keys with actions of their own
// (Break, PrtSc, Alt+keypad digits) are the INT 09h handler's, not this table's.
std::optional<uint16_t> TranslateMake(uint8_t scanCode, bool e0, uint8_t shiftFlags);

// The digit a keypad key stands for in Alt+keypad entry (scans without E0 only).
std::optional<uint8_t> KeypadDigit(uint8_t scanCode);

// INT 16h 10h/11h: the word as stored, with the fill-in mark cleared.
uint16_t ForEnhancedCaller(uint16_t stored);
// INT 16h 00h/01h: the word an 84-key keyboard gives, or nothing for a word only the
// enhanced keyboard makes (the caller drops it).
std::optional<uint16_t> ForStandardCaller(uint16_t stored);

}  // namespace bios::keys
