/*
 * Expands prompt texts with dollar codes through ExpandPrompt and compares the results with what
 * DOS would show, all from one fixed set of facts.
 */
#include "platform/command/prompt.h"

#include <gtest/gtest.h>

namespace {

TEST(Prompt, EveryDollarCodeGivesWhatDosShows) {
  command::PromptFacts facts;
  // Drives count from 0 for A:, so 5 prints as F.
  facts.drive = 5;
  facts.directory = "MENU";
  facts.date = {1994, 3, 7, 1};
  facts.time = {8, 5, 9, 3};
  facts.version = 0x0005;
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"$P$G", "F:\\MENU>"},
      {"$N$G", "F>"},
      {"$L$B$Q$$", "<|=$"},
      {"$T", " 8:05:09,03"},
      {"$D", "Mo 07.03.1994"},
      {"$V", "DOS Version 5.00"},
      {"a$_b", "a\r\nb"},
      {"$E[1m$H", "\x1B[1m\x08"},
      {"$X$", ""},  // unknown codes and a trailing $ give nothing
      {"text", "text"},
  };
  for (const Case& c : cases) EXPECT_EQ(command::ExpandPrompt(c.text, facts), c.expected) << c.text;
  facts.directory.clear();
  EXPECT_EQ(command::ExpandPrompt("$P$G", facts), "F:\\>");
}

}  // namespace
