#pragma once
// Keys as the scan-code bytes (set 1) a PC keyboard sends, for the front ends that turn a
// person's typing into key events: the terminal and the test harness.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/pc/console.h"

namespace pc::keys {

constexpr uint8_t kGreyPrefix = 0xE0;
constexpr uint8_t kBreakBit = 0x80;

struct ScanKey {
  uint8_t code = 0;
  bool grey = false;  // sent with the E0 prefix
  bool operator==(const ScanKey&) const = default;
};

constexpr ScanKey kLeftShift{0x2A};
constexpr ScanKey kRightShift{0x36};
constexpr ScanKey kLeftCtrl{0x1D};
constexpr ScanKey kRightCtrl{0x1D, true};
constexpr ScanKey kLeftAlt{0x38};
constexpr ScanKey kRightAlt{0x38, true};
constexpr ScanKey kEsc{0x01};
constexpr ScanKey kBackspace{0x0E};
constexpr ScanKey kTab{0x0F};
constexpr ScanKey kEnter{0x1C};
constexpr ScanKey kSpace{0x39};
constexpr ScanKey kF1{0x3B};
constexpr ScanKey kF11{0x57};
constexpr ScanKey kF12{0x58};
constexpr ScanKey kInsert{0x52, true};
constexpr ScanKey kDelete{0x53, true};
constexpr ScanKey kHome{0x47, true};
constexpr ScanKey kEnd{0x4F, true};
constexpr ScanKey kPageUp{0x49, true};
constexpr ScanKey kPageDown{0x51, true};
constexpr ScanKey kUp{0x48, true};
constexpr ScanKey kDown{0x50, true};
constexpr ScanKey kLeft{0x4B, true};
constexpr ScanKey kRight{0x4D, true};
constexpr ScanKey kBreak{0x46, true};  // with Ctrl: Ctrl+Break

// F1-F12 by number.
ScanKey FunctionKey(int n);

// Modifier makes, the key's make and break, and the modifier breaks held until the key is
// taken (released in the reverse order).
KeyInput Chord(const std::vector<ScanKey>& modifiers, ScanKey key);

// The key of a character on the US layout, and whether it needs Shift.
struct LayoutKey {
  ScanKey key;
  bool shift = false;
};
std::optional<LayoutKey> UsLayout(char32_t c);

// A character typed as a person on a US keyboard would: Shift where the layout needs it,
// and every other CP437 character as Alt held with its code on the keypad (ä = 132).
std::optional<KeyInput> TypeCharacter(char32_t c);

// Alt held, the code's digits on the keypad, Alt up (when the BIOS stores the character).
KeyInput AltKeypad(uint8_t code);

}  // namespace pc::keys
