#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "apps/workstation/workstation_config.h"

namespace {

namespace fs = std::filesystem;

class WorkstationConfigTest : public ::testing::Test {
 protected:
  WorkstationConfigTest() {
    root = fs::temp_directory_path() / ("workstation_config_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "c");
    fs::create_directories(root / "sys");
  }
  ~WorkstationConfigTest() override { fs::remove_all(root); }

  std::variant<workstation::WorkstationConfig, workstation::ConfigError> Load(
      const std::string& text, const std::vector<std::string>& overrides = {}) {
    std::ofstream(root / "w.toml") << text;
    return workstation::LoadConfig(root / "w.toml", overrides);
  }

  fs::path root;
};

TEST_F(WorkstationConfigTest, KeysBecomeTheSessionsMachineDrivesEnvironmentAndBootCommand) {
  const auto loaded = Load(
      "[machine]\ncpu = 286\ndos = \"3.30\"\nvideo = \"mono\"\nfloppies = 1\nmemory_kb = 512\n"
      "[drives]\nC = \"c\"\nF = { path = \"sys\", kind = \"network\", rights = { erase = false } }\n"
      "[environment]\ncomspec = \"C:\\\\COMMAND.COM\"\n[boot]\ncommand = \"C:\\\\COMMAND.COM /C VER\"\n");
  ASSERT_TRUE(std::holds_alternative<workstation::WorkstationConfig>(loaded))
      << std::get<workstation::ConfigError>(loaded).Text();
  const session::SessionConfig& s = std::get<workstation::WorkstationConfig>(loaded).session;
  EXPECT_EQ(s.machine.cpu, pc::CpuClass::k286);
  EXPECT_EQ(s.machine.dos.major, 3);
  EXPECT_EQ(s.machine.dos.minor, 30);
  EXPECT_EQ(s.machine.video, pc::VideoKind::kMonochrome);
  EXPECT_EQ(s.machine.floppyDrives, 1);
  EXPECT_EQ(s.machine.conventionalKiB, 512u);
  ASSERT_EQ(s.drives.size(), 2u);
  EXPECT_EQ(s.drives[1].letter, 'F');
  EXPECT_EQ(s.drives[1].kind, dos::DriveConfig::kNetwork);
  EXPECT_FALSE(s.drives[1].rights.erase);
  EXPECT_TRUE(s.drives[1].rights.write);
  EXPECT_EQ(s.drives[1].hostFolder, root / "sys") << "relative to the file's folder";
  EXPECT_EQ(s.environment, std::vector<std::string>{"COMSPEC=C:\\COMMAND.COM"});
  EXPECT_EQ(s.bootCommand, "C:\\COMMAND.COM /C VER");
}

TEST_F(WorkstationConfigTest, TheNetworkSectionNamesTheStationAndItsBootLogin) {
  std::ofstream(root / "net.toml") << "";
  const auto loaded = Load(
      "state = \"st\"\n[drives]\nC = \"c\"\nA = { path = \"sys\", kind = \"floppy\", not_ready = true }\n"
      "[network]\ndefinition = \"net.toml\"\nserver = \"FS1\"\nnode = \"00 00 1B 2C 3D 4E\"\n"
      "login = \"ANNA\"\n",
      {"network.login=", "machine.clock=1994-03-07 08:00:00"});
  ASSERT_TRUE(std::holds_alternative<workstation::WorkstationConfig>(loaded))
      << std::get<workstation::ConfigError>(loaded).Text();
  const auto& w = std::get<workstation::WorkstationConfig>(loaded);
  ASSERT_TRUE(w.session.network.has_value());
  const session::NetworkConfig& n = *w.session.network;
  EXPECT_EQ(n.node, (std::array<uint8_t, 6>{0, 0, 0x1B, 0x2C, 0x3D, 0x4E}));
  EXPECT_EQ(n.server, "FS1");
  EXPECT_EQ(n.user, "") << "network.login= boots attached but not logged in";
  EXPECT_EQ(n.definition, root / "net.toml");
  EXPECT_EQ(n.database, root / "st" / "network.db");
  EXPECT_EQ(w.notReadyDrives, std::vector<char>{'A'});
  EXPECT_TRUE(w.clockGiven);
  EXPECT_EQ(w.session.start.hour, 8);
}

TEST_F(WorkstationConfigTest, OverridesWinOverTheFile) {
  const auto loaded = Load("[machine]\ncpu = 386\n[drives]\nC = \"c\"\n",
                           {"machine.cpu=8086", "environment.PROMPT=$N$G", "boot.command=C:\\X.EXE"});
  ASSERT_TRUE(std::holds_alternative<workstation::WorkstationConfig>(loaded));
  const session::SessionConfig& s = std::get<workstation::WorkstationConfig>(loaded).session;
  EXPECT_EQ(s.machine.cpu, pc::CpuClass::k8086);
  EXPECT_EQ(s.environment, std::vector<std::string>{"PROMPT=$N$G"});
  EXPECT_EQ(s.bootCommand, "C:\\X.EXE");
}

TEST_F(WorkstationConfigTest, PrinterStatesAndFailingReadsAreArmedFromTheFile) {
  const auto loaded = Load(
      "[drives]\nC = { path = \"c\", read_fails_after = 4096 }\nD = \"sys\"\n"
      "[printers]\nLPT1 = \"offline\"\nlpt3 = \"OUT_OF_PAPER\"\n",
      {"printers.LPT2=ready", "printers.LPT1=out_of_paper"});
  ASSERT_TRUE(std::holds_alternative<workstation::WorkstationConfig>(loaded))
      << std::get<workstation::ConfigError>(loaded).Text();
  const session::SessionConfig& s = std::get<workstation::WorkstationConfig>(loaded).session;
  EXPECT_EQ(s.drives[0].readFailsAfter, std::optional<uint32_t>(4096));
  EXPECT_EQ(s.drives[1].readFailsAfter, std::nullopt);
  EXPECT_EQ(s.printers, (std::array<dos::PrinterState, 3>{dos::PrinterState::kOutOfPaper,
                                                          dos::PrinterState::kReady,
                                                          dos::PrinterState::kOutOfPaper}));
  struct Case {
    std::string text;
    std::string words;
  } refused[] = {
      {"[printers]\nLPT4 = \"ready\"\n", "printers.LPT4"},
      {"[printers]\nLPT1 = \"jammed\"\n", "ready, out_of_paper oder offline"},
      {"[printers]\nLPT1 = 1\n", "ready, out_of_paper oder offline"},
      {"[drives.D]\npath = \"sys\"\nread_fails_after = -1\n", "0 bis 4294967295"},
      {"[drives.D]\npath = \"sys\"\nread_fails_after = 4294967296\n", "0 bis 4294967295"},
      {"[drives.D]\npath = \"sys\"\nread_fails_after = \"viel\"\n", "read_fails_after"},
  };
  for (const Case& c : refused) {
    const auto bad = Load("[drives]\nC = \"c\"\n" + c.text);
    ASSERT_TRUE(std::holds_alternative<workstation::ConfigError>(bad)) << c.text;
    const std::string text = std::get<workstation::ConfigError>(bad).Text();
    EXPECT_NE(text.find(c.words), std::string::npos) << text;
  }
}

TEST_F(WorkstationConfigTest, ErrorsNameTheFileTheLineAndWhatIsWrong) {
  struct Case {
    std::string text;
    std::vector<std::string> overrides;
    int line;
    std::string words;
  };
  const Case cases[] = {
      {"[machine]\ncpu = \"486\"\n[drives]\nC = \"c\"\n", {}, 2, "machine.cpu must be 8086, 286 or 386"},
      {"[drives]\nC = \"c\"\nQQ = \"c\"\n", {}, 3, "a drive is one letter"},
      {"[drives]\nC = \"missing\"\n", {}, 2, "does not exist"},
      {"[drives]\nC = \"c\"\n[bogus]\nx = 1\n", {}, 3, "unknown key bogus"},
      {"[drives\nC = \"c\"\n", {}, 1, ""},
      {"[machine]\ndos = \"4.01\"\n[drives]\nC = \"c\"\n", {}, 2, "machine.dos"},
      {"[drives]\nC = \"c\"\n", {"machine.cpu"}, 0, "expected KEY=VALUE"},
      {"[machine]\n", {}, 0, "no drives configured"},
      {"[drives]\nC = \"c\"\n[network]\nnode = \"1B2C\"\ndefinition = \"x\"\n", {}, 4, "12 hex digits"},
      {"[drives]\nC = \"c\"\n[network]\nserver = \"FS1\"\n", {}, 0, "network.definition is missing"},
  };
  for (const Case& c : cases) {
    const auto loaded = Load(c.text, c.overrides);
    ASSERT_TRUE(std::holds_alternative<workstation::ConfigError>(loaded)) << c.text;
    const auto& e = std::get<workstation::ConfigError>(loaded);
    EXPECT_EQ(e.line, c.line) << c.text << "\n" << e.Text();
    EXPECT_NE(e.Text().find(c.words), std::string::npos) << e.Text();
    EXPECT_NE(e.Text().find("w.toml"), std::string::npos) << e.Text();
  }
}

}  // namespace
