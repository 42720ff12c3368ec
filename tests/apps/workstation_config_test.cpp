#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>

#include "apps/workstation/workstation_config.h"

namespace {

namespace fs = std::filesystem;

constexpr char kDefinition[] = "[[server]]\nname = \"FS1\"\n";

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
  std::ofstream(root / "net.toml") << kDefinition;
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
  EXPECT_EQ(n.leaseSeconds, 60);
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
      "[drives]\nC = { path = \"c\", read_fails_after = 4096, first_access_error = 6, "
      "first_access_not_disk = true }\nD = \"sys\"\n"
      "[printers]\nLPT1 = \"offline\"\nlpt3 = \"OUT_OF_PAPER\"\n",
      {"printers.LPT2=ready", "printers.LPT1=out_of_paper"});
  ASSERT_TRUE(std::holds_alternative<workstation::WorkstationConfig>(loaded))
      << std::get<workstation::ConfigError>(loaded).Text();
  const session::SessionConfig& s = std::get<workstation::WorkstationConfig>(loaded).session;
  EXPECT_EQ(s.drives[0].readFailsAfter, std::optional<uint32_t>(4096));
  EXPECT_EQ(s.drives[1].readFailsAfter, std::nullopt);
  EXPECT_EQ(s.drives[0].firstAccessError, std::optional<uint8_t>(6));
  EXPECT_TRUE(s.drives[0].firstAccessNotDisk);
  EXPECT_EQ(s.drives[1].firstAccessError, std::nullopt);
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
      {"[drives.D]\npath = \"sys\"\nfirst_access_error = 256\n", "0 bis 255"},
      {"[drives.D]\npath = \"sys\"\nfirst_access_not_disk = \"ja\"\n", "first_access_not_disk"},
  };
  for (const Case& c : refused) {
    const auto bad = Load("[drives]\nC = \"c\"\n" + c.text);
    ASSERT_TRUE(std::holds_alternative<workstation::ConfigError>(bad)) << c.text;
    const std::string text = std::get<workstation::ConfigError>(bad).Text();
    EXPECT_NE(text.find(c.words), std::string::npos) << text;
  }
}

TEST_F(WorkstationConfigTest, OverridesTakeTheTypeOfTheirKey) {
  fs::create_directories(root / "floppy");
  const fs::path elsewhere = root / "elsewhere";
  fs::create_directories(elsewhere);
  const auto loaded =
      Load("[machine]\nmouse = false\n[drives]\nC = \"c\"\nA = \"floppy\"\nF = { path = \"sys\" }\n",
           {"machine.mouse=true", "machine.memory_kb=512", "machine.dos=3.30",
            "drives.A.write_protected=true", "drives.A.kind=floppy",
            "drives.F.rights.erase=false", "drives.D=" + elsewhere.string(),
            "drives.E={ path = \"" + elsewhere.string() + "\", kind = \"network\" }",
            "environment.ZAHL=12", "machine.clock=1994-12-31 23:59:58"});
  ASSERT_TRUE(std::holds_alternative<workstation::WorkstationConfig>(loaded))
      << std::get<workstation::ConfigError>(loaded).Text();
  const auto& w = std::get<workstation::WorkstationConfig>(loaded);
  const session::SessionConfig& s = w.session;
  EXPECT_TRUE(s.machine.mouse);
  EXPECT_EQ(s.machine.conventionalKiB, 512u);
  EXPECT_EQ(s.machine.dos.minor, 30) << "3.30 as typed, not the number 3.3";
  const auto drive = [&](char letter) {
    for (const auto& d : s.drives) {
      if (d.letter == letter) return d;
    }
    ADD_FAILURE() << "no drive " << letter;
    return dos::DriveConfig{};
  };
  EXPECT_TRUE(drive('A').writeProtected) << "a key of a drive the file gives as a folder";
  EXPECT_EQ(drive('A').kind, dos::DriveConfig::kFloppy);
  EXPECT_EQ(drive('A').hostFolder, root / "floppy");
  EXPECT_FALSE(drive('F').rights.erase);
  EXPECT_EQ(drive('D').hostFolder, elsewhere);
  EXPECT_EQ(drive('E').kind, dos::DriveConfig::kNetwork);
  EXPECT_EQ(w.givenOnCommandLine, (std::vector<char>{'D', 'E'}))
      << "only drives whose folder came from --set";
  EXPECT_EQ(s.environment, std::vector<std::string>{"ZAHL=12"});
  EXPECT_EQ(s.start.year, 1994);
  EXPECT_EQ(s.start.second, 58);
}

