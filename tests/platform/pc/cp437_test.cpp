/*
 * Checks the conversion between UTF-8 and code page 437, both in literals at compile time and in
 * strings at run time, and the strings with a fixed capacity. Text that can't be converted must
 * become question marks, and text that is too long must be cut.
 */
#include <gtest/gtest.h>

#include "platform/pc/cp437.h"
#include "platform/pc/pstring.h"

namespace {

using namespace std::string_view_literals;
using namespace std::string_literals;
using namespace pc::literals;

TEST(Cp437, LiteralsAreConvertedAtCompileTime) {
  constexpr auto text = "Diskette schreibgeschützt! ÄÖÜäöüß"_cp437;
  // One byte per character: the same text takes 42 bytes in UTF-8, as its eight umlauts and ß need
  // two each.
  static_assert(text.size() == 34);
  EXPECT_EQ(text, "Diskette schreibgesch\x81tzt! \x8E\x99\x9A\x84\x94\x81\xE1"sv);
}

TEST(Cp437, HostTextRoundTripsAndUnknownCharactersBecomeQuestionMarks) {
  // The literal is split before the "e", which would otherwise be read as another digit of the hex
  // escape.
  EXPECT_EQ(pc::Utf8ToCp437("Grüße ░▒▓ ╔═╗"), "Gr\x81\xE1" "e \xB0\xB1\xB2 \xC9\xCD\xBB");
  EXPECT_EQ(pc::Cp437ToUtf8("Gr\x81\xE1" "e \xB0\xB1\xB2 \xC9\xCD\xBB"), "Grüße ░▒▓ ╔═╗");
  EXPECT_EQ(pc::Utf8ToCp437("€ ok"), "? ok");
}

// Each invalid byte gives one question mark. C0 8A would be a line feed to a careless decoder;
// after a cut-off lead byte the "x" survives.
TEST(Cp437, MalformedUtf8BecomesQuestionMarksAndNeverAControl) {
  const struct {
    const char* what;
    std::string utf8;
    std::string cp437;
  } cases[] = {
      {"over-long line feed", "a\xC0\x8A" "b", "a??b"},
      {"over-long slash", "\xE0\x80\xAF", "???"},
      {"surrogate", "\xED\xA0\x80", "???"},
      {"past the end of Unicode", "\xF4\x90\x80\x80", "????"},
      {"a lead byte cut short", "\xC3" "x", "?x"},
      {"the smallest two-byte form", "\xC2\xA0", "\xFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(pc::Utf8ToCp437(c.utf8), c.cp437) << c.what;
}

TEST(Cp437, ControlBytesShowAsPcGlyphsOnlyWhenAsked) {
  const std::string bytes = "\x01\x10\x7F\r\n"s;
  EXPECT_EQ(pc::Cp437ToUtf8(bytes, pc::ControlBytes::kAsGlyphs), "☺►⌂♪◙");
  EXPECT_EQ(pc::Cp437ToUtf8(bytes, pc::ControlBytes::kAsControls), bytes);
}

TEST(PString, AssignmentCutsToTheDeclaredLength) {
  pc::PString<5> s("ZELLMAR");
  EXPECT_EQ(s.View(), "ZELLM");
  // Assign replaces the text, then Append fits only three of five characters.
  s.Assign("AB");
  s.Append("CDEFG");
  EXPECT_EQ(s.View(), "ABCDE");
  static_assert(sizeof(pc::PString<47>) == 48, "length byte and 47 characters, no padding");
}

}  // namespace
