// The hotkey convention, the menu bar's keys, mouse and layout, the help line, the clock and
// the notice box.

#include "src/dialogs/menu_bar.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform/pc/cp437.h"
#include "src/dialogs/hotkey.h"
#include "tests/src/dialogs/dialog_fixture.h"

namespace {

using namespace pc::literals;
using dialog_test::Blank;
using dialog_test::Cells;
using dialog_test::Dialogs;
using dialog_test::Keys;
using dialog_test::Modules;
using dialog_test::Rig;

// Positions count from 1, and 0 means that no marker applies. HotkeyPosition counts the marker
// itself, so " @Ende " gives 3, while LabelWidth leaves it out and gives 6. The code is the scan
// code that Alt with the letter or digit returns: 18 for E, 49 for N, 120 for 1. Without a usable
// marker the first non-blank character supplies it, as in " nein " and "Ende@".
TEST(Hotkey, MarkerOrFirstNonBlankGivesTheHotkeyAndItsAltCode) {
  const struct {
    std::string label;
    int position, width, firstNonBlank;
    uint8_t code;
    std::string stripped;
  } cases[] = {
      {" @Ende ", 3, 6, 2, 18, " Ende "},
      {" nein ", 0, 6, 2, 49, " nein "},
      {" @ende ", 3, 6, 2, 18, " ende "},
      {"Ende@", 0, 4, 1, 18, "Ende"},            // a marker in the last place marks nothing
      {std::string("@Übersicht"_cp437), 2, 9, 1, 0, std::string("Übersicht"_cp437)},  // no letter or digit: no Alt key
      {"  @1 Eins", 4, 8, 3, 120, "  1 Eins"},
      {"   ", 0, 3, 0, 0, "   "},                // blanks only: no hotkey at all
      {"", 0, 0, 0, 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dialogs::HotkeyPosition(c.label), c.position) << c.label;
    EXPECT_EQ(dialogs::LabelWidth(c.label), c.width) << c.label;
    EXPECT_EQ(dialogs::FirstNonBlank(c.label), c.firstNonBlank) << c.label;
    EXPECT_EQ(dialogs::HotkeyCode(c.label), c.code) << c.label;
    // StripHotkey changes its argument, so it works on a copy. It returns true whenever a marker
    // was removed, even the one at the end of "Ende@" that marks nothing.
    std::string s = c.label;
    int at = -1;
    EXPECT_EQ(dialogs::StripHotkey(s, at), c.label.find('@') != std::string::npos) << c.label;
    EXPECT_EQ(s, c.stripped);
  }
}

// The labels take columns 1 to 6, 7 to 12 and 13 to 20. Label 2 is selected and has the background
// 2, the others have 7. The hotkey letter keeps the background of its label and takes the
// foreground 4, which makes 0x24 at column 8 and 0x74 at columns 2 and 14. The label without a
// marker gets its first letter treated the same way.
TEST(Hotkey, LabelsShowTheHotkeyUpperCasedInTheHotkeyColourOnTheLabelsBackground) {
  Rig rig;
  dialog_test::Start(rig, false, [](Modules&, Dialogs& d) {
    d.bar.MenuBarAdd(" @Ende ", "");
    d.bar.MenuBarAdd(" nein ", "");
    d.bar.MenuBarAdd(" @ändern "_cp437, "");
    d.bar.MenuBarDraw(2, true);
  });
  EXPECT_EQ(Cells(rig, 1, 1, 21), std::string(" Ende  Nein  Ändern "_cp437) + " ");
  const struct {
    int column;
    uint8_t attr;
  } cells[] = {{1, 0x70}, {2, 0x74}, {3, 0x70}, {7, 0x20}, {8, 0x24}, {9, 0x20}, {14, 0x74}, {21, 0x70}, {80, 0x70}};
  for (const auto& c : cells) EXPECT_EQ(rig.h.Attribute(c.column, 1), c.attr) << c.column;
}

// Labels 1 to 5: Datei, Bearbeiten, Ende, Übersicht (no Alt key), Dateien (Alt+D again).
void FiveLabels(dialogs::MenuBar& bar) {
  bar.MenuBarAdd(" @Datei ", "Hilfe eins");
  bar.MenuBarAdd(" @Bearbeiten ", "Hilfe zwei");
  bar.MenuBarAdd(" @Ende ", "Hilfe drei");
  bar.MenuBarAdd(" @Übersicht "_cp437, "Hilfe vier");
  bar.MenuBarAdd(" @Dateien ", "Hilfe fünf"_cp437);
}

// The result is the number of the picked label, or 0 for Esc, and selected follows a pick but
// keeps its value on Esc. The letters M and K have the byte values 77 and 75, which are also the
// scan codes of Right and Left, and they move the highlight like those keys. After Alt with a
// letter the help of the label highlighted before stays: from label 2, Alt+E picks 3 and leaves
// "Hilfe zwei".
TEST(MenuBar, KeysMoveWithWrapAndPickAndTheHelpLineIsBlankedOnlyAfterEnterOrEsc) {
  const struct {
    int start;
    std::vector<std::string> keys;
    int result, selected;
    std::string help;  // the help line afterwards, trimmed; empty for blank
  } cases[] = {
      {1, {"Left", "Enter"}, 5, 5, ""},
      {5, {"Right", "Enter"}, 1, 1, ""},
      {1, {"M", "M", "Enter"}, 3, 3, ""},
      {2, {"K", "Enter"}, 1, 1, ""},
      {2, {"Esc"}, 0, 2, ""},
      {2, {"Alt+E"}, 3, 3, "Hilfe zwei"},
      {4, {"Alt+D"}, 1, 1, "Hilfe vier"},  // the first of two labels with one code
      {0, {"Enter"}, 5, 5, ""},            // 0 is the last label
      {9, {"Enter"}, 1, 1, ""},            // beyond the count is the first
      {1, {"Down", "x", "Tab", "Enter"}, 1, 1, ""},  // unknown keys change nothing
  };
  for (const auto& c : cases) {
    Rig rig;
    // A value that no case expects, so a run that does not return is noticed.
    int result = -9;
    int selected = c.start;
    dialog_test::Start(rig, false, [&](Modules&, Dialogs& d) {
      FiveLabels(d.bar);
      result = d.bar.MenuBarRun(selected, false);
    });
    Keys(rig, c.keys);
    ASSERT_EQ(rig.h.Outcome().end, pc::RunEnd::kExited) << c.keys.front();
    EXPECT_EQ(result, c.result) << c.start << " " << c.keys.front();
    EXPECT_EQ(selected, c.selected) << c.start << " " << c.keys.front();
    std::string help = rig.h.RowText(25);
    EXPECT_EQ(Blank(help) ? "" : help.substr(help.find_first_not_of(' '), c.help.size()), c.help)
        << c.start << " " << c.keys.front();
    // The shift drops the foreground, as just the background counts on a line that may be blank.
    EXPECT_EQ(rig.h.Attribute(1, 25) >> 4, 7) << "the help line's background";
  }
}

// The label with Ü has the hotkey code 0, so a key that arrives as zero would match it if the bar
// compared codes without excluding zero.
TEST(MenuBar, AZeroScanCodePicksNoLabelWhoseHotkeyIsNoLetter) {
  // F1 comes back as 0, 0 once the hotkey's procedure ran; Ctrl+Break leaves a 0000h word.
  for (const char* key : {"F1", "Ctrl+Break"}) {
    Rig rig;
    int result = -9;
    int hotkeyRuns = 0;
    dialog_test::Start(rig, false, [&](Modules& m, Dialogs& d) {
      m.crt.SetHotkey(screen::key::kF1, [&] {
        ++hotkeyRuns;
        // The procedure opens a window and closes it at once, so F1 does real drawing in the
        // middle of the bar's wait for a key.
        d.windows.CloseWindow(d.windows.OpenWindow(10, 5, 40, 10, 15, 1, 15, 15, 1, "", true, true));
      });
      FiveLabels(d.bar);
      int selected = 1;
      result = d.bar.MenuBarRun(selected, false);
    });
    rig.h.Type(key);
    // The bar must still be waiting here. Esc afterwards ends it with 0, which also shows that it
    // goes on reading keys after the zero.
    EXPECT_EQ(rig.h.Outcome().end, pc::RunEnd::kRunning) << key << " picked something";
    rig.h.Type("Esc");
    EXPECT_EQ(result, 0) << key;
    EXPECT_EQ(hotkeyRuns, std::string(key) == "F1" ? 1 : 0);
  }
}

// The five labels are 7, 12, 6, 11 and 9 columns wide and end at column 45, so column 70 lies on
// the bar's row but on no label. A pick takes effect when the button is released, not when it is
// pressed.
TEST(MenuBar, TheLeftButtonAloneOverALabelPicksItTheBlankRestOfTheRowDoesNothing) {
  Rig rig(crt_test::Options(dialog_test::WithMouse()));
  int result = -9;
  int selected = 1;
  dialog_test::Start(rig, true, [&](Modules&, Dialogs& d) {
    FiveLabels(d.bar);
    result = d.bar.MenuBarRun(selected, false);
  });
  rig.h.MoveMouse(70, 1);  // beyond the labels
  rig.h.MouseDown();
  rig.h.RunFor(pc::TickTime(3));
  rig.h.MouseUp();
  rig.h.RunFor(pc::TickTime(3));
  EXPECT_EQ(rig.h.Outcome().end, pc::RunEnd::kRunning);
  rig.h.MoveMouse(12, 1);  // " Bearbeiten " spans columns 8 to 19
  rig.h.MouseDown();
  rig.h.RunFor(pc::TickTime(3));
  EXPECT_EQ(rig.h.Outcome().end, pc::RunEnd::kRunning) << "it waits for the release";
  rig.h.MouseUp();
  rig.h.RunFor(pc::TickTime(3));
  ASSERT_EQ(rig.h.Outcome().end, pc::RunEnd::kExited);
  EXPECT_EQ(result, 2);
  // Text of length 10 starts at column 36, index 35. It is the help of label 1, which was
  // highlighted before the click, and not that of the picked label 2.
  EXPECT_EQ(rig.h.RowText(25).find("Hilfe eins"), 35u) << "the help line stays after a mouse pick";
}

TEST(MenuBar, LabelsWiderThanTheRowContinueOnRowTwoAndAnEmptyBarDrawsNothing) {
  Rig rig;
  int empty = 0, emptyRun = 0;
  std::vector<uint8_t> pristine;
  dialog_test::Start(rig, false, [&](Modules& m, Dialogs& d) {
    int selected = 1;
    // Both calls have to come before the first MenuBarAdd, as they test a bar without labels. The
    // page is copied right after them, before the long labels are drawn.
    emptyRun = d.bar.MenuBarRun(selected, false);
    empty = d.bar.MenuBarDraw(1, false);
    pristine = dialog_test::PageBytes(m.rt.Mem());
    for (const char* label : {"aaaaaaaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbbbbbbb", "cccccccccccccccccccc",
                              "dddddddddddddddddddd", "eeeeeeeeeeeeeeeeeeeeXXX"}) {
      d.bar.MenuBarAdd(label, "");
    }
    // Four labels of 20 fill row 1 up to column 80, so the fifth starts on row 2. It loses its XXX
    // at the limit of 20, and the shade character still at column 21 shows that row 2 is not
    // filled up with blanks.
    d.bar.MenuBarDraw(0, true);
  });
  // The page holds pairs of character and attribute, so a step of two visits the characters. 0xB0
  // is the shade that covers the screen before anything is drawn.
  for (size_t i = 0; i < pristine.size(); i += 2) ASSERT_EQ(pristine[i], 0xB0) << "nothing drawn";
  EXPECT_EQ(empty, dialogs::MenuBar::kEmpty);
  EXPECT_EQ(emptyRun, dialogs::MenuBar::kEmpty);
  EXPECT_EQ(Cells(rig, 2, 1, 21), "E" + std::string(19, 'e') + "\xB0") << "cut to 20, no blanks added";
  EXPECT_EQ(rig.h.Char(80, 1), 'd');
}

TEST(MenuBar, TheHelpLineIsCentred) {
  // The first column is 41 less half the length, rounded down. Length 21 gives 41 - 10 = 31 and
  // ends at 51, so an odd length puts the extra character on the right.
  const struct {
    size_t length;
    int first, last;
  } cases[] = {{20, 31, 50}, {21, 31, 51}, {1, 41, 41}, {80, 1, 80}};
  for (const auto& c : cases) {
    Rig rig;
    dialog_test::Start(rig, false, [&](Modules& m, Dialogs& d) {
      // Row 25 lies outside this window, so ShowHelpLine must leave the window to draw and then
      // put back both the window and the cursor. Comparing the whole state by bytes catches a
      // change in any of its fields.
      m.crt.SetWindow(5, 5, 20, 10);
      m.crt.GotoXY(3, 4);
      const screen::TextState before = m.crt.GetTextState();
      d.bar.ShowHelpLine(std::string(c.length, 'h'));
      const screen::TextState after = m.crt.GetTextState();
      EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "the caller's state is kept";
    });
    const std::string row = rig.h.RowCp437(25);
    EXPECT_EQ(row.find('h'), static_cast<size_t>(c.first - 1)) << c.length;
    EXPECT_EQ(row.rfind('h'), static_cast<size_t>(c.last - 1)) << c.length;
    EXPECT_EQ(rig.h.Attribute(1, 25), 0x70);
  }
}

TEST(MenuBar, TheClockShowsTheTimeOfDayOncePerSecondAndLeavesTheCallerAlone) {
  harness::HarnessOptions options = crt_test::Options();
  // A one-digit hour and minute show the padding: the hour gets a blank, the minute a zero, which
  // gives " 9:05:07".
  options.start = pc::DateTime{1994, 3, 7, 9, 5, 7, 0};
  Rig rig(options);
  std::vector<std::string> texts;
  bool stateKept = false;
  uint8_t afterBar = 0;
  std::string firstClock;
  dialog_test::Start(rig, false, [&](Modules& m, Dialogs& d) {
    EXPECT_EQ(d.bar.LastClockSecond(), 0);
    // The window, the colour and the visible cursor are all set apart from what the clock uses, so
    // a ShowClock that failed to restore one of them would show up in the comparison.
    m.crt.SetWindow(10, 10, 30, 12);
    m.crt.SetTextAttr(0x1F);
    m.crt.GotoXY(4, 2);
    m.crt.ShowCursor();
    const screen::TextState before = m.crt.GetTextState();
    d.bar.ShowClock();
    // The page is copied inside the program because the bar drawn later covers these cells.
    // Columns 71 and 80 must still hold the shade: the clock takes just 72 to 79.
    const std::vector<uint8_t> page = dialog_test::PageBytes(m.rt.Mem());
    for (int c = 71; c <= 80; ++c) firstClock += static_cast<char>(page[2 * (c - 1)]);
    // ClockText gives a text once per second. ShowClock has already used second 7, so this call
    // returns an empty string and the one after the delay returns second 8.
    texts.push_back(d.bar.ClockText());  // the same second
    m.crt.Delay(1000);
    texts.push_back(d.bar.ClockText());
    const screen::TextState after = m.crt.GetTextState();
    stateKept = std::memcmp(&before, &after, sizeof before) == 0 && !m.crt.CursorHidden();
    // A bar drawn over the clock has it back at the next ShowClock, in the same second.
    d.bar.MenuBarAdd(" @Ende ", "");
    d.bar.MenuBarDraw(1, true);
    // Index 2 * 71 is the character at column 72, the first cell of the clock.
    afterBar = dialog_test::PageBytes(m.rt.Mem())[2 * 71];
    d.bar.ShowClock();
  });
  EXPECT_EQ(firstClock, "\xB0 9:05:07\xB0");
  EXPECT_EQ(afterBar, ' ') << "the bar's blanks over the clock";
  EXPECT_EQ(Cells(rig, 1, 71, 80), "  9:05:08 ");
  for (int c = 72; c <= 79; ++c) EXPECT_EQ(rig.h.Attribute(c, 1), 0x70);
  EXPECT_EQ(texts, (std::vector<std::string>{"", " 9:05:08"}));
  EXPECT_TRUE(stateKept);
  // The cursor went to 4, 2 within a window that starts at 10, 10, which is column 13 and row 11
  // of the screen.
  EXPECT_EQ(rig.h.Cursor().column, 13);
  EXPECT_EQ(rig.h.Cursor().row, 11);
}

// The box is the text plus two columns on each side: 29 + 4 = 33, from column 24 to 56. The old
// help line is drawn before the page is copied, so the comparison at the end also covers row 25,
// which the notice overwrites while it waits.
TEST(MenuBar, ANoticeWaitsForEscapeAndGivesTheWholeScreenBack) {
  Rig rig;
  std::vector<uint8_t> before;
  dialog_test::Start(rig, false, [&](Modules& m, Dialogs& d) {
    d.bar.ShowHelpLine("alte Hilfe");
    before = dialog_test::PageBytes(m.rt.Mem());
    d.bar.NoticeBox(std::string(29, 'n'), "Weiter mit ESCAPE");
  });
  EXPECT_EQ(rig.h.Char(24, 11), 0xDA);
  EXPECT_EQ(rig.h.Char(56, 13), 0xD9);
  EXPECT_EQ(Cells(rig, 12, 26, 54), std::string(29, 'n'));
  EXPECT_EQ(rig.h.Attribute(26, 12), 0xCE) << "error colours";
  EXPECT_NE(rig.h.RowText(25).find("Weiter mit ESCAPE"), std::string::npos);
  // None of these may close the box, not even Enter.
  Keys(rig, {"Enter", "q", "Alt+E"});
  EXPECT_EQ(rig.h.Outcome().end, pc::RunEnd::kRunning);
  rig.h.Type("Esc");
  ASSERT_EQ(rig.h.Outcome().end, pc::RunEnd::kExited);
  EXPECT_EQ(dialog_test::PageBytes(rig.h.Mem()), before);
}

}  // namespace

