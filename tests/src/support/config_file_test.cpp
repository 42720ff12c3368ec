// Configuration files as a program reads them: the line syntax, file presence and deletion
// through DOS, and lookups that end when the disk keeps failing.

#include "src/support/config_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/pc/cp437.h"
#include "tests/src/screen/crt_fixture.h"

namespace {

using namespace pc::literals;
using crt_test::Modules;
using crt_test::Rig;

// Binary mode writes the bytes as given, so the test alone decides between CR LF, a lone LF and no
// line end. The stream closes on return, so the file is complete before a program opens it.
void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

TEST(ConfigFile, LineSyntaxTable) {
  // The line is 5 + 300 = 305 characters. Reading stops at 255, which leaves 255 - 5 = 250 x's as
  // the value and drops the last 50.
  const std::string longLine = "Long:" + std::string(300, 'x');
  // The order matters: the commented Later line stands before the valid one, so a lookup has to
  // pass over it and go on, while Twice must stop at its first match. The last line has no line
  // end and must still be found.
  const std::string text = std::string("UsePrinterQueue:J\r\n") +
                           "Screen Save Time : 300\r\n"
                           "Saver: 300 ; seconds\r\n"
                           "Later: 1 ; old\r\n"
                           "Later: 2\r\n"
                           "Home:  F:\\PUBLIC\\APPS:x  \r\n"
                           "Twice: first\r\n"
                           "Twice: second\r\n"
                           "Tab\tKey: 1\r\n"
                           "NoColonLine\r\n"
                           "\r\n" +
                           longLine + "\r\n" +
                           "AfterLong: yes\r\n" + std::string("Umlaut Größe: ja\r\n"_cp437) +
                           "Colon:\r\n"
                           "Unix: lf\n"
                           "Last: end";
  // Case and blanks in a key do not count, so ScreenSaveTime finds "Screen Save Time "; values
  // lose the blanks around them. An empty answer stands alike for a missing key, a line without a
  // colon and a key with nothing after its colon.
  const struct {
    std::string key;
    std::string value;
  } cases[] = {
      {"usePrinterQueue", "J"},
      {"ScreenSaveTime", "300"},
      {"Saver", ""},  // a semicolon anywhere makes the line a comment
      {"Later", "2"},
      {"Home", "F:\\PUBLIC\\APPS:x"},  // split at the first colon only
      {"Twice", "first"},
      {"TabKey", ""},  // a tab is no blank
      {"Tab\tKey", "1"},
      {"NoColonLine", ""},
      {"Long", std::string(250, 'x')},  // the line is read up to 255 characters
      {"AfterLong", "yes"},               // the rest of the long line is not a line
      {std::string("umlautgröße"_cp437), "ja"},
      {"Colon", ""},
      {"Unix", "lf"},
      {"Last", "end"},
      {"Missing", ""},
      {"usePrinterQueue", "J"},  // every lookup scans from the start
  };
  Rig rig;
  WriteFile(rig.AppsFolder() / "TEST.CFG", text);
  std::vector<std::string> got;
  bool opened = false;
  // The lambda is the program under test, and its return value is the exit status that Run gives
  // back. Answers are collected inside and compared after the end.
  EXPECT_EQ(rig.Run([&](Modules& m) {
    support::ConfigFile cfg(m.rt, m.crt.ProgramDir());
    opened = cfg.OpenConfigFile("TEST.CFG");
    for (const auto& c : cases) got.push_back(cfg.GetConfigValue(c.key));
    cfg.CloseConfigFile();
    return 0;
  }),
            0);
  ASSERT_TRUE(opened);
  ASSERT_EQ(got.size(), std::size(cases));
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], cases[i].value) << "key " << cases[i].key;
}

TEST(ConfigFile, WithoutAnOpenFileEveryAnswerIsEmptyAndNothingEndsTheProgram) {
  Rig rig;
  WriteFile(rig.AppsFolder() / "TEST.CFG", "A:1\r\n");
  bool openedMissing = true;
  std::vector<std::string> got;
  EXPECT_EQ(rig.Run([&](Modules& m) {
    support::ConfigFile cfg(m.rt, m.crt.ProgramDir());
    got.push_back(cfg.GetConfigValue("A"));
    openedMissing = cfg.OpenConfigFile("NONE.CFG");
    got.push_back(cfg.GetConfigValue("A"));
    // Closing after a failed open must do no harm: the same object opens the next file.
    cfg.CloseConfigFile();
    EXPECT_TRUE(cfg.OpenConfigFile("TEST.CFG"));
    got.push_back(cfg.GetConfigValue("A"));
    cfg.CloseConfigFile();
    got.push_back(cfg.GetConfigValue("A"));
    EXPECT_TRUE(m.rt.IoChecking()) << "I/O checking is put back";
    return 0;
  }),
            0);
  EXPECT_FALSE(openedMissing);
  // The four answers come from the states never opened, open refused, open, and closed again; only
  // the third finds A.
  EXPECT_EQ(got, (std::vector<std::string>{"", "", "1", ""}));
}

