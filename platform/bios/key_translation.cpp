#include "platform/bios/key_translation.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "platform/pc/ascii.h"
#include "platform/pc/bios_data_area.h"

namespace bios::keys {

namespace {
using pc::ascii::kReturn;
using pc::ascii::kLineFeed;
namespace sh = pc::bda::shift;

// Letters follow CapsLock; keypad keys type their digit when NumLock and Shift differ.
enum class Kind : uint8_t { kPlain, kLetter, kKeypad };

constexpr uint16_t kNothing = 0;

struct KeyRow {
  uint16_t normal = kNothing;
  uint16_t shifted = kNothing;
  uint16_t ctrl = kNothing;
  uint16_t alt = kNothing;
  Kind kind = Kind::kPlain;
};

struct Key {
  uint8_t scan;
  KeyRow row;
};

constexpr uint8_t kCaseBit = 0x20;      // lower case minus upper case
constexpr uint8_t kControlBits = 0x1F;  // Ctrl+letter keeps these bits of the letter

constexpr uint16_t Word(uint8_t scanCode, uint8_t ascii) {
  return static_cast<uint16_t>((scanCode << 8) | ascii);
}

constexpr Key Letter(uint8_t scanCode, char lower) {
  const auto c = static_cast<uint8_t>(lower);
  return {
      scanCode,
      {Word(scanCode, c), Word(scanCode, static_cast<uint8_t>(c & ~kCaseBit)),
       Word(scanCode, static_cast<uint8_t>(c & kControlBits)), Word(scanCode, 0), Kind::kLetter}};
}

// A function key: a scan code alone, a different one for each shift state (F11 and F12 do
// not type their own).
constexpr Key Function(uint8_t scanCode, uint8_t normal, uint8_t shifted, uint8_t ctrl,
                       uint8_t alt) {
  return {scanCode, {Word(normal, 0), Word(shifted, 0), Word(ctrl, 0), Word(alt, 0)}};
}

// A keypad edit or arrow key: its cursor word, its digit, its Ctrl word. With Alt it is a
// digit of Alt+keypad entry, which the handler takes before this table.
constexpr Key Keypad(uint8_t scanCode, char digit, uint16_t ctrl) {
  return {scanCode,
          {Word(scanCode, 0), Word(scanCode, static_cast<uint8_t>(digit)), ctrl, kNothing,
           Kind::kKeypad}};
}

// The keys without the E0 prefix; rows are normal, Shift, Ctrl, Alt.
constexpr Key kMainKeys[] = {
    {0x01, {0x011B, 0x011B, 0x011B, 0x01F0}},    // Esc
    {0x02, {0x0231, 0x0221, kNothing, 0x7800}},  // 1 !
    {0x03, {0x0332, 0x0340, 0x0300, 0x7900}},    // 2 @
    {0x04, {0x0433, 0x0423, kNothing, 0x7A00}},  // 3 #
    {0x05, {0x0534, 0x0524, kNothing, 0x7B00}},  // 4 $
    {0x06, {0x0635, 0x0625, kNothing, 0x7C00}},  // 5 %
    {0x07, {0x0736, 0x075E, 0x071E, 0x7D00}},    // 6 ^
    {0x08, {0x0837, 0x0826, kNothing, 0x7E00}},  // 7 &
    {0x09, {0x0938, 0x092A, kNothing, 0x7F00}},  // 8 *
    {0x0A, {0x0A39, 0x0A28, kNothing, 0x8000}},  // 9 (
    {0x0B, {0x0B30, 0x0B29, kNothing, 0x8100}},  // 0 )
    {0x0C, {0x0C2D, 0x0C5F, 0x0C1F, 0x8200}},    // - _
    {0x0D, {0x0D3D, 0x0D2B, kNothing, 0x8300}},  // = +
    {0x0E, {0x0E08, 0x0E08, 0x0E7F, 0x0EF0}},    // Backspace
    {0x0F, {0x0F09, 0x0F00, 0x9400, 0xA500}},    // Tab
    Letter(0x10, 'q'),
    Letter(0x11, 'w'),
    Letter(0x12, 'e'),
    Letter(0x13, 'r'),
    Letter(0x14, 't'),
    Letter(0x15, 'y'),
    Letter(0x16, 'u'),
    Letter(0x17, 'i'),
    Letter(0x18, 'o'),
    Letter(0x19, 'p'),
    {0x1A, {0x1A5B, 0x1A7B, 0x1A1B, 0x1AF0}},  // [ {
    {0x1B, {0x1B5D, 0x1B7D, 0x1B1D, 0x1BF0}},  // ] }
    {0x1C, {0x1C0D, 0x1C0D, 0x1C0A, 0x1CF0}},  // Enter (Alt: only the keypad Enter has A6h)
    Letter(0x1E, 'a'),
    Letter(0x1F, 's'),
    Letter(0x20, 'd'),
    Letter(0x21, 'f'),
    Letter(0x22, 'g'),
    Letter(0x23, 'h'),
    Letter(0x24, 'j'),
    Letter(0x25, 'k'),
    Letter(0x26, 'l'),
    {0x27, {0x273B, 0x273A, kNothing, 0x27F0}},  // ; :
    {0x28, {0x2827, 0x2822, kNothing, 0x28F0}},  // ' "
    {0x29, {0x2960, 0x297E, kNothing, 0x29F0}},  // ` ~
    {0x2B, {0x2B5C, 0x2B7C, 0x2B1C, 0x2BF0}},    // \ |
    Letter(0x2C, 'z'),
    Letter(0x2D, 'x'),
    Letter(0x2E, 'c'),
    Letter(0x2F, 'v'),
    Letter(0x30, 'b'),
    Letter(0x31, 'n'),
    Letter(0x32, 'm'),
    {0x33, {0x332C, 0x333C, kNothing, 0x33F0}},  // , <
    {0x34, {0x342E, 0x343E, kNothing, 0x34F0}},  // . >
    {0x35, {0x352F, 0x353F, kNothing, 0x35F0}},  // / ?
    {0x37, {0x372A, 0x372A, 0x9600, 0x37F0}},    // keypad *
    {0x39, {0x3920, 0x3920, 0x3920, 0x3920}},    // Space
    Function(0x3B, 0x3B, 0x54, 0x5E, 0x68),      // F1
    Function(0x3C, 0x3C, 0x55, 0x5F, 0x69),
    Function(0x3D, 0x3D, 0x56, 0x60, 0x6A),
    Function(0x3E, 0x3E, 0x57, 0x61, 0x6B),
    Function(0x3F, 0x3F, 0x58, 0x62, 0x6C),
    Function(0x40, 0x40, 0x59, 0x63, 0x6D),
    Function(0x41, 0x41, 0x5A, 0x64, 0x6E),
    Function(0x42, 0x42, 0x5B, 0x65, 0x6F),
    Function(0x43, 0x43, 0x5C, 0x66, 0x70),
    Function(0x44, 0x44, 0x5D, 0x67, 0x71),                     // F10
    Keypad(0x47, '7', 0x7700),                                  // Home
    Keypad(0x48, '8', 0x8D00),                                  // Up
    Keypad(0x49, '9', 0x8400),                                  // PgUp
    {0x4A, {0x4A2D, 0x4A2D, 0x8E00, 0x4AF0}},                   // keypad -
    Keypad(0x4B, '4', 0x7300),                                  // Left
    {0x4C, {0x4CF0, 0x4C35, 0x8F00, kNothing, Kind::kKeypad}},  // keypad 5
    Keypad(0x4D, '6', 0x7400),                                  // Right
    {0x4E, {0x4E2B, 0x4E2B, 0x9000, 0x4EF0}},                   // keypad +
    Keypad(0x4F, '1', 0x7500),                                  // End
    Keypad(0x50, '2', 0x9100),                                  // Down
    Keypad(0x51, '3', 0x7600),                                  // PgDn
    Keypad(0x52, '0', 0x9200),                                  // Ins
    Keypad(0x53, '.', 0x9300),                                  // Del
    Function(0x57, 0x85, 0x87, 0x89, 0x8B),                     // F11
    Function(0x58, 0x86, 0x88, 0x8A, 0x8C),                     // F12
};

// The keys that come after E0: the grey edit and arrow keys ignore Shift and NumLock.
constexpr Key kGreyKeys[] = {
    {0x1C, {0xE00D, 0xE00D, 0xE00A, 0xA600}},        // keypad Enter
    {0x35, {0xE02F, 0xE02F, 0x9500, 0xA400}},        // keypad /
    {0x37, {kNothing, kNothing, 0x7200, kNothing}},  // PrtSc: with Ctrl, the echo toggle
    {0x47, {0x47E0, 0x47E0, 0x77E0, 0x9700}},        // Home
    {0x48, {0x48E0, 0x48E0, 0x8DE0, 0x9800}},        // Up
    {0x49, {0x49E0, 0x49E0, 0x84E0, 0x9900}},        // PgUp
    {0x4B, {0x4BE0, 0x4BE0, 0x73E0, 0x9B00}},        // Left
    {0x4D, {0x4DE0, 0x4DE0, 0x74E0, 0x9D00}},        // Right
    {0x4F, {0x4FE0, 0x4FE0, 0x75E0, 0x9F00}},        // End
    {0x50, {0x50E0, 0x50E0, 0x91E0, 0xA000}},        // Down
    {0x51, {0x51E0, 0x51E0, 0x76E0, 0xA100}},        // PgDn
    {0x52, {0x52E0, 0x52E0, 0x92E0, 0xA200}},        // Ins
    {0x53, {0x53E0, 0x53E0, 0x93E0, 0xA300}},        // Del
};

constexpr size_t kScanCodes = 0x80;

template <size_t N>
consteval std::array<KeyRow, kScanCodes> ByScan(const Key (&keys)[N]) {
  std::array<KeyRow, kScanCodes> table{};
  std::array<bool, kScanCodes> seen{};
  for (const Key& k : keys) {
    if (k.scan >= kScanCodes || seen[k.scan]) throw "scan code out of range or listed twice";
    seen[k.scan] = true;
    table[k.scan] = k.row;
  }
  return table;
}

constexpr std::array<KeyRow, kScanCodes> kMainTable = ByScan(kMainKeys);
constexpr std::array<KeyRow, kScanCodes> kGreyTable = ByScan(kGreyKeys);

struct DigitKey {
  uint8_t scan;
  uint8_t digit;
};
constexpr DigitKey kKeypadDigits[] = {{0x47, 7}, {0x48, 8}, {0x49, 9}, {0x4B, 4}, {0x4C, 5},
                                      {0x4D, 6}, {0x4F, 1}, {0x50, 2}, {0x51, 3}, {0x52, 0}};

constexpr uint8_t Low(uint16_t w) { return static_cast<uint8_t>(w); }
constexpr uint8_t High(uint16_t w) { return static_cast<uint8_t>(w >> 8); }

// An 84-key keyboard's codes for the grey keypad Enter and / (stored with E0h as scan).
constexpr uint8_t kEnterScan = 0x1C;
constexpr uint8_t kSlashScan = 0x35;
}  // namespace

std::optional<uint16_t> TranslateMake(uint8_t scanCode, bool e0, uint8_t shiftFlags) {
  if (scanCode >= kScanCodes) return std::nullopt;
  const KeyRow& row = (e0 ? kGreyTable : kMainTable)[scanCode];
  uint16_t word;
  if ((shiftFlags & sh::kAlt) != 0) {
    word = row.alt;
  } else if ((shiftFlags & sh::kCtrl) != 0) {
    word = row.ctrl;
  } else {
    bool shifted = (shiftFlags & sh::kEitherShift) != 0;
    if (row.kind == Kind::kLetter && (shiftFlags & sh::kCapsLock) != 0) shifted = !shifted;
    if (row.kind == Kind::kKeypad && (shiftFlags & sh::kNumLock) != 0) shifted = !shifted;
    word = shifted ? row.shifted : row.normal;
  }
  if (word == kNothing) return std::nullopt;
  return word;
}

std::optional<uint8_t> KeypadDigit(uint8_t scanCode) {
  const auto* it = std::ranges::find(kKeypadDigits, scanCode, &DigitKey::scan);
  if (it == std::end(kKeypadDigits)) return std::nullopt;
  return it->digit;
}

uint16_t ForEnhancedCaller(uint16_t stored) {
  if (Low(stored) == kFillIn && High(stored) != 0) return Word(High(stored), 0);
  return stored;
}

std::optional<uint16_t> ForStandardCaller(uint16_t stored) {
  const uint8_t high = High(stored);
  const uint8_t low = Low(stored);
  if (high == kGreyMark) {
    const bool enter = low == kReturn || low == kLineFeed;
    return Word(enter ? kEnterScan : kSlashScan, low);
  }
  if (high > kLastStandardScan) return std::nullopt;
  // An ASCII code of F0h or E0h typed with Alt+keypad has scan 0 and passes unchanged.
  if (high == 0) return stored;
  if (low == kFillIn) return std::nullopt;
  if (low == kGreyMark) return Word(high, 0);
  return stored;
}

}  // namespace bios::keys
