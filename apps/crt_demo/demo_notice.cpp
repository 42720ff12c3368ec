// MELDUNG: a notice that waits for Esc or a right click, with its help line.

#include "apps/crt_demo/dialog_demos.h"
#include "platform/pc/cp437.h"
#include "src/dialogs/menu_bar.h"

namespace crt_demo {

using namespace pc::literals;

DemoLines DemoNotice(DemoModules& m) {
  dialogs::MenuBar bar(m.rt, m.crt, m.faults, m.windows, m.colours);
  bar.NoticeBox("Die Datei wurde nicht gefunden."_cp437, "Weiter mit ESCAPE"_cp437);
  return {"Meldung geschlossen"};
}

}  // namespace crt_demo
