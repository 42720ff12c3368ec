/*
 * Runs command::ExpandBatchLine over a table of batch lines and compares each result with the text
 * expected. The arguments, with %0 first, and the lookup for named variables are built once and
 * shared by all rows.
 */
#include "platform/command/expansion.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

struct Case {
  const char* line;
  const char* expected;
};

TEST(BatchExpansion, ArgumentsVariablesAndPercentSignsExpandAsDosExpandsThem) {
  const std::vector<std::string> arguments = {"TEST.BAT", "eins", "zwei"};
  const std::map<std::string, std::string> env = {{"PATH", "C:\\DOS"}, {"A B", "blank"}};
  // The map is searched with the name exactly as given, so %path% finds PATH, and %a b% finds "A
  // B", just because ExpandBatchLine hands over upper-case names.
  const command::VariableLookup lookup = [&](std::string_view name) -> std::optional<std::string> {
    const auto it = env.find(std::string(name));
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  const Case cases[] = {
      {"echo %1 %2", "echo eins zwei"},
      {"%0", "TEST.BAT"},
      {"echo [%3]", "echo []"},           // a missing argument is empty
      {"%path%;X", "C:\\DOS;X"},          // names in any case
      {"[%NOSUCH%]", "[]"},
      {"%a b%", "blank"},
      {"100%%", "100%"},
      {"for %%v in (a) do echo %%v", "for %v in (a) do echo %v"},
      {"50% Rabatt", "50 Rabatt"},        // a lone % without a closing one is dropped
      {"ende%", "ende"},
      {"%1%2", "einszwei"},
      {"%%1", "%1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(command::ExpandBatchLine(c.line, arguments, lookup), c.expected) << c.line;
  }
}

}  // namespace
