/*
 * Checks how command lines are taken apart: command word and tail, redirections and pipes, and the
 * interpreter's own switches. The functions under test work on plain strings, so no machine or
 * session is set up. Table cases print their input text on failure to show which one broke.
 */
#include "platform/command/command_line.h"

#include <gtest/gtest.h>

#include "platform/command/shell.h"

namespace {

TEST(CommandLine, TheCommandWordEndsWhereDosEndsItAndTheTailKeepsItsBlank) {
  struct Case {
    const char* text;
    const char* word;
    const char* tail;
    const char* internalName;
  };
  // Leading blanks are dropped, and the word ends at a blank or slash but not at a backslash, dot
  // or colon. InternalName then cuts at those three, so "cd\apps" stays one word but yields "cd".
  // Letter case is kept.
  const Case cases[] = {
      {"LOGIN FS1/ANNA", "LOGIN", " FS1/ANNA", "LOGIN"},
      {"  prog/x", "prog", "/x", "prog"},
      {"cd\\apps", "cd\\apps", "", "cd"},
      {"echo.", "echo.", "", "echo"},
      {"echo.hallo welt", "echo.hallo", " welt", "echo"},
      {"C:\\DOS\\EDIT.COM a", "C:\\DOS\\EDIT.COM", " a", "C"},
      {"set a=b", "set", " a=b", "set"},
  };
  for (const Case& c : cases) {
    const command::CommandWord w = command::SplitCommandWord(c.text);
    EXPECT_EQ(w.word, c.word) << c.text;
    EXPECT_EQ(w.tail, c.tail) << c.text;
    EXPECT_EQ(command::InternalName(w.word), c.internalName) << c.text;
  }
}

TEST(CommandLine, RedirectionsAreTakenOutOfTheirStage) {
  struct Case {
    const char* text;
    const char* command;
    const char* input;
    const char* output;
    bool append;
  };
  // Only the operator and its file name go; blanks around them stay, which is why "sort" ends with
  // two.
  const Case cases[] = {
      {"dir > LISTE.TXT", "dir ", "", "LISTE.TXT", false},
      {"echo hallo>>LOG", "echo hallo", "", "LOG", true},
      {"sort < EIN.TXT > AUS.TXT", "sort  ", "EIN.TXT", "AUS.TXT", false},
      {"type a", "type a", "", "", false},
  };
  for (const Case& c : cases) {
    const command::Stage s = command::ParseRedirections(c.text);
    EXPECT_EQ(s.command, c.command) << c.text;
    EXPECT_EQ(s.redirections.input, c.input) << c.text;
    EXPECT_EQ(s.redirections.output, c.output) << c.text;
    EXPECT_EQ(s.redirections.append, c.append) << c.text;
  }
  EXPECT_EQ(command::SplitPipes("dir | sort | more"),
            (std::vector<std::string>{"dir ", " sort ", " more"}));
}

TEST(CommandLine, OptionsGiveTheRestOfTheLineAfterSlashCAndCheckTheEnvironmentSize) {
  const command::Options login = command::ParseOptions(" /E:1024 /C LOGIN FS1/ANNA");
  // Asserted, since dereferencing an empty optional below would be undefined.
  ASSERT_TRUE(login.command.has_value());
  // The text after /C is kept verbatim with its blank, so the slash in FS1/ANNA starts no switch.
  EXPECT_EQ(*login.command, " LOGIN FS1/ANNA");
  EXPECT_EQ(login.environmentSize, 1024);
  EXPECT_FALSE(login.permanent);
  EXPECT_TRUE(command::ParseOptions(" /p").permanent);
  EXPECT_FALSE(command::ParseOptions(" /p").command.has_value());
  // A size outside the range sets the flag and leaves the default in place; 160 and 32768 below
  // are still accepted.
  for (const char* bad : {" /E:100", " /E:40000"}) {
    const command::Options o = command::ParseOptions(bad);
    EXPECT_TRUE(o.environmentSizeBad) << bad;
    EXPECT_EQ(o.environmentSize, command::kDefaultEnvironmentSize) << bad;
  }
  EXPECT_EQ(command::ParseOptions(" /E:160").environmentSize, 160);
  EXPECT_EQ(command::ParseOptions(" /E:32768").environmentSize, 32768);
}

}  // namespace
