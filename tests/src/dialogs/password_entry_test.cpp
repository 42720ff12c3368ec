// The password box: one try, stars for accepted characters, one beep for a wrong word, the
// layout, and F1 in it.

#include "src/dialogs/password_entry.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/pc/cp437.h"
#include "tests/src/dialogs/dialog_fixture.h"

namespace {

using namespace pc::literals;
using dialog_test::Cells;
using dialog_test::Dialogs;
using dialog_test::Modules;
using dialog_test::Rig;

// Typed letters are turned to upper case, umlauts too, and compared with the expected word as it
// stands. Blanks and signs are ignored without a beep: "GEHEIM 1" is kept as GEHEIM1, shows 7
// stars and fails. Ten characters is the limit, so of ABCDEFGHIJK the eleventh beeps, and the
// wrong word beeps again, two tones in all. Esc fails without a beep.
TEST(AskPassword, OneTryComparedExactlyAfterUpperCase) {
  const struct {
    std::string expected;
    std::string text;  // typed before the last key
    std::string last;
    bool result;
    size_t tones;
    int stars;  // shown before the last key
  } cases[] = {
      {"GEHEIM", "GEHEIM", "Enter", true, 0, 6},
      {"GEHEIM", "GEHEIM", "Ctrl+Enter", true, 0, 6},
      {"GEHEIM", "geheim", "Enter", true, 0, 6},
      {"GEHEIM", "GEHEIN", "Enter", false, 1, 6},
      {"GEHEIM", "GEHEIM", "Esc", false, 0, 6},
      {"", "", "Enter", true, 0, 0},
      {"GEHEIM 1", "GEHEIM 1", "Enter", false, 1, 7},  // a blank adds nothing
      {"ABCDEFGHIJK", "ABCDEFGHIJK", "Enter", false, 2, 10},  // the 11th beeps
      {"X", "ß- .x", "Enter", true, 0, 1},
      {std::string("ÄÖÜ9"_cp437), "äöü9", "Enter", true, 0, 4},
  };
  for (const auto& c : cases) {
    Rig rig;
    // Starts as the opposite of what is expected, so a call that did not return a result cannot
    // pass by chance.
    bool result = !c.result;
    dialog_test::Start(rig, false, [&](Modules&, Dialogs& d) { result = d.password.AskPassword(28, 12, c.expected); });
    // Tones are counted from here on, which leaves out any heard while the program started.
    const size_t tones = rig.h.Tones().size();
    if (!c.text.empty()) rig.h.TypeText(c.text);
    const std::string row = rig.h.RowCp437(13);
    EXPECT_EQ(std::count(row.begin(), row.end(), '*'), c.stars) << c.text;
    rig.h.Type(c.last);
    ASSERT_EQ(rig.h.Outcome().end, pc::RunEnd::kExited) << c.text;
    EXPECT_EQ(result, c.result) << c.text << " " << c.last;
    ASSERT_EQ(rig.h.Tones().size() - tones, c.tones) << c.text;
    for (size_t i = tones; i < rig.h.Tones().size(); ++i) {
      // The PC timer divides 1193182 Hz by a whole number, so 500 Hz is not met exactly: a divisor
      // of 2386 gives about 500.08.
      EXPECT_NEAR(rig.h.Tones()[i].frequency, 500, 1);
      EXPECT_EQ(rig.h.Tones()[i].duration, std::chrono::milliseconds(100));
    }
    EXPECT_EQ(rig.h.Char(28, 12), 0xB0) << "the box is closed";
  }
}

// The first star is at column 40, after "Passwort: " from column 30. Backspace must shorten the
// hidden text together with the stars: ABC becomes AB, then ABX, then AB again, and the final
// Enter accepts it. If just the star were removed, the comparison would fail.
TEST(AskPassword, BackspaceTakesBackTheLastStar) {
  Rig rig;
  bool result = false;
  dialog_test::Start(rig, false, [&](Modules&, Dialogs& d) { result = d.password.AskPassword(28, 12, "AB"); });
  rig.h.Type("Backspace");
  EXPECT_EQ(Cells(rig, 13, 40, 42), "   ") << "nothing to take back";
  rig.h.TypeText("ABC");
  EXPECT_EQ(Cells(rig, 13, 40, 43), "*** ");
  rig.h.Type("Backspace");
  EXPECT_EQ(Cells(rig, 13, 40, 43), "**  ");
  rig.h.TypeText("X");
  EXPECT_EQ(Cells(rig, 13, 40, 43), "*** ") << "the next star where the third was";
  rig.h.Type("Backspace");
  rig.h.Type("Enter");
  EXPECT_TRUE(result);
}

// The help window opens from the F1 procedure while the password box waits for a key, so two
// dialogs are nested and the inner one must leave the outer as it was.
TEST(AskPassword, TheBoxItsHelpLineAndF1) {
  Rig rig;
  int helpWindows = 0;
  dialog_test::Start(rig, false, [&](Modules& m, Dialogs& d) {
    m.crt.SetHotkey(screen::key::kF1, [&] {
      ++helpWindows;
      d.form.HelpWindow();
    });
    d.password.AskPassword(28, 12, "AB");
  });
  rig.h.TypeText("A");
  EXPECT_TRUE(rig.h.ExpectGolden("password_box"));
  EXPECT_EQ(rig.h.Attribute(28, 12), 0x1E) << "the frame";
  EXPECT_EQ(rig.h.Attribute(51, 14), 0x1E);
  EXPECT_EQ(rig.h.Attribute(35, 13), 0x1F);
  EXPECT_EQ(Cells(rig, 13, 30, 40), "Passwort: *");
  const std::string help = rig.h.RowCp437(25);
  // The help line is 46 characters long and centred, so it starts at 41 - 23 = column 18, index
  // 17, and ends at index 62.
  EXPECT_EQ(help.find("Passworteingabe"), 17u);
  EXPECT_EQ(help.find_last_not_of(' '), 62u);
  rig.h.Type("F1");
  EXPECT_EQ(helpWindows, 1);
  EXPECT_NE(rig.h.RowCp437(4).find("Hilfsfenster"), std::string::npos);
  // This Esc belongs to the help window. The password box stays open with its one letter, so
  // typing B completes the word.
  rig.h.Type("Esc");
  EXPECT_EQ(Cells(rig, 13, 30, 41), "Passwort: * ") << "the star is still there, F1 added none";
  rig.h.TypeText("B");
  rig.h.Type("Enter");
  ASSERT_EQ(rig.h.Outcome().end, pc::RunEnd::kExited);
}

}  // namespace
