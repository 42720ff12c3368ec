/*
 * Checks how names pass between the host and DOS: typed text becomes an 8.3 name or a reason for
 * refusal, host names map to DOS names and back, patterns are compared in FCB form, and device
 * names are picked out. Each test walks a table of cases and prints the input that failed.
 */
#include "platform/dos/dos_name.h"

#include <gtest/gtest.h>

#include "platform/pc/cp437.h"

namespace {

using namespace pc::literals;
using dos::NameProblem;
// CP437 has one byte for ü where UTF-8 has two, so the expected DOS names go through the literal
// and the host names below do not.
constexpr auto kLowerJuergen = "jürgen.que"_cp437;
constexpr auto kUpperJuergen = "JÜRGEN.QUE"_cp437;

TEST(DosName, ComponentsAreUpperCasedCutAndCheckedAsDosDoes) {
  struct Case {
    std::string in;
    bool wildcards;
    NameProblem problem;
    std::string name;
  } cases[] = {
      {"readme.txt", false, NameProblem::kNone, "README.TXT"},
      {"VeryLongName.text", false, NameProblem::kNone, "VERYLONG.TEX"},
      {"noext", false, NameProblem::kNone, "NOEXT"},
      {std::string(kLowerJuergen), false, NameProblem::kNone,
       std::string(kUpperJuergen)},
      {"a*.txt", false, NameProblem::kWildcard, ""},
      {"a*.t?t", true, NameProblem::kNone, "A*.T?T"},
      {".txt", false, NameProblem::kEmpty, ""},
      {"a.b.c", false, NameProblem::kInvalidCharacter, ""},
      {"tab\there", false, NameProblem::kInvalidCharacter, ""},
  };
  // Wildcards are allowed in this probe, so these characters are refused even in a pattern.
  for (const char c : std::string("\"<>|+=;,[]")) {
    const std::string probe = std::string("a") + c + "b";
    EXPECT_EQ(dos::ParseComponent(probe, true).problem, NameProblem::kInvalidCharacter)
        << "character " << c;
  }
  for (const Case& k : cases) {
    const dos::ParsedName p = dos::ParseComponent(k.in, k.wildcards);
    EXPECT_EQ(p.problem, k.problem) << k.in;
    if (k.problem == NameProblem::kNone) {
      EXPECT_EQ(p.name, k.name) << k.in;
    }
  }
}

// Host names are not cut to fit, unlike typed ones: "a.text" has no DOS name here instead of
// becoming A.TEX, as a cut name could stand for two files.
TEST(DosName, HostNamesThatAreNoValid83NamesAreInvisible) {
  struct Case {
    const char* host;
    std::optional<std::string> dos;
  } cases[] = {
      {"readme.txt", "README.TXT"},
      {"Jürgen.que", std::string(kUpperJuergen)},
      {"verylongname.txt", std::nullopt},
      {"a.text", std::nullopt},
      {".dosattr", std::nullopt},
      {"two words.txt", std::nullopt},
      {"a.b.c", std::nullopt},
      {"trail.", std::nullopt},
      {"€uro.txt", std::nullopt},
  };
  for (const Case& k : cases) EXPECT_EQ(dos::DosNameOfHost(k.host), k.dos) << k.host;
  EXPECT_EQ(dos::HostNameOf(kUpperJuergen), "JÜRGEN.QUE");
}

// Name and extension are matched apart, so "AB*" has a blank extension and misses ABC.TXT, while
// "*.*" takes NOEXT too. A?C fits ABC but not ABCD.
TEST(DosName, PatternsMatchTheFcbFormWithoutRegardToCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.*", "ANY.TXT", true},     {"*.*", "NOEXT", true},    {"*.TXT", "A.TXT", true},
      {"*.TXT", "A.DOC", false},    {"A?C.*", "ABC.X", true},  {"A?C.*", "ABCD.X", false},
      {"AB*", "ABCDEF", true},      {"AB*", "ABC.TXT", false}, {"*", "ABC", true},
      {"abc.txt", "ABC.TXT", true},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(dos::MatchesPattern(dos::FcbForm(k.pattern), dos::FcbForm(k.name)), k.matches)
        << k.pattern << " / " << k.name;
  }
}

// The whole part before the dot decides: con.txt is the console, CONFIG.SYS a plain name. PRN
// counts as port 1.
TEST(DosName, DeviceNamesAreFoundWithOrWithoutExtension) {
  struct Case {
    const char* name;
    dos::DeviceKind kind;
    int port;
  } cases[] = {
      {"CON", dos::DeviceKind::kCon, 0},         {"con.txt", dos::DeviceKind::kCon, 0},
      {"NUL.DAT", dos::DeviceKind::kNul, 0},     {"PRN", dos::DeviceKind::kPrinter, 1},
      {"LPT3", dos::DeviceKind::kPrinter, 3},    {"COM2.X", dos::DeviceKind::kAux, 2},
      {"CONFIG.SYS", dos::DeviceKind::kNone, 0}, {"LPT4", dos::DeviceKind::kNone, 0},
  };
  for (const Case& k : cases) {
    const dos::DeviceName d = dos::DeviceOf(k.name);
    EXPECT_EQ(d.kind, k.kind) << k.name;
    EXPECT_EQ(d.port, k.port) << k.name;
  }
}

}  // namespace
