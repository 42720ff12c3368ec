// The menu file on the demo network: who gets which menus, the key values and their beeps,
// the limits and every fatal report, the retried opens, the local menu file, the section
// headers, and lookups that survive another station holding the file.

#include "src/menu/menu_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "apps/menu_demo/menu_demo.h"
#include "platform/pc/cp437.h"
#include "src/netware/bindery.h"
#include "src/netware/netware.h"
#include "tests/src/menu/menu_station.h"
#include "tests/src/support/shell_fixture.h"

namespace {

using namespace pc::literals;
using shell_test::Shell;
using shell_test::Station;

// The DOS name of the file the tests write as AppsFolder() / "ZELLMAR.MEN". The fault hooks of
// Files() take this form and the std::filesystem calls take the host path, so the two must go on
// meaning the same file.
constexpr const char* kMenuPath = "C:\\APPS\\ZELLMAR.MEN";

using menu_station::Dos;
using menu_station::ReadBytes;

// Binary mode keeps the CR LF pairs made by Dos() as they are; text mode on Windows would put a
// second CR before each LF. The stream is a temporary, so the file is closed when the statement
// ends.
void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// References to locals of the lambda in StartMenus, so they hold just while the body runs. What a
// test checks after Finish() has to be copied out inside the body.
struct Menus {
  Shell& s;
  menu::ShellState& state;
  menu::MenuFile& file;
};
using MenuBody = std::function<void(Menus&)>;

// A station logged in as `user` whose program directory holds `menuText` as ZELLMAR.MEN; the
// body runs with the shell's modules, the NetWare module, the state filled from the shell and
// the menu file module.
class MenuStation : public Station {
 public:
  // Without `menuText` no ZELLMAR.MEN is written, which lets a test bring a menu file under
  // another name.
  explicit MenuStation(const std::string& user = "ANNA", const std::string& menuText = {})
      : Station({.floppies = 0, .mouse = false, .networkUser = user}) {
    EXPECT_EQ(GetSession().NetworkError(), "");
    if (!menuText.empty()) WriteText(AppsFolder() / "ZELLMAR.MEN", menuText);
  }
  void StartMenus(MenuBody body) {
    // The body is captured by value because StartShell can return while the program still waits
    // for a key, as it does at the critical error box further down; by then the parameter of
    // StartMenus is gone.
    StartShell([body](Shell& s) {
      menu::ShellState state;
      netware::NetWare netWare(s.rt);
      netWare.Start();
      netware::Bindery bindery(netWare);
      const netware::ConnectionInfo info = netWare.NetConnectionInfo(netWare.NetConnectionNumber());
      // The state gets the user and the node before the menu file module is built on it. The node
      // text is what the tests name the local menu file after, 1B2C3D4E.MEN.
      state.UserObjectId = info.objectId;
      state.UserName8.Assign(info.objectName);
      state.NodeText.Assign(netWare.NetNodeText());
      menu::MenuFile file(s.rt, state, bindery, s.crt, s.windows);
      Menus m{s, state, file};
      body(m);
      // A fatal report ends the program with 0 as well, so the status does not tell whether the
      // body ran through; ReadAll keeps a flag for that.
      return 0;
    });
  }
  // Runs the body to the program's end; the exit status.
  int RunMenus(MenuBody body) {
    StartMenus(std::move(body));
    return Finish();
  }
};

// The smallest file that gives ANNA a menu. `extra` comes with plain LF, since Dos() converts it
// together with the rest; CR LF passed in would end up with a doubled CR.
std::string MenuKeys(const std::string& extra = {}) {
  return Dos("GROUP1: EVERYONE\nMENU1: @Programme\n" + extra);
}

TEST(MenuFile, TheExampleFileGivesAnnaTwoMenusAndBerndOne) {
  const std::string demo = ReadBytes(SUITE_SOURCE_DIR "/tests/fixtures/MUSTER.MEN");
  ASSERT_NE(demo.find("NODEADR:1B2C3D4E\r\n"), std::string::npos);
  std::vector<std::string> expectedLines;
  std::istringstream lines(demo);
  // Builds what LoadMenuFile must keep of the fixture: the CR goes, empty lines are dropped and
  // trailing blanks are cut, so "MENUEND  " is expected as "MENUEND". Emptiness is tested before
  // the cut, so a line of nothing but blanks would be expected as an empty line.
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    line.erase(line.find_last_not_of(' ') + 1);
    expectedLines.push_back(line);
  }
  struct Case {
    const char* user;
    std::vector<std::vector<std::string>> menus;  // name, help, section
  } cases[] = {
      {"ANNA", {{"@Programme", "Programme starten", "1"}, {"@Buchhaltung", "Programme der Buchhaltung", "2"}}},
      {"BERND", {{"@Programme", "Programme starten", "1"}}},
  };
  for (const Case& c : cases) {
    MenuStation station(c.user, demo);
    std::vector<std::vector<std::string>> menus;
    // Each flag starts as the opposite of what is expected, so the checks cannot pass on the
    // initial values.
    bool printerQueue = false, nodeAddress = true;
    uint32_t idle = 0;
    std::vector<std::string> loaded;
    EXPECT_EQ(station.RunMenus([&](Menus& m) {
      m.file.ReadMenuKeys();
      m.file.LoadMenuFile();
      for (int k = 1; k <= m.file.UserMenuCount(); ++k) {
        const menu::UserMenuEntry& e = m.file.UserMenu(k);
        menus.push_back({e.name.Str(), e.help.Str(), std::to_string(e.section)});
      }
      printerQueue = m.file.UsePrinterQueue();
      nodeAddress = m.file.UseNodeAddress();
      idle = m.state.IdleLimit;
      loaded = m.file.MenuLines();
    }),
              0);
    EXPECT_EQ(menus, c.menus) << c.user;
    EXPECT_TRUE(printerQueue);
    EXPECT_FALSE(nodeAddress);
    // 300 x 18: IdleLimit counts 18 for each unit of ScreenSaveTime.
    EXPECT_EQ(idle, 5400u);
    EXPECT_EQ(loaded, expectedLines) << c.user;
  }
}