namespace {

// One function per kind of record, each run in a fresh program, so a heap used up by one case does
// not reach the next.
TEST(DialogRecords, NoHeapForABarLabelABoxItemOrAListItemIsTheScreenLayersHeapError) {
  const std::function<void(Dialogs&)> adds[] = {
      [](Dialogs& d) { d.bar.MenuBarAdd(" @Ende ", ""); },
      [](Dialogs& d) { d.box.ChoiceAdd("@Eins", "", true); },
      [](Dialogs& d) { d.box.ChoiceAddSeparator(); },
      [](Dialogs& d) { d.list.AddListItem("Eintrag"); },
  };
  for (const auto& add : adds) {
    Rig rig;
    bool returned = false;
    dialog_test::Start(rig, false, [&](Modules& m, Dialogs& d) {
      // Takes blocks until not even 16 bytes can be had. They are not given back, as the add that
      // follows has to find the heap used up.
      while (!m.rt.GetMem(16).IsNull()) {
      }
      add(d);
      // The failed add ends the program with code 251 instead of returning, so this line must not
      // be reached.
      returned = true;
    });
    ASSERT_EQ(rig.h.Outcome().end, pc::RunEnd::kExited);
    EXPECT_EQ(rig.h.Outcome().exitCode, 251);
    EXPECT_FALSE(returned);
    std::string screen;
    for (int row = 1; row <= 25; ++row) screen += rig.h.RowText(row);
    EXPECT_NE(screen.find("QZ_CRT Heap Error!"), std::string::npos);
  }
}

}  // namespace
