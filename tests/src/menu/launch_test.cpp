// The launch as a user meets it: MENUDEMO START at ANNA's station offers the program entries
// of her menus; a pick writes F:\MENU\EXEC12.BAT and EXEC12.SAV and ends, and ZM.BAT runs
// what it left and starts the menu again.

#include "src/menu/launch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/src/menu/launch_fixture.h"

namespace {

using launch_test::Dos;
using launch_test::LaunchStation;
using launch_test::ReadBytes;
using launch_test::WriteBytes;

constexpr const char* kWriteError = "Fehler: Execdatei kann nicht geschrieben werden!";
constexpr const char* kBadParameter = "Fehler: unzulässiges Zeichen im Parameter!";
constexpr const char* kTooLong = "Fehler: Befehlszeile ist zu lang (maximal 127 Zeichen)!";
// The last lines of a batch file when the menu was started in F:\MENU, 20 bytes with their line
// ends.
const std::string kBackToMenu = "F:\r\nCD F:\\MENU\r\nZM\r\n";

// One user menu with `section` as its lines.
std::string OneMenu(const std::string& section) {
  return Dos("GROUP1: EVERYONE\nMENU1: @Programme\nMENUSTART1\n" + section + "MENUEND\n");
}

class Launch : public LaunchStation {};

// MENUDEMO is started directly and not through ZM.BAT, so the two files it leaves stay in place
// and can be read afterwards.
TEST_F(Launch, TextverarbeitungWithBriefTxtWritesTheWorkedExampleAndEndsOnABlankScreen) {
  Boot();
  // The vector of the timer tick interrupt is read before the program starts; the comparison at
  // the end fails if a handler of the program is still installed.
  const pc::FarPtr timerBefore = h_->Vector(0x1C);
  Run("F:\\MENU\\MENUDEMO START");
  ASSERT_TRUE(MenuShown());
  EXPECT_EQ(h_->RowText(1).substr(0, 70),
            "MENUDEMO START  Position: 01 02 02 02 02 02 02 02 02 01 (Neustart)    ");
  Keys({"Enter"});
  EXPECT_NE(RowWith("Dateiname eingeben"), 0);
  Keys({"'BRIEF.TXT", "Ctrl+Enter"});
  EXPECT_EQ(Finish(), 0);
  EXPECT_EQ(ReadBytes(Menu() / "EXEC12.BAT"), "F:\r\nCD \\APPS\\TEXT\r\nTEXT BRIEF.TXT\r\n" + kBackToMenu);
  // 4 + 15 + 16 bytes for the entry's three lines and 20 for the way back make 55.
  EXPECT_EQ(ReadBytes(Menu() / "EXEC12.BAT").size(), 55u);
  // One byte for each pair in the top row. The first is now 02, where the fresh start showed 01.
  EXPECT_EQ(ReadBytes(Menu() / "EXEC12.SAV"), std::string("\x02\x02\x02\x02\x02\x02\x02\x02\x02\x01", 10));
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      // ASSERT stops at the first wrong cell; EXPECT could report up to 2000 of them.
      ASSERT_EQ(h_->Char(column, row), ' ') << column << "," << row;
      ASSERT_EQ(h_->Attribute(column, row), 0x07) << column << "," << row;
    }
  }
  EXPECT_EQ(h_->Vector(0x1C), timerBefore);
}

// One pick in the menu: the keys that lead to it and the exact bytes the batch file must then
// hold.
struct EntryCase {
  const char* name;
  std::string menuText;  // empty: the example menu file
  bool inRootOfG;
  std::vector<std::string> keys;  // '-prefixed: text
  std::string batch;
};

// GoogleTest finds this by the argument's namespace and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

class EntryToBatch : public LaunchStation, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(EntryToBatch, WritesExactlyTheBlockAndTheWayBack) {
  const EntryCase& c = GetParam();
  const std::filesystem::path dir = c.inRootOfG ? G() : Menu();
  // G: starts out empty, so the program and its menu file are put there first. The copy comes
  // before the case's own menu text, which then replaces it.
  if (c.inRootOfG) {
    session::Session::WriteProgramFile(G(), menu_demo::kFileName);
    std::filesystem::copy_file(Menu() / "ZELLMAR.MEN", G() / "ZELLMAR.MEN");
  }
  if (!c.menuText.empty()) WriteBytes(dir / "ZELLMAR.MEN", c.menuText);
  Run(c.inRootOfG ? "G:\\MENUDEMO START" : "F:\\MENU\\MENUDEMO START");
  ASSERT_TRUE(MenuShown());
  Keys(c.keys);
  EXPECT_EQ(Finish(), 0);
  EXPECT_EQ(ReadBytes(dir / "EXEC12.BAT"), c.batch);
}

