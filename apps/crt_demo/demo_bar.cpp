// LEISTE: a menu bar with help texts and the running clock as the idle hook.

#include "apps/crt_demo/dialog_demos.h"
#include "platform/pc/cp437.h"
#include "src/dialogs/menu_bar.h"

namespace crt_demo {

using namespace pc::literals;

// Runs the bar over the screen as it stands, starting from entry 1, and takes it down again before
// the result and the last selection are reported.
DemoLines DemoBar(DemoModules& m) {
  dialogs::MenuBar bar(m.rt, m.crt, m.faults, m.windows, m.colours);
  bar.MenuBarAdd(" @Übersicht "_cp437, "Informationen über diese Arbeitsstation"_cp437);
  bar.MenuBarAdd(" @Programme "_cp437, "Anwendungen starten"_cp437);
  bar.MenuBarAdd(" @Drucker "_cp437, "Druckerzuweisung ändern"_cp437);
  bar.MenuBarAdd(" nachricht "_cp437, "Eine Nachricht an einen Benutzer senden"_cp437);
  bar.MenuBarAdd(" @Ende "_cp437, "Das Menü verlassen"_cp437);
  // The hook holds a reference to the local bar, so it has to be cleared before this function
  // returns.
  m.crt.SetIdleHook([&bar] { bar.ShowClock(); });
  int selected = 1;
  const int result = bar.MenuBarRun(selected, false);
  m.crt.ClearIdleHook();
  bar.MenuBarClear();
  return {Values({{"Ergebnis", result}, {"selected", selected}})};
}

}  // namespace crt_demo