// A value that is not taken leaves the default, false or 1080 = 60 x 18. "Ja" and the bad times
// beep once, while "X" and a letter followed by a comment keep the default silently. The time's
// range is tested at both ends: 0 and 100000 are refused, 99999 is taken.
TEST(MenuFile, KeyValuesBeepAndKeepTheirDefaults) {
  struct Case {
    std::string line;
    bool printerQueue;
    // 32 bits are needed: 99999 x 18 is 1799982, far beyond 65535.
    uint32_t idle;
    size_t tones;
  } cases[] = {
      {"UsePrinterQueue: Ja", false, 1080, 1},  {"UsePrinterQueue: j", true, 1080, 0},
      {"UsePrinterQueue: X", false, 1080, 0},   {"UsePrinterQueue: J ; Kommentar", false, 1080, 0},
      {"ScreenSaveTime: 0", false, 1080, 1},    {"ScreenSaveTime: 100000", false, 1080, 1},
      {"ScreenSaveTime: 5min", false, 1080, 1}, {"ScreenSaveTime: 300", false, 5400, 0},
      {"ScreenSaveTime: 99999", false, 99999u * 18, 0},
  };
  for (const Case& c : cases) {
    MenuStation station("ANNA", MenuKeys(c.line + "\n"));
    // Starts as true so that the rows expecting false prove a value was read from the module.
    bool printerQueue = true;
    uint32_t idle = 0;
    EXPECT_EQ(station.RunMenus([&](Menus& m) {
      m.file.ReadMenuKeys();
      printerQueue = m.file.UsePrinterQueue();
      idle = m.state.IdleLimit;
    }),
              0);
    EXPECT_EQ(printerQueue, c.printerQueue) << c.line;
    EXPECT_EQ(idle, c.idle) << c.line;
    // Counts the tones since the station was made, so the rows with 0 also rely on the start of
    // the shell being silent.
    EXPECT_EQ(station.h.Tones().size(), c.tones) << c.line;
  }
}