// An entry's block ends at the next #@ line, so "Leer" yields nothing but the way back. Comment
// lines vanish even when indented, leading blanks go, and a line of blanks stays as an empty line:
// "   dm /x", "   ", "DM" become "dm /x", "", "DM". A $ with no dialog before it is replaced by
// nothing, which leaves "DIR " with its blank. The password sesam is accepted as SESAM. In a root
// the way back keeps the backslash, "CD G:\".
INSTANTIATE_TEST_SUITE_P(
    Entries, EntryToBatch,
    ::testing::Values(
        EntryCase{"Dateien", {}, false, {"Down", "Enter"}, "DM\r\n" + kBackToMenu},
        EntryCase{"Tabellen", {}, false, {"Down", "Down", "Enter"}, "F:\r\nCD \\APPS\\CALC\r\nCALC\r\n" + kBackToMenu},
        EntryCase{"Fibu", {}, false, {"Down", "Down", "Down", "Down", "Enter"}, "G:\r\nCD \\FIBU\r\nFIBU\r\n" + kBackToMenu},
        EntryCase{"EmptyBlock", OneMenu("#@Leer\n#@Zweites\nZWEI\n"), false, {"Enter"}, kBackToMenu},
        EntryCase{"CommentsAnywhereLeadingBlanksGoCaseStays",
                  OneMenu("#@Dateien\n; vorher\n   dm /x\n   \n  ; dazwischen\nDM\n;nachher\n"), false, {"Enter"},
                  "dm /x\r\n\r\nDM\r\n" + kBackToMenu},
        EntryCase{"OnlyTheFirstDollar", OneMenu("#@Sichern\n$Datei\nCOPY $ $.BAK\n"), false,
                  {"Enter", "'X", "Ctrl+Enter"}, "COPY X $.BAK\r\n" + kBackToMenu},
        EntryCase{"DollarAfterTheSectionsParameter", OneMenu("$Verzeichnis\n#@Zeigen\nDIR $\n"), false,
                  {"Enter", "'C:\\TEMP", "Ctrl+Enter"}, "DIR C:\\TEMP\r\n" + kBackToMenu},
        EntryCase{"DollarBeforeAnyDialog", OneMenu("#@Zeigen\nDIR $\n"), false, {"Enter"}, "DIR \r\n" + kBackToMenu},
        EntryCase{"PercentTypedIsDoubled", OneMenu("#@Drucken\n$Anteil\nDRUCK $\n"), false,
                  {"Enter", "'50%", "Ctrl+Enter"}, "DRUCK 50%%\r\n" + kBackToMenu},
        EntryCase{"RightPassword", OneMenu("#@Geheim\n?sesam\nGEHEIM\n"), false, {"Enter", "'SESAM", "Enter"},
                  "GEHEIM\r\n" + kBackToMenu},
        EntryCase{"ShellInARoot", OneMenu("#@Zeigen\nDIR\n"), true, {"Enter"}, "DIR\r\nG:\r\nCD G:\\\r\nZM\r\n"}),
    [](const auto& p) { return std::string(p.param.name); });

// One pick that must not lead to a launch, because the user gives up, the input is refused or the
// drive fails.
struct RefusedCase {
  const char* name;
  std::string menuText;
  std::vector<std::string> keys;
  const char* notice;  // nullptr: none
  void (*arm)(dos::FileSystem&) = nullptr;  // a fault of the F: drive, armed before the start
};

