// The menu cycle through the installation's ZM.BAT: ZELLMAR leaves EXEC12.BAT, ZM.BAT moves it
// aside and runs it, its last line starts ZM again, and the shell comes back where it was.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/src/menu/zellmar_fixture.h"

namespace {

using zellmar_test::WriteBytes;
using zellmar_test::ZellmarStation;

constexpr char kZm[] = "F:\\MENU\\ZM";

// The entry is highlighted in the open pull-down: its cells differ from those of `other`.
bool OnEntry(ZellmarStation& s, std::string_view entry, std::string_view other) {
  const auto attribute = [&s](std::string_view text) {
    const int row = s.RowWith(text);
    return row == 0 ? -1 : s.H().Attribute(static_cast<int>(s.H().RowCp437(row).find(text)) + 1, row);
  };
  return attribute(entry) >= 0 && attribute(other) >= 0 && attribute(entry) != attribute(other);
}

TEST(MenuCycle, APickRunsOnceAndTheShellComesBackOnItsEntryAndAfterEndeStartsFresh) {
  ZellmarStation station;
  station.Run(kZm, [&station] { return station.InfoShown(); });
  ASSERT_TRUE(station.InfoShown()) << "a fresh start";
  station.Keys({"Right", "Enter"});
  station.WaitUntil([&station] { return station.ProgrammeShown() && !station.DmRuns().empty(); });
  ASSERT_TRUE(station.ProgrammeShown()) << station.H().Outcome().message << station.H().Dump();
  ASSERT_EQ(station.DmRuns().size(), 1u);
  EXPECT_EQ(station.DmRuns()[0].tail, " EINS");
  EXPECT_FALSE(station.DmRuns()[0].batchThere) << "moved aside before it ran";
  EXPECT_TRUE(station.DmRuns()[0].positionThere);
  EXPECT_FALSE(station.InfoShown()) << "no information window after a launch";
  EXPECT_TRUE(OnEntry(station, "Dateien", "Abmelden")) << "back on the entry it came from\n" << station.H().Dump();
  EXPECT_FALSE(std::filesystem::exists(station.Menu() / "EXEC12.BAT"));
  EXPECT_FALSE(std::filesystem::exists(station.Menu() / "EXEC12.SAV"));

  // Ende in the end menu ends the cycle; the next start is a fresh one.
  station.Keys({"Escape", "Alt+E"});
  ASSERT_TRUE(station.EndMenuShown());
  station.Keys({"Enter"});
  EXPECT_EQ(station.Finish(), 0);
  EXPECT_EQ(station.DmRuns().size(), 1u);
  EXPECT_EQ(station.FilesIn(station.Menu()), station.installed);
  station.Boot();
  station.Run(kZm, [&station] { return station.InfoShown(); });
  EXPECT_TRUE(station.InfoShown());
  EXPECT_FALSE(station.ProgrammeShown());
  station.Keys({"Escape", "Escape", "Down", "Enter"});
  EXPECT_EQ(station.Finish(), 0);
}

TEST(MenuCycle, APercentTypedReachesTheProgramAsTyped) {
  ZellmarStation station;
  station.Run(kZm, [&station] { return station.InfoShown(); });
  station.Keys({"Right", "Down", "Enter"});
  ASSERT_NE(station.RowWith("Dateiname eingeben"), 0);
  station.Keys({"'50%", "Ctrl+Enter"});
  station.WaitUntil([&station] { return station.ProgrammeShown() && !station.DmRuns().empty(); });
  ASSERT_EQ(station.DmRuns().size(), 1u);
  EXPECT_EQ(station.DmRuns()[0].tail, " 50%");
  EXPECT_TRUE(OnEntry(station, "Text", "Dateien")) << station.H().Dump();
  station.Keys({"Escape", "Escape", "Down", "Enter"});
  EXPECT_EQ(station.Finish(), 0);
  EXPECT_EQ(station.FilesIn(station.Menu()), station.installed);
}

// Fatal errors before the old batch file is deleted end with status 0 too: ZM.BAT must not run
// the entry again after one.
TEST(MenuCycle, AnEntryThatLogsTheUserOutEndsInOneFatalReportAndNeverRunsAgain) {
  ZellmarStation station;
  station.Run(kZm, [&station] { return station.InfoShown(); });
  station.Keys({"Right", "Down", "Down", "Enter"});
  EXPECT_EQ(station.Finish(), 0);
  EXPECT_EQ(station.CountOnScreen("User ist nicht eingeloggt!"), 1) << station.H().Dump();
  ASSERT_EQ(station.DmRuns().size(), 1u);
  EXPECT_EQ(station.DmRuns()[0].tail, " ABGEMELDET");
  EXPECT_FALSE(std::filesystem::exists(station.Menu() / "EXEC12.BAT"));
  EXPECT_FALSE(std::filesystem::exists(station.Menu() / "ZMRUN12.BAT"));
}

TEST(MenuCycle, AReadOnlyBatchFileIsLeftAloneAndAfterTheQuitZmSaysSoAndNeverRunsIt) {
  ZellmarStation station;
  WriteBytes(station.Menu() / "EXEC12.BAT", "DM\r\nF:\r\nCD F:\\MENU\r\nZM\r\n");
  WriteBytes(station.C() / "GO.BAT", "@ECHO OFF\r\nATTRIB +R F:\\MENU\\EXEC12.BAT\r\nF:\\MENU\\ZM\r\n");
  station.Run("C:\\GO.BAT", [&station] { return station.InfoShown(); });
  ASSERT_TRUE(station.InfoShown()) << "a read-only batch file counts as absent";
  station.Keys({"Escape", "Escape", "Down", "Enter"});
  EXPECT_EQ(station.Finish(), 0);
  EXPECT_NE(station.RowWith("Fehler: EXEC12.BAT kann nicht gelöscht werden, das Menü endet hier."), 0);
  EXPECT_TRUE(station.DmRuns().empty());
  EXPECT_TRUE(std::filesystem::exists(station.Menu() / "EXEC12.BAT"));
  EXPECT_FALSE(std::filesystem::exists(station.Menu() / "ZMRUN12.BAT"));
}

}  // namespace
