// The zellmar command as a script meets it: the real link on the demo, headless. The menu
// draws only into the virtual page there, so what a run shows is its exit status: a fatal
// start ends ZM.BAT at once with 0, a menu that waits for a key meets the end of input.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Ended {
  int status = -1;
  std::string out;
};

// Runs build/bin/zellmar with nothing on standard input.
Ended Zellmar(const std::vector<std::string>& args) {
  const fs::path binary = fs::path(WORKSTATION_BINARY).parent_path() / "zellmar";
  const fs::path out = fs::temp_directory_path() / ("zellmar_command_" + std::to_string(::getpid()) + ".out");
  const pid_t child = fork();
  if (child == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int to = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(to, 1);
    dup2(to, 2);
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(126);
  }
  int status = 0;
  waitpid(child, &status, 0);
  Ended r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::ifstream in(out, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  r.out = text.str();
  fs::remove(out);
  return r;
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
