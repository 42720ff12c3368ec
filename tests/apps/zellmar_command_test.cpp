// The zellmar command as a script meets it: the real link on the demo, headless. The menu
// draws only into the virtual page there, so what a run shows is its exit status: a fatal
// start ends ZM.BAT at once with 0, a menu that waits for a key meets the end of input.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/apps/host_command.h"

namespace {

namespace fs = std::filesystem;
using host_command::Ended;

// Runs build/bin/zellmar with nothing on standard input.
Ended Zellmar(const std::vector<std::string>& args) {
  const fs::path binary = fs::path(WORKSTATION_BINARY).parent_path() / "zellmar";
  const fs::path out = fs::temp_directory_path() / ("zellmar_command_" + std::to_string(::getpid()) + ".out");
  return host_command::Run(binary, args, {.in = "/dev/null", .out = out, .err = out, .folder = {}});
}

TEST(ZellmarCommand, RunsTheCycleOfTheDemoStation) {
  const fs::path demo = fs::path(SUITE_SOURCE_DIR) / "demo";
  const fs::path state = fs::temp_directory_path() / ("zellmar_command_state_" + std::to_string(::getpid()));
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* what;
  };
  const Case cases[] = {
      {{"--set", "network.ipx=false"}, 0, "a fatal start ends the cycle with 0"},
      {{"--set", "environment.ZELLMARUSER=+12"}, 0, "a wrong station number too"},
      {{}, 3, "the menu waits for a key until the input ends"},
  };
  for (const Case& c : cases) {
    fs::remove_all(state);
    std::vector<std::string> args{"--config", (demo / "workstation.toml").string(), "--set", "state=" + state.string(),
                                  "--headless"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Ended r = Zellmar(args);
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out;
  }
  fs::remove_all(state);
}

TEST(ZellmarCommand, HelpSaysWhatItRunsAndTheWorkstationListsIt) {
  const Ended help = Zellmar({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Aufruf: zellmar [OPTIONEN]"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("F:\\MENU\\ZM.BAT"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("  zellmar  "), std::string::npos) << help.out;
}

}  // namespace
