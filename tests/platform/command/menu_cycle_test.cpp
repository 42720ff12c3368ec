// The menu shell's cycle without the menu shell: ZM.BAT runs a program that leaves
// EXEC12.BAT behind, and runs it if it is there; EXEC12.BAT goes elsewhere, runs a
// program, comes back and starts ZM again.

#include <gtest/gtest.h>

#include "tests/platform/command/command_fixture.h"

namespace {

using command_test::CommandFixture;
namespace fs = std::filesystem;

class MenuCycle : public CommandFixture {};

TEST_F(MenuCycle, TheBatchFileThatAProgramLeavesRunsUntilItLeavesNoneAndNothingIsEchoed) {
  constexpr int kRounds = 3;
  int menuRuns = 0;
  int appRuns = 0;
  std::vector<std::string> appDirectories;
  fs::create_directories(root / "f" / "MENU");
  fs::create_directories(root / "f" / "APPS" / "TEXT");
  File("f/MENU/ZM.BAT", "@ECHO OFF\r\nMENU\r\nIF EXIST EXEC12.BAT EXEC12\r\n");
  // The menu deletes the old batch file at its start and writes a new one at each launch.
  Program("MENU.EXE", [&](dos::ProgramContext& c) {
    ++menuRuns;
    fs::remove(root / "f" / "MENU" / "EXEC12.BAT");
    if (menuRuns <= kRounds) {
      std::ofstream(root / "f" / "MENU" / "EXEC12.BAT", std::ios::binary)
          << "F:\r\nCD \\APPS\\TEXT\r\nTEXT BRIEF.TXT\r\nF:\r\nCD F:\\MENU\r\nZM\r\n";
    }
    // No handle of the batch file is open while its line runs.
    const dos::Psp& psp = c.mem.View<dos::Psp>(pc::Linear(c.psp, 0));
    for (size_t h = 5; h < psp.handles.size(); ++h) EXPECT_EQ(psp.handles[h], dos::kClosedHandle);
    return 0;
  });
  Program("TEXT.EXE", [&](dos::ProgramContext& c) {
    ++appRuns;
    EXPECT_EQ(c.tail, " BRIEF.TXT");
    pc::Regs r;
    r.ax = 0x4700;
    r.dx = 0;
    r.ds = c.segments[0];
    r.si = 0;
    c.cpu.Int(0x21, r);
    appDirectories.push_back(c.mem.ReadAsciiz(pc::Linear(c.segments[0], 0), 64));
    return 0;
  });
  File("c/START.BAT", "@ECHO OFF\r\nF:\r\nCD \\MENU\r\nZM\r\n");
  EXPECT_EQ(Run(" /C START"), 0);
  EXPECT_EQ(menuRuns, kRounds + 1);
  EXPECT_EQ(appRuns, kRounds);
  EXPECT_EQ(appDirectories, std::vector<std::string>(kRounds, "APPS\\TEXT"));
  EXPECT_EQ(output.str(), "");
  EXPECT_FALSE(fs::exists(root / "f" / "MENU" / "EXEC12.BAT"));
  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(root / "f")) {
    if (!e.is_directory()) left.push_back(e.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"ZM.BAT"});
}

}  // namespace