TEST_F(WorkstationConfigTest, APostgresUriIsKeptAsWrittenAndAPathStaysAFile) {
  std::ofstream(root / "net.toml") << kDefinition;
  struct Case {
    std::string line;
    std::vector<std::string> overrides;
    std::filesystem::path database;
    int lease;
  };
  const std::string uri = "postgresql://netz:geheim@db.example:5433/netware?sslmode=require";
  const Case cases[] = {
      {"database = \"" + uri + "\"\nlease_seconds = 20\n", {}, uri, 20},
      {"", {"network.database=postgres://db/netz", "network.lease_seconds=2"}, "postgres://db/netz", 2},
      {"database = \"netz.db\"\n", {}, root / "netz.db", 60},
  };
  for (const Case& k : cases) {
    const auto loaded = Load("[drives]\nC = \"c\"\n[network]\ndefinition = \"net.toml\"\n" + k.line,
                             k.overrides);
    ASSERT_TRUE(std::holds_alternative<workstation::WorkstationConfig>(loaded))
        << std::get<workstation::ConfigError>(loaded).Text();
    const session::NetworkConfig& n = *std::get<workstation::WorkstationConfig>(loaded).session.network;
    EXPECT_EQ(n.database, k.database) << k.line;
    EXPECT_EQ(n.leaseSeconds, k.lease) << k.line;
  }
}

