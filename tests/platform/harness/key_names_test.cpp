/*
 * Checks how key chords and text become keyboard scan codes, and which input is refused. ParseKeys
 * turns one chord into one key, while TextKeys gives a key for each character of a string. The
 * tables list the bytes sent for a key and the bytes held back until the program has taken it, and
 * both are compared as hex text so that a failure is readable.
 */
#include "platform/harness/key_names.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/harness/harness_error.h"

namespace {

struct KeyCase {
  const char* input;
  std::vector<uint8_t> bytes;
  // Modifier breaks wait here so that a program asking for the shift state right after the key
  // still sees it held.
  std::vector<uint8_t> releaseWhenTaken;
};

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  for (uint8_t b : bytes) {
    // Two digits, a blank and the final 0 fill the four bytes. The blank after the last byte
    // stays, so expected strings end with one too.
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X ", b);
    out += hex;
  }
  return out;
}

void ExpectKeys(const KeyCase& c, const std::vector<pc::KeyInput>& keys) {
  // Guards the access to keys[0]. A failure leaves only this helper, so the remaining rows are
  // still checked.
  ASSERT_EQ(keys.size(), 1u) << c.input;
  EXPECT_EQ(Hex(keys[0].bytes), Hex(c.bytes)) << c.input;
  EXPECT_EQ(Hex(keys[0].releaseWhenTaken), Hex(c.releaseWhenTaken)) << c.input;
}

TEST(ParseKeys, ChordsBecomeModifierMakesKeyMakeBreakAndHeldBackModifierBreaks) {
  // A break is the make code plus 80h, and extended keys repeat E0h before both. Held-back breaks
  // come in reverse order: Ctrl+Alt+P presses 1Dh, 38h and later releases B8h, 9Dh. A modifier
  // alone is an ordinary key.
  const KeyCase cases[] = {
      {"a", {0x1E, 0x9E}, {}},
      {"Enter", {0x1C, 0x9C}, {}},
      {"Esc", {0x01, 0x81}, {}},
      {"Backspace", {0x0E, 0x8E}, {}},
      {"Space", {0x39, 0xB9}, {}},
      {"F1", {0x3B, 0xBB}, {}},
      {"F10", {0x44, 0xC4}, {}},
      {"F12", {0x58, 0xD8}, {}},
      {"KP5", {0x4C, 0xCC}, {}},
      {"KP+", {0x4E, 0xCE}, {}},
      {"/", {0x35, 0xB5}, {}},
      {"PgDn", {0xE0, 0x51, 0xE0, 0xD1}, {}},
      {"Home", {0xE0, 0x47, 0xE0, 0xC7}, {}},
      {"Del", {0xE0, 0x53, 0xE0, 0xD3}, {}},
      {"KPEnter", {0xE0, 0x1C, 0xE0, 0x9C}, {}},
      {"Alt", {0x38, 0xB8}, {}},
      {"Alt+E", {0x38, 0x12, 0x92}, {0xB8}},
      {"Shift+Tab", {0x2A, 0x0F, 0x8F}, {0xAA}},
      {"Ctrl+Enter", {0x1D, 0x1C, 0x9C}, {0x9D}},
      {"Ctrl+Alt+P", {0x1D, 0x38, 0x19, 0x99}, {0xB8, 0x9D}},
      {"RightShift+Up", {0x36, 0xE0, 0x48, 0xE0, 0xC8}, {0xB6}},
      {"Ctrl+Break", {0x1D, 0xE0, 0x46, 0xE0, 0xC6}, {0x9D}},
      {"Ctrl+KP+", {0x1D, 0x4E, 0xCE}, {0x9D}},
      {"RightCtrl+RightAlt+Del",
       {0xE0, 0x1D, 0xE0, 0x38, 0xE0, 0x53, 0xE0, 0xD3},
       {0xE0, 0xB8, 0xE0, 0x9D}},
      {"ctrl+PGUP", {0x1D, 0xE0, 0x49, 0xE0, 0xC9}, {0x9D}},
      {"Shift+a", {0x2A, 0x1E, 0x9E}, {0xAA}},
  };
  for (const KeyCase& c : cases) ExpectKeys(c, harness::ParseKeys(c.input));
}

TEST(TextKeys, CharactersAreTypedWithShiftOrAsAltKeypadCodes) {
  // In keypad codes the break of Alt is sent with the key and not held back, because releasing Alt
  // is what completes the character.
  const KeyCase cases[] = {
      {"a", {0x1E, 0x9E}, {}},
      {"A", {0x2A, 0x1E, 0x9E}, {0xAA}},
      {"?", {0x2A, 0x35, 0xB5}, {0xAA}},
      {"~", {0x2A, 0x29, 0xA9}, {0xAA}},
      {"\\", {0x2B, 0xAB}, {}},
      {"0", {0x0B, 0x8B}, {}},
      {"\n", {0x1C, 0x9C}, {}},
      // 132: Alt down, KP1 KP3 KP2, Alt up.
      {"ä", {0x38, 0x4F, 0xCF, 0x51, 0xD1, 0x50, 0xD0, 0xB8}, {}},
      {"ß", {0x38, 0x50, 0xD0, 0x50, 0xD0, 0x4C, 0xCC, 0xB8}, {}},
      {"☺", {0x38, 0x4F, 0xCF, 0xB8}, {}},
  };
  for (const KeyCase& c : cases) ExpectKeys(c, harness::TextKeys(c.input));
}

TEST(TextKeys, GivesOneKeyPerCharacter) {
  const auto keys = harness::TextKeys("Öl 7");
  // Characters are counted, not bytes: Ö takes two bytes in UTF-8 but gives one key.
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(Hex(keys[0].bytes), "38 4F CF 4C CC 51 D1 B8 ");  // Ö is 153
  EXPECT_EQ(Hex(keys[3].bytes), "08 88 ");
}

TEST(ParseKeys, BadNamesAreErrorsThatNameThem) {
  struct BadCase {
    const char* input;
    const char* mentions;
  };
  // A capital letter is refused with a hint at the chord to use, here Shift+A.
  const BadCase cases[] = {
      {"Ctrl+Foo", "\"Foo\""},  {"Hyper+A", "\"Hyper+A\""}, {"A", "Shift+A"},
      {"Ctrl+Ctrl+C", "twice"}, {"Alt+", "no key"},         {"", "no key"},
      {"!", "\"!\""},
  };
  for (const BadCase& c : cases) {
    try {
      harness::ParseKeys(c.input);
      ADD_FAILURE() << "accepted \"" << c.input << "\"";
    } catch (const harness::HarnessError& e) {
      EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos)
          << c.input << ": " << e.what();
    }
  }
}

TEST(TextKeys, CharactersWithoutACodeAreErrors) {
  // The last text shows that one bad character fails the whole string, even after a good one.
  for (const char* text : {"€", "\x01", "a\x7F"}) {
    EXPECT_THROW(harness::TextKeys(text), harness::HarnessError) << text;
  }
}

}  // namespace
