/*
 * Checks the two steps of key translation. TranslateMake turns a make code, its E0 prefix and the
 * shift flags into the word to store, or into nothing; ForEnhancedCaller and ForStandardCaller
 * turn a stored word into what each kind of caller may see. A word normally has the scan code in
 * its high byte and the character in its low byte. The functions are called directly, without a
 * machine.
 */
#include "platform/bios/key_translation.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "platform/pc/bios_data_area.h"

namespace {

namespace sh = pc::bda::shift;
using bios::keys::ForEnhancedCaller;
using bios::keys::ForStandardCaller;
using bios::keys::TranslateMake;

// Letters next to each other on the keyboard have consecutive scan codes, so the first code and an
// index give the rest: 'w' is 0x10 + 1 = 0x11.
struct LetterRow {
  uint8_t firstScan;
  std::string_view letters;
};
constexpr LetterRow kLetterRows[] = {{0x10, "qwertyuiop"}, {0x1E, "asdfghjkl"}, {0x2C, "zxcvbnm"}};

TEST(KeyTranslation, LettersFollowShiftCapsLockCtrlAndAltButNotNumLock) {
  struct State {
    uint8_t flags;
    bool upper;
  };
  constexpr State kStates[] = {{0, false},
                               {sh::kLeftShift, true},
                               {sh::kRightShift, true},
                               {sh::kCapsLock, true},
                               {sh::kCapsLock | sh::kLeftShift, false},
                               {sh::kNumLock, false}};
  int letters = 0;
  for (const LetterRow& row : kLetterRows) {
    for (size_t i = 0; i < row.letters.size(); ++i, ++letters) {
      const auto scan = static_cast<uint8_t>(row.firstScan + i);
      const auto lower = static_cast<uint16_t>(row.letters[i]);
      const auto upper = static_cast<uint16_t>(lower - ('a' - 'A'));
      SCOPED_TRACE(testing::Message() << "letter " << row.letters[i]);
      for (const State& s : kStates) {
        EXPECT_EQ(TranslateMake(scan, false, s.flags), (scan << 8) | (s.upper ? upper : lower))
            << "flags " << int{s.flags};
      }
      // Ctrl gives the control code whatever CapsLock says: 'Q' is 0x51, less '@' (0x40) makes
      // 0x11. Alt beats Ctrl and Shift and leaves the character byte zero.
      EXPECT_EQ(TranslateMake(scan, false, sh::kCtrl | sh::kCapsLock), (scan << 8) | (upper - '@'));
      EXPECT_EQ(TranslateMake(scan, false, sh::kAlt | sh::kCtrl | sh::kLeftShift), scan << 8);
    }
  }
  EXPECT_EQ(letters, 26);
}

TEST(KeyTranslation, ShiftAndLockKeysAndUnknownCodesTypeNothing) {
  constexpr uint8_t kSilent[] = {0x00, 0x1D, 0x2A, 0x36, 0x38, 0x3A,
                                 0x45, 0x46, 0x54, 0x55, 0x59, 0x7F};
  constexpr uint8_t kAllFlags[] = {0, sh::kLeftShift, sh::kCtrl, sh::kAlt, sh::kNumLock};
  for (uint8_t scan : kSilent) {
    for (uint8_t flags : kAllFlags) {
      // "Nothing" is std::nullopt and not zero, because 0x0000 is a word that Ctrl+Break really
      // stores.
      EXPECT_EQ(TranslateMake(scan, false, flags), std::nullopt)
          << "scan " << int{scan} << " flags " << int{flags};
    }
  }
  // E0 codes of keys that have no grey twin, and the Windows keys.
  for (int scan : {0x10, 0x1E, 0x39, 0x3B, 0x4A, 0x4E, 0x5B, 0x5C, 0x5D}) {
    // Without the prefix 0x10 is Q and 0x39 is Space, so the prefix alone has to silence them.
    EXPECT_EQ(TranslateMake(static_cast<uint8_t>(scan), true, 0), std::nullopt) << "E0 " << scan;
  }
}

TEST(KeyTranslation, GreyKeysIgnoreShiftAndNumLockWhileKeypadKeysSwapWithThem) {
  constexpr uint8_t kEditKeys[] = {0x47, 0x48, 0x49, 0x4B, 0x4D, 0x4F, 0x50, 0x51, 0x52, 0x53};
  for (uint8_t scan : kEditKeys) {
    SCOPED_TRACE(testing::Message() << "scan " << int{scan});
    const auto grey = TranslateMake(scan, true, 0);
    ASSERT_TRUE(grey.has_value());
    EXPECT_EQ(*grey & 0xFF, bios::keys::kGreyMark);
    EXPECT_EQ(TranslateMake(scan, true, sh::kNumLock), grey);
    EXPECT_EQ(TranslateMake(scan, true, sh::kRightShift), grey);
    const auto cursor = TranslateMake(scan, false, 0);
    const auto digit = TranslateMake(scan, false, sh::kNumLock);
    ASSERT_TRUE(cursor && digit);
    EXPECT_NE(*cursor, *digit);
    // Shift and NumLock cancel each other out: key 0x47 gives 0x4700 with neither or both and
    // 0x4737 with just one.
    EXPECT_EQ(TranslateMake(scan, false, sh::kLeftShift), digit);
    EXPECT_EQ(TranslateMake(scan, false, sh::kLeftShift | sh::kNumLock), cursor);
  }
}

TEST(KeyTranslation, CallersSeeTheWordsTheirKeyboardWouldHaveMade) {
  struct Case {
    uint16_t stored;
    uint16_t enhanced;
    std::optional<uint16_t> standard;
  };
  // A low byte of F0 under a scan code marks a word for enhanced callers only, who get 00 in its
  // place. Standard callers lose those words and scan codes above 0x84, see a grey key's E0 as 00,
  // and get 1C or 35 back where the high byte is E0. Under a zero high byte E0 and F0 are plain
  // characters and pass unchanged.
  constexpr Case kCases[] = {
      {0x1E61, 0x1E61, 0x1E61},        // an ordinary character
      {0x48E0, 0x48E0, 0x4800},        // grey Up
      {0x73E0, 0x73E0, 0x7300},        // Ctrl+grey Left
      {0xE00D, 0xE00D, 0x1C0D},        // keypad Enter
      {0xE00A, 0xE00A, 0x1C0A},        // Ctrl+keypad Enter
      {0xE02F, 0xE02F, 0x352F},        // keypad /
      {0x8400, 0x8400, 0x8400},        // Ctrl+PgUp: the highest standard scan
      {0x8500, 0x8500, std::nullopt},  // F11
      {0x8DE0, 0x8DE0, std::nullopt},  // Ctrl+grey Up
      {0x0EF0, 0x0E00, std::nullopt},  // Alt+Backspace
      {0x4CF0, 0x4C00, std::nullopt},  // keypad 5 without NumLock
      {0x00F0, 0x00F0, 0x00F0},        // Alt+240 on the keypad
      {0x00E0, 0x00E0, 0x00E0},        // Alt+224 on the keypad
      {0x0000, 0x0000, 0x0000},        // Ctrl+Break
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(ForEnhancedCaller(c.stored), c.enhanced) << std::hex << "stored " << c.stored;
    EXPECT_EQ(ForStandardCaller(c.stored), c.standard) << std::hex << "stored " << c.stored;
  }
}

}  // namespace