// Runs ReadMenuKeys and LoadMenuFile (and the local file when given); the fatal message on the
// screen, or empty when the file was read.
struct Outcome {
  std::string message;
  std::vector<std::string> menus;
  // Stays -1 until RunMenus has returned, a value no test expects.
  int exitCode = -1;
};

// `before` runs ahead of the first pass and `between` after it, so a test can damage the file or
// use up memory at exactly that point. An empty function is skipped. With `local` the station's
// own file is read last.
Outcome ReadAll(MenuStation& station, const std::function<void(Menus&)>& before = {},
                const std::function<void(Menus&)>& between = {}, bool local = false) {
  Outcome out;
  // A fatal report ends the program inside the body, so the statements after it do not run and
  // this flag stays false.
  bool finished = false;
  out.exitCode = station.RunMenus([&](Menus& m) {
    if (before) before(m);
    m.file.ReadMenuKeys();
    // The names are copied before `between` and the second pass, so they are there even when the
    // second pass ends in a report.
    for (int k = 1; k <= m.file.UserMenuCount(); ++k) out.menus.push_back(m.file.UserMenu(k).name.Str());
    if (between) between(m);
    m.file.LoadMenuFile();
    if (local) m.file.LoadLocalMenuFile();
    finished = true;
  });
  if (!finished) {
    const int row = station.RowWith("Programm beendet.");
    // The report puts its message in the row above "Programm beendet.". RowWith may give 0 for not
    // found, and row 1 has no row above it; both become "no report", which matches no expected
    // message.
    out.message = row > 1 ? station.h.RowText(row - 1) : "no report";
    out.message.erase(out.message.find_last_not_of(' ') + 1);
  }
  return out;
}

TEST(MenuFile, LimitsOfNamesHelpTextsGroupsAndLines) {
  // One character over the limit of 18 for a menu name.
  const std::string name19(19, 'N');
  const std::string group48(48, 'G');
  // The two characters "#@" and 126 more make 128, the longest line allowed; `line129` is one
  // over. Blanks after the 128 characters do no harm in ZELLMAR.MEN, where the end of a line is
  // trimmed before it is measured. The local file is not trimmed, so there a single trailing blank
  // makes 129 and is fatal.
  const std::string line128 = "#@" + std::string(126, 'x');
  const std::string line129 = line128 + "y";
  struct Case {
    const char* name;
    // A name that is too long counts just for a group of the user: under TECHNIK the 19 characters
    // pass unnoticed for ANNA. Blanks inside a group name are ignored, so "BUCH HALTUNG" still
    // finds her group.
    std::string text;
    // Written as 1B2C3D4E.MEN and read after the main file; when empty, neither happens.
    std::string local;
    std::string message;
    std::vector<std::string> menus;
  } cases[] = {
      {"MENU1 too long for a group of the user", Dos("GROUP1: EVERYONE\nMENU1: " + name19 + "\n"), "",
       "Menueintrag ist zu lang (maximal 18 Zeichen)!", {}},
      {"MENU1 too long for another group",
       Dos("GROUP1: TECHNIK\nMENU1: " + name19 + "\nGROUP2: EVERYONE\nMENU2: @Zwei\n"), "", "", {"@Zwei"}},
      {"MENUHELP1 of 49", MenuKeys("MENUHELP1: " + std::string(49, 'h') + "\n"), "",
       "Kopfzeile ist zu lang (maximal 48 Zeichen)!", {}},
      {"MENUHELP1 of 48", MenuKeys("MENUHELP1: " + std::string(48, 'h') + "\n"), "", "", {"@Programme"}},
      {"GROUP3 of 48", MenuKeys("GROUP3: " + group48 + "\nMENU3: @Drei\n"), "", "", {"@Programme"}},
      {"group names lose their blanks", Dos("GROUP4: BUCH HALTUNG\nMENU4: @Vier\n"), "", "", {"@Vier"}},
      {"no group of the user", Dos("GROUP1: TECHNIK\nMENU1: @Technik\n"), "",
       "Es wurde kein gültiger Menueintrag gefunden!", {}},
      {"a line of 128", MenuKeys(line128 + "\n"), "", "", {"@Programme"}},
      {"a line of 128 and blanks", MenuKeys(line128 + "    \n"), "", "", {"@Programme"}},
      {"a line of 129", MenuKeys(line129 + "\n"), "",
       "Eine Zeile der Konfigurationsdatei ist zu lang (maximal 128 Zeichen)!", {}},
      {"a local line of 129", MenuKeys(), Dos(line129 + "\n"),
       "Eine Zeile der Konfigurationsdatei ist zu lang (maximal 128 Zeichen)!", {}},
      {"a local line of 128 and a blank", MenuKeys(), Dos(line128 + " \n"),
       "Eine Zeile der Konfigurationsdatei ist zu lang (maximal 128 Zeichen)!", {}},
  };
  for (const Case& c : cases) {
    MenuStation station("ANNA", c.text);
    if (!c.local.empty()) WriteText(station.AppsFolder() / "1B2C3D4E.MEN", c.local);
    const Outcome out = ReadAll(station, {}, {}, !c.local.empty());
    EXPECT_EQ(out.exitCode, 0) << c.name;
    EXPECT_EQ(out.message, c.message) << c.name;
    // The menus are compared just for files that were read; the rows with a message leave their
    // list empty.
    if (c.message.empty()) {
      EXPECT_EQ(out.menus, c.menus) << c.name;
    }
  }
}

