// JANEIN: the yes/no box with its question as the footer.

#include "apps/crt_demo/dialog_demos.h"
#include "platform/pc/cp437.h"
#include "src/dialogs/choice_box.h"

namespace crt_demo {

using namespace pc::literals;

// Offers two entries and reports the choice with the position, key and window id as they stand
// after the run.
DemoLines DemoYesNo(DemoModules& m) {
  dialogs::ChoiceBox box(m.rt, m.crt, m.faults, m.windows, m.colours);
  box.ChoiceAdd("   @JA   "_cp437, "Das Programm beenden"_cp437, true);
  box.ChoiceAdd("  @NEIN  "_cp437, "Zurück zum Menü"_cp437, true);
  uint8_t x = 30;
  uint8_t y = 9;
  bool moved = false;
  // The second entry, NEIN, is selected at the start, so a hasty confirmation does not choose JA.
  uint8_t pos = 2;
  uint8_t exitKey = 0;
  int windowId = 0;
  const int result = box.ChoiceRun(x, y, false, moved, 18, pos, false, exitKey, windowId, "Wirklich beenden?"_cp437);
  // An id of 0 means there is no window left to close.
  if (windowId > 0 && m.windows.CloseWindow(windowId) < 0) m.crt.Beep();
  box.ChoiceClear();
  return {Values({{"Ergebnis", result}, {"pos", pos}, {"x", x}, {"y", y}, {"moved", moved ? 1 : 0},
                  {"exitKey", exitKey}, {"windowId", windowId}})};
}

}  // namespace crt_demo
