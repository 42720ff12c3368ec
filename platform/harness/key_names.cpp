#include "platform/harness/key_names.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/harness/harness_error.h"
#include "platform/pc/cp437.h"

namespace harness {

namespace {

constexpr uint8_t kGreyPrefix = 0xE0;
constexpr uint8_t kBreakBit = 0x80;

struct Key {
  uint8_t code = 0;
  bool grey = false;  // sent with the E0 prefix
  bool operator==(const Key&) const = default;
};

constexpr Key kLeftShift{0x2A};
constexpr Key kLeftAlt{0x38};
constexpr Key kEnter{0x1C};
constexpr Key kTab{0x0F};
constexpr Key kSpace{0x39};

struct NamedKey {
  std::string_view name;  // lower case
  Key key;
  bool modifier = false;
};

constexpr NamedKey kNamedKeys[] = {
    {"shift", kLeftShift, true},
    {"leftshift", kLeftShift, true},
    {"rightshift", {0x36}, true},
    {"ctrl", {0x1D}, true},
    {"leftctrl", {0x1D}, true},
    {"rightctrl", {0x1D, true}, true},
    {"alt", kLeftAlt, true},
    {"leftalt", kLeftAlt, true},
    {"rightalt", {0x38, true}, true},
    {"esc", {0x01}},
    {"escape", {0x01}},
    {"backspace", {0x0E}},
    {"tab", kTab},
    {"enter", kEnter},
    {"space", kSpace},
    {"capslock", {0x3A}},
    {"numlock", {0x45}},
    {"scrolllock", {0x46}},
    {"f1", {0x3B}},
    {"f2", {0x3C}},
    {"f3", {0x3D}},
    {"f4", {0x3E}},
    {"f5", {0x3F}},
    {"f6", {0x40}},
    {"f7", {0x41}},
    {"f8", {0x42}},
    {"f9", {0x43}},
    {"f10", {0x44}},
    {"f11", {0x57}},
    {"f12", {0x58}},
    {"kp0", {0x52}},
    {"kp1", {0x4F}},
    {"kp2", {0x50}},
    {"kp3", {0x51}},
    {"kp4", {0x4B}},
    {"kp5", {0x4C}},
    {"kp6", {0x4D}},
    {"kp7", {0x47}},
    {"kp8", {0x48}},
    {"kp9", {0x49}},
    {"kp.", {0x53}},
    {"kp+", {0x4E}},
    {"kp-", {0x4A}},
    {"kp*", {0x37}},
    {"kp/", {0x35, true}},
    {"kpenter", {0x1C, true}},
    {"ins", {0x52, true}},
    {"insert", {0x52, true}},
    {"del", {0x53, true}},
    {"delete", {0x53, true}},
    {"home", {0x47, true}},
    {"end", {0x4F, true}},
    {"pgup", {0x49, true}},
    {"pageup", {0x49, true}},
    {"pgdn", {0x51, true}},
    {"pagedown", {0x51, true}},
    {"up", {0x48, true}},
    {"down", {0x50, true}},
    {"left", {0x4B, true}},
    {"right", {0x4D, true}},
    {"break", {0x46, true}},
};

// The US layout, row by row: the unshifted and shifted character of each key, and the scan
// code of the row's first key.
struct LayoutRow {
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

struct TypedChar {
  Key key;
  bool shift = false;
};

std::optional<TypedChar> UsLayout(char32_t c) {
  if (c == ' ') return TypedChar{kSpace};
  if (c == '\n') return TypedChar{kEnter};
  if (c == '\t') return TypedChar{kTab};
  if (c >= 0x80) return std::nullopt;
  const char ch = static_cast<char>(c);
  for (const LayoutRow& row : kLayout) {
    if (const size_t at = row.plain.find(ch); at != std::string_view::npos) {
      return TypedChar{{static_cast<uint8_t>(row.firstCode + at)}, false};
    }
    if (const size_t at = row.shifted.find(ch); at != std::string_view::npos) {
      return TypedChar{{static_cast<uint8_t>(row.firstCode + at)}, true};
    }
  }
  return std::nullopt;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

const NamedKey* FindNamed(std::string_view name) {
  const std::string lower = Lower(name);
  for (const NamedKey& k : kNamedKeys) {
    if (k.name == lower) return &k;
  }
  return nullptr;
}

void AppendMake(std::vector<uint8_t>& out, Key k) {
  if (k.grey) out.push_back(kGreyPrefix);
  out.push_back(k.code);
}

void AppendBreak(std::vector<uint8_t>& out, Key k) {
  if (k.grey) out.push_back(kGreyPrefix);
  out.push_back(static_cast<uint8_t>(k.code | kBreakBit));
}

pc::KeyInput Chord(const std::vector<Key>& modifiers, Key key) {
  pc::KeyInput in;
  for (Key m : modifiers) AppendMake(in.bytes, m);
  AppendMake(in.bytes, key);
  AppendBreak(in.bytes, key);
  for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m)
    AppendBreak(in.releaseWhenTaken, *m);
  return in;
}

// `bare`: the chord has no modifiers, so a capital letter was meant as a character.
Key ChordKey(std::string_view name, std::string_view chord, bool bare) {
  const auto where = [&] {
    return "\"" + std::string(name) + "\" in \"" + std::string(chord) + "\"";
  };
  if (name.empty()) {
    throw HarnessError("no key after the modifiers in \"" + std::string(chord) + "\"");
  }
  if (const NamedKey* k = FindNamed(name)) return k->key;
  if (name.size() == 1) {
    const bool capital = name[0] >= 'A' && name[0] <= 'Z';
    if (bare && capital) {
      throw HarnessError("capital letter " + where() + ": key names are not characters; write \"" +
                         Lower(name) + "\", \"Shift+" + std::string(name) + "\" or type the text");
    }
    const char c = Lower(name)[0];
    if (const auto typed = UsLayout(static_cast<unsigned char>(c)); typed && !typed->shift) {
      return typed->key;
    }
  }
  throw HarnessError("unknown key " + where());
}

pc::KeyInput AltKeypad(uint8_t code) {
  // The keypad digits of KP0..KP9.
  constexpr uint8_t kKeypadDigit[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
  char digits[4];
  std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(code));
  pc::KeyInput in;
  AppendMake(in.bytes, kLeftAlt);
  for (const char* d = digits; *d != '\0'; ++d) {
    const Key digit{kKeypadDigit[*d - '0']};
    AppendMake(in.bytes, digit);
    AppendBreak(in.bytes, digit);
  }
  // The BIOS stores the character when Alt goes up, so the release is part of the typing.
  AppendBreak(in.bytes, kLeftAlt);
  return in;
}

// CP437 code of a character typed through Alt + keypad: the letters and signs of the upper
// half, and the PC glyphs of the codes below 32 and of 127.
std::optional<uint8_t> KeypadCode(char32_t c) {
  if (c >= 0x80) {
    if (const auto code = pc::CodePointToCp437(c)) return code;
  }
  for (unsigned b = 1; b < 256; ++b) {
    if ((b < 0x20 || b == 0x7F) && pc::kCp437Glyphs[b] == c) return static_cast<uint8_t>(b);
  }
  return std::nullopt;
}

}  // namespace

std::vector<pc::KeyInput> ParseKeys(std::string_view chord) {
  std::vector<Key> modifiers;
  std::string_view rest = chord;
  for (size_t plus = rest.find('+'); plus != std::string_view::npos; plus = rest.find('+')) {
    const NamedKey* m = FindNamed(rest.substr(0, plus));
    if (m == nullptr || !m->modifier) break;  // "KP+" is a key, not a modifier
    if (std::find(modifiers.begin(), modifiers.end(), m->key) != modifiers.end()) {
      throw HarnessError("modifier \"" + std::string(rest.substr(0, plus)) +
                         "\" given twice in \"" + std::string(chord) + "\"");
    }
    modifiers.push_back(m->key);
    rest = rest.substr(plus + 1);
  }
  return {Chord(modifiers, ChordKey(rest, chord, modifiers.empty()))};
}

std::vector<pc::KeyInput> TextKeys(std::string_view utf8) {
  std::vector<pc::KeyInput> keys;
  for (size_t i = 0; i < utf8.size();) {
    const char32_t c = pc::cp437_detail::DecodeUtf8(utf8, i);
    if (const auto typed = UsLayout(c)) {
      keys.push_back(typed->shift ? Chord({kLeftShift}, typed->key) : Chord({}, typed->key));
      continue;
    }
    const auto code = KeypadCode(c);
    if (!code) {
      char what[64];
      std::snprintf(what, sizeof what, "cannot type U+%04X: it has no CP437 code",
                    static_cast<unsigned>(c));
      throw HarnessError(what);
    }
    keys.push_back(AltKeypad(*code));
  }
  return keys;
}

}  // namespace harness
