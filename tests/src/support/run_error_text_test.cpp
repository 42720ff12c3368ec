/*
 * Looks up run-time error numbers in a table and expects either the number's own text or the
 * fallback text with the number in brackets.
 */
#include "src/support/run_error_text.h"

#include <gtest/gtest.h>

namespace {

TEST(RunErrorText, NamesTheTableAndFallsBackForAnyOtherNumber) {
  // 18, 107 and 217 each lie one past a number with its own text, and -32768 is the lowest 16-bit
  // value.
  const struct {
    int number;
    const char* text;
  } cases[] = {
      {1, "Invalid DOS function code"},   {17, "Cannot rename across drives"},
      {101, "Disk write Error"},          {106, "Invalid numeric format"},
      {150, "Disk is write protected"},   {162, "Hardware failure"},
      {200, "Division by zero"},          {216, "General Protection fault"},
      {0, "Unknown error [0]"},           {18, "Unknown error [18]"},
      {107, "Unknown error [107]"},       {217, "Unknown error [217]"},
      {-5, "Unknown error [-5]"},         {-32768, "Unknown error [-32768]"},
  };
  for (const auto& c : cases) EXPECT_EQ(support::RunErrorText(c.number), c.text) << c.number;
}

}  // namespace
