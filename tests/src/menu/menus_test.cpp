// The menus as ANNA (and BERND) meet them on the demo network: the bar, the pull-downs built
// from the menu file, submenus, the end menu and the local menu, every notice of a faulty file,
// the placement rules, the section password, a pick, and the mended faults.

#include "src/menu/menus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/harness/harness.h"
#include "src/dialogs/choice_box.h"
#include "src/dialogs/form_editor.h"
#include "src/dialogs/list_picker.h"
#include "src/dialogs/menu_bar.h"
#include "src/dialogs/password_entry.h"
#include "src/menu/launch.h"
#include "src/menu/menu_file.h"
#include "src/menu/user_messages.h"
#include "src/netware/bindery.h"
#include "src/netware/netware.h"
#include "src/screen/colour_table.h"
#include "tests/src/menu/menu_station.h"
#include "tests/src/support/shell_fixture.h"

namespace {

using shell_test::Shell;
using shell_test::Station;

using menu_station::Dos;
using menu_station::ReadBytes;

const std::string kDemo = ReadBytes(SUITE_SOURCE_DIR "/tests/fixtures/MUSTER.MEN");

// One user menu, Programme, whose MENUSTART1 section holds `section`.
std::string OneMenu(const std::string& section, const std::string& keys = {}) {
  // `section` and `keys` come with LF and must end in one, or the next keyword would join their
  // last line. Sections added behind the result with + need their own Dos(), because it already
  // has CR LF. The MENUEND is supplied here, so `section` goes without.
  return Dos("GROUP1: EVERYONE\nMENU1: @Programme\n" + keys + "MENUSTART1\n" + section + "MENUEND\n");
}

// References to locals of the lambda in Start; they end with the body, so results are copied out
// to the test's own variables.
struct Modules {
  Shell& s;
  menu::ShellState& state;
  menu::MenuFile& file;
  menu::Menus& menus;
};
using Body = std::function<void(Modules&)>;

// A station logged in as `user` at node ...1B2C3D4E whose program directory holds `menuText`
// as ZELLMAR.MEN; the body runs with the shell's modules, the menu file read and the bar
// built and drawn.
class MenusStation : public Station {
 public:
  explicit MenusStation(const std::string& menuText, const std::string& user = "ANNA", bool mouse = false)
      : Station({.floppies = 0, .mouse = mouse, .networkUser = user}) {
    EXPECT_EQ(GetSession().NetworkError(), "");
    std::ofstream(AppsFolder() / "ZELLMAR.MEN", std::ios::binary) << menuText;
  }
  // The file name is the node address of the station. Call it before the end menu opens, as that
  // is when the local file is looked for.
  void WriteLocal(const std::string& text) {
    std::ofstream(AppsFolder() / "1B2C3D4E.MEN", std::ios::binary) << text;
  }
  void Start(Body body) {
    // The program runs until it waits for a key, then Start returns and the test looks at the
    // screen and types. The body therefore outlives this call and is captured by value; variables
    // it captures by reference must live until Finish().
    StartShell([body](Shell& s) {
      const screen::ColourTable& c = s.colours.Colours();
      menu::ShellState state;
      // The tests read the batch and the position file back under these two names, so they have to
      // stay the same in both places.
      state.ExecBatName.Assign("EXEC12.BAT");
      state.ExecSavName.Assign("EXEC12.SAV");
      netware::NetWare netWare(s.rt);
      netWare.Start();
      netware::Bindery bindery(netWare);
      const netware::ConnectionInfo info = netWare.NetConnectionInfo(netWare.NetConnectionNumber());
      state.UserObjectId = info.objectId;
      state.UserName8.Assign(info.objectName);
      state.NodeText.Assign(netWare.NetNodeText());
      menu::MenuFile file(s.rt, state, bindery, s.crt, s.windows);
      dialogs::MenuBar bar(s.rt, s.crt, s.fatal, s.windows, c);
      dialogs::ChoiceBox choice(s.rt, s.crt, s.fatal, s.windows, c);
      dialogs::FormEditor form(s.rt, s.crt, s.windows, c, bar);
      dialogs::ListPicker picker(s.rt, s.crt, s.fatal, s.windows, c);
      menu::UserMessages messages(state, netWare, s.crt, s.windows, c, bar, picker, form);
      dialogs::PasswordEntry password(s.crt, s.windows, c, bar);
      menu::Launch launch(s.rt, state, file, s.crt, s.windows, c, bar, choice, form, password);
      menu::Menus menus(s.rt, state, file, bindery, s.crt, s.windows, bar, choice, password, launch, messages);
      // The order matters: the bar is built from the keys and lines just read, its width is
      // checked before it is drawn, and the backdrop is filled first because it would wipe out the
      // bar.
      file.ReadMenuKeys();
      file.LoadMenuFile();
      menus.BuildMenuBar();
      menus.CheckBarWidth();
      s.crt.FillScreen(176);
      bar.MenuBarDraw(0, true);
      Modules m{s, state, file, menus};
      body(m);
      return 0;
    });
  }
  void Keys(const std::vector<std::string>& keys) { menu_station::TypeKeys(h, keys); }
  // A framed box with these corners, single or double lines.
  ::testing::AssertionResult BoxAt(int left, int top, int right, int bottom) const {
    const auto is = [this](int x, int y, std::set<uint8_t> glyphs) { return glyphs.count(h.Char(x, y)) != 0; };
    // Looks at the four corner cells, each in its single or double form of code page 437. The
    // lines between them are not checked, nor whether all corners have the same style.
    if (is(left, top, {0xDA, 0xC9}) && is(right, top, {0xBF, 0xBB}) && is(left, bottom, {0xC0, 0xC8}) &&
        is(right, bottom, {0xD9, 0xBC})) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "no box at (" << left << ", " << top << ")-(" << right << ", " << bottom
                                         << "); row " << top << ": " << h.RowText(top);
  }
  std::string HelpLine() const { return h.RowText(25); }
};

bool Has(const std::string& row, const std::string& text) { return row.find(text) != std::string::npos; }

// StripChar takes out each '@' and keeps the blanks. DisplayWidth leaves '@' out of the count too,
// but stops at 48: sixty letters stay sixty in the text and are 48 wide.
TEST(MenuText, StripCharAndDisplayWidth) {
  struct Case {
    std::string s;
    std::string stripped;
    int width;
  } cases[] = {
      {" @Info ", " Info ", 6},
      {"@@a@", "a", 1},
      {"", "", 0},
      {std::string(60, 'x'), std::string(60, 'x'), 48},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(menu::StripChar(c.s, '@'), c.stripped) << c.s;
    EXPECT_EQ(menu::DisplayWidth(c.s), c.width) << c.s;
  }
}

TEST(MenuText, PositionsFromAFileAreKeptInRange) {
  menu::MenuPositionRecord p;
  p.barItem = 9;
  // Entry numbers in user menus begin at 2, so 0 and 1 are lifted to 2. Large values such as 9 and
  // 255 stay, because the size of a section is not known here; ShowUserMenu falls back to the
  // first entry when it meets one. The bar item 9 of 4 and the end entry 5 go back to 1.
  p.userEntry = {0, 1, 2, 9, 255, 2, 2, 2};
  p.endEntry = 5;
  menu::KeepPositionsInRange(p, 4);
  EXPECT_EQ(p.barItem, 1);
  EXPECT_EQ(p.userEntry, (std::array<uint8_t, 8>{2, 2, 2, 9, 255, 2, 2, 2}));
  EXPECT_EQ(p.endEntry, 1);
  p.barItem = 4;
  p.endEntry = 4;
  menu::KeepPositionsInRange(p, 4);
  EXPECT_EQ(p.barItem, 4);
  EXPECT_EQ(p.endEntry, 4);
}

TEST(Menus, AnnasBarAndHerProgrammePullDown) {
  MenusStation st(kDemo);
  std::vector<int> widths;
  st.Start([&](Modules& m) {
    for (int i = 0; i < m.state.BarItemCount; ++i) widths.push_back(m.state.BarItemWidth[static_cast<size_t>(i)]);
    m.menus.ShowUserMenu(1);
  });
  EXPECT_EQ(st.h.RowText(1).substr(0, 37), " Info  Programme  Buchhaltung  Ende  ");
  // Each width is the name without its '@' plus a blank on either side: Programme has 9 letters
  // and is 11 wide. The widths before an item add up to the left column of its box, 6 for
  // Programme and 6 + 11 + 13 = 30 for Ende.
  EXPECT_EQ(widths, (std::vector<int>{6, 11, 13, 6}));
  // Four entries give the bottom row 10: the frame in row 3, the title in row 4, the entries in
  // rows 6 to 9.
  EXPECT_TRUE(st.BoxAt(6, 3, 29, 10));
  EXPECT_TRUE(st.h.ExpectGolden("menus_programme_pulldown"));
  EXPECT_TRUE(Has(st.HelpLine(), " Textverarbeitung "));
  st.Keys({"Down", "Down"});
  EXPECT_TRUE(Has(st.HelpLine(), " Tabellen ")) << "a member of BUCHHALTUNG may use it";
  st.Keys({"Esc"});
  EXPECT_EQ(st.Finish(), 0);
}

TEST(Menus, ForBerndTabellenIsSkipped) {
  MenusStation st(kDemo, "BERND");
  st.Start([](Modules& m) { m.menus.ShowUserMenu(1); });
  EXPECT_EQ(st.h.RowText(1).substr(0, 24), " Info  Programme  Ende  ");
  // The entry BERND may not use is still drawn, in row 8. The highlight passes over it, so the
  // second Down lands on the fourth entry and the third wraps round to the first.
  EXPECT_TRUE(Has(st.h.RowText(8), "Tabellen"));
  st.Keys({"Down", "Down"});
  EXPECT_TRUE(Has(st.HelpLine(), " Drucker zuweisen "));
  st.Keys({"Down"});
  EXPECT_TRUE(Has(st.HelpLine(), " Textverarbeitung "));
  st.Keys({"Esc"});
  EXPECT_EQ(st.Finish(), 0);
}

TEST(Menus, WerkzeugeOpensBelowRightOfItsParentAndEscShowsTheParent) {
  MenusStation st(kDemo);
  // 99 is a start value that shows whether the body got as far as reading LeaveKey.
  uint8_t leaveKey = 99;
  st.Start([&](Modules& m) {
    m.menus.ShowUserMenu(1);
    leaveKey = m.state.LeaveKey;
  });
  st.Keys({"Down", "Enter"});
  // Three columns right and three rows down from the parent's corner at (6, 3).
  EXPECT_TRUE(st.BoxAt(9, 6, 23, 10));
  EXPECT_TRUE(Has(st.h.RowText(9), "Dateien"));
  st.Keys({"Left", "Right"});
  EXPECT_TRUE(st.BoxAt(9, 6, 23, 10)) << "Left and Right do not leave a submenu";
  st.Keys({"Esc"});
  EXPECT_FALSE(Has(st.h.RowText(9), "Dateien"));
  EXPECT_TRUE(st.BoxAt(6, 3, 29, 10));
  EXPECT_TRUE(Has(st.HelpLine(), " Werkzeuge "));
  // The same key that did nothing in the submenu ends the user menu, and LeaveKey tells the caller
  // which way to go on the bar.
  st.Keys({"Right"});
  EXPECT_EQ(st.Finish(), 0);
  EXPECT_EQ(leaveKey, menu::leave_key::kRight) << "a user menu is left sideways";
}

TEST(Menus, ASecondLevelSubmenuOpensSixColumnsAndRowsOff) {
  // An "&@" line is an entry that opens a submenu, and the line after it names the section to
  // open. EINS therefore leads to ZWEI, whose entry starts a program.
  MenusStation st(OneMenu("&@Eins\nEINS\n") +
                  Dos("EINS\n&@Zwei\nZWEI\nMENUEND\nZWEI\n#@Drei\nDREI\nMENUEND\n"));
  st.Start([](Modules& m) { m.menus.ShowUserMenu(1); });
  // Bar item Info is 6 wide: the first level at column 9, row 6, the second at 12, row 9.
  st.Keys({"Enter"});
  EXPECT_TRUE(st.BoxAt(9, 6, 20, 10));
  st.Keys({"Enter"});
  EXPECT_TRUE(st.BoxAt(12, 9, 23, 13));
  EXPECT_TRUE(Has(st.h.RowText(12), "Drei"));
  // One Esc for each of the three open menus.
  st.Keys({"Esc", "Esc", "Esc"});
  EXPECT_EQ(st.Finish(), 0);
}

struct EndCase {
  const char* name;
  std::string menuText;
  std::string localFile;  // written as 1B2C3D4E.MEN when not empty
  // 9 when the entry "Drucker?" is there in row 8, 7 when the printer queue is switched off and
  // the box is shorter.
  int bottom;
  std::vector<std::string> keys;  // from Ende
  std::string helpAfter;
};

TEST(Menus, TheEndMenu) {
  // The demo file up to its station section, so the local menu has no source unless a local file
  // brings one.
  std::string noLocal = kDemo.substr(0, kDemo.find("NODEADR:"));
  std::string printerOff = kDemo;
  printerOff.replace(printerOff.find("UsePrinterQueue: J"), 18, "UsePrinterQueue: N");
  // The keys show which entries can be reached. Three Downs reach the fourth entry in the demo,
  // but wrap to the first when there are just three. Without a station section two Downs pass over
  // the local menu to the printer entry; with the section in the local file they stop on it.
  const EndCase cases[] = {
      {"demo", kDemo, {}, 9, {"Down", "Down", "Down"}, "Netware Druckerzuweisungen"},
      {"printer off", printerOff, {}, 7, {"Down", "Down", "Down"}, "beenden"},
      {"no station section", noLocal, {}, 9, {"Down", "Down"}, "Netware Druckerzuweisungen"},
      {"section in the local file", noLocal, Dos("nodeadr: 1b2c 3d4e\n#@Scanner\nSCAN\nMENUEND\n"), 9,
       {"Down", "Down"}, "lokales Menu"},
  };
  for (const EndCase& c : cases) {
    MenusStation st(c.menuText);
    if (!c.localFile.empty()) st.WriteLocal(c.localFile);
    uint8_t x = 0, y = 0;
    st.Start([&](Modules& m) {
      m.menus.ShowEndMenu();
      x = m.menus.EndMenuX();
      y = m.menus.EndMenuY();
    });
    EXPECT_TRUE(st.BoxAt(30, 3, 47, c.bottom)) << c.name;
    // "okales Menu" leaves out the first letter so that a capital or a small one passes.
    EXPECT_TRUE(Has(st.h.RowText(4), "Ende") && Has(st.h.RowText(5), "Mail") && Has(st.h.RowText(6), "okales Menu"))
        << c.name;
    EXPECT_EQ(Has(st.h.RowText(8), "Drucker?"), c.bottom == 9) << c.name;
    st.Keys(c.keys);
    EXPECT_TRUE(Has(st.HelpLine(), c.helpAfter)) << c.name << ": " << st.HelpLine();
    st.Keys({"Esc"});
    EXPECT_EQ(st.Finish(), 0) << c.name;
    EXPECT_EQ(x, 30) << c.name;
    EXPECT_EQ(y, 3) << c.name;
  }
}

TEST(Menus, TheLocalMenuOpensFromTheEndMenuAndComesBackToIt) {
  const std::string headers[] = {"NODEADR:1B2C3D4E", "nodeadr: 1b2c 3d4e"};
  for (const std::string& header : headers) {
    std::string text = kDemo;
    // 16 is the length of the header in the demo file. The second spelling, in small letters and
    // with blanks, must find the same section.
    text.replace(text.find("NODEADR:1B2C3D4E"), 16, header);
    MenusStation st(text);
    st.Start([](Modules& m) { m.menus.ShowEndMenu(); });
    st.Keys({"Down", "Down", "Enter"});
    // Three columns right and one row down from the end menu's corner at (30, 3).
    EXPECT_TRUE(st.BoxAt(33, 4, 49, 8)) << header;
    EXPECT_TRUE(Has(st.h.RowText(7), "Scanner")) << header;
    st.Keys({"Esc"});
    EXPECT_FALSE(Has(st.h.RowText(7), "Scanner")) << header;
    EXPECT_TRUE(Has(st.HelpLine(), "lokales Menu")) << "back in the end menu";
    st.Keys({"Esc"});
    EXPECT_EQ(st.Finish(), 0);
  }
}

TEST(Menus, TheEndMenuStaysWhereTheUserMovedIt) {
  MenusStation st(kDemo, "ANNA", true);
  std::vector<int> corners;
  st.Start([&](Modules& m) {
    // Shown twice in one run: the first round is dragged, the second must open where the first was
    // left.
    for (int i = 0; i < 2; ++i) {
      m.menus.ShowEndMenu();
      corners.push_back(m.menus.EndMenuX());
      corners.push_back(m.menus.EndMenuY());
    }
  });
  // Dragged by its top frame row: five columns right, four rows down.
  st.h.MoveMouse(35, 3);
  st.h.MouseDown();
  // Time passes between the mouse steps so that the program sees the button go down at the old
  // place before the pointer moves. Without it the press and the move could be taken as one.
  st.h.RunFor(pc::TickTime(2));
  st.h.MoveMouse(40, 7);
  st.h.RunFor(pc::TickTime(3));
  st.h.MouseUp();
  st.h.RunFor(pc::TickTime(3));
  // The drag from (35, 3) to (40, 7) is five columns and four rows, so the box (30, 3)-(47, 9)
  // becomes (35, 7)-(52, 13).
  EXPECT_TRUE(st.BoxAt(35, 7, 52, 13));
  st.Keys({"Esc"});
  EXPECT_TRUE(st.BoxAt(35, 7, 52, 13)) << "shown again at its new place";
  st.Keys({"Esc"});
  EXPECT_EQ(st.Finish(), 0);
  EXPECT_EQ(corners, (std::vector<int>{35, 7, 35, 7}));
}

TEST(Menus, EndeDeletesThePositionFileAndAsksToQuit) {
  MenusStation st(kDemo);
  // Ten bytes, the size of the position record. The file has to be there beforehand for its
  // removal to prove anything.
  std::ofstream(st.AppsFolder() / "EXEC12.SAV", std::ios::binary) << std::string(10, '\x02');
  bool quit = false;
  st.Start([&](Modules& m) {
    m.menus.ShowEndMenu();
    quit = m.state.QuitRequested;
  });
  st.Keys({"Enter"});
  EXPECT_EQ(st.Finish(), 0);
  EXPECT_TRUE(quit);
  EXPECT_FALSE(std::filesystem::exists(st.AppsFolder() / "EXEC12.SAV"));
}

TEST(Menus, DruckerRunsThePortBoxAndComesBackToTheEndMenu) {
  MenusStation st(kDemo);
  int portBoxes = 0;
  st.Start([&](Modules& m) {
    // Stands in for the port box and counts its calls. It is set before the end menu opens, since
    // ShowEndMenu does not return until the menu is left.
    m.menus.SetPortBox([&] { ++portBoxes; });
    m.menus.ShowEndMenu();
  });
  st.Keys({"Alt+D"});
  EXPECT_TRUE(st.BoxAt(30, 3, 47, 9)) << "the end menu again";
  // One Esc is enough: the port box returned by itself, and the end menu went on waiting.
  st.Keys({"Esc"});
  EXPECT_EQ(st.Finish(), 0);
  EXPECT_EQ(portBoxes, 1);
}

// Entries(2) gives "#@E1\nX\n#@E2\nX\n", two lines for each entry, with LF for OneMenu to convert.
std::string Entries(int n) {
  std::string lines;
  for (int i = 1; i <= n; ++i) lines += "#@E" + std::to_string(i) + "\nX\n";
  return lines;
}

struct NoticeCase {
  const char* name;
  std::string menuText;
  std::vector<std::string> keys;  // in the pull-down, when it opens
  std::string notice;             // empty: no notice
  bool pullDownAfter;             // open when the notice is gone
};

// The limit is met from both sides, 16 entries open and 17 do not. A submenu entry takes the next
// line as its section name, whatever it is: at the end of the file the name is empty, before the
// end of the section it is "MENUEND", and the search does not run on into the next section. A
// section that does not exist opens nothing and shows no notice.
TEST(Menus, AFaultyMenuFileShowsItsNoticeAndNothingOpens) {
  const std::string keys = "GROUP1: EVERYONE\nMENU1: @Programme\n";
  const NoticeCase cases[] = {
      {"no entries", OneMenu("; nur ein Kommentar\n"), {}, "Fehler: keine Menueinträge gefunden!", false},
      {"16 entries", OneMenu(Entries(16)), {}, "", true},
      {"17 entries", OneMenu(Entries(17)), {}, "Fehler: zuviele Menueinträge (maximal 16 Menueinträge)!", false},
      {"submenu missing", OneMenu("&@Werkzeuge\nWERKZEUGE\n"), {"Enter"},
       "Fehler: Menu \"WERKZEUGE\" nicht gefunden!", true},
      {"submenu entry last", Dos(keys + "MENUSTART1\n#@A\nA\n&@Werkzeuge"), {"Down", "Enter"},
       "Fehler: Menu \"\" nicht gefunden!", true},
      {"submenu entry before MENUEND", OneMenu("&@Werkzeuge\n") + Dos("MENUEND\n#@Fremd\nFREMD\nMENUEND\n"),
       {"Enter"}, "Fehler: Menu \"MENUEND\" nicht gefunden!", true},
      {"all for another group", OneMenu("#@A%TECHNIK\nA\n#@B % TECH NIK\nB\n"), {},
       "Zugriff auf Menueinträge nicht erlaubt!", false},
      {"no MENUSTART1", Dos(keys + "MENUSTART2\n#@A\nA\nMENUEND\n"), {}, "", false},
  };
  for (const NoticeCase& c : cases) {
    MenusStation st(c.menuText);
    st.Start([](Modules& m) {
      m.menus.ShowUserMenu(1);
      // "fertig" and the wait for a key keep the program alive after ShowUserMenu has returned, so
      // the test can see that nothing is left open.
      m.s.crt.GotoXY(1, 24);
      m.s.crt.Write("fertig");
      m.s.crt.ReadKey();
    });
    const size_t tones = st.h.Tones().size();
    st.Keys(c.keys);
    if (!c.notice.empty()) {
      EXPECT_NE(st.RowWith(c.notice), 0) << c.name;
      EXPECT_TRUE(Has(st.HelpLine(), "Weiter mit ESCAPE")) << c.name;
      st.Keys({"Esc"});
    }
    // Row 4 holds the title of an open pull-down. After a failed submenu the parent is still there
    // and needs an Esc of its own.
    EXPECT_EQ(Has(st.h.RowText(4), "Programme"), c.pullDownAfter) << c.name;
    if (c.pullDownAfter) st.Keys({"Esc"});
    EXPECT_TRUE(Has(st.h.RowText(24), "fertig")) << c.name << ": the bar waits again";
    EXPECT_EQ(st.RowWith("Fremd"), 0) << c.name;
    EXPECT_EQ(st.h.Tones().size(), tones) << c.name << ": no beep";
    // This Esc answers the ReadKey at the end of the body.
    st.Keys({"Esc"});
    EXPECT_EQ(st.Finish(), 0) << c.name;
  }
}

TEST(Menus, AWideBoxMovesLeftToEndAtColumn80) {
  // Bar items of 6, 19, 19 and 15 columns before the fourth menu's box; 68 with it and Ende.
  const char* names[] = {"@Menu1............", "@Menu2............", "@Menu3.......", "@x"};
  std::string keys;
  for (int n = 1; n <= 4; ++n) {
    keys += "GROUP" + std::to_string(n) + ": EVERYONE\nMENU" + std::to_string(n) + ": " + names[n - 1] + "\n";
  }
  MenusStation st(Dos(keys + "MENUSTART4\n#@Zwanzig Zeichen..\nX\nMENUEND\n"));
  st.Start([](Modules& m) { m.menus.ShowUserMenu(4); });
  // The label has 17 characters and the box 25 columns. Placed under its bar item it would pass
  // the right edge, so it is moved left to begin at 80 - 25 + 1 = 56.
  EXPECT_TRUE(st.BoxAt(56, 3, 80, 7));
  st.Keys({"Esc"});
  EXPECT_EQ(st.Finish(), 0);
}

TEST(Menus, ALabelOf100CharactersGivesABoxThatFits) {
  MenusStation st(OneMenu("#@" + std::string(100, 'L') + "\nX\n"));
  st.Start([](Modules& m) { m.menus.ShowUserMenu(1); });
  // The box takes the full width and stops there, with both frame corners still on the screen.
  EXPECT_TRUE(st.BoxAt(1, 3, 80, 7));
  st.Keys({"Esc"});
  EXPECT_EQ(st.Finish(), 0);
}

TEST(Menus, TheSectionPasswordIsAskedBeforeThePullDownOpens) {
  struct Case {
    const char* typed;
    bool opens;
  } cases[] = {{"geheim", true}, {"falsch", false}};
  for (const Case& c : cases) {
    // A "?" line directly after MENUSTART belongs to the whole section.
    MenusStation st(OneMenu("?geheim\n#@Textverarbeitung\nX\n"));
    uint8_t leaveKey = 99;
    st.Start([&](Modules& m) {
      // Set to a value other than 0 first; otherwise the check that a refused password clears
      // LeaveKey would prove nothing.
      m.state.LeaveKey = menu::leave_key::kLeft;
      m.menus.ShowUserMenu(1);
      leaveKey = m.state.LeaveKey;
    });
    EXPECT_NE(st.h.RowText(13).find("Passwort:"), std::string::npos);
    EXPECT_TRUE(st.BoxAt(28, 12, 51, 14));
    const size_t tones = st.h.Tones().size();
    // The leading quote tells TypeKeys to type the rest as text and not to take it as the name of
    // a key.
    st.Keys({std::string("'") + c.typed, "Enter"});
    EXPECT_EQ(st.RowWith("Textverarbeitung") != 0, c.opens) << c.typed;
    if (c.opens) {
      EXPECT_EQ(st.h.Tones().size(), tones) << c.typed;
      st.Keys({"Esc"});
    } else {
      // One beep for the wrong password. ShowUserMenu has then returned, so no Esc is needed
      // before Finish().
      EXPECT_EQ(st.h.Tones().size(), tones + 1) << c.typed;
    }
    EXPECT_EQ(st.Finish(), 0);
    if (!c.opens) {
      EXPECT_EQ(leaveKey, 0) << "a failed prologue clears LeaveKey";
    }
  }
}

TEST(Menus, AfterASubmenuClosesTheSectionPasswordIsAskedAgain) {
  MenusStation st(OneMenu("?geheim\n&@Werkzeuge\nWERKZEUGE\n") + Dos("WERKZEUGE\n#@Dateien\nDM\nMENUEND\n"));
  st.Start([](Modules& m) { m.menus.ShowUserMenu(1); });
  // The first Enter confirms the password, the second opens the submenu from the highlighted
  // entry.
  st.Keys({"'geheim", "Enter", "Enter"});
  EXPECT_TRUE(Has(st.h.RowText(9), "Dateien"));
  st.Keys({"Esc"});
  // Coming back from a submenu opens the parent section afresh, and its password is part of
  // opening. An Esc here leaves the menu altogether.
  EXPECT_NE(st.h.RowText(13).find("Passwort:"), std::string::npos);
  st.Keys({"Esc"});
  EXPECT_EQ(st.RowWith("Werkzeuge"), 0) << "Esc at the password: nothing opens";
  EXPECT_EQ(st.Finish(), 0);
}

TEST(Menus, EnterOnTextverarbeitungAsksTheParameterAndLaunches) {
  MenusStation st(kDemo);
  st.Start([](Modules& m) {
    m.state.MenuPosition.barItem = 2;
    m.menus.ShowUserMenu(1);
  });
  st.Keys({"Enter"});
  EXPECT_NE(st.RowWith("Dateiname eingeben"), 0);
  // Ctrl+Enter confirms the form; the text typed is put behind the command in the batch file.
  st.Keys({"'BRIEF.TXT", "Ctrl+Enter"});
  EXPECT_EQ(st.Finish(), 0);
  const std::string batch = ReadBytes(st.AppsFolder() / "EXEC12.BAT");
  // The first 35 bytes are the three lines of the entry: 4, 15 and 16 bytes with their line ends.
  EXPECT_EQ(batch.substr(0, 35), "F:\r\nCD \\APPS\\TEXT\r\nTEXT BRIEF.TXT\r\n");
  // The record byte by byte: bar item 2, eight user entries at 2, where 2 stands for the first
  // entry, and the end entry 1. The length 10 is given explicitly.
  EXPECT_EQ(ReadBytes(st.AppsFolder() / "EXEC12.SAV"), std::string("\x02\x02\x02\x02\x02\x02\x02\x02\x02\x01", 10));
}

TEST(Menus, AltAndAHotkeyPicksItsEntry) {
  MenusStation st(kDemo);
  st.Start([](Modules& m) { m.menus.ShowUserMenu(1); });
  st.Keys({"Alt+W"});
  EXPECT_TRUE(st.BoxAt(9, 6, 23, 10));
  st.Keys({"Esc", "Esc"});
  EXPECT_EQ(st.Finish(), 0);
}

TEST(Menus, ASavedEntryPastTheSectionHighlightsTheFirstAndNoPickLeavesTheSection) {
  MenusStation st(OneMenu("#@Eins\nEINS\n#@Zwei\nZWEI\n#@Drei\nDREI\n") +
                  Dos("MENUSTART2\n#@Fremd\n?geheim\nFREMD\nMENUEND\n"));
  int found = -1;
  st.Start([&](Modules& m) {
    // The head itself is not a menu line; the first one hangs on its `next`.
    const pc::FarPtr first = m.file.Line(m.file.MenuLineHead()).next.Get();
    // The section has three entries. A search for a fourth that ignored MENUEND would find "Fremd"
    // in the next section, and with it a pick could start a program from there.
    found = m.menus.FindEntryLine(4, first).IsNull() ? 0 : 1;
    // 9 is past the three entries. The menu must open on the first one, and the pick below must
    // write the position back as 2.
    m.state.MenuPosition.userEntry[0] = 9;
    m.menus.ShowUserMenu(1);
  });
  EXPECT_EQ(found, 0) << "FindEntryLine stops at MENUEND";
  EXPECT_TRUE(Has(st.HelpLine(), " Eins "));
  st.Keys({"Enter"});
  EXPECT_EQ(st.Finish(), 0);
  EXPECT_EQ(ReadBytes(st.AppsFolder() / "EXEC12.BAT").substr(0, 6), "EINS\r\n");
  // Byte 1 is the entry of the first user menu; byte 0 is the bar item.
  EXPECT_EQ(ReadBytes(st.AppsFolder() / "EXEC12.SAV")[1], '\x02');
}

TEST(Menus, ALocalFileWithoutTheStationsSectionIsAppendedOnce) {
  MenusStation st(kDemo.substr(0, kDemo.find("NODEADR:")));
  // The section belongs to another node, so it is read but never matches, and each opening of the
  // end menu could be tempted to load the file again.
  st.WriteLocal(Dos("NODEADR:99999999\n#@Fremd\nX\nMENUEND\n"));
  std::vector<uint32_t> free;
  st.Start([&](Modules& m) {
    // One reading before the first opening and one after each of the 50. Appending the file takes
    // memory once, so exactly one reading may be lower than the one before; a repeated load would
    // lower it again and again.
    free.push_back(m.s.rt.MemAvail());
    for (int i = 0; i < 50; ++i) {
      m.menus.ShowEndMenu();
      free.push_back(m.s.rt.MemAvail());
    }
  });
  for (int i = 0; i < 50; ++i) st.Keys({"Esc"});
  EXPECT_EQ(st.Finish(), 0);
  ASSERT_EQ(free.size(), 51u);
  int drops = 0;
  for (size_t i = 1; i < free.size(); ++i) drops += free[i] < free[i - 1] ? 1 : 0;
  EXPECT_EQ(drops, 1);
  EXPECT_LT(free.back(), free.front());
}

// ---- The demo's own menu file and the demo station's local menu file ----

const std::string kDemoMenu = ReadBytes(SUITE_SOURCE_DIR "/demo/fs1/sys/MENU/ZELLMAR.MEN");
const std::string kDemoLocal = ReadBytes(SUITE_SOURCE_DIR "/demo/fs1/sys/MENU/1B2C3D4E.MEN");

// The label's cells on the screen (rows 2 to 24, as code page 437): 1 when it is drawn as an
// enabled item, 0 when in the hidden-text colour, -1 when it is not there.
int ShownEnabled(const harness::Harness& h, const std::string& label) {
  // Leaves out the bar in row 1 and the help line in row 25, where the same words may stand.
  for (int row = 2; row <= 24; ++row) {
    std::string cells;
    // The cells are gathered as raw code page bytes, so a label with an umlaut has to be passed in
    // that form, with \x81 for ü.
    for (int column = 1; column <= 80; ++column) cells += static_cast<char>(h.Char(column, row));
    // The blanks on both sides keep a label from matching inside a longer word.
    const size_t at = cells.find(" " + label + " ");
    if (at == std::string::npos) continue;
    // The second letter: the first may be the hotkey, drawn in a colour of its own.
    const int column = static_cast<int>(at) + 3;
    // `at` counts from 0 and points to the blank before the label, while columns count from 1. A
    // blank at 7 is column 8, the first letter column 9 and the second column 10, which is 7 + 3.
    // The low four bits of the attribute are the text colour.
    return (h.Attribute(column, row) & 0x0F) == screen::ColourTable()[screen::BoxTextHidden] ? 0 : 1;
  }
  return -1;
}

TEST(DemoMenu, EachUserGetsTheMenusOfTheirGroupsWithTheirEntriesEnabledOrNot) {
  struct Menu {
    std::vector<std::pair<std::string, bool>> entries;  // label, enabled
  };
  // The entries as ANNA sees them; the copies for the other users change single flags. Index 1 is
  // Kalkulation, open to ANNA and CLAUDIA, and index 2 is Dateimanager, open to BERND and CLAUDIA.
  // In the Technik menu Kalkulation is index 2.
  const Menu programme{{{"Textverarbeitung", true},
                        {"Kalkulation", true},
                        {"Dateimanager", false},
                        {"Werkzeuge", true},
                        {"Netzdrucker zuweisen", true},
                        {"Anmelden als ...", true}}};
  Menu programmeBernd = programme;
  programmeBernd.entries[1].second = false;
  programmeBernd.entries[2].second = true;
  Menu programmeClaudia = programme;
  programmeClaudia.entries[2].second = true;
  const Menu buchhaltung{{{"Finanzbuchhaltung", true}, {"Lohnabrechnung", true}, {"Kalkulation", true}}};
  const Menu technik{{{"Dateimanager", true}, {"Stationsinformation", true}, {"Kalkulation", false}}};
  Menu technikClaudia = technik;
  technikClaudia.entries[2].second = true;
  const struct Case {
    const char* user;
    std::string bar;
    std::vector<std::string> helps;
    std::vector<Menu> menus;
  } cases[] = {
      {"ANNA",
       " Info  Programme  Buchhaltung  Ende ",
       {"Programme f\x81r alle Benutzer", "Programme der Buchhaltung"},
       {programme, buchhaltung}},
      {"BERND", " Info  Programme  Technik  Ende ", {"Programme f\x81r alle Benutzer", "Werkzeuge f\x81r die Technik"},
       {programmeBernd, technik}},
      {"CLAUDIA",
       " Info  Programme  Buchhaltung  Technik  Ende ",
       {"Programme f\x81r alle Benutzer", "Programme der Buchhaltung", "Werkzeuge f\x81r die Technik"},
       {programmeClaudia, buchhaltung, technikClaudia}},
  };
  for (const Case& c : cases) {
    MenusStation st(kDemoMenu, c.user);
    std::vector<std::string> helps;
    bool printerQueue = false;
    uint32_t idle = 0;
    st.Start([&](Modules& m) {
      printerQueue = m.file.UsePrinterQueue();
      idle = m.state.IdleLimit;
      for (int k = 1; k <= m.file.UserMenuCount(); ++k) {
        helps.push_back(m.file.UserMenu(k).help.Str());
        // Returns when the menu is closed, so the loop below steps through the menus in this order
        // with one Esc for each.
        m.menus.ShowUserMenu(k);
      }
    });
    EXPECT_EQ(st.h.RowText(1).substr(0, c.bar.size()), c.bar) << c.user;
    for (const Menu& menu : c.menus) {
      for (const auto& [label, enabled] : menu.entries) {
        EXPECT_EQ(ShownEnabled(st.h, label), enabled ? 1 : 0) << c.user << ": " << label;
      }
      st.Keys({"Esc"});
    }
    EXPECT_EQ(st.Finish(), 0) << c.user;
    // Checked after Finish(), because the help texts are gathered one at a time between the menus.
    EXPECT_EQ(helps, c.helps) << c.user;
    EXPECT_TRUE(printerQueue) << c.user;
    EXPECT_EQ(idle, 300u * 18) << c.user;
  }
}

// The password is accepted in small and capital letters, while one letter too many is refused.
TEST(DemoMenu, WerkzeugeLeadsTwoLevelsDownBehindTheSectionPassword) {
  const struct {
    const char* typed;
    bool opens;
  } cases[] = {{"'dos", true}, {"'DOS", true}, {"'doss", false}};
  for (const auto& c : cases) {
    MenusStation st(kDemoMenu);
    st.Start([](Modules& m) { m.menus.ShowUserMenu(1); });
    st.Keys({"Alt+W"});
    EXPECT_EQ(ShownEnabled(st.h, "Stationsinformation"), 1);
    EXPECT_EQ(ShownEnabled(st.h, "Verzeichnis anzeigen"), 1);
    st.Keys({"Alt+D", c.typed, "Enter"});
    // The literal is split because a hex escape takes in every hex digit that follows: written in
    // one piece, the "fe" of "fen" would become part of \x81.
    EXPECT_EQ(ShownEnabled(st.h, "Speicher pr\x81" "fen"), c.opens ? 1 : -1) << c.typed;
    EXPECT_EQ(ShownEnabled(st.h, "Umgebung anzeigen"), c.opens ? 1 : -1) << c.typed;
    EXPECT_EQ(st.RowWith("nicht gefunden"), 0) << "every submenu's section is there";
    // A refused password leaves the test one level higher, so one Esc fewer closes the menus.
    st.Keys(c.opens ? std::vector<std::string>{"Esc", "Esc", "Esc"} : std::vector<std::string>{"Esc", "Esc"});
    EXPECT_EQ(st.Finish(), 0) << c.typed;
  }
}

TEST(DemoMenu, TheStationsLocalMenuComesFromItsOwnFile) {
  // Makes sure that the entries seen below can come from the local file alone.
  ASSERT_EQ(kDemoMenu.find("NODEADR"), std::string::npos) << "the station's section is not in ZELLMAR.MEN";
  MenusStation st(kDemoMenu);
  st.WriteLocal(kDemoLocal);
  st.Start([](Modules& m) { m.menus.ShowEndMenu(); });
  EXPECT_EQ(ShownEnabled(st.h, "Lokales Menu"), 1);
  EXPECT_EQ(ShownEnabled(st.h, "Drucker?"), 1);
  st.Keys({"Alt+L"});
  EXPECT_EQ(ShownEnabled(st.h, "Scanner"), 1);
  EXPECT_EQ(ShownEnabled(st.h, "Laufwerk C: anzeigen"), 1);
  st.Keys({"Esc", "Esc"});
  EXPECT_EQ(st.Finish(), 0);
}

// The entries whose blocks matter beyond one program: the login as another user with its
// comment line, and the entry behind a password.
TEST(DemoMenu, TheLoginAndTheLohnabrechnungWriteTheirBatchFiles) {
  const struct {
    int menu;
    std::vector<std::string> keys;
    // The lines of the entry. The check adds what both batch files end with: back to the program's
    // drive and directory, then ZM.
    std::string batch;
  } cases[] = {
      {1,
       {"Alt+A", "'BERND", "Ctrl+Enter"},
       "LOGIN FS1/BERND\r\nIF ERRORLEVEL 1 PAUSE\r\n"},
      {2, {"Alt+L", "'lohn", "Enter"}, "G:\r\nCD \\FIBU\r\nFIBU /LOHN\r\n"},
  };
  for (const auto& c : cases) {
    MenusStation st(kDemoMenu);
    st.Start([&](Modules& m) { m.menus.ShowUserMenu(c.menu); });
    st.Keys(c.keys);
    EXPECT_EQ(st.Finish(), 0);
    // The whole file is compared, so a comment line of the entry that slipped into the batch would
    // show up.
    EXPECT_EQ(ReadBytes(st.AppsFolder() / "EXEC12.BAT"), c.batch + "C:\r\nCD C:\\APPS\r\nZM\r\n");
  }
}

}  // namespace