TEST_F(WorkstationConfigTest, RefusedValuesNameTheKeyTheRuleAndWhereTheyCameFrom) {
  std::ofstream(root / "net.toml") << kDefinition << "bogus = 1\n";
  std::ofstream(root / "good.toml") << kDefinition;
  struct Case {
    std::string text;
    std::vector<std::string> overrides;
    std::string where;  // how the one-line message starts after the folder
    std::string words;
  };
  const std::string c = "[drives]\nC = \"c\"\n";  // lines 1-2
  const Case cases[] = {
      // A value of the wrong type, one per kind of key.
      {c + "[machine]\nmouse = \"yes\"\n", {}, "w.toml:4:9: ", "machine.mouse muss true oder false sein"},
      {c + "[machine]\nmemory_kb = \"640\"\n", {}, "w.toml:4:", "machine.memory_kb muss eine ganze Zahl von 128 bis 640 sein"},
      {c + "[machine]\nmemory_kb = 640.5\n", {}, "w.toml:4:", "ganze Zahl"},
      {c + "[machine]\nclock = 5\n", {}, "w.toml:4:", "machine.clock muss \"JJJJ-MM-TT hh:mm:ss\""},
      {"state = 5\n" + c, {}, "w.toml:1:", "state muss ein Text"},
      {"machine = 5\n" + c, {}, "w.toml:1:", "machine muss eine Tabelle sein"},
      {"network = \"yes\"\n" + c, {}, "w.toml:1:", "network muss eine Tabelle sein"},
      {"environment = 5\n" + c, {}, "w.toml:1:", "environment muss eine Tabelle sein"},
      {c + "[environment]\nPATH = 5\n", {}, "w.toml:4:", "environment.PATH muss ein Text"},
      {c + "[terminal]\nbell = \"ja\"\n", {}, "w.toml:4:", "terminal.bell muss true oder false"},
      {c + "[network]\ndefinition = \"good.toml\"\nipx = 1\n", {}, "w.toml:5:", "network.ipx muss true oder false"},
      {"[drives]\nC = 5\n", {}, "w.toml:2:", "drives.C muss ein Ordner (Text) oder eine Tabelle sein"},
      {"[drives]\nC = { path = \"c\", write_protected = \"yes\" }\n", {}, "w.toml:2:", "drives.C.write_protected muss true oder false"},
      {"[drives]\nC = { path = \"c\", rights = { erase = \"no\" } }\n", {}, "w.toml:2:", "drives.C.rights.erase muss true oder false"},
      {"[drives]\nC = { path = \"c\", kind = \"tape\" }\n", {}, "w.toml:2:", "drives.C.kind muss fixed, floppy oder network sein"},
      // Out of range.
      {c + "[machine]\nmemory_kb = 4294967424\n", {}, "w.toml:4:", "von 128 bis 640"},
      {c + "[machine]\nmemory_kb = 64\n", {}, "w.toml:4:", "von 128 bis 640"},
      {c + "[machine]\nfloppies = 3\n", {}, "w.toml:4:", "machine.floppies muss eine ganze Zahl von 0 bis 2"},
      {c + "[machine]\ncpu = \"486\"\n", {}, "w.toml:4:", "machine.cpu muss 8086, 286 oder 386 sein"},
      {c + "[machine]\ndos = \"4.01\"\n", {}, "w.toml:4:", "machine.dos muss"},
      {c + "[machine]\nclock = \"2024-13-45 99:99:99\"\n", {}, "w.toml:4:", "ein gültiges Datum"},
      {c + "[machine]\nclock = \"1994-03-07 -1:00:00\"\n", {}, "w.toml:4:", "machine.clock"},
      {c + "[machine]\nclock = \"99999-03-07 08:00:00\"\n", {}, "w.toml:4:", "machine.clock"},
      {c + "[machine]\nclock = \"1993-02-29 08:00:00\"\n", {}, "w.toml:4:", "machine.clock"},
      {c + "[machine]\nclock = 1994-03-07T08:00:00Z\n", {}, "w.toml:4:", "machine.clock"},
      {c + "[network]\ndefinition = \"good.toml\"\nnode = \"00 00 1B 2C 3D 4G\"\n", {}, "w.toml:5:", "network.node muss 12 Sedezimalziffern"},
      {c + "[network]\ndefinition = \"good.toml\"\nnode = \"00x001B2C3D4E\"\n", {}, "w.toml:5:", "12 Sedezimalziffern"},
      {c + "[network]\ndefinition = \"good.toml\"\nnode = \"1B2C\"\n", {}, "w.toml:5:", "12 Sedezimalziffern"},
      {c + "[network]\ndefinition = \"good.toml\"\nlease_seconds = 1\n", {}, "w.toml:5:", "network.lease_seconds muss eine ganze Zahl von 2 bis 3600 sein"},
      {c + "[network]\ndefinition = \"good.toml\"\nlease_seconds = \"60\"\n", {}, "w.toml:5:", "von 2 bis 3600"},
      {c + "[network]\ndefinition = \"good.toml\"\ndatabase = \"postgresql://u:geheim@h/d?unbekannt=1\"\n", {}, "w.toml:5:", "network.database: keine gültige PostgreSQL-Adresse"},
      {"[drives]\nC = \"c\"\nQQ = \"c\"\n", {}, "w.toml:3:", "ein Laufwerk ist ein Buchstabe"},
      {"[drives]\nC = \"missing\"\n", {}, "w.toml:2:", "existiert nicht"},
      {"[drives]\nC = \"\"\n", {}, "w.toml:2:", "drives.C: kein Ordner angegeben"},
      {c + "[boot]\ndrive = \"Q\"\n", {}, "w.toml:4:", "das Startlaufwerk Q: ist nicht konfiguriert"},
      {"[machine]\n", {}, "w.toml: ", "es ist kein Laufwerk konfiguriert"},
      {c + "[network]\nserver = \"FS1\"\n", {}, "w.toml: ", "network.definition fehlt"},
      // Unknown keys, at every level.
      {c + "[bogus]\nx = 1\n", {}, "w.toml:3:", "unbekannter Schlüssel bogus (erlaubt: state, machine"},
      {c + "[boot]\ncomand = \"X\"\n", {}, "w.toml:4:", "unbekannter Schlüssel boot.comand (erlaubt: command, drive)"},
      {"[drives]\nC = { path = \"c\", writeprotected = true }\n", {}, "w.toml:2:", "unbekannter Schlüssel drives.C.writeprotected"},
      {"[drives]\nC = { path = \"c\", rights = { eras = false } }\n", {}, "w.toml:2:", "unbekannter Schlüssel drives.C.rights.eras"},
      {c + "[machine]\nspeed = 4\n", {}, "w.toml:4:", "unbekannter Schlüssel machine.speed"},
      // A syntax error: one line with its column.
      {"[drives\nC = \"c\"\n", {}, "w.toml:1:", ""},
      {c + "[machine]\nmouse = = true\n", {}, "w.toml:4:9: ", ""},
      // The network definition: its own file and line.
      {c + "[network]\ndefinition = \"net.toml\"\n", {}, "net.toml:3: ", "unbekannter Schlüssel 'bogus'"},
      {c + "[network]\ndefinition = \"nowhere.toml\"\n", {}, "nowhere.toml: ", "die Netzdefinition gibt es nicht"},
      // From --set: the argument, not the file.
      {c, {"machine.mouse=yes"}, "--set machine.mouse=yes: ", "machine.mouse muss true oder false sein"},
      {c, {"machine.memory_kb=640.9"}, "--set machine.memory_kb=640.9: ", "ganze Zahl"},
      {c, {"machine.memory_kb=640 KB garbage"}, "--set machine.memory_kb=640 KB garbage: ", "ganze Zahl"},
      {c, {"drives.C.write_protected=yes"}, "--set drives.C.write_protected=yes: ", "true oder false"},
      {c, {"drives.D=" + (root / "nowhere").string()}, "--set drives.D=", "existiert nicht"},
      {c, {"drives.D="}, "--set drives.D=", "drives.D: kein Ordner angegeben"},
      {c, {"machine.clock=1994-02-30 08:00:00"}, "--set machine.clock=1994-02-30 08:00:00: ", "machine.clock"},
      {c, {"drives.A.write_protected=true"}, "--set drives.A.write_protected=true: ", "drives.A braucht einen Ordner"},
      {c, {"machine.turbo=1"}, "--set machine.turbo=1: ", "unbekannter Schlüssel machine.turbo"},
      {c, {"machine.cpu"}, "--set machine.cpu: ", "erwartet wird SCHLÜSSEL=WERT"},
      {c + "[network]\ndefinition = \"good.toml\"\n", {"network.lease_seconds=3601"}, "--set network.lease_seconds=3601: ", "von 2 bis 3600"},
      // The password stays hidden in the --set argument the message repeats.
      {c + "[network]\ndefinition = \"good.toml\"\n", {"network.database=postgresql://u:geheim@h/d?unbekannt=1"}, "--set network.database=postgresql://u:***@h/d?unbekannt=1: ", "keine gültige PostgreSQL-Adresse"},
      {c, {"drives..C=c"}, "--set drives..C=c: ", "leeren Teil"},
      {c + "[machine]\ncpu = 386\n", {"machine.cpu.x=1"}, "--set machine.cpu.x=1: ", "machine.cpu ist keine Tabelle"},
  };
  for (const Case& k : cases) {
    const auto loaded = Load(k.text, k.overrides);
    ASSERT_TRUE(std::holds_alternative<workstation::ConfigError>(loaded)) << k.text;
    const std::string text = std::get<workstation::ConfigError>(loaded).Text();
    const std::string folder = root.string() + "/";
    const std::string shown = text.rfind(folder, 0) == 0 ? text.substr(folder.size()) : text;
    EXPECT_EQ(shown.rfind(k.where, 0), 0u) << k.text << "\n" << text;
    EXPECT_NE(shown.find(k.words), std::string::npos) << k.text << "\n" << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << "one line: " << text;
    EXPECT_EQ(text.find("geheim"), std::string::npos) << "no password: " << text;
  }
}

