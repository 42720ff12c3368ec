// CRTDEMO's dialog scenarios: each gives the screen back and prints what its dialog returned.

#include <gtest/gtest.h>

#include "apps/crt_demo/crt_demo.h"
#include "tests/src/dialogs/dialog_fixture.h"

namespace {

using dialog_test::Keys;
using dialog_test::Rig;

// `tail` is the command tail that selects the scenario, and `printed` has to appear within a
// single screen row, since the rows are joined with line breaks.
struct Scenario {
  std::string tail;
  std::vector<std::string> keys;
  std::string printed;
};

// Each scenario gets a fresh machine, so no output of an earlier one can satisfy the search.
void ExpectScenario(const Scenario& c, bool mouse = false) {
  Rig rig(crt_test::Options(mouse ? dialog_test::WithMouse() : harness::DefaultMachineOptions()));
  rig.Register(crt_demo::Entry());
  rig.StartCommand("C:\\APPS\\CRTDEMO.EXE", c.tail);
  Keys(rig, c.keys);
  // The keys alone may leave the program short of its end; two more ticks let it print and exit.
  rig.h.RunFor(pc::TickTime(2));
  ASSERT_EQ(rig.h.Outcome().end, pc::RunEnd::kExited) << c.tail;
  EXPECT_EQ(rig.h.Outcome().exitCode, 0);
  std::string screen;
  for (int row = 1; row <= 25; ++row) screen += rig.h.RowText(row) + "\n";
  EXPECT_NE(screen.find(c.printed), std::string::npos) << c.tail << "\n" << screen;
  EXPECT_EQ(screen.find("Ende  "), std::string::npos) << "the bar is gone again: " << c.tail;
}

// Lower case "leiste" shows that the tail's case does not matter, and "geheim" matching GEHEIM
// shows the same for the password. Esc in JANEIN leaves position 2, the starting item, while Up
// first moves to 1. In LISTE 3, Up on the first entry wraps to the last. Exit key 77 is the scan
// code of Right.
TEST(CrtDemo, DialogScenariosPrintTheirResults) {
  const Scenario cases[] = {
      {"LEISTE", {"Right", "Right", "Enter"}, "Ergebnis: 3, selected: 3"},
      {"leiste", {"Alt+E"}, "Ergebnis: 5, selected: 5"},
      {"MENU", {"Down", "Down", "Enter"}, "Ergebnis: 5, pos: 5, x: 12, y: 2, moved: 0, exitKey: 0, windowId: 2"},
      {"MENU", {"RightShift+Down", "Right"}, "Ergebnis: 0, pos: 2, x: 12, y: 3, moved: 1, exitKey: 77, windowId: 2"},
      {"JANEIN", {"Up", "Enter"}, "Ergebnis: 1, pos: 1, x: 30, y: 9, moved: 0, exitKey: 0, windowId: 2"},
      {"JANEIN", {"Esc"}, "Ergebnis: 0, pos: 2, x: 30, y: 9, moved: 0, exitKey: 0, windowId: 2"},
      {"MELDUNG", {"Enter", "Esc"}, "Meldung geschlossen"},
      {"EINGABE", {"End", "x", "Ctrl+Enter"}, "parameter: \"A:\\BRIEFEx\""},
      {"EINGABE", {"x", "Esc"}, "Ergebnis: 27"},
      {"FORMULAR", {"Tab", "n", "Ctrl+Enter"}, "Ergebnis: 10, banner: 0, formFeed: 0, copies: 1, timeout: 5, tabs: 8"},
      {"FORMULAR", {"F2", "Ctrl+Enter"}, "queue: \"LASER_2\", form: \"\""},
      {"LISTE 30", {"PgDn", "Down", "Enter"}, "Ergebnis: \"Eintrag 7    \""},
      {"LISTE 3", {"Up", "Enter"}, "Ergebnis: \"Eintrag 3    \""},
      {"LISTE 1000", {"PgUp", "Esc"}, "Ergebnis: \"\""},
      {"LISTE LANG", {"Enter"}, "Ergebnis: \"Drucker 01 im Erdgeschoss, Zim\""},
      {"PASSWORT GEHEIM", {"g", "e", "h", "e", "i", "m", "Enter"}, "true"},
      {"PASSWORT GEHEIM", {"g", "Enter"}, "false"},
  };
  for (const Scenario& c : cases) ExpectScenario(c);
}

}  // namespace
