// The menu cycle through the installation's ZM.BAT: MENUDEMO leaves EXEC12.BAT, ZM.BAT moves it
// aside and runs it, its last line starts ZM again, and the menu comes back where it was.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/src/menu/launch_fixture.h"

namespace {

using launch_test::LaunchStation;
using launch_test::WriteBytes;

class MenuCycle : public LaunchStation {
 protected:
  const std::vector<std::string> installed_{"DM.EXE", "MENUDEMO.EXE", "ZELLMAR.MEN", "ZM.BAT"};
};

TEST_F(MenuCycle, DateienRunsOnceAndTheMenuComesBackOnItsEntryWithNothingLeftBehind) {
  Run("F:\\MENU\\ZM");
  ASSERT_TRUE(MenuShown());
  Keys({"Down", "Enter"});
  WaitForMenu();
  ASSERT_TRUE(MenuShown()) << h_->Outcome().message;
  ASSERT_EQ(dmRuns_.size(), 1u);
  EXPECT_FALSE(dmRuns_[0].batchThere) << "moved aside before it ran";
  // Werkzeuge, the second entry of the first menu, holds Dateien.
  EXPECT_EQ(h_->RowText(1).substr(0, 66), "MENUDEMO START  Position: 02 03 02 02 02 02 02 02 02 01 (gelesen) ");
  EXPECT_FALSE(std::filesystem::exists(Menu() / "EXEC12.BAT"));
  EXPECT_FALSE(std::filesystem::exists(Menu() / "EXEC12.SAV"));
  Keys({"Esc"});
  EXPECT_EQ(Finish(), 0);
  EXPECT_EQ(dmRuns_.size(), 1u);
  EXPECT_EQ(FilesIn(Menu()), installed_);
}

TEST_F(MenuCycle, APercentTypedReachesTheProgramAsTyped) {
  Run("F:\\MENU\\ZM");
  ASSERT_TRUE(MenuShown());
  Keys({"Enter", "'50%", "Ctrl+Enter"});
  for (int i = 0; i < 50 && RowWith("Weiter mit einer Taste") == 0; ++i) h_->RunFor(pc::TickTime(1));
  EXPECT_NE(RowWith("Programm:    F:\\APPS\\TEXT\\TEXT.EXE"), 0);
  EXPECT_NE(RowWith("Parameter:   50%"), 0);
  EXPECT_EQ(RowWith("Parameter:   50%%"), 0);
  EXPECT_NE(RowWith("Verzeichnis: F:\\APPS\\TEXT"), 0);
  Keys({"Space"});
  WaitForMenu();
  ASSERT_TRUE(MenuShown());
  EXPECT_EQ(h_->RowText(1).substr(0, 66), "MENUDEMO START  Position: 02 02 02 02 02 02 02 02 02 01 (gelesen) ");
  Keys({"Esc"});
  EXPECT_EQ(Finish(), 0);
  EXPECT_EQ(FilesIn(Menu()), installed_);
}

TEST_F(MenuCycle, ABatchFileThatCannotBeDeletedStopsZmAndNeverRuns) {
  WriteBytes(Menu() / "EXEC12.BAT", "DM\r\nF:\r\nCD F:\\MENU\r\nZM\r\n");
  WriteBytes(root_ / "c" / "GO.BAT", "@ECHO OFF\r\nATTRIB +R F:\\MENU\\EXEC12.BAT\r\nF:\\MENU\\ZM\r\n");
  Run("C:\\GO.BAT");
  ASSERT_TRUE(MenuShown());
  Keys({"Esc"});
  EXPECT_EQ(Finish(), 0);
  EXPECT_NE(RowWith("Fehler: EXEC12.BAT kann nicht gelöscht werden, das Menü endet hier."), 0);
  EXPECT_TRUE(dmRuns_.empty());
  EXPECT_TRUE(std::filesystem::exists(Menu() / "EXEC12.BAT"));
  EXPECT_FALSE(std::filesystem::exists(Menu() / "ZMRUN12.BAT"));
}

}  // namespace