TEST(ConfigFile, RepeatingReadErrorsEndTheLookup) {
  // The first 128-byte read succeeds, every read beyond 200 bytes fails, however often.
  std::string text = "Early: 1\r\n";
  while (text.size() < 300) text += "Filler: some words to pad the file\r\n";
  text += "Late: 2\r\n";
  Rig rig;
  WriteFile(rig.AppsFolder() / "TEST.CFG", text);
  rig.GetSession().Files().FailReadAfter("C:\\APPS\\TEST.CFG", 200);
  std::string early = "unset";
  std::string late = "unset";
  EXPECT_EQ(rig.Run([&](Modules& m) {
    support::ConfigFile cfg(m.rt, m.crt.ProgramDir());
    EXPECT_TRUE(cfg.OpenConfigFile("TEST.CFG"));
    // Late goes first: its scan runs into the failing reads and has to give up with an empty
    // answer. Early then shows that the failure does not stick to the open file.
    late = cfg.GetConfigValue("Late");
    early = cfg.GetConfigValue("Early");
    cfg.CloseConfigFile();
    return 0;
  }),
            0);
  EXPECT_EQ(late, "");
  EXPECT_EQ(early, "1") << "the file is read again from its start";
}

TEST(ConfigFile, LookupsReadTheOpenHandleAgainSoAnotherStationHoldingTheFileTakesNothing) {
  Rig rig;
  WriteFile(rig.AppsFolder() / "TEST.CFG", "First: 1\r\nSecond: 2\r\n");
  std::vector<std::string> got;
  EXPECT_EQ(rig.Run([&](Modules& m) {
    support::ConfigFile cfg(m.rt, m.crt.ProgramDir());
    EXPECT_TRUE(cfg.OpenConfigFile("TEST.CFG"));
    // From now on every open of the file is refused, as while another station saves it.
    rig.GetSession().Files().HoldFile("C:\\APPS\\TEST.CFG", 1000);
    // Going back from Second to First works only if the lookup rewinds the handle it has; opening
    // the file anew would be refused.
    got.push_back(cfg.GetConfigValue("Second"));
    got.push_back(cfg.GetConfigValue("First"));
    got.push_back(cfg.GetConfigValue("Second"));
    cfg.CloseConfigFile();
    return 0;
  }),
            0);
  EXPECT_EQ(got, (std::vector<std::string>{"2", "1", "2"}));
}

TEST(ConfigFile, FileExistsNeedsReadAndWriteAccessAndDeleteFileFollowsIt) {
  Rig rig;
  for (const char* name : {"PLAIN.TXT", "LOCKED.TXT", "HELD.TXT", "GONE.TXT"}) {
    WriteFile(rig.AppsFolder() / name, "x");
  }
  rig.GetSession().Files().HoldFile("C:\\APPS\\HELD.TXT", 100);
  struct Result {
    bool plain, locked, held, missing, deleteLocked, deleteMissing, deleteGone, goneAfter;
  } r{};
  EXPECT_EQ(rig.Run([&](Modules& m) {
    // Read-only through DOS (43h 01h), as an administrator's ATTRIB +R leaves it.
    const pc::FarPtr area = m.rt.PathArea();
    const std::string path = "C:\\APPS\\LOCKED.TXT";
    // The extra byte is the string's closing zero, which DOS needs to find the end of the name.
    m.rt.Mem().WriteBlock(area.ToLinear(), path.c_str(), path.size() + 1);
    pc::Regs regs;
    regs.ax = 0x4301;
    regs.cx = 0x01;
    regs.ds = area.Segment();
    regs.dx = area.Offset();
    m.rt.Int21(regs);
    // If setting the attribute had failed, LOCKED.TXT would be an ordinary file and the checks on
    // it would test something else.
    EXPECT_FALSE(regs.Carry());
    r.plain = support::FileExists(m.rt, "C:\\APPS\\PLAIN.TXT");
    r.locked = support::FileExists(m.rt, path);
    r.held = support::FileExists(m.rt, "C:\\APPS\\HELD.TXT");
    r.missing = support::FileExists(m.rt, "C:\\APPS\\NONE.TXT");
    // DeleteFile gives false where FileExists does, for the read-only and the missing file, and
    // the read-only one stays on the disk.
    r.deleteLocked = support::DeleteFile(m.rt, path);
    r.deleteMissing = support::DeleteFile(m.rt, "C:\\APPS\\NONE.TXT");
    r.deleteGone = support::DeleteFile(m.rt, "C:\\APPS\\GONE.TXT");
    r.goneAfter = support::FileExists(m.rt, "C:\\APPS\\GONE.TXT");
    return 0;
  }),
            0);
  EXPECT_TRUE(r.plain);
  EXPECT_FALSE(r.locked) << "a read-only file counts as absent";
  EXPECT_FALSE(r.held) << "a file another station holds counts as absent";
  EXPECT_FALSE(r.missing);
  EXPECT_FALSE(r.deleteLocked);
  EXPECT_TRUE(std::filesystem::exists(rig.AppsFolder() / "LOCKED.TXT"));
  EXPECT_FALSE(r.deleteMissing);
  EXPECT_TRUE(r.deleteGone);
  EXPECT_FALSE(r.goneAfter);
  EXPECT_FALSE(std::filesystem::exists(rig.AppsFolder() / "GONE.TXT"));
}

}  // namespace
