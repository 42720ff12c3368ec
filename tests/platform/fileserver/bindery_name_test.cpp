/*
 * Table-driven checks of two functions that work on bindery names. MatchesPattern has to say
 * whether a pattern covers the whole of a name, and Utf8ToBinderyName has to turn UTF-8 input into
 * upper-case CP437 bytes or report why it refuses. Each test walks one table and prints the row's
 * input on failure, so a new case is one more row.
 */
#include "platform/fileserver/bindery_name.h"

#include <gtest/gtest.h>

namespace fileserver {
namespace {

TEST(MatchesPattern, WildcardsMatchAsGlobsAndOtherCharactersLiterally) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // Underscore and percent are plain characters here, unlike in SQL LIKE, so LASER_1 must not
  // cover LASERA1. In A*N*A against ANXNNA a star has to stretch over several letters, and A*B
  // against the long run of A's has to fail at the C.
  const Case cases[] = {
      {"*", "ANNA", true},          {"*", "", true},
      {"ANNA", "ANNA", true},       {"ANNA", "ANNAS", false},
      {"A*", "ANNA", true},         {"*A", "ANNA", true},
      {"*N*", "ANNA", true},        {"*X*", "ANNA", false},
      {"A??A", "ANNA", true},       {"A?A", "ANNA", false},
      {"????", "ANNA", true},       {"?????", "ANNA", false},
      {"LASER_1", "LASERA1", false}, {"LASER_1", "LASER_1", true},
      {"LASER%", "LASER_1", false}, {"*_*", "MATRIX_2", true},
      {"A*N*A", "ANXNNA", true},    {"A*B", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAC", false},
      {"**", "X", true},            {"?*", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesPattern(c.pattern, c.name), c.matches)
        << "pattern '" << c.pattern << "' name '" << c.name << "'";
  }
}

TEST(Utf8ToBinderyName, GivesCp437UpperCaseAndRefusesWhatNoNameMayHold) {
  struct Case {
    const char* utf8;
    const char* cp437;  // nullptr: refused
  };
  // The 47 passed below limits the CP437 result, not the input: the row of Ä takes two UTF-8 bytes
  // per letter and still fits. "\x80" and "A" are separate literals because a hex escape takes in
  // all hex digits that follow it, and A is one.
  const Case cases[] = {
      {"anna", "ANNA"},
      {"Müller", "M\x9aLLER"},
      {"äöüß", "\x8e\x99\x9a\xe1"},
      {"Ça", "\x80" "A"},
      {"laser_1", "LASER_1"},
      {"", nullptr},
      {"zwei worte", nullptr},
      {"A*", nullptr},
      {"€URO", nullptr},
      {"123456789012345678901234567890123456789012345678", nullptr},  // 48
      {"12345678901234567890123456789012345678901234567", "12345678901234567890123456789012345678901234567"},
      {"ÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄ", "\x8e\x8e\x8e\x8e\x8e\x8e\x8e\x8e\x8e\x8e\x8e\x8e\x8e\x8e\x8e\x8e\x8e\x8e\x8e\x8e\x8e\x8e\x8e\x8e\x8e\x8e\x8e\x8e\x8e\x8e\x8e\x8e\x8e\x8e\x8e\x8e\x8e\x8e\x8e\x8e\x8e\x8e\x8e\x8e\x8e\x8e\x8e"},
  };
  for (const Case& c : cases) {
    std::string out;
    // The result is empty on success and holds the reason on refusal, hence the inverted look of
    // the checks.
    const auto why = Utf8ToBinderyName(c.utf8, 47, out);
    if (c.cp437) {
      // The streamed part runs only when the check fails, so *why is read only when there is a
      // reason.
      EXPECT_FALSE(why) << c.utf8 << ": " << *why;
      EXPECT_EQ(out, c.cp437) << c.utf8;
    } else {
      EXPECT_TRUE(why) << c.utf8 << " was accepted as " << out;
    }
  }
}

}  // namespace
}  // namespace fileserver