TEST_F(WorkstationConfigTest, MemoryDriverSizesAreTakenWithinTheirRulesAndRefusedOutside) {
  const std::string c = "[drives]\nC = \"c\"\n[machine]\n";  // the key on line 4
  struct Case {
    std::string line;
    std::vector<std::string> overrides;
    uint32_t ems = 0, xms = 0;
    std::string error;  // empty: taken
  };
  const Case cases[] = {
      {"ems_kb = 0", {}, 0, 0, ""},
      {"ems_kb = 16", {}, 16, 0, ""},
      {"ems_kb = 32768", {}, 32768, 0, ""},
      {"xms_kb = 0", {}, 0, 0, ""},
      {"xms_kb = 65535", {}, 0, 65535, ""},
      {"ems_kb = 1024", {"machine.ems_kb=0", "machine.xms_kb=4096"}, 0, 4096, ""},
      {"ems_kb = 100", {}, 0, 0,
       "w.toml:4:10: machine.ems_kb muss 0 (kein EMS) oder ein Vielfaches von 16 von 16 bis 32768 sein"},
      {"ems_kb = 40000", {}, 0, 0, "w.toml:4:10: machine.ems_kb muss 0 (kein EMS)"},
      {"ems_kb = \"1024\"", {}, 0, 0, "w.toml:4:10: machine.ems_kb muss 0 (kein EMS)"},
      {"xms_kb = 70000", {}, 0, 0, "w.toml:4:10: machine.xms_kb muss eine ganze Zahl von 0 bis 65535 sein"},
      {"", {"machine.xms_kb=-1"}, 0, 0, "--set machine.xms_kb=-1: machine.xms_kb muss eine ganze Zahl"},
      {"", {"machine.ems_kb=8"}, 0, 0, "--set machine.ems_kb=8: machine.ems_kb muss 0 (kein EMS)"},
  };
  for (const Case& k : cases) {
    const auto loaded = Load(c + k.line + "\n", k.overrides);
    if (k.error.empty()) {
      ASSERT_TRUE(std::holds_alternative<workstation::WorkstationConfig>(loaded))
          << k.line << ": " << std::get<workstation::ConfigError>(loaded).Text();
      const pc::MachineOptions& m = std::get<workstation::WorkstationConfig>(loaded).session.machine;
      EXPECT_EQ(m.emsKiB, k.ems) << k.line;
      EXPECT_EQ(m.xmsKiB, k.xms) << k.line;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<workstation::ConfigError>(loaded)) << k.line;
    const std::string text = std::get<workstation::ConfigError>(loaded).Text();
    const std::string folder = root.string() + "/";
    const std::string shown = text.rfind(folder, 0) == 0 ? text.substr(folder.size()) : text;
    EXPECT_EQ(shown.rfind(k.error, 0), 0u) << k.line << "\n" << text;
  }
}

