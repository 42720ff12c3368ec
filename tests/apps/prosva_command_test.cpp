// The prosva command as a script meets it: headless runs of the real link on the demo, where
// a station without network gets its message on standard output and exit status 0.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/apps/host_command.h"

namespace {

namespace fs = std::filesystem;
using host_command::Ended;

// Runs build/bin/<command> with nothing on standard input.
Ended RunCommand(const std::string& command, const std::vector<std::string>& args) {
  // The commands lie in the same folder as the workstation binary, so its path is enough to find
  // them.
  const fs::path binary = fs::path(WORKSTATION_BINARY).parent_path() / command;
  // The name holds only the process id, so the runs of one test program share the file and have to
  // come one after another.
  const fs::path out = fs::temp_directory_path() / ("prosva_command_" + std::to_string(::getpid()) + ".out");
  return host_command::Run(binary, args, {.in = "/dev/null", .out = out, .err = {}, .folder = {}});
}

Ended Prosva(const std::vector<std::string>& args) { return RunCommand("prosva", args); }

TEST(ProsvaCommand, AStationWithoutNetworkGetsItsMessageAndStatusZero) {
  const fs::path demo = fs::path(SUITE_SOURCE_DIR) / "demo";
  const fs::path state = fs::temp_directory_path() / ("prosva_command_state_" + std::to_string(::getpid()));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The first two cases each switch off one layer of the network in the ordinary demo. The third
  // takes another configuration, in which nobody is logged in.
  const Case cases[] = {
      {{"--set", "network.ipx=false"}, "Fehler: IPX-Treiber ist nicht geladen!"},
      {{"--set", "network.shell=false"}, "Fehler: Netware Shell nicht geladen!"},
      {{"--config", (demo / "login.toml").string()}, "Fehler: User ist nicht eingeloggt!"},
  };
  for (const Case& c : cases) {
    // Each case starts without a state folder, so nothing from the case before can reach it.
    fs::remove_all(state);
    std::vector<std::string> args = c.args;
    // Only a case that brings its own configuration begins with "--config". The first case becomes
    // --config workstation.toml, --set network.ipx=false, and then the common options.
    if (args.front() != "--config") args.insert(args.begin(), {"--config", (demo / "workstation.toml").string()});
    args.insert(args.end(), {"--set", "state=" + state.string(), "--headless"});
    const Ended r = Prosva(args);
    EXPECT_EQ(r.status, 0) << c.message;
    // The whole output is compared, so one additional line from the session around the program
    // would fail the test.
    EXPECT_EQ(r.out, "\r\n*** Prosva V1.12 ***\r\n\r\n" + c.message + "\r\nProgramm beendet.\r\n");
  }
  fs::remove_all(state);
}

TEST(ProsvaCommand, HelpSaysWhatItRuns) {
  const Ended help = Prosva({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Aufruf: prosva [OPTIONEN]"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("PROSVA"), std::string::npos) << help.out;
}

// Headless, the resident build installs and its copy ends with the session; storage that
// cannot be written ends it with the disk message and status 1.
TEST(ProsvatsrCommand, InstallsOrSaysWhyItCannot) {
  const fs::path demo = fs::path(SUITE_SOURCE_DIR) / "demo";
  const fs::path state = fs::temp_directory_path() / ("prosvatsr_command_state_" + std::to_string(::getpid()));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string last;
  };
  // The second case takes away EMS and XMS and leaves a swap path that cannot be used. The message
  // about the installation comes before the attempt to swap, so both lines are expected.
  const Case cases[] = {
      {{}, 0, "Programm resident geladen, HotKey: <CTRL> <ALT> <P>\r\n"},
      {{"--set", "machine.ems_kb=0", "--set", "machine.xms_kb=0", "--set", "environment.SWAPPATH=C:\\FEHLT"},
       1,
       "Programm resident geladen, HotKey: <CTRL> <ALT> <P>\r\n"
       "Fehler beim Swappen des Speichers - Program abgebrochen\r\n"},
  };
  for (const Case& c : cases) {
    fs::remove_all(state);
    std::vector<std::string> args = {"--config", (demo / "workstation.toml").string(), "--set",
                                     "state=" + state.string(), "--headless"};
    // The settings of the case come last, after the configuration they change.
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Ended r = RunCommand("prosvatsr", args);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_EQ(r.out, "\r\n*** Prosva V1.12 ***\r\n\r\n" + c.last);
  }
  fs::remove_all(state);
  const Ended help = RunCommand("prosvatsr", {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Aufruf: prosvatsr [OPTIONEN]"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("PROSVATS"), std::string::npos) << help.out;
}

// Install, remove, install from one batch file run with -c: standard output exactly, and
// ERRORLEVEL 0 after each start.
TEST(ProsvatsrCommand, InstallRemoveInstallFromABatchFile) {
  const fs::path demo = fs::path(SUITE_SOURCE_DIR) / "demo";
  const fs::path root = fs::temp_directory_path() / ("prosvatsr_batch_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "d");
  std::string batch = "@ECHO OFF\r\n";
  // Each start changes the state that the one before it left: it installs, removes, and installs
  // again. IF ERRORLEVEL 1 is true for 1 and above, so a failed start would add "Fehlerstatus" to
  // the output.
  for (int i = 0; i < 3; ++i) batch += "PROSVATS\r\nIF ERRORLEVEL 1 ECHO Fehlerstatus\r\n";
  std::ofstream(root / "d" / "DREI.BAT", std::ios::binary) << batch;
  // All three starts have to happen in one session, because the resident copy ends with it. The
  // batch file therefore gets a drive of its own, D:.
  const Ended r = RunCommand("workstation", {"--config", (demo / "workstation.toml").string(), "--set",
                                             "state=" + (root / "state").string(), "--set",
                                             "drives.D=" + (root / "d").string(), "--headless", "-c",
                                             "D:\\DREI.BAT"});
  // The output is already in `r`, so the folder can go before the checks.
  fs::remove_all(root);
  const std::string banner = "\r\n*** Prosva V1.12 ***\r\n\r\n";
  const std::string installed = banner + "Programm resident geladen, HotKey: <CTRL> <ALT> <P>\r\n";
  // The comparison is exact, so it also proves that no "Fehlerstatus" was printed.
  EXPECT_EQ(r.out, installed + banner + "Programm vom Speicher entfernt!\r\n" + installed);
  EXPECT_EQ(r.status, 0);
}

}  // namespace
