// The form editor: the line editor's keys, moving between fields, yes/no and number fields
// with their error boxes, storing, Esc, the help window, and running out of heap.

#include "src/dialogs/form_editor.h"

#include <gtest/gtest.h>

#include "platform/pc/cp437.h"
#include "tests/src/dialogs/dialog_fixture.h"

namespace {

using namespace pc::literals;
using dialog_test::Cells;
using dialog_test::Dialogs;
using dialog_test::Keys;
using dialog_test::Modules;
using dialog_test::Rig;

// The frame's corner at (10, 5) is the origin for the fields: window column 2, row 1 is screen
// column 12, row 6. After the six characters of "Zahl: " the field starts at column 18, which is
// where the screen checks below look.
void OpenFormWindow(Dialogs& d) {
  d.windows.OpenWindow(10, 5, 70, 20, 14, 1, 15, 14, 12, " Formular ", true, true);
}

// The field has four cells and the cursor counts from 1. End goes to the cell after the last
// character, so "AB  " gives 3, but never past the last cell, so "ABCD" gives 4. Storing drops
// trailing blanks. Insert pushes the last character out: "ABCD" at 2 becomes "A BC". Esc gives
// back the old text but not the old cursor.
TEST(InputLine, KeysEditTheWorkingTextAndEndWithTheirCode) {
  const struct {
    std::string text;
    int cursor;
    std::vector<std::string> keys;
    std::string after;
    int endCursor;
    // The key is a character code or a scan code: 13 is Enter, 10 Ctrl+Enter, 27 Esc, 9 Tab and 15
    // Shift+Tab; 72, 80, 75 and 77 are Up, Down, Left and Right. Backspace in the first cell
    // reports Left, and a character typed into the last cell reports Right.
    uint8_t key;
  } cases[] = {
      {"AB  ", 1, {"End", "Enter"}, "AB", 3, 13},
      {"ABCD", 1, {"End", "Enter"}, "ABCD", 4, 13},
      {"", 3, {"End", "Enter"}, "", 1, 13},
      {"ABCD", 2, {"Insert", "Enter"}, "A BC", 2, 13},
      {"ABCD", 4, {"Insert", "Enter"}, "ABCD", 4, 13},  // not before the last cell
      {"ABCD", 2, {"Del", "Enter"}, "ACD", 2, 13},
      {"ABCD", 3, {"Backspace", "Enter"}, "ACD", 2, 13},
      {"ABCD", 3, {"Ctrl+Y", "Enter"}, "", 1, 13},
      {"ABCD", 2, {"x", "Enter"}, "AxCD", 3, 13},
      {"ABCD", 1, {"Right", "Home", "q", "Enter"}, "qBCD", 2, 13},
      {"ABCD", 4, {"z"}, "ABCz", 4, 77},  // the last cell stores and moves on
      {"ABCD", 1, {"Left"}, "ABCD", 1, 75},
      {"ABCD", 1, {"Backspace"}, "ABCD", 1, 75},
      {"ABCD", 4, {"Right"}, "ABCD", 4, 77},
      {"ABCD", 2, {"x", "y", "Esc"}, "ABCD", 4, 27},
      {"  AB", 1, {"Tab"}, "  AB", 1, 9},  // leading blanks stay
      {"AB", 1, {"Shift+Tab"}, "AB", 1, 15},
      {"AB", 1, {"Up"}, "AB", 1, 72},
      {"AB", 1, {"Down"}, "AB", 1, 80},
      {"AB", 1, {"Ctrl+Enter"}, "AB", 1, 10},
      {"AB", 1, {"F2", "F1", "Ctrl+Break", "Alt+X", "Enter"}, "AB", 1, 13},  // nothing lands in the field
  };
  for (const auto& c : cases) {
    Rig rig;
    std::string text = c.text;
    // The cursor is passed by reference: it sets the starting cell and comes back as the cell
    // where editing ended.
    uint8_t cursor = static_cast<uint8_t>(c.cursor);
    uint8_t key = 0;
    int helpWindows = 0;
    dialog_test::Start(rig, false, [&](Modules& m, Dialogs& d) {
      m.crt.SetHotkey(screen::key::kF1, [&] { ++helpWindows; });
      OpenFormWindow(d);
      // Of the three numbers after the text, 5 and 3 place the field in the window and 4 is its
      // width, which "ABCD" fills exactly.
      d.form.InputLine(text, 5, 3, 4, 0, 7, true, true, cursor, key);
    });
    Keys(rig, c.keys);
    // Every key list ends with a key that leaves the field, so a program still running means that
    // key was not accepted.
    ASSERT_EQ(rig.h.Outcome().end, pc::RunEnd::kExited) << c.text << " " << c.keys.front();
    EXPECT_EQ(text, c.after) << c.text << " " << c.keys.front();
    EXPECT_EQ(cursor, c.endCursor) << c.text << " " << c.keys.front();
    EXPECT_EQ(key, c.key) << c.text << " " << c.keys.front();
  }
}

// Fields A, a caption, B, C: three-cell text fields at rows 1, 3, 4 (the caption on row 2).
struct ThreeFields {
  std::string a, b, c;
  // 99 is none of the codes these forms end with, so a run that never returned cannot pass for one
  // that did.
  uint8_t result = 99;
};
dialog_test::Body RunThree(ThreeFields& f, int startField) {
  // The form works on the strings in `f` directly, so `f` has to outlive the run. Fields are
  // numbered in the order they are added and the caption counts: A is 1, the caption 2, B 3 and C
  // 4.
  return [&f, startField](Modules&, Dialogs& d) {
    OpenFormWindow(d);
    d.form.FormAddString("A: ", "", f.a, 2, 1, 3, 1);
    d.form.FormAddText("Zwischentitel", 2, 2);
    d.form.FormAddString("B: ", "", f.b, 2, 3, 3, 1);
    d.form.FormAddString("C: ", "", f.c, 2, 4, 3, 1);
    f.result = d.form.FormRun(startField);
  };
}

// The "Q" typed at the end lands in whichever field has the cursor, so the three strings show
// where the keys led. Start field 5 wraps over the four declared entries to field 1. In the empty
// three-cell B, two Rights reach the last cell and the third moves on to C.
TEST(FormRun, MovesBetweenFieldsWithWrapAndPassesCaptions) {
  const struct {
    int start;
    std::vector<std::string> keys;
    std::string a, b, c;  // after "Q" and Ctrl+Enter
  } cases[] = {
      {1, {}, "Q", "", ""},
      {1, {"a", "b", "c"}, "abc", "Q", ""},  // a character in the last cell moves on
      {1, {"Tab"}, "", "Q", ""},
      {1, {"Tab", "Tab", "Tab"}, "Q", "", ""},
      {1, {"Up"}, "", "", "Q"},
      {1, {"Shift+Tab"}, "", "", "Q"},
      {1, {"Tab", "Left"}, "Q", "", ""},
      {1, {"Tab", "Backspace"}, "Q", "", ""},
      {1, {"Tab", "Right", "Right", "Right"}, "", "", "Q"},
      {1, {"Enter", "Enter", "Enter"}, "Q", "", ""},
      {2, {}, "", "Q", ""},  // a start on the caption goes on to the next field
      {5, {}, "Q", "", ""},  // counted with wrap
  };
  for (const auto& c : cases) {
    Rig rig;
    ThreeFields f;
    dialog_test::Start(rig, false, RunThree(f, c.start));
    Keys(rig, c.keys);
    Keys(rig, {"Q", "Ctrl+Enter"});
    ASSERT_EQ(rig.h.Outcome().end, pc::RunEnd::kExited) << c.start;
    // 10 is the code of Ctrl+Enter, which stores the current field and ends the form from any
    // field.
    EXPECT_EQ(f.result, 10);
    const std::string what = std::to_string(c.start) + (c.keys.empty() ? "" : " " + c.keys.front());
    EXPECT_EQ(f.a, c.a) << what;
    EXPECT_EQ(f.b, c.b) << what;
    EXPECT_EQ(f.c, c.c) << what;
  }
}

// Tab stores "x" in A and " y" in B as each field is left. In C the old text is cleared and "z"
// typed, but Esc drops that edit, so C is still "old".
TEST(FormRun, EscKeepsTheFieldBeingEditedAndWhatEarlierFieldsStored) {
  Rig rig;
  ThreeFields f;
  f.c = "old";
  dialog_test::Start(rig, false, RunThree(f, 1));
  Keys(rig, {"x", "Tab", "Space", "y", "Tab", "Ctrl+Y", "z", "Esc"});
  ASSERT_EQ(rig.h.Outcome().end, pc::RunEnd::kExited);
  EXPECT_EQ(f.result, 27);
  EXPECT_EQ(f.a, "x");
  EXPECT_EQ(f.b, " y") << "leading blanks stay, trailing ones go";
  EXPECT_EQ(f.c, "old");
}

TEST(FormRun, TheMouseEndsWithARightClickAndADoubleClickMovesOnLikeEnter) {
  for (const bool right : {false, true}) {
    Rig rig(crt_test::Options(dialog_test::WithMouse()));
    ThreeFields f;
    dialog_test::Start(rig, true, RunThree(f, 1));
    if (right) {
      // The click is away from the fields, and a right click there ends the form with Esc's code.
      rig.h.Click(60, 22, harness::MouseButton::kRight);
      rig.h.RunFor(pc::TickTime(4));
      ASSERT_EQ(rig.h.Outcome().end, pc::RunEnd::kExited);
      EXPECT_EQ(f.result, 27);
      continue;
    }
    rig.h.DoubleClick(60, 22, 2);
    // The double click needs more time than a single one, because both clicks and the pause
    // between them have to be seen before "Q" is typed.
    rig.h.RunFor(pc::TickTime(12));
    Keys(rig, {"Q", "Ctrl+Enter"});
    ASSERT_EQ(rig.h.Outcome().end, pc::RunEnd::kExited);
    EXPECT_EQ(f.b, "Q");
  }
}

// The capitals H, P, K and M share their codes with the arrows, so they leave the field without
// changing it. H and K go back, which from the first field wraps to Zwei; P and M go on to Eins. A
// 7 is shown as NEIN and stays 7, because the keys in that case toggle nothing.
TEST(FormRun, YesNoFieldsToggleWithTheirKeysAndLeaveWithTheArrowCodes) {
  const struct {
    uint8_t start;
    std::vector<std::string> keys;
    uint8_t value;
    std::string shown;
    std::string first, second;  // where "Q" went
  } cases[] = {
      {0, {"+"}, 1, "[ JA ]", "Q", ""},
      {0, {"J"}, 1, "[ JA ]", "Q", ""},
      {0, {"j"}, 1, "[ JA ]", "Q", ""},
      {1, {"-"}, 0, "[NEIN]", "Q", ""},
      {1, {"N"}, 0, "[NEIN]", "Q", ""},
      {1, {"n"}, 0, "[NEIN]", "Q", ""},
      {7, {"x", "1", "Space"}, 7, "[NEIN]", "Q", ""},  // only 1 is yes
      {1, {"H"}, 1, "[ JA ]", "", "Q"},
      {1, {"P"}, 1, "[ JA ]", "Q", ""},
      {1, {"K"}, 1, "[ JA ]", "", "Q"},
      {1, {"M"}, 1, "[ JA ]", "Q", ""},
  };
  for (const auto& c : cases) {
    Rig rig;
    uint8_t value = c.start;
    std::string first, second;
    std::string shown;
    dialog_test::Start(rig, false, [&](Modules&, Dialogs& d) {
      OpenFormWindow(d);
      d.form.FormAddBool("Frage: ", "", value, 2, 1);
      d.form.FormAddString("Eins: ", "", first, 2, 2, 5, 1);
      d.form.FormAddString("Zwei: ", "", second, 2, 3, 5, 1);
      d.form.FormRun(1);
    });
    Keys(rig, c.keys);
    // The field is read before the form is left, since the window may be gone afterwards. "Frage:
    // " takes seven cells from column 12, so the value starts at 19.
    shown = Cells(rig, 6, 19, 24);
    // The four arrow letters have already left the yes/no field. After the other keys the cursor
    // is still there, and without this Tab the "Q" would not reach a text field.
    if (c.keys.front().size() == 1 && std::string("HPKM").find(c.keys.front()) == std::string::npos) {
      Keys(rig, {"Tab"});
    }
    Keys(rig, {"Q", "Ctrl+Enter"});
    ASSERT_EQ(rig.h.Outcome().end, pc::RunEnd::kExited) << c.keys.front();
    EXPECT_EQ(value, c.value) << c.keys.front();
    EXPECT_EQ(shown, c.shown) << c.keys.front();
    EXPECT_EQ(first, c.first) << c.keys.front();
    EXPECT_EQ(second, c.second) << c.keys.front();
  }
}

// The field is three cells wide and allows 1 to 255. "256" and "abc" need no Enter, because the
// third character fills the last cell and leaves the field, which starts the check.
TEST(FormRun, ANumberOutOfRangeOrNoNumberGetsItsBoxAndZeroToEditAgain) {
  const struct {
    std::vector<std::string> keys;  // after Ctrl+Y clears the field
    // The text is in CP437, where ß is one byte, so its size is also the number of cells it takes
    // on the screen.
    std::string box;                // empty for none
    int left, right;
  } cases[] = {
      {{"0", "Enter"}, "Zahl zu klein!", 31, 49},
      {{"2", "5", "6"}, std::string("Zahl zu groß!"_cp437), 32, 48},
      {{"a", "b", "c"}, "falsches Zahlenformat!", 27, 53},
      {{"Enter"}, "falsches Zahlenformat!", 27, 53},
      {{"1", ".", "5"}, "", 0, 0},  // a fraction: no box, 0 again
  };
  for (const auto& c : cases) {
    Rig rig;
    uint8_t value = 9;
    std::string after;
    uint8_t result = 99;
    dialog_test::Start(rig, false, [&](Modules&, Dialogs& d) {
      OpenFormWindow(d);
      d.form.FormAddByte("Zahl: ", "", value, 2, 1, 3, 1, 1, 255);
      d.form.FormAddString("Text: ", "", after, 2, 2, 5, 1);
      result = d.form.FormRun(1);
    });
    Keys(rig, {"Ctrl+Y"});
    Keys(rig, c.keys);
    if (!c.box.empty()) {
      // 0xDA and 0xD9 are the top left and bottom right corners of a single frame. The text begins
      // two columns in: "Zahl zu klein!" has 14 characters and, with `left` at 31, fills columns
      // 33 to 46.
      EXPECT_EQ(rig.h.Char(c.left, 11), 0xDA) << c.box;
      EXPECT_EQ(rig.h.Char(c.right, 13), 0xD9) << c.box;
      EXPECT_EQ(Cells(rig, 12, c.left + 2, c.left + 1 + static_cast<int>(c.box.size())), c.box);
      Keys(rig, {"Enter"});
      EXPECT_EQ(rig.h.Char(c.left, 11), 0xDA) << "only Esc closes it";
      Keys(rig, {"Esc"});
    }
    // Whatever was typed is gone: the field goes on with 0, set flush right in its three cells.
    EXPECT_EQ(Cells(rig, 6, 18, 20), "  0") << c.box;
    Keys(rig, {"Esc"});
    ASSERT_EQ(rig.h.Outcome().end, pc::RunEnd::kExited) << c.box;
    EXPECT_EQ(result, 27);
    EXPECT_EQ(value, 9) << "Esc leaves the variable as it was";
  }
}

// The count is shown as "  1", so typing 5 into the first cell gives "5 1", and only the first
// word is read. The word field is six cells wide, so the five digits of 70000 do not fill it and
// Tab has to trigger the check. 60000 is the upper limit itself and is accepted.
TEST(FormRun, NumbersAreReadFromTheFirstWordAndShownWithLeadingZeros) {
  Rig rig;
  uint8_t count = 1, zeros = 7;
  uint16_t word = 5;
  double real = 2.5;
  dialog_test::Start(rig, false, [&](Modules&, Dialogs& d) {
    OpenFormWindow(d);
    d.form.FormAddByte("Zahl: ", "", count, 2, 1, 3, 1, 1, 255);
    d.form.FormAddByte("Null: ", "", zeros, 2, 2, 3, 1, 0, 100, 0, nullptr, true);
    d.form.FormAddWord("Wort: ", "", word, 2, 3, 6, 1, 1, 60000);
    d.form.FormAddReal("Real: ", "", real, 2, 4, 6, 2, 0, 100);
    d.form.FormRun(1);
  });
  EXPECT_EQ(Cells(rig, 7, 18, 20), "007");
  EXPECT_EQ(Cells(rig, 9, 18, 23), "  2.50");
  Keys(rig, {"5", "Tab", "Tab", "Ctrl+Y", "7", "0", "0", "0", "0", "Tab"});
  EXPECT_NE(rig.h.RowText(12).find("Zahl zu groß!"), std::string::npos);
  // Esc only closes the error box here; the form goes on in the same field, and Ctrl+Y clears it
  // for the new number.
  Keys(rig, {"Esc", "Ctrl+Y", "6", "0", "0", "0", "0", "Tab", "Ctrl+Y", "1", ",", "5", "Ctrl+Enter"});
  ASSERT_EQ(rig.h.Outcome().end, pc::RunEnd::kExited);
  EXPECT_EQ(count, 5) << "\"5 1\" reads as 5";
  EXPECT_EQ(zeros, 7);
  EXPECT_EQ(word, 60000);
  EXPECT_DOUBLE_EQ(real, 1.5) << "a comma is a point";
}

// The starting 0 lies below the minimum of 1, so leaving the field in the usual way would raise
// the error box. Esc has to skip the check, or the user could not get out.
TEST(FormRun, EscInANumberFieldWhoseOldValueIsOutOfRangeEndsTheFormUntouched) {
  Rig rig;
  uint8_t copies = 0;
  uint8_t result = 99;
  size_t tones = 0;
  dialog_test::Start(rig, false, [&](Modules&, Dialogs& d) {
    OpenFormWindow(d);
    d.form.FormAddByte("Kopien: ", "", copies, 2, 1, 3, 1, 1, 255);
    result = d.form.FormRun(1);
  });
  // The tones are counted once the form is up, so that only a beep caused by Esc would change the
  // number.
  tones = rig.h.Tones().size();
  Keys(rig, {"Esc"});
  ASSERT_EQ(rig.h.Outcome().end, pc::RunEnd::kExited) << "no error box waits";
  EXPECT_EQ(result, 27);
  EXPECT_EQ(copies, 0);
  EXPECT_EQ(rig.h.Tones().size(), tones);
}

TEST(FormRun, ALookupKeyReplacesTheTextAndMovesOn) {
  Rig rig;
  std::string queue = "ALT", next;
  dialog_test::Start(rig, false, [&](Modules&, Dialogs& d) {
    OpenFormWindow(d);
    // 60 and 61 are the scan codes of F2 and F3. The procedure gets the field's text by reference
    // and replaces it; then the form moves on, which is why "Q" lands in the second field.
    d.form.FormAddString("Queue: ", "", queue, 2, 1, 10, 1, 60, [](std::string& s) { s = "LASER"; });
    d.form.FormAddString("Next: ", "", next, 2, 2, 10, 1, 61, nullptr);
    d.form.FormRun(1);
  });
  Keys(rig, {"F2", "Q", "F3", "Ctrl+Enter"});
  ASSERT_EQ(rig.h.Outcome().end, pc::RunEnd::kExited);
  EXPECT_EQ(queue, "LASER");
  EXPECT_EQ(next, "Q") << "a key without a procedure does nothing";
}

TEST(FormRun, NothingRunsWithoutAFieldToStopAt) {
  Rig rig;
  std::vector<uint8_t> results;
  std::vector<uint8_t> before, after;
  bool flag = false;
  dialog_test::Start(rig, false, [&](Modules& m, Dialogs& d) {
    std::string text;
    before = dialog_test::PageBytes(m.rt.Mem());
    // The four results come from an empty form, start field 0, a form with only a caption, and a
    // form whose field could not be allocated.
    results.push_back(d.form.FormRun(1));  // empty
    d.form.FormAddString("T: ", "", text, 2, 2, 5, 1);
    results.push_back(d.form.FormRun(0));
    after = dialog_test::PageBytes(m.rt.Mem());
    // Clearing removes the text field declared above; otherwise the caption would not be alone and
    // the form would have a place to stop.
    d.form.FormClear();
    d.form.FormAddText("Nur ein Titel", 2, 2);
    results.push_back(d.form.FormRun(1));
    d.form.FormClear();
    // Out of heap while declaring: no crash, later declarations do nothing, FormRun gives 0.
    while (!m.rt.GetMem(sizeof(dialogs::FormField)).IsNull()) {
    }
    // The loop above has used up every block the size of a `FormField`, so this declaration finds
    // no memory for its field.
    d.form.FormAddString("T: ", "", text, 2, 2, 5, 1);
    flag = d.form.OutOfMemory();
    results.push_back(d.form.FormRun(1));
    d.form.FormClear();
    // The list is empty after `FormClear`, but the out of memory flag stays set, so the caller can
    // still ask for it later.
    flag = flag && d.form.OutOfMemory() && d.form.Head().IsNull();
  });
  ASSERT_EQ(rig.h.Outcome().end, pc::RunEnd::kExited);
  EXPECT_EQ(results, (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(after, before);
  EXPECT_TRUE(flag) << "the flag stays after FormClear";
}

// The hotkey handler calls `HelpWindow` while the field is still waiting for a key, so the help
// window runs inside `FormRun`. A second F1 must not reach the handler again, which the counter
// shows by staying at 1.
TEST(HelpWindow, F1OpensItOverAFieldOnlyEscClosesItAndF1InsideOpensNoSecond) {
  Rig rig;
  std::string text = "abc";
  int opened = 0;
  std::vector<uint8_t> before;
  dialog_test::Start(rig, false, [&](Modules& m, Dialogs& d) {
    m.crt.SetHotkey(screen::key::kF1, [&] {
      ++opened;
      d.form.HelpWindow();
    });
    OpenFormWindow(d);
    d.form.FormAddString("Text: ", "", text, 2, 1, 10, 1);
    d.form.FormRun(1);
  });
  rig.h.RunFor(pc::TickTime(1));
  // The dump is taken before F1, to prove later that closing the help window restores the form
  // exactly.
  const std::string form = rig.h.Dump();
  Keys(rig, {"F1"});
  EXPECT_TRUE(rig.h.ExpectGolden("help_window"));
  Keys(rig, {"F1", "Enter", "x"});
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(rig.h.RowCp437(4).find("Hilfsfenster"), 33u) << "still open";
  Keys(rig, {"Esc"});
  EXPECT_TRUE(rig.h.Dump() == form) << "the form as it was";
  Keys(rig, {"Q", "Ctrl+Enter"});
  ASSERT_EQ(rig.h.Outcome().end, pc::RunEnd::kExited);
  // "Q" replaces the "a" under the cursor in the first cell. The Enter and "x" typed into the help
  // window would otherwise have moved the cursor or changed the text.
  EXPECT_EQ(text, "Qbc") << "the help window's keys reached no field";
}

}  // namespace
