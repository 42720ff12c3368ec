// The blank and upper-case helpers: blanks are character 32 only, the umlauts of code page
// 437 are upper-cased and nothing else outside a-z.

#include "src/support/string_helpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/pc/cp437.h"

namespace {

using namespace pc::literals;

TEST(StringHelpers, TableOfEdgeCases) {
  using Helper = std::function<void(std::string&)>;
  // The table rows hold references to these wrappers, so they must live as long as the loop that
  // calls them.
  const Helper trimLeft = support::TrimLeft;
  const Helper trimRight = support::TrimRight;
  const Helper removeBlanks = support::RemoveBlanks;
  const Helper upperCase = support::UpperCase;
  // The last row tests the edges of a-z: '`' (96) is just before 'a' and '{' (123) just after 'z'.
  // A range one too wide would subtract 32 and give '@' or '['. The accented letters beside them
  // must also stay as they are.
  const struct {
    const char* what;
    const Helper& helper;
    std::string in;
    std::string out;
  } cases[] = {
      {"TrimLeft", trimLeft, "  a b  ", "a b  "},
      {"TrimLeft", trimLeft, "", ""},
      {"TrimLeft", trimLeft, "   ", ""},
      {"TrimLeft", trimLeft, "\ta", "\ta"},
      {"TrimRight", trimRight, "  a b  ", "  a b"},
      {"TrimRight", trimRight, "    ", ""},
      {"TrimRight", trimRight, "a\t", "a\t"},
      {"RemoveBlanks", removeBlanks, " Use Node  Address ", "UseNodeAddress"},
      {"RemoveBlanks", removeBlanks, "a\tb", "a\tb"},
      {"RemoveBlanks", removeBlanks, "   ", ""},
      {"UpperCase", upperCase, std::string("für grüße"_cp437), std::string("FÜR GRÜßE"_cp437)},
      {"UpperCase", upperCase, std::string("äöü ÄÖÜ"_cp437), std::string("ÄÖÜ ÄÖÜ"_cp437)},
      {"UpperCase", upperCase, std::string("éàç az{@`"_cp437), std::string("éàç AZ{@`"_cp437)},
  };
  for (const auto& c : cases) {
    // The helpers change their argument in place, so each works on a copy and c.in stays intact
    // for the failure message.
    std::string s = c.in;
    c.helper(s);
    EXPECT_EQ(s, c.out) << c.what << "(\"" << c.in << "\")";
  }
}

}  // namespace