TEST_F(WorkstationConfigTest, OnlyRegularFilesOfASaneSizeAreRead) {
  const fs::path fifo = root / "fifo.toml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  {
    std::ofstream big(root / "big.toml");
    big << "[drives]\nC = \"c\"\n" << std::string(5u << 20, '#') << "\n";
  }
  std::ofstream(root / "w.toml") << "[drives]\nC = \"c\"\n[network]\ndefinition = \"/dev/zero\"\n";
  struct Case {
    fs::path file;
    std::string says;
  };
  const Case cases[] = {
      {"/dev/zero", "/dev/zero: die Konfiguration ist keine gewöhnliche Datei"},
      {fifo, "fifo.toml: die Konfiguration ist keine gewöhnliche Datei"},
      {root / "big.toml", "big.toml: die Konfiguration ist größer als 4 MB"},
      {root, ": die Konfiguration ist ein Ordner"},
      {root / "none.toml", "none.toml: die Konfiguration gibt es nicht"},
      {root / "w.toml", "/dev/zero: die Netzdefinition ist keine gewöhnliche Datei"},
  };
  for (const Case& c : cases) {
    const auto loaded = workstation::LoadConfig(c.file, {});
    ASSERT_TRUE(std::holds_alternative<workstation::ConfigError>(loaded)) << c.file;
    const std::string text = std::get<workstation::ConfigError>(loaded).Text();
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
  }
}

}  // namespace