void FillUpF(dos::FileSystem& files) { files.SetDiskFull('F', 20); }
// The fault is bound to this one path; the case expects the same notice as for a full disk.
void FailTheBatchFilesClose(dos::FileSystem& files) { files.FailClose("F:\\MENU\\EXEC12.BAT"); }

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class NothingWritten : public LaunchStation, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(NothingWritten, LeavesNoBatchFileNoPositionFileAndTheProgramGoesOn) {
  const RefusedCase& c = GetParam();
  if (!c.menuText.empty()) WriteBytes(Menu() / "ZELLMAR.MEN", c.menuText);
  // s_ is null until Boot, so the station must be up before a fault can be armed. Run then finds
  // it booted and does not replace it with a fresh one without the fault.
  Boot();
  if (c.arm != nullptr) c.arm(s_->Files());
  Run("F:\\MENU\\MENUDEMO START");
  ASSERT_TRUE(MenuShown());
  Keys(c.keys);
  // A notice waits for Esc before the menu takes keys again. Giving up a dialog or a wrong
  // password returns without one.
  if (c.notice != nullptr) {
    EXPECT_NE(RowWith(c.notice), 0) << "the notice";
    EXPECT_NE(h_->RowText(25).find("Weiter mit ESCAPE"), std::string::npos);
    Keys({"Esc"});
  }
  EXPECT_EQ(h_->Outcome().end, pc::RunEnd::kRunning);
  EXPECT_TRUE(MenuShown()) << "back in the box";
  EXPECT_FALSE(std::filesystem::exists(Menu() / "EXEC12.BAT"));
  EXPECT_FALSE(std::filesystem::exists(Menu() / "EXEC12.SAV"));
  // This Esc leaves the menu itself, which must not write a batch file either.
  Keys({"Esc"});
  EXPECT_EQ(Finish(), 0);
  EXPECT_FALSE(std::filesystem::exists(Menu() / "EXEC12.BAT"));
}

