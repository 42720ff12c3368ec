// ZELLMAR.EXE as the station meets it: every fatal start, the station number that names the
// files, the first start's information window and the walk around the bar, the quit that
// gives the screen and the vectors back, and a critical error while the shell waits.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/dos_types.h"
#include "src/menu/shell_start.h"
#include "tests/src/menu/zellmar_fixture.h"

namespace {

using zellmar_test::kMenu;
using zellmar_test::StationOptions;
using zellmar_test::ZellmarStation;

constexpr char kZellmar[] = "F:\\MENU\\ZELLMAR";

// Blanks are dropped wherever they stand, so "1 2" gives "12", while leading zeros are kept
// because the text goes into file names unchanged. Length and value are separate limits: "00012"
// has the value 12 but five digits, and "1000" has four digits but a value above 999. "65548" is
// 65536 + 12, so it also shows that a value cut to 16 bits does not slip through as 12.
TEST(StationNumber, OnlyOneToFourDigitsWithAValueOfOneTo999NameTheFiles) {
  struct Case {
    std::string value;
    std::optional<std::string> text;
  };
  const std::vector<Case> cases = {
      {"12", "12"},    {" 12 ", "12"},     {"1 2", "12"},      {"012", "012"},      {"0012", "0012"},
      {"999", "999"},  {"1", "1"},         {"0", std::nullopt}, {"000", std::nullopt}, {"1000", std::nullopt},
      {"9999", std::nullopt}, {"00012", std::nullopt}, {"+12", std::nullopt}, {"-1", std::nullopt},
      {"12a", std::nullopt},  {"1.5", std::nullopt},   {"   ", std::nullopt}, {"", std::nullopt},
      {"65548", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(menu::StationNumberText(c.value), c.text) << "ZELLMARUSER=\"" << c.value << "\"";
  }
  // The file name loses its outer blanks and becomes upper case. A name of 100 characters is cut
  // at 80 rather than refused.
  EXPECT_EQ(menu::MenuFileNameFrom(" sales.men "), "SALES.MEN");
  EXPECT_EQ(menu::MenuFileNameFrom(std::string(100, 'a')), std::string(80, 'A'));
}

// A bar wider than 70 columns: five menus of 16 letters.
std::string WideBar() {
  // Fifteen letters and the digit make 16 columns per label, so five labels need 80 columns before
  // any spacing, which is past the limit of 70. The group EVERYONE stands on each menu, so that
  // none is left out of the bar for want of membership.
  std::string text;
  for (int n = 1; n <= 5; ++n) {
    const std::string k = std::to_string(n);
    text += "GROUP" + k + ": EVERYONE\nMENU" + k + ": @Abcdefghijklmno" + k + "\n";
  }
  for (int n = 1; n <= 5; ++n) text += "MENUSTART" + std::to_string(n) + "\n#@Eins\nDM\nMENUEND\n";
  return zellmar_test::Dos(text);
}

// Each case spoils one precondition of an otherwise good start. A fatal start still returns 0 to
// DOS, so the exit code cannot tell it from a normal end; the message under the banner is what
// distinguishes the cases.
TEST(ZellmarStart, EveryFatalStartReportsItsNumberedMessageLeavesNoScreenAndEndsWithZero) {
  struct Case {
    const char* name;
    StationOptions options;
    std::string message;
    bool staleBatch = false;
  };
  const std::string badStation = "Die Umgebungsvariable ZELLMARUSER ist falsch (1..999)!";
  std::vector<Case> cases;
  // Each case starts from fresh default options and `change` alters them, so no setting leaks from
  // one case into the next. `change` is `auto` because each lambda has a type of its own.
  const auto add = [&cases](const char* name, std::string message, auto change, bool staleBatch = false) {
    StationOptions o;
    change(o);
    cases.push_back({name, o, std::move(message), staleBatch});
  };
  add("no IPX", "IPX-Treiber ist nicht geladen!", [](StationOptions& o) { o.ipx = false; });
  add("no shell", "Netware Shell nicht geladen!", [](StationOptions& o) { o.shell = false; });
  add("not logged in", "User ist nicht eingeloggt!", [](StationOptions& o) { o.user.clear(); });
  // The marker "" leaves the environment without the variable, and "=" passes `ZELLMARUSER=` with
  // nothing after it. Both must give the same message.
  for (const char* v : {"", "="}) {
    add(v[0] == 0 ? "ZELLMARUSER unset" : "ZELLMARUSER empty", "Die Umgebungsvariable ZELLMARUSER muß gesetzt werden!",
        [v](StationOptions& o) { o.environment = v[0] == 0 ? std::vector<std::string>{} : std::vector<std::string>{"ZELLMARUSER="}; });
  }
  // A value of three blanks belongs here and not with the empty one: the variable is set, so it is
  // reported as wrong rather than as missing.
  for (const char* v : {"0", "1000", "12a", "00012", "+12", "   "}) {
    add(v, badStation, [v](StationOptions& o) { o.environment = {std::string("ZELLMARUSER=") + v}; });
  }
  // The entry is appended, so the default station number stays in the environment and the start
  // gets as far as the configuration file. The message carries the name after trimming and
  // upper-casing.
  add("ZELLMARFILE", "Konfigurationsdatei SALES.MEN nicht gefunden!",
      [](StationOptions& o) { o.environment.push_back("ZELLMARFILE= sales.men "); });
  // This case needs both halves: a batch file left in the menu directory and a station that may
  // not erase it. The flag at the end makes the loop below create that file.
  add("batch file without the erase right", "Execdatei kann nicht gelöscht werden!",
      [](StationOptions& o) { o.fErase = false; }, true);
  add("bar too wide", "Die Menuzeile ist zu lang (maximal 70 Zeichen)!", [](StationOptions& o) { o.menu = WideBar(); });
  add("no menu for the user", "Es wurde kein gültiger Menueintrag gefunden!", [](StationOptions& o) {
    o.menu = zellmar_test::Dos("GROUP1: TECHNIK\nMENU1: @Technik\nMENUSTART1\n#@Eins\nDM\nMENUEND\n");
  });
  // The line is 2 + 130 = 132 characters before its line end, over the limit of 128. The limit
  // holds for a line that starts with a semicolon too.
  add("a line too long", "Eine Zeile der Konfigurationsdatei ist zu lang (maximal 128 Zeichen)!",
      [](StationOptions& o) { o.menu += "; " + std::string(130, 'x') + "\r\n"; });

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZellmarStation station(c.options);
    // The expected list starts from what was installed, so a stray batch or position file fails
    // the comparison. A stale EXEC12.BAT is added because the failed erase must leave it in place,
    // and the list is sorted again to keep the comparison independent of where it was appended.
    std::vector<std::string> expectedFiles = station.installed;
    if (c.staleBatch) {
      zellmar_test::WriteBytes(station.Menu() / "EXEC12.BAT", "DM\r\n");
      expectedFiles.push_back("EXEC12.BAT");
      std::sort(expectedFiles.begin(), expectedFiles.end());
    }
    // The wait condition is never true, because a fatal start has no state to wait for and the run
    // ends with the program itself.
    station.Run(kZellmar, [] { return false; });
    EXPECT_EQ(station.Finish(), 0);
    const int banner = station.RowWith("*** Zellmar V3.15 ***");
    // Rows count from 1 and `RowWith` gives 0 when the text is nowhere, so the rows below are
    // meaningful just when this holds.
    ASSERT_NE(banner, 0);
    EXPECT_NE(station.H().RowText(banner + 2).find(c.message), std::string::npos) << station.H().RowText(banner + 2);
    EXPECT_NE(station.H().RowText(banner + 3).find("Programm beendet."), std::string::npos);
    EXPECT_EQ(station.CountOnScreen("░"), 0) << "nothing of the shell's screen is left";
    EXPECT_EQ(station.FilesIn(station.Menu()), expectedFiles) << "nothing but the shell's own files changes";
    EXPECT_TRUE(station.DmRuns().empty());
  }
}

// The digits are not turned into a number and back: "12", "012" and "0012" have the same value but
// lead to three different pairs of files. Blanks do not reach the name.
TEST(ZellmarStart, TheStationNumberAsTypedNamesTheBatchAndPositionFiles) {
  struct Case {
    const char* value;
    const char* base;
  };
  for (const Case& c : {Case{" 12 ", "EXEC12"}, Case{"012", "EXEC012"}, Case{"0012", "EXEC0012"},
                        Case{"999", "EXEC999"}}) {
    SCOPED_TRACE(c.value);
    ZellmarStation station({.environment = {std::string("ZELLMARUSER=") + c.value}});
    station.Run(kZellmar, [&station] { return station.InfoShown(); });
    ASSERT_TRUE(station.InfoShown());
    // `substr(4)` takes "EXEC" off the base name, so "EXEC012" leaves "012", the same text the
    // information window must show.
    EXPECT_NE(station.RowWith("Station:    " + std::string(c.base).substr(4) + " (Knoten 1B2C3D4E)"), 0)
        << station.H().RowText(8);
    // Right leaves the information window for the first user menu and Enter launches its first
    // entry, which is what leaves the batch and position files behind.
    station.Keys({"Right", "Enter"});
    EXPECT_EQ(station.Finish(), 0);
    EXPECT_TRUE(std::filesystem::exists(station.Menu() / (std::string(c.base) + ".BAT")));
    EXPECT_TRUE(std::filesystem::exists(station.Menu() / (std::string(c.base) + ".SAV")));
  }
}

TEST(ZellmarStart, AFirstStartShowsTheInformationWindowAndTheArrowsWalkAroundTheBar) {
  ZellmarStation station;
  station.Run(kZellmar, [&station] { return station.InfoShown(); });
  ASSERT_TRUE(station.InfoShown()) << "the first thing shown";
  EXPECT_TRUE(station.BarShown());
  EXPECT_NE(station.RowWith("Benutzer:   ANNA"), 0);
  EXPECT_NE(station.RowWith("Menüdatei:  F:\\MENU\\ZELLMAR.MEN"), 0);
  EXPECT_NE(station.H().RowText(25).find("Zellmar V3.15"), std::string::npos) << "the help line names it";
  EXPECT_EQ(station.H().Char(1, 2), 0xB0) << "the work area is filled with light shade";
  // The double frame and its shadow, the colours with bright backgrounds, the help line.
  EXPECT_TRUE(station.H().ExpectGolden("zellmar_first_start"));

  station.Keys({"Escape"});
  EXPECT_FALSE(station.InfoShown());
  EXPECT_TRUE(station.BarShown());
  // Columns 2 and 8 of row 1 lie on different labels. Different attributes there mean that one of
  // them is highlighted, without tying the test to particular colours.
  EXPECT_NE(station.H().Attribute(2, 1), station.H().Attribute(8, 1)) << "the bar waits on Info";

  struct Step {
    const char* key;
    const char* opens;
    bool (ZellmarStation::*shown)() const;
  };
  // The order matters, since each key acts on what the one before left open. The second Left goes
  // from the first place on the bar to the last, and the final Right goes from the last back to
  // the first.
  const Step steps[] = {
      {"Enter", "the information window", &ZellmarStation::InfoShown},
      {"Right", "the first user menu", &ZellmarStation::ProgrammeShown},
      {"Left", "the information window from the first user menu", &ZellmarStation::InfoShown},
      {"Left", "the end menu from the information window", &ZellmarStation::EndMenuShown},
      {"Right", "the information window from the end menu", &ZellmarStation::InfoShown},
  };
  for (const Step& s : steps) {
    station.Keys({s.key});
    EXPECT_TRUE((station.*s.shown)()) << s.key << " opens " << s.opens << "\n" << station.H().Dump();
  }
  EXPECT_FALSE(station.ProgrammeShown());
  // The walk ends with the information window open, so the first Escape closes it and the second
  // brings up the quit question. Down moves from NEIN to JA before Enter confirms.
  station.Keys({"Escape", "Escape", "Down", "Enter"});
  EXPECT_EQ(station.Finish(), 0);
}

TEST(ZellmarStart, TheLeftButtonOnTheBarsRowClosesTheInformationWindow) {
  struct Case {
    int column;
    const char* what;
    bool (ZellmarStation::*opens)() const;
  };
  // A null `opens` stands for a click that closes the window and leaves the bar waiting with
  // nothing pulled down.
  for (const Case& c : {Case{60, "beside the labels: the bar waits", nullptr},
                        Case{10, "on Programme: its pull-down opens", &ZellmarStation::ProgrammeShown}}) {
    SCOPED_TRACE(c.what);
    ZellmarStation station({.mouse = true});
    station.Run(kZellmar, [&station] { return station.InfoShown(); });
    ASSERT_TRUE(station.InfoShown());
    station.H().Click(20, 6);
    // Past the double-click time: two clicks in a row are Enter, which reopens Info.
    station.H().RunFor(pc::TickTime(20));
    EXPECT_TRUE(station.InfoShown()) << "a click inside the window changes nothing";
    station.H().Click(c.column, 1);
    station.H().RunFor(pc::TickTime(2));
    EXPECT_FALSE(station.InfoShown());
    EXPECT_TRUE(station.BarShown());
    // An open pull-down takes one Escape for itself. Without this extra key the next Escape would
    // close the menu and the quit question would not appear.
    if (c.opens != nullptr) {
      EXPECT_TRUE((station.*c.opens)()) << station.H().Dump();
      station.Keys({"Escape"});
    }
    station.Keys({"Escape"});
    ASSERT_TRUE(station.ConfirmShown()) << station.H().Dump();
    station.Keys({"Down", "Enter"});
    EXPECT_EQ(station.Finish(), 0);
  }
}

// Every line is a 133-byte heap block: the shell takes the memory DOS has.
TEST(ZellmarStart, AMenuFileOfThreeThousandLinesStillGivesTheBar) {
  // At 133 bytes a line the added lines alone take 3000 * 133 = 399,000 bytes, far more than one
  // 64 KB segment can hold.
  std::string menu = kMenu;
  for (int n = 0; n < 3000; ++n) menu += "; Zeile " + std::to_string(n) + "\r\n";
  ZellmarStation station({.menu = menu});
  station.Run(kZellmar, [&station] { return station.InfoShown(); });
  ASSERT_TRUE(station.InfoShown()) << station.H().Dump();
  station.Keys({"Escape", "Escape", "Down", "Enter"});
  EXPECT_EQ(station.Finish(), 0);
}

TEST(ZellmarQuit, JaGivesBackThePageByteForByteAndEveryVectorAndLeavesNoFile) {
  for (const bool mouse : {false, true}) {
    SCOPED_TRACE(mouse ? "with a mouse" : "without a mouse");
    ZellmarStation station({.mouse = mouse});
    // SNAP runs on both sides of the shell, giving one picture of the page, the cursor and the
    // vectors before it and one after. The echoed text makes sure that the page has something to
    // restore, so a merely cleared screen would not pass.
    zellmar_test::WriteBytes(station.C() / "GO.BAT",
                             "@ECHO OFF\r\nECHO Vor dem Menue\r\nSNAP\r\nF:\\MENU\\ZELLMAR\r\nSNAP\r\n");
    station.Run("C:\\GO.BAT", [&station] { return station.InfoShown(); });
    ASSERT_TRUE(station.InfoShown());
    station.Keys({"Escape", "Escape"});
    ASSERT_TRUE(station.ConfirmShown());
    const int no = station.RowWith("NEIN");
    const int yes = station.RowWith(" JA ");
    ASSERT_NE(no, 0);
    ASSERT_EQ(yes, no + 1);
    // The CP437 row has one byte per column, so a byte offset is also a column offset; 1 is added
    // because columns count from 1.
    const int column = static_cast<int>(station.H().RowCp437(no).find("NEIN")) + 1;
    EXPECT_NE(station.H().Attribute(column, no), station.H().Attribute(column, yes)) << "NEIN is highlighted";
    // Escape and Enter on the highlighted NEIN must both lead back to the bar. Each round asks
    // again at its end, so the question is open for the next round and for the final JA.
    for (const std::vector<std::string>& back : {std::vector<std::string>{"Escape"}, {"Enter"}}) {
      station.Keys(back);
      EXPECT_FALSE(station.ConfirmShown()) << back[0];
      EXPECT_TRUE(station.BarShown());
      EXPECT_NE(station.H().Attribute(2, 1), station.H().Attribute(8, 1)) << "still on Info after " << back[0];
      station.Keys({"Escape"});
      ASSERT_TRUE(station.ConfirmShown());
    }
    station.Keys({"Down", "Enter"});
    EXPECT_EQ(station.Finish(), 0);
    ASSERT_EQ(station.Snaps().size(), 2u);
    const zellmar_test::Snap& before = station.Snaps()[0];
    const zellmar_test::Snap& after = station.Snaps()[1];
    EXPECT_TRUE(before.page == after.page) << "the page as it was before the start";
    EXPECT_EQ(before.cursor, after.cursor);
    // A vector is four bytes, offset and segment, so vector v starts at byte v * 4. Comparing one
    // by one lets a failure name the vector.
    for (int v = 0; v < 256; ++v) {
      EXPECT_EQ(std::memcmp(&before.vectors[v * 4], &after.vectors[v * 4], 4), 0) << "vector " << std::hex << v;
    }
    EXPECT_EQ(station.FilesIn(station.Menu()), station.installed) << "no EXEC12.BAT, no EXEC12.SAV";
  }
}

TEST(ZellmarEnds, EveryEndPutsEveryVectorBack) {
  struct Case {
    const char* name;
    std::string menu;
    std::vector<std::string> keys;
  };
  // The three ends leave the shell by different paths: launching a program, choosing Ende, and
  // stopping at a bar that is too wide. The last one has no keys because the shell ends before it
  // can take any.
  const Case cases[] = {
      {"a launch", kMenu, {"Right", "Enter"}},
      {"Ende in the end menu", kMenu, {"Left", "Enter"}},
      {"a fatal error after the mouse's tick handler", WideBar(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZellmarStation station({.menu = c.menu, .mouse = true});
    zellmar_test::WriteBytes(station.C() / "GO.BAT", "@ECHO OFF\r\nSNAP\r\nF:\\MENU\\ZELLMAR\r\nSNAP\r\n");
    // The result of the wait is not asserted, since the fatal case never shows the information
    // window.
    station.Run("C:\\GO.BAT", [&station] { return station.InfoShown(); });
    station.Keys(c.keys);
    EXPECT_EQ(station.Finish(), 0);
    ASSERT_EQ(station.Snaps().size(), 2u);
    for (int v = 0; v < 256; ++v) {
      EXPECT_EQ(std::memcmp(&station.Snaps()[0].vectors[v * 4], &station.Snaps()[1].vectors[v * 4], 4), 0)
          << "vector " << std::hex << v;
    }
  }
}

TEST(ZellmarWaiting, ACriticalErrorWhileTheShellWaitsShowsTheBoxAndNothingCallsDos) {
  constexpr uint32_t kCriticalFlag = pc::Linear(dos::kDosSegment, dos::dosdata::kCriticalError);
  // The saver would start after a second if anything ran while the box waits.
  ZellmarStation station({.menu = zellmar_test::Dos("ScreenSaveTime: 1\n") + kMenu});
  station.Run(kZellmar, [&station] { return station.InfoShown(); });
  station.Keys({"Right"});
  ASSERT_TRUE(station.ProgrammeShown());
  // The drive fails only after the pull-down is open, so the start itself succeeds and the launch
  // is the first thing to meet the error.
  station.S().Files().SetDriveNotReady('F', true);
  station.Keys({"Enter"});
  ASSERT_NE(station.RowWith("Laufwerk F: ist nicht bereit!"), 0) << station.H().Dump();
  const std::string clock = station.H().RowText(1).substr(71, 8);
  // Three seconds are longer than the saver's one second and long enough for a running clock to
  // change, so both checks below would notice work going on behind the box.
  station.H().RunFor(std::chrono::seconds(3));
  // DOS sets this flag to 1 while a critical error is being handled and gives up that state when a
  // call outside the permitted ones comes in. Finding 1 after the wait means that no such call was
  // made.
  EXPECT_EQ(station.H().Mem().Read8(kCriticalFlag), 1) << "no DOS call outside 01h-0Ch, 30h, 59h";
  EXPECT_EQ(station.RowWith("...weiter mit beliebiger Taste!"), 0) << "no saver over the box";
  EXPECT_EQ(station.H().RowText(1).substr(71, 8), clock) << "the clock stands still";
  // The drive stays not ready until the box has been answered, so the shell has to carry on from a
  // failed operation and not from one that succeeded on a second try.
  station.Keys({"Escape"});
  station.S().Files().SetDriveNotReady('F', false);
  EXPECT_EQ(station.RowWith("nicht bereit"), 0);
  EXPECT_TRUE(station.BarShown()) << "the shell goes on";
  EXPECT_FALSE(station.ProgrammeShown()) << "the pull-down closed";
  EXPECT_FALSE(std::filesystem::exists(station.Menu() / "EXEC12.BAT"));
  station.Keys({"Escape", "Down", "Enter"});
  EXPECT_EQ(station.Finish(), 0);
}

}  // namespace
