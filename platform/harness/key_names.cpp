/*
 * Turns chord names and UTF-8 text into keyboard events. ParseKeys takes modifiers off the front
 * of a chord, and ChordKey looks up what remains, first among the named keys and then in the US
 * layout. TextKeys works character by character and needs no names. Whatever cannot be resolved
 * throws before a list is returned, so a caller never queues half a chord or text.
 */
#include "platform/harness/key_names.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/harness/harness_error.h"
#include "platform/pc/cp437.h"
#include "platform/pc/typed_keys.h"

namespace harness {

namespace {

using Key = pc::keys::ScanKey;
using pc::keys::kEnter;
using pc::keys::kLeftAlt;
using pc::keys::kLeftShift;
using pc::keys::kSpace;
using pc::keys::kTab;

struct NamedKey {
  std::string_view name;  // lower case
  Key key;
  bool modifier = false;
};

// Names must be lower case, since FindNamed lowers only the name it is asked for. Keypad and grey
// keys share codes and differ in the flag: "kp7" and "home" are both 0x47.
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

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    // ASCII only and independent of the locale, so the bytes of a UTF-8 character pass through
    // unchanged.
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
    // "A" alone is refused, while in "Shift+A" the letter is lowered and the modifier supplies the
    // capital.
    if (bare && capital) {
      throw HarnessError("capital letter " + where() + ": key names are not characters; write \"" +
                         Lower(name) + "\", \"Shift+" + std::string(name) + "\" or type the text");
    }
    const char c = Lower(name)[0];
    // A character that needs Shift is not a key name: "!" ends as an unknown key and has to be
    // written "Shift+1".
    if (const auto typed = pc::keys::UsLayout(static_cast<unsigned char>(c)); typed && !typed->shift) {
      return typed->key;
    }
  }
  throw HarnessError("unknown key " + where());
}

}  // namespace

std::vector<pc::KeyInput> ParseKeys(std::string_view chord) {
  std::vector<Key> modifiers;
  std::string_view rest = chord;
  // In "Ctrl+KP+" the first pass takes "Ctrl"; the second finds "KP", which is no modifier, and
  // stops, leaving "KP+" as the key. "Ctrl+" leaves an empty rest, which ChordKey rejects.
  for (size_t plus = rest.find('+'); plus != std::string_view::npos; plus = rest.find('+')) {
    const NamedKey* m = FindNamed(rest.substr(0, plus));
    if (m == nullptr || !m->modifier) break;  // "KP+" is a key, not a modifier
    // Compares keys rather than names, so "Shift+LeftShift" is a repeat too.
    if (std::find(modifiers.begin(), modifiers.end(), m->key) != modifiers.end()) {
      throw HarnessError("modifier \"" + std::string(rest.substr(0, plus)) +
                         "\" given twice in \"" + std::string(chord) + "\"");
    }
    modifiers.push_back(m->key);
    rest = rest.substr(plus + 1);
  }
  return {pc::keys::Chord(modifiers, ChordKey(rest, chord, modifiers.empty()))};
}

std::vector<pc::KeyInput> TextKeys(std::string_view utf8) {
  std::vector<pc::KeyInput> keys;
  for (size_t i = 0; i < utf8.size();) {
    // DecodeUtf8 moves i past the character, which is why the loop header has no increment.
    const char32_t c = pc::cp437_detail::DecodeUtf8(utf8, i);
    auto key = pc::keys::TypeCharacter(c);
    if (!key) {
      char what[64];
      std::snprintf(what, sizeof what, "cannot type U+%04X: it has no CP437 code",
                    static_cast<unsigned>(c));
      throw HarnessError(what);
    }
    keys.push_back(std::move(*key));
  }
  return keys;
}

}  // namespace harness
