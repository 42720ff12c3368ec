// The workstation command as a script meets it: headless runs of the real binary, their exit
// status, what they print and what they leave on the drives.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/fileserver/network.h"
#include "tests/apps/host_command.h"
#include "tests/platform/fileserver/postgres_server.h"

namespace {

namespace fs = std::filesystem;

using host_command::Ended;
using host_command::Read;
using host_command::Write;

// Runs the binary in `folder` with standard input from `input` (empty: nothing to read).
Ended Workstation(const fs::path& folder, const std::vector<std::string>& args,
                const std::string& input = {}) {
  const fs::path in = folder / ".in";
  Write(in, input);
  const Ended r = host_command::Run(WORKSTATION_BINARY, args, {in, folder / ".out", folder / ".err", folder});
  fs::remove(in);
  return r;
}

// Every file below a folder with its content (for "nothing changed").
std::map<std::string, std::string> Tree(const fs::path& folder, const std::string& skip = {}) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = it->path().lexically_relative(folder).string();
    if (!skip.empty() && rel.rfind(skip, 0) == 0) {
      it.disable_recursion_pending();
      continue;
    }
    out[rel] = it->is_regular_file() ? Read(it->path()) : "<dir>";
  }
  return out;
}

class WorkstationCommand : public ::testing::Test {
 protected:
  WorkstationCommand() {
    root = fs::temp_directory_path() / ("workstation_command_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    Write(root / "c" / "COMMAND.COM", "REGISTERED PROGRAM COMMAND.COM\r\n");
    Write(root / "sys" / "PUBLIC" / "LOGIN.EXE", "REGISTERED PROGRAM LOGIN.EXE\r\n");
    Write(root / "net.toml", "[[server]]\nname = \"FS1\"\n");
    Write(root / "w.toml",
          "state = \"state\"\n[drives]\nC = \"c\"\nF = { path = \"sys\", kind = \"network\" }\n"
          "[environment]\nCOMSPEC = \"C:\\\\COMMAND.COM\"\nPATH = \"C:\\\\;F:\\\\PUBLIC\"\n"
          "[network]\ndefinition = \"net.toml\"\n");
  }
  ~WorkstationCommand() override { fs::remove_all(root); }

  Ended Start(std::vector<std::string> args, const std::string& input = {}) {
    args.insert(args.begin(), {"--config", (root / "w.toml").string()});
    return Workstation(root, args, input);
  }

  fs::path root;
};

TEST_F(WorkstationCommand, AConfigurationErrorIsOneLineStatusTwoAndStartsNothing) {
  Write(root / "bad-net.toml", "[[server]]\nname = \"FS1\"\nfarbe = 3\n");
  Write(root / "syntax.toml", "[drives]\nC = \"c\n");
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const Case cases[] = {
      {{"--set", "machine.mouse=yes"}, "--set machine.mouse=yes: machine.mouse muss true oder false sein"},
      {{"--set", "machine.memory_kb=640.5"}, "--set machine.memory_kb=640.5: machine.memory_kb muss eine ganze Zahl"},
      {{"--set", "boot.kommando=X"}, "--set boot.kommando=X: unbekannter Schlüssel boot.kommando"},
      {{"--set", "network.definition=bad-net.toml"}, "bad-net.toml:3: unbekannter Schlüssel 'farbe' in [[server]]"},
      {{"--config", (root / "syntax.toml").string()}, "syntax.toml:2:"},
      {{"--config", "/dev/zero"}, "/dev/zero: die Konfiguration ist keine gewöhnliche Datei"},
      {{"--bunt"}, "unbekanntes Argument: --bunt"},
      {{"--config"}, "--config braucht einen Wert"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    if (args.back() != "--config") args.insert(args.end(), {"-c", "VER"});
    const Ended r = c.args[0] == "--config" ? Workstation(root, args) : Start(args);
    EXPECT_EQ(r.status, 2) << c.says << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
    EXPECT_EQ(r.out, "") << c.says;
    EXPECT_FALSE(fs::exists(root / "state")) << c.says << ": nothing is written before it starts";
  }
}

TEST_F(WorkstationCommand, ANetworkDatabaseThatCannotBeOpenedStopsTheStart) {
  Write(root / "not-a-database.db", std::string(4096, 'x'));
  const Ended r = Start({"--set", "network.database=not-a-database.db", "-c", "VER"});
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_EQ(r.err.rfind("Netzwerk: die Netzdatenbank " + (root / "not-a-database.db").string() +
                            " lässt sich nicht öffnen: ", 0),
            0u)
      << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(r.out, "") << "the session did not start";
}

TEST_F(WorkstationCommand, TheNetworkCheckNamesTheStoreItsVersionAndNoPassword) {
  const Ended local = Start({"--network-check"});
  EXPECT_EQ(local.status, 0) << local.err;
  EXPECT_EQ(local.out, "Netzdatenbank: SQLite, " + (root / "state" / "network.db").string() +
                           "\nSchemaversion: " + std::to_string(fileserver::Network::SchemaVersion()) +
                           "\nDateiserver: FS1\n");

  // Nothing listens on port 1: the check and a start both stop with status 2.
  const std::string away = "network.database=postgresql://netz:geheim@127.0.0.1:1/netz";
  for (const auto& args : {std::vector<std::string>{"--set", away, "--network-check"},
                           std::vector<std::string>{"--set", away, "-c", "VER"}}) {
    const Ended r = Start(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err.rfind("Netzwerk: die Netzdatenbank postgresql://netz:***@127.0.0.1:1/netz "
                          "lässt sich nicht öffnen: der PostgreSQL-Server "
                          "postgresql://netz:***@127.0.0.1:1/netz ist nicht erreichbar",
                          0),
              0u)
        << r.err;
    EXPECT_EQ(r.err.find("geheim"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }

  std::string why;
  auto* postgres = fileserver::test::PostgresServer::Shared(&why);
  if (postgres == nullptr) GTEST_SKIP() << "PostgreSQL skipped: " << why;
  const std::string uri = postgres->NewSchema();
  const Ended shared = Start({"--set", "network.database=" + uri, "--set", "network.lease_seconds=30",
                              "--network-check"});
  EXPECT_EQ(shared.status, 0) << shared.err;
  EXPECT_NE(shared.out.find("Netzdatenbank: PostgreSQL, postgresql://netware:***@127.0.0.1:"),
            std::string::npos)
      << shared.out;
  EXPECT_NE(shared.out.find("Schemaversion: " + std::to_string(fileserver::Network::SchemaVersion()) +
                            "\nVerbindungen: Lease 30 s"),
            std::string::npos)
      << shared.out;
  EXPECT_EQ(shared.out.find(postgres->Password()), std::string::npos);
  const Ended session = Start({"--set", "network.database=" + uri, "--set", "network.server=FS1",
                               "-c", "VER"});
  EXPECT_EQ(session.status, 0) << session.err;
  EXPECT_EQ(session.err, "") << "the station attached on PostgreSQL";
}

TEST_F(WorkstationCommand, TheExitStatusTellsHowTheRunEnded) {
  struct Case {
    std::string command;
    std::string input;
    int status;
    std::string prints;
  };
  const Case cases[] = {
      {"VER", "", 0, "Version 5.00"},
      {"NOSUCH", "", 127, "Befehl oder Dateiname nicht gefunden"},
      {"LOGIN ANNA", "", 4, ""},  // the program's own code: no server attached
      {"PAUSE", "", 3, ""},      // the input ended while DOS waited for a key
      {"ECHO weiter", "", 0, "weiter"},
  };
  for (const Case& c : cases) {
    const Ended r = Start({"-c", c.command}, c.input);
    EXPECT_EQ(r.status, c.status) << c.command << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find(c.prints), std::string::npos) << c.command << ": " << r.out;
  }
  EXPECT_EQ(Start({"--set", "machine.cpu=486", "-c", "VER"}).status, 2);
}

TEST_F(WorkstationCommand, ADriveGivenWithSetIsThatFolder) {
  Write(root / "eins" / "ALT.TXT", "alt");
  Write(root / "zwei" / "ANDERS.TXT", "anders");
  const Ended first = Start({"--set", "drives.D=eins", "-c", "ECHO hallo> D:\\NEU.TXT"});
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  EXPECT_EQ(Read(root / "eins" / "NEU.TXT"), "hallo\r\n") << "the session wrote into the folder named";
  EXPECT_FALSE(fs::exists(root / "state" / "D")) << "no copy of a drive given with --set";

  const Ended second = Start({"--set", "drives.D=zwei", "-c", "DIR D:\\"});
  ASSERT_EQ(second.status, 0) << second.out << second.err;
  EXPECT_NE(second.out.find("ANDERS"), std::string::npos) << second.out;
  EXPECT_EQ(second.out.find("NEU"), std::string::npos) << "the first folder is not seen\n" << second.out;
  EXPECT_EQ(second.out.find("ALT"), std::string::npos) << second.out;
}

TEST_F(WorkstationCommand, TheDemoNeverChangesItsTrackedFiles) {
  const fs::path demo = fs::path(SUITE_SOURCE_DIR) / "demo";
  const auto before = Tree(demo, "state");
  const std::vector<std::string> demoRun = {"--config", (demo / "workstation.toml").string(),
                                            "--set", "state=" + (root / "demo-state").string()};
  for (const char* command : {"ECHO neu> C:\\AUTOEXEC.BAT", "COPY C:\\COMMAND.COM F:\\PUBLIC\\STAVIN.EXE",
                                     "ECHO neu> F:\\NEU.TXT"}) {
    std::vector<std::string> args = demoRun;
    args.insert(args.end(), {"-c", command});
    const Ended r = Workstation(root, args);
    EXPECT_EQ(r.status, 0) << command << "\n" << r.out << r.err;
  }
  EXPECT_EQ(Read(root / "demo-state" / "C" / "AUTOEXEC.BAT"), "neu\r\n") << "the copy took the writes";
  EXPECT_EQ(Read(root / "demo-state" / "F" / "NEU.TXT"), "neu\r\n");
  EXPECT_EQ(Tree(demo, "state"), before) << "the tracked demo folders are as they were";
}

// The programs behind the demo's menu entries, run from the folders the entries change to:
// each shows its name, its command tail and the current directory, and waits for a key.
TEST_F(WorkstationCommand, TheDemoProgramsShowWhereTheMenuBroughtThem) {
  const fs::path demo = fs::path(SUITE_SOURCE_DIR) / "demo";
  const std::vector<std::string> demoRun = {"--config", (demo / "workstation.toml").string(), "--set",
                                            "state=" + (root / "demo-state").string(), "--headless", "-c"};
  const struct {
    std::string drive, folder, name, title;
  } programs[] = {
      {"F:", "\\APPS\\TEXT", "TEXT", "TEXT - die Textverarbeitung der Vorführung"},
      {"F:", "\\APPS\\CALC", "CALC", "CALC - die Tabellenkalkulation der Vorführung"},
      {"F:", "\\APPS\\DM", "DM", "DM - der Dateimanager der Vorführung"},
      {"G:", "\\FIBU", "FIBU", "FIBU - die Finanzbuchhaltung der Vorführung"},
      {"C:", "\\SCAN", "SCAN", "SCAN - das Scannerprogramm der Vorführung"},
  };
  std::vector<std::string> args = demoRun;
  args.push_back("VER");
  ASSERT_EQ(Workstation(root, args).status, 0) << "the state copy is made";
  std::string batch = "@ECHO OFF\r\n";
  for (const auto& p : programs) {
    batch += p.drive + "\r\nCD " + p.folder + "\r\n" + p.name + " eins  " + p.name + "\r\n";
  }
  Write(root / "demo-state" / "C" / "ZEIGEN.BAT", batch);
  args = demoRun;
  args.push_back("C:\\ZEIGEN.BAT");
  // A key fewer than programs: the last one still waits when the input ends.
  const Ended r = Workstation(root, args, "1234");
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  size_t at = 0;
  for (const auto& p : programs) {
    for (const std::string& line : {p.title, "Programm:    " + p.drive + p.folder + "\\" + p.name + ".EXE",
                                    "Parameter:   eins  " + p.name, "Verzeichnis: " + p.drive + p.folder,
                                    std::string("Weiter mit einer Taste ...")}) {
      at = r.out.find(line, at);
      ASSERT_NE(at, std::string::npos) << line << "\n" << r.out;
    }
  }
}

TEST_F(WorkstationCommand, HelpNamesWhatANewcomerNeeds) {
  const Ended help = Workstation(root, {"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* words : {"--config DATEI", "$WORKSTATION_CONFIG", "demo/workstation.toml", "--set",
                            "-c BEFEHL", "Strg+]", "Strg+J", "Strg+\\", "127", "stavin", "quillo", "prosva"}) {
    EXPECT_NE(help.out.find(words), std::string::npos) << words << "\n" << help.out;
  }
  const Ended version = Workstation(root, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("workstation ", 0), 0u) << version.out;
}

}  // namespace