// The long line has 5 + 123 = 128 characters, one more than allowed, and comes from the menu file
// with nothing typed. Ctrl+Z enters 1Ah, the DOS end-of-file mark, which would cut the batch file
// short.
INSTANTIATE_TEST_SUITE_P(
    Refused, NothingWritten,
    ::testing::Values(RefusedCase{"EscInTheParameterDialog", {}, {"Enter", "'BRIEF", "Esc"}, nullptr},
                      RefusedCase{"WrongPassword", OneMenu("#@Geheim\n?sesam\nGEHEIM\n"), {"Enter", "'FALSCH", "Enter"},
                                  nullptr},
                      RefusedCase{"Pipe", {}, {"Enter", "'A|B", "Ctrl+Enter"}, kBadParameter},
                      RefusedCase{"CtrlZ", {}, {"Enter", "'A", "Ctrl+Z", "Ctrl+Enter"}, kBadParameter},
                      RefusedCase{"DiskFillsUp", {}, {"Enter", "'BRIEF.TXT", "Ctrl+Enter"}, kWriteError, FillUpF},
                      RefusedCase{"CloseFails", {}, {"Enter", "'BRIEF.TXT", "Ctrl+Enter"}, kWriteError,
                                  FailTheBatchFilesClose},
                      RefusedCase{"LineLongerThanTheInterpreterReads",
                                  OneMenu("#@Lang\nECHO " + std::string(123, 'x') + "\n"), {"Enter"}, kTooLong}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Launch, TheParameterDialog) {
  Run("F:\\MENU\\MENUDEMO START");
  ASSERT_TRUE(MenuShown());
  Keys({"Enter", "'BRIEF.TXT"});
  EXPECT_TRUE(h_->ExpectGolden("launch_parameter_dialog"));
  // The first Esc closes the dialog, the second leaves the menu.
  Keys({"Esc", "Esc"});
  EXPECT_EQ(Finish(), 0);
}

// A position file as found at the start, the text the top row must show for it, and whether the
// file is still there once the menu is up.
struct PositionCase {
  const char* name;
  std::string bytes;  // empty: no file
  bool readOnly;
  std::string shown;
  bool stays;
};

void PrintTo(const PositionCase& c, std::ostream* os) { *os << c.name; }

class PositionFile : public LaunchStation, public ::testing::WithParamInterface<PositionCase> {};

TEST_P(PositionFile, IsReadOnceAndOnlyWhole) {
  const PositionCase& c = GetParam();
  if (!c.bytes.empty()) WriteBytes(Menu() / "EXEC12.SAV", c.bytes);
  // The read-only attribute is set with ATTRIB inside the station, before the menu starts and
  // looks at the file.
  WriteBytes(root_ / "c" / "GO.BAT",
             std::string("@ECHO OFF\r\n") + (c.readOnly ? "ATTRIB +R F:\\MENU\\EXEC12.SAV\r\n" : "") +
                 "F:\\MENU\\MENUDEMO START\r\n");
  Run("C:\\GO.BAT");
  ASSERT_TRUE(MenuShown());
  // 26 characters of title, 29 for the ten pairs and 11 for the rest make 66. "(gelesen)" is one
  // letter shorter than "(Neustart)", so its cases end in a blank.
  EXPECT_EQ(h_->RowText(1).substr(0, 66), "MENUDEMO START  Position: " + c.shown);
  // Checked while the menu is still open: the file has to go at the start, not at the end.
  EXPECT_EQ(std::filesystem::exists(Menu() / "EXEC12.SAV"), c.stays);
  Keys({"Esc"});
  EXPECT_EQ(Finish(), 0);
}

// A file of five bytes is too short to use but is deleted all the same. A read-only one is ignored
// although its ten bytes are complete, and it stays. Of eleven bytes the first ten count and FF is
// dropped.
INSTANTIATE_TEST_SUITE_P(
    Files, PositionFile,
    ::testing::Values(
        PositionCase{"Missing", {}, false, "01 02 02 02 02 02 02 02 02 01 (Neustart)", false},
        PositionCase{"FiveBytes", "\x03\x04\x05\x06\x07", false, "01 02 02 02 02 02 02 02 02 01 (Neustart)", false},
        PositionCase{"ReadOnly", "\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C", true,
                     "01 02 02 02 02 02 02 02 02 01 (Neustart)", true},
        PositionCase{"Good", "\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C", false,
                     "03 04 05 06 07 08 09 0A 0B 0C (gelesen) ", false},
        PositionCase{"LongerKeepsTheFirstTen", "\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\xFF", false,
                     "03 04 05 06 07 08 09 0A 0B 0C (gelesen) ", false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(InsertText, OnlyTheFirstMarkerAndTheResultCutTo255) {
  struct Case {
    std::string line, text, expected;
  };
  // In the last case 250 + 10 + 1 = 261 characters are cut to 255, so five digits of the inserted
  // text remain and the b behind the marker is lost.
  const Case cases[] = {
      {"TEXT $", "BRIEF.TXT", "TEXT BRIEF.TXT"},
      {"COPY $ $.BAK", "X", "COPY X $.BAK"},
      {"KEIN MARKER", "X", "KEIN MARKER"},
      {"$", "", ""},
      {std::string(250, 'a') + "$b", "0123456789", std::string(250, 'a') + "01234"},
  };
  for (const Case& c : cases) {
    // InsertText changes the line in place; the copy keeps the original for the failure message.
    std::string line = c.line;
    menu::InsertText(line, c.text);
    EXPECT_EQ(line, c.expected) << c.line;
  }
}

// In a batch file %% stands for one percent sign, so typed percent signs are doubled to reach the
// program as typed. The pipe and redirection signs would split the command, and control characters
// such as 1Ah and the tab are refused too.
TEST(BatchParameter, DoublesPercentAndRefusesWhatEndsOrSplitsALine) {
  struct Case {
    std::string typed;
    bool ok;
    std::string escaped;
  };
  // "\x81" and "ber" are separate literals because b and e are hex digits and would otherwise be
  // read as part of the escape. Characters above 7Fh pass unchanged.
  const Case cases[] = {
      {"BRIEF.TXT", true, "BRIEF.TXT"}, {"50%", true, "50%%"}, {"%PATH%", true, "%%PATH%%"},
      {"A|B", false, ""},               {"A<B", false, ""},    {"A>B", false, ""},
      {"A\x1A", false, ""},             {"\t", false, ""},     {"\x81" "ber", true, "\x81" "ber"},
  };
  for (const Case& c : cases) {
    std::string escaped;
    EXPECT_EQ(menu::BatchParameter(c.typed, escaped), c.ok) << c.typed;
    // After a refusal the content of escaped is left open, so it is compared for accepted input
    // alone.
    if (c.ok) {
      EXPECT_EQ(escaped, c.escaped) << c.typed;
    }
  }
}

}  // namespace
