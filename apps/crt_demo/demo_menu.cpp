// MENU: a pull-down under a bar shown only, in the double frame set: a disabled heading, a
// separator, entries with help texts, a disabled entry and a footer. It moves by its top
// frame row or with right Shift and the arrows; Left and Right leave it.

#include "apps/crt_demo/dialog_demos.h"
#include "platform/pc/cp437.h"
#include "src/dialogs/choice_box.h"
#include "src/dialogs/menu_bar.h"
#include "src/screen/frame.h"

namespace crt_demo {

using namespace pc::literals;

DemoLines DemoMenu(DemoModules& m) {
  m.windows.SetFrameChars(screen::kDoubleFrame);
  dialogs::MenuBar bar(m.rt, m.crt, m.faults, m.windows, m.colours);
  bar.MenuBarAdd(" @Übersicht "_cp437, {});
  bar.MenuBarAdd(" @Programme "_cp437, {});
  bar.MenuBarAdd(" @Ende "_cp437, {});
  int selected = 2;
  bar.MenuBarRun(selected, true);
  dialogs::ChoiceBox box(m.rt, m.crt, m.faults, m.windows, m.colours);
  box.ChoiceAdd("Programme"_cp437, {}, false);
  box.ChoiceAddSeparator();
  box.ChoiceAdd("@Textverarbeitung"_cp437, "Das Schreibprogramm starten"_cp437, true);
  box.ChoiceAdd("@Tabellenkalkulation"_cp437, "Die Tabellenkalkulation starten"_cp437, true);
  box.ChoiceAdd("@Datenbank"_cp437, "Zur Zeit gesperrt"_cp437, false);
  box.ChoiceAdd("@Übersicht der Dateien"_cp437, "Dateien ansehen"_cp437, true);
  box.ChoiceAdd("@Ändern des Passworts"_cp437, {}, true);
  uint8_t x = 12;
  uint8_t y = 2;
  bool moved = false;
  uint8_t pos = 1;
  uint8_t exitKey = 0;
  int windowId = 0;
  const int result =
      box.ChoiceRun(x, y, true, moved, 26, pos, true, exitKey, windowId, "Umschalt rechts: schieben"_cp437);
  if (windowId > 0 && m.windows.CloseWindow(windowId) < 0) m.crt.Beep();
  box.ChoiceClear();
  bar.MenuBarClear();
  return {Values({{"Ergebnis", result}, {"pos", pos}, {"x", x}, {"y", y}, {"moved", moved ? 1 : 0},
                  {"exitKey", exitKey}, {"windowId", windowId}})};
}

}  // namespace crt_demo