TEST(MenuFile, TheFatalReportStandsBelowTheCursorAfterTheWindowsAreClosed) {
  MenuStation station("ANNA", Dos("GROUP1: TECHNIK\nMENU1: @Technik\n"));
  // EXEC12.SAV is the name the body puts into the state, and EXEC.SAV stands for a file of someone
  // else. The fatal end must delete the first and leave the second.
  WriteText(station.AppsFolder() / "EXEC12.SAV", "position");
  WriteText(station.AppsFolder() / "EXEC.SAV", "other");
  std::vector<uint8_t> page;
  int cursorRow = 0;
  EXPECT_EQ(station.RunMenus([&](Menus& m) {
    m.state.ExecSavName.Assign("EXEC12.SAV");
    m.s.crt.GotoXY(1, 6);
    m.s.crt.Write("vorher");
    // Keeps a copy of the whole text page, 80 x 25 cells of two bytes each, before the windows
    // cover it. It must be a copy, as the span shows live memory that the windows and the report
    // change.
    const uint8_t* p = m.s.rt.Mem().Span(pc::Linear(pc::kColourSegment, 0), 4000);
    page.assign(p, p + 4000);
    cursorRow = m.s.crt.WhereY();
    m.s.windows.OpenWindow(10, 5, 60, 15, 15, 1, 14, 14, 4, "Fenster", true, true);
    m.s.windows.OpenWindow(20, 8, 70, 20, 15, 1, 14, 14, 4, "Noch eins", true, true);
    m.file.ReadMenuKeys();
  }),
            0);
  // The cursor was in row 6, so the report takes rows 7 to 10, its second row blank, and leaves
  // the cursor in row 11.
  EXPECT_EQ(station.Rows(cursorRow + 1, cursorRow + 4),
            "*** Zellmar V3.15 ***\n\nEs wurde kein gültiger Menueintrag gefunden!\nProgramm beendet.\n");
  EXPECT_EQ(station.h.Cursor().row, cursorRow + 5);
  EXPECT_EQ(station.h.RowText(6).substr(0, 6), "vorher") << "the screen under the windows is back";
  for (int row = 1; row <= cursorRow; ++row) {
    for (int column = 1; column <= 80; ++column) {
      // Offset of the cell's character byte; column 10 of row 5 is at (4 x 80 + 9) x 2 = 658. The
      // attribute byte after it is not compared. Rows below the cursor are left out because the
      // report is written there.
      const size_t at = static_cast<size_t>(((row - 1) * 80 + column - 1) * 2);
      ASSERT_EQ(station.h.Char(column, row), page[at]) << column << "," << row;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(station.AppsFolder() / "EXEC12.SAV"));
  EXPECT_TRUE(std::filesystem::exists(station.AppsFolder() / "EXEC.SAV")) << "only the station's own";
}

TEST(MenuFile, OpensAreRetriedOnTheVirtualClockAndEveryFileFaultHasItsMessage) {
  using Step = std::function<void(MenuStation&, Menus&)>;
  // Opens are tried 150 times, 2 ms apart. Held for 149 attempts, the file opens on the last one
  // after 149 x 2 = 298 ms and no report appears; held longer, the attempts end after 300 ms. The
  // first pass then says "nicht gefunden", the second "kann nicht geöffnet werden".
  struct Case {
    const char* name;
    Step before;   // ahead of ReadMenuKeys
    Step between;  // between the two passes
    std::string message;
    pc::Nanos atLeast{0};
  } cases[] = {
      {"held for 149 attempts", [](MenuStation& st, Menus&) { st.Files().HoldFile(kMenuPath, 149); }, {}, "",
       std::chrono::milliseconds(298)},
      {"held for ever", [](MenuStation& st, Menus&) { st.Files().HoldFile(kMenuPath, 100000); }, {},
       "Konfigurationsdatei ZELLMAR.MEN nicht gefunden!", std::chrono::milliseconds(300)},
      {"gone for the second pass", {},
       [](MenuStation& st, Menus&) { std::filesystem::remove(st.AppsFolder() / "ZELLMAR.MEN"); },
       "Konfigurationsdatei ZELLMAR.MEN kann nicht geöffnet werden!", std::chrono::milliseconds(300)},
      {"refused once for the second pass", {},
       [](MenuStation& st, Menus&) { st.Files().FailOpen(kMenuPath, 1, dos::error::kSharingViolation); }, "",
       std::chrono::milliseconds(6)},
      {"a failing close", {}, [](MenuStation& st, Menus&) { st.Files().FailClose(kMenuPath); },
       "Konfigurationsdatei ZELLMAR.MEN kann nicht geschlossen werden!", {}},
      {"little memory", {},
       [](MenuStation&, Menus& m) {
         // Takes the heap in blocks of 1024 bytes until GetMem gives null, then the rest in blocks
         // of 8, so that hardly a gap is left for a menu line. It runs between the passes so that
         // the keys are read with memory still free.
         while (!m.s.rt.GetMem(1024).IsNull()) {
         }
         while (!m.s.rt.GetMem(8).IsNull()) {
         }
       },
       "Speicher für Menuliste ist zu klein!", {}},
  };
  for (const Case& c : cases) {
    MenuStation station("ANNA", MenuKeys("\nMENUSTART1\n#@Eins\nMENUEND\n"));
    const pc::Nanos start = station.h.Now();
    // Ties a step to this station. A missing step must give an empty function, which ReadAll
    // skips; a wrapper round an empty Step would throw when called.
    const auto bind = [&station](const Step& step) -> std::function<void(Menus&)> {
      if (!step) return {};
      return [&station, step](Menus& m) { step(station, m); };
    };
    const Outcome out = ReadAll(station, bind(c.before), bind(c.between));
    EXPECT_EQ(out.exitCode, 0) << c.name;
    EXPECT_EQ(out.message, c.message) << c.name;
    // A lower bound, because the time the shell takes to start is in the difference too. The clock
    // is the harness's own, so the test does not really wait.
    EXPECT_GE(station.h.Now() - start, c.atLeast) << c.name;
  }
}

TEST(MenuFile, SectionHeadersMatchAsTheirRulesSay) {
  // Case and leading blanks do not matter, but the number must follow MENUSTART directly and be
  // the one asked for. In a node header blanks inside the address are skipped as well, while an
  // address with other digits, such as 00001B2C, does not match.
  EXPECT_TRUE(menu::MenuFile::IsMenuStart("  menustart2", 2));
  EXPECT_FALSE(menu::MenuFile::IsMenuStart("MENUSTART 2", 2));
  EXPECT_FALSE(menu::MenuFile::IsMenuStart("MENUSTART2", 1));
  EXPECT_TRUE(menu::MenuFile::IsNodeHeader("nodeadr: 1b2c 3d4e", "1B2C3D4E"));
  EXPECT_FALSE(menu::MenuFile::IsNodeHeader("NODEADR:00001B2C", "1B2C3D4E"));
  EXPECT_TRUE(menu::MenuFile::IsMenuEnd("  menuend"));

  // "MENUEND  " ends its section in ZELLMAR.MEN (trimmed on loading), not in the local file.
  MenuStation station("ANNA", MenuKeys("MENUEND  \n"));
  WriteText(station.AppsFolder() / "1B2C3D4E.MEN", Dos("NODEADR:1B2C3D4E\n#@Lokal  \nMENUEND  \n"));
  std::vector<std::string> lines;
  bool whole = false;
  EXPECT_EQ(station.RunMenus([&](Menus& m) {
    m.file.ReadMenuKeys();
    m.file.LoadMenuFile();
    whole = m.file.LoadLocalMenuFile();
    lines = m.file.MenuLines();
  }),
            0);
  EXPECT_TRUE(whole);
  // The local lines are appended behind those of the main file and keep their trailing blanks.
  // ASSERT rather than EXPECT, since the checks below index into the list.
  ASSERT_EQ(lines, (std::vector<std::string>{"GROUP1: EVERYONE", "MENU1: @Programme", "MENUEND",
                                             "NODEADR:1B2C3D4E", "#@Lokal  ", "MENUEND  "}));
  EXPECT_TRUE(menu::MenuFile::IsMenuEnd(lines[2]));
  EXPECT_FALSE(menu::MenuFile::IsMenuEnd(lines[5]));
}

TEST(MenuFile, TheLocalFileIsFalseWhenMissingOrUnreadable) {
  struct Case {
    const char* name;
    bool present;
    bool failRead;
    bool whole;
    size_t added;
  } cases[] = {
      {"missing", false, false, false, 0},
      {"a read error in the middle", true, true, false, 1},
  };
  for (const Case& c : cases) {
    MenuStation station("ANNA", MenuKeys());
    std::string local = "NODEADR:1B2C3D4E\r\n";
    while (local.size() < 400) local += "; eine Zeile, die den Puffer fuellt\r\n";
    if (c.present) WriteText(station.AppsFolder() / "1B2C3D4E.MEN", local);
    if (c.failRead) station.Files().FailReadAfter("C:\\APPS\\1B2C3D4E.MEN", 200);
    bool whole = true;
    size_t before = 0, after = 0;
    // StartMenus and not RunMenus: the read error stops the program at a box, and the test must
    // look at it and press Escape before the program can finish.
    station.StartMenus([&](Menus& m) {
      m.file.ReadMenuKeys();
      m.file.LoadMenuFile();
      before = m.file.MenuLines().size();
      whole = m.file.LoadLocalMenuFile();
      after = m.file.MenuLines().size();
    });
    if (c.failRead) {
      // In the shell the read error comes as a critical error first, in its box.
      EXPECT_TRUE(station.ScreenHas("Lesefehler auf Laufwerk C:!")) << station.Rows(1, 25);
      station.h.Type("Escape");
    }
    EXPECT_EQ(station.Finish(), 0);
    EXPECT_EQ(whole, c.whole) << c.name;
    EXPECT_GE(after - before, c.added) << c.name;
    if (!c.present) {
      EXPECT_EQ(after, before) << c.name;
    }
    // Fewer than 10 of the 12 lines shows that loading stopped at the error. The lines read up to
    // then stay in the list.
    if (c.failRead) {
      EXPECT_LT(after - before, 10u) << c.name;
    }
  }
}

// Another station saving the file while the keys are looked up takes no menu away.
TEST(MenuFile, AFileHeldForAMomentDuringTheLookupsGivesTheSameMenus) {
  const std::string text = Dos("UsePrinterQueue: J\nGROUP1: EVERYONE\nMENU1: @Eins\nGROUP2: BUCHHALTUNG\n"
                               "MENU2: @Zwei\nMENUHELP2: Hilfe\n");
  // Each round refuses one later open of the file, a single time. ANNA is in both groups, so a
  // lookup that gave up instead of trying again would lose her a menu or bring up a report.
  for (int nth = 2; nth <= 12; ++nth) {
    MenuStation station("ANNA", text);
    station.Files().FailOpen(kMenuPath, nth, dos::error::kSharingViolation);
    const Outcome out = ReadAll(station);
    EXPECT_EQ(out.message, "") << "open " << nth;
    EXPECT_EQ(out.menus, (std::vector<std::string>{"@Eins", "@Zwei"})) << "open " << nth;
  }
}

TEST(MenuFile, MenuDemoListsWhatTheLoggedInUserGetsFromTheExampleFile) {
  struct Case {
    const char* user;
    std::vector<std::string> rows;
  } cases[] = {
      {"ANNA",
       {"UseNodeAddress N, UsePrinterQueue J, IdleLimit 5400",
        "UserMenu 1: @Programme | Programme starten | MENUSTART1",
        "UserMenu 2: @Buchhaltung | Programme der Buchhaltung | MENUSTART2"}},
      {"BERND",
       {"UseNodeAddress N, UsePrinterQueue J, IdleLimit 5400",
        "UserMenu 1: @Programme | Programme starten | MENUSTART1"}},
  };
  for (const Case& c : cases) {
    MenuStation station(c.user, ReadBytes(SUITE_SOURCE_DIR "/tests/fixtures/MUSTER.MEN"));
    station.Register(menu_demo::Entry());
    station.StartCommand("C:\\APPS\\MENUDEMO.EXE", "MENUE");
    EXPECT_EQ(station.Finish(), 0);
    const int row = station.RowWith("UseNodeAddress N");
    ASSERT_GT(row, 0) << station.Rows(1, 25);
    std::string expected;
    for (const std::string& r : c.rows) expected += r + "\n";
    // One row more than the expected ones is read, and it must be blank: a third menu listed for
    // BERND would fail here.
    EXPECT_EQ(station.Rows(row, row + static_cast<int>(c.rows.size())), expected + "\n") << c.user;
  }
}

TEST(MenuFile, MenuDemoShowsTheFatalReportOfABrokenFileAndEndsWithZero) {
  MenuStation station("ANNA");
  WriteText(station.AppsFolder() / "KAPUTT.MEN",
            ReadBytes(SUITE_SOURCE_DIR "/demo/fs1/sys/MENU/KAPUTT.MEN"));
  station.Register(menu_demo::Entry());
  station.StartCommand("C:\\APPS\\MENUDEMO.EXE", "MENUE kaputt.men");
  EXPECT_EQ(station.Finish(), 0);
  const int row = station.RowWith("Programm beendet.");
  // The report begins three rows above "Programm beendet.", so a smaller row would ask for rows
  // off the screen.
  ASSERT_GT(row, 3) << station.Rows(1, 25);
  EXPECT_EQ(station.Rows(row - 3, row),
            "*** Zellmar V3.15 ***\n\nEine Zeile der Konfigurationsdatei ist zu lang (maximal 128 Zeichen)!\n"
            "Programm beendet.\n");
}

}  // namespace
