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
  // ZM.BAT starts the bar; waits until `shown` or the end.
  void RunZm(const std::string& command = "F:\\MENU\\ZM") {
    Boot();
    h_->Start([this, command](pc::Machine&) { return s_->RunCommand("C:\\COMMAND.COM /C " + command); });
    WaitUntil([this] { return BarShown(); });
  }
  template <typename Shown>
  void WaitUntil(Shown shown) {
    for (int i = 0; i < 200 && !shown() && h_->Outcome().end == pc::RunEnd::kRunning; ++i) {
      h_->RunFor(pc::TickTime(1));
    }
  }
  bool BarShown() const { return h_->RowText(1).rfind(" Info  Programme  Buchhaltung  Ende ", 0) == 0; }
  // Back from a launch, the bar opens the saved pull-down at once.
  bool PullDownShown() const { return BarShown() && h_->RowText(4).find("Programme") != std::string::npos; }

  const std::vector<std::string> installed_{"DM.EXE", "MENUDEMO.EXE", "ZELLMAR.MEN", "ZM.BAT"};
};

TEST_F(MenuCycle, DateienRunsOnceAndTheMenuComesBackOnItsEntryWithNothingLeftBehind) {
  RunZm();
  ASSERT_TRUE(BarShown());
  EXPECT_FALSE(PullDownShown()) << "a fresh start waits on Info";
  // Werkzeuge, the second entry of Programme, holds Dateien.
  Keys({"Right", "Enter", "Down", "Enter", "Enter"});
  WaitUntil([this] { return PullDownShown(); });
  ASSERT_TRUE(PullDownShown()) << h_->Outcome().message;
  ASSERT_EQ(dmRuns_.size(), 1u);
  EXPECT_FALSE(dmRuns_[0].batchThere) << "moved aside before it ran";
  EXPECT_NE(h_->RowText(25).find(" Werkzeuge "), std::string::npos) << "back on the entry it came from";
  EXPECT_FALSE(std::filesystem::exists(Menu() / "EXEC12.BAT"));
  EXPECT_FALSE(std::filesystem::exists(Menu() / "EXEC12.SAV"));
  Keys({"Esc", "Esc"});
  EXPECT_EQ(Finish(), 0);
  EXPECT_EQ(dmRuns_.size(), 1u);
  EXPECT_EQ(FilesIn(Menu()), installed_);
}

TEST_F(MenuCycle, APercentTypedReachesTheProgramAsTyped) {
  RunZm();
  ASSERT_TRUE(BarShown());
  Keys({"Right", "Enter", "Enter", "'50%", "Ctrl+Enter"});
  for (int i = 0; i < 50 && RowWith("Weiter mit einer Taste") == 0; ++i) h_->RunFor(pc::TickTime(1));
  EXPECT_NE(RowWith("Programm:    F:\\APPS\\TEXT\\TEXT.EXE"), 0);
  EXPECT_NE(RowWith("Parameter:   50%"), 0);
  EXPECT_EQ(RowWith("Parameter:   50%%"), 0);
  EXPECT_NE(RowWith("Verzeichnis: F:\\APPS\\TEXT"), 0);
  Keys({"Space"});
  WaitUntil([this] { return PullDownShown(); });
  ASSERT_TRUE(PullDownShown());
  EXPECT_NE(h_->RowText(25).find(" Textverarbeitung "), std::string::npos);
  Keys({"Esc", "Esc"});
  EXPECT_EQ(Finish(), 0);
  EXPECT_EQ(FilesIn(Menu()), installed_);
}

TEST_F(MenuCycle, ABatchFileThatCannotBeDeletedStopsZmAndNeverRuns) {
  WriteBytes(Menu() / "EXEC12.BAT", "DM\r\nF:\r\nCD F:\\MENU\r\nZM\r\n");
  WriteBytes(root_ / "c" / "GO.BAT", "@ECHO OFF\r\nATTRIB +R F:\\MENU\\EXEC12.BAT\r\nF:\\MENU\\ZM\r\n");
  RunZm("C:\\GO.BAT");
  ASSERT_TRUE(BarShown());
  Keys({"Esc"});
  EXPECT_EQ(Finish(), 0);
  EXPECT_NE(RowWith("Fehler: EXEC12.BAT kann nicht gelöscht werden, das Menü endet hier."), 0);
  EXPECT_TRUE(dmRuns_.empty());
  EXPECT_TRUE(std::filesystem::exists(Menu() / "EXEC12.BAT"));
  EXPECT_FALSE(std::filesystem::exists(Menu() / "ZMRUN12.BAT"));
}

}  // namespace
