/*
 * Translates characters and key combinations into the bytes a keyboard would send. TypeCharacter
 * tries the US layout first and wraps the key it finds in a Chord, with Shift if needed; other
 * characters go through KeypadCode to AltKeypad, and those found in neither give no input. Presses
 * and releases are built by the same two helpers, so the grey prefix precedes both.
 */
#include "platform/pc/typed_keys.h"

#include <cstdio>

#include "platform/pc/cp437.h"

namespace pc::keys {

namespace {

// The US layout, row by row: the unshifted and shifted character of each key, and the scan
// code of the row's first key.
struct LayoutRow {
  // Codes rise by one along the row, so a character's position is its offset from this code.
  uint8_t firstCode;
  std::string_view plain;
  std::string_view shifted;
};
constexpr LayoutRow kLayout[] = {
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
};

void AppendMake(std::vector<uint8_t>& out, ScanKey k) {
  if (k.grey) out.push_back(kGreyPrefix);
  out.push_back(k.code);
}

void AppendBreak(std::vector<uint8_t>& out, ScanKey k) {
  if (k.grey) out.push_back(kGreyPrefix);
  out.push_back(static_cast<uint8_t>(k.code | kBreakBit));
}

// CP437 code of a character typed through Alt + keypad: the letters and signs of the upper
// half, and the PC glyphs of the codes below 32 and of 127.
std::optional<uint8_t> KeypadCode(char32_t c) {
  if (c >= 0x80) {
    // A miss must go on to the loop, because many glyphs of the low codes also have code points
    // above 7Fh.
    if (const auto code = CodePointToCp437(c)) return code;
  }
  for (unsigned b = 1; b < 256; ++b) {
    if ((b < 0x20 || b == 0x7F) && kCp437Glyphs[b] == c) return static_cast<uint8_t>(b);
  }
  return std::nullopt;
}

}  // namespace

ScanKey FunctionKey(int n) {
  if (n == 11) return kF11;
  if (n == 12) return kF12;
  // F1 to F10 are consecutive, so F10 is 3Bh + 9 = 44h; F11 and F12 lie apart.
  return ScanKey{static_cast<uint8_t>(kF1.code + n - 1)};
}

KeyInput Chord(const std::vector<ScanKey>& modifiers, ScanKey key) {
  KeyInput in;
  for (ScanKey m : modifiers) AppendMake(in.bytes, m);
  AppendMake(in.bytes, key);
  AppendBreak(in.bytes, key);
  for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) {
    AppendBreak(in.releaseWhenTaken, *m);
  }
  return in;
}

std::optional<LayoutKey> UsLayout(char32_t c) {
  if (c == ' ') return LayoutKey{kSpace};
  if (c == '\n') return LayoutKey{kEnter};
  if (c == '\t') return LayoutKey{kTab};
  // Must precede the narrowing to char, which could turn a larger code point into an unrelated
  // ASCII character.
  if (c >= 0x80) return std::nullopt;
  const char ch = static_cast<char>(c);
  for (const LayoutRow& row : kLayout) {
    if (const size_t at = row.plain.find(ch); at != std::string_view::npos) {
      // For 'e', position 2 in the row starting at 10h gives 12h.
      return LayoutKey{{static_cast<uint8_t>(row.firstCode + at)}, false};
    }
    if (const size_t at = row.shifted.find(ch); at != std::string_view::npos) {
      return LayoutKey{{static_cast<uint8_t>(row.firstCode + at)}, true};
    }
  }
  return std::nullopt;
}

KeyInput AltKeypad(uint8_t code) {
  constexpr uint8_t kKeypadDigit[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B,
                                        0x4C, 0x4D, 0x47, 0x48, 0x49};
  char digits[4];
  // No leading zeros are sent: 132 becomes the keys 4Fh, 51h, 50h.
  std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(code));
  KeyInput in;
  AppendMake(in.bytes, kLeftAlt);
  for (const char* d = digits; *d != '\0'; ++d) {
    const ScanKey digit{kKeypadDigit[*d - '0']};
    AppendMake(in.bytes, digit);
    AppendBreak(in.bytes, digit);
  }
  // Unlike a Chord's modifiers, Alt is released within the bytes themselves, since its release
  // completes the character.
  AppendBreak(in.bytes, kLeftAlt);
  return in;
}

std::optional<KeyInput> TypeCharacter(char32_t c) {
  if (const auto typed = UsLayout(c)) {
    return typed->shift ? Chord({kLeftShift}, typed->key) : Chord({}, typed->key);
  }
  if (const auto code = KeypadCode(c)) return AltKeypad(*code);
  return std::nullopt;
}

}  // namespace pc::keys
