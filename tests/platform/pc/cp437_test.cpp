#include <gtest/gtest.h>

#include "platform/pc/cp437.h"
#include "platform/pc/pstring.h"

namespace {

using namespace std::string_view_literals;
using namespace std::string_literals;
using namespace pc::literals;

TEST(Cp437, LiteralsAreConvertedAtCompileTime) {
  constexpr auto text = "Diskette schreibgeschützt! ÄÖÜäöüß"_cp437;
  static_assert(text.size() == 34);
  EXPECT_EQ(text, "Diskette schreibgesch\x81tzt! \x8E\x99\x9A\x84\x94\x81\xE1"sv);
}

TEST(Cp437, HostTextRoundTripsAndUnknownCharactersBecomeQuestionMarks) {
  EXPECT_EQ(pc::Utf8ToCp437("Grüße ░▒▓ ╔═╗"), "Gr\x81\xE1" "e \xB0\xB1\xB2 \xC9\xCD\xBB");
  EXPECT_EQ(pc::Cp437ToUtf8("Gr\x81\xE1" "e \xB0\xB1\xB2 \xC9\xCD\xBB"), "Grüße ░▒▓ ╔═╗");
  EXPECT_EQ(pc::Utf8ToCp437("€ ok"), "? ok");
}

TEST(Cp437, ControlBytesShowAsPcGlyphsOnlyWhenAsked) {
  const std::string bytes = "\x01\x10\x7F\r\n"s;
  EXPECT_EQ(pc::Cp437ToUtf8(bytes, pc::ControlBytes::kAsGlyphs), "☺►⌂♪◙");
  EXPECT_EQ(pc::Cp437ToUtf8(bytes, pc::ControlBytes::kAsControls), bytes);
}

TEST(PString, AssignmentCutsToTheDeclaredLength) {
  pc::PString<5> s("ZELLMAR");
  EXPECT_EQ(s.View(), "ZELLM");
  s.Assign("AB");
  s.Append("CDEFG");
  EXPECT_EQ(s.View(), "ABCDE");
  static_assert(sizeof(pc::PString<47>) == 48, "length byte and 47 characters, no padding");
}

}  // namespace
