// EINGABE: one 40-cell text field in a framed window, as the parameter entry has it.
// FORMULAR: a mixed form of yes/no, text and byte fields (ranges, leading zeros, a lookup on
// F2), a caption, and F1 as the help window. Both print the result and every variable.

#include "apps/crt_demo/dialog_demos.h"
#include "platform/pc/cp437.h"
#include "src/dialogs/form_editor.h"
#include "src/dialogs/menu_bar.h"

namespace crt_demo {

using namespace pc::literals;
using screen::ColourSlot;

namespace {
constexpr uint8_t kF2 = 60;

// Opens a framed, titled box with a shadow in the Window1 colours and returns the window stack's
// id for it, which the caller must hand to CloseWindow.
int OpenDialog(DemoModules& m, int left, int top, int right, int bottom, std::string_view title) {
  const screen::ColourTable& c = m.colours;
  return m.windows.OpenWindow(left, top, right, bottom, c[ColourSlot::Window1Text], c[ColourSlot::Window1Background],
                              c[ColourSlot::Window1Frame], c[ColourSlot::Window1TitleText],
                              c[ColourSlot::Window1TitleBackGround], title, true, true);
}
}  // namespace

// Fills the form first, then opens the window and runs the form in it. The teardown goes the other
// way: window, hotkey, form.
DemoLines DemoEntry(DemoModules& m) {
  dialogs::MenuBar bar(m.rt, m.crt, m.faults, m.windows, m.colours);
  dialogs::FormEditor form(m.rt, m.crt, m.windows, m.colours, bar);
  // The handler refers to the local form. ClearHotkey must therefore run before the function
  // returns, or F1 would call into a destroyed object.
  m.crt.SetHotkey(screen::key::kF1, [&form] { form.HelpWindow(); });
  std::string parameter = "A:\\BRIEFE";
  form.FormAddString("Parameter: ", "Parameter für das Programm eingeben"_cp437, parameter, 2, 2, 40, 1);
  // Columns 14 to 67 span 54 cells; the 11-character label and the 40-cell field need 51 of them.
  const int id = OpenDialog(m, 14, 9, 67, 13, " Parametereingabe ");
  const uint8_t result = form.FormRun(1);
  if (m.windows.CloseWindow(id) < 0) m.crt.Beep();
  m.crt.ClearHotkey();
  form.FormClear();
  // The text belongs to this function and not to the form, so it can still be read after
  // FormClear.
  return {Values({{"Ergebnis", result}}), "parameter: \"" + parameter + "\""};
}

DemoLines DemoForm(DemoModules& m) {
  dialogs::MenuBar bar(m.rt, m.crt, m.faults, m.windows, m.colours);
  dialogs::FormEditor form(m.rt, m.crt, m.windows, m.colours, bar);
  m.crt.SetHotkey(screen::key::kF1, [&form] { form.HelpWindow(); });
  // The yes/no fields work on bytes, not on bool: 1 starts as yes and 0 as no.
  uint8_t banner = 1;
  uint8_t formFeed = 0;
  std::string queue = "DRUCKER1";
  std::string form_name = "";
  uint8_t copies = 1;
  uint8_t timeout = 5;
  uint8_t tabs = 8;
  form.FormAddText("Druckerzuweisung LPT1 (F1 Hilfe, F2 Auswahl)"_cp437, 2, 1);
  // F2 in this field calls the handler with the text to replace; here it puts in a fixed queue
  // name in place of a real lookup.
  form.FormAddString("Warteschlange : ", "Name der Druckwarteschlange, F2 wählt"_cp437, queue, 2, 3, 20, 1, kF2,
                     [](std::string& found) { found = "LASER_2"; });
  form.FormAddBool("Deckblatt     : ", "Ein Deckblatt vor jedem Ausdruck? (J/N)", banner, 2, 4);
  form.FormAddBool("Seitenvorschub: ", "Seitenvorschub am Ende? (J/N)", formFeed, 2, 5);
  form.FormAddByte("Kopien        : ", "Anzahl der Kopien (1 bis 255)", copies, 2, 6, 3, 1, 1, 255);
  // The 0 and nullptr stand where the queue field above has its key and handler, so this field has
  // no lookup. They are spelled out only to reach the last flag.
  form.FormAddByte("Zeitlimit     : ", "Sekunden bis zum Druck (0 bis 100)", timeout, 2, 7, 3, 1, 0, 100, 0, nullptr,
                   true);
  form.FormAddByte("Tabulator     : ", "Tabulatorweite (1 bis 18)", tabs, 2, 8, 2, 1, 1, 18);
  form.FormAddString("Formular      : ", "Name des Formulars"_cp437, form_name, 2, 9, 16, 1);
  const int id = OpenDialog(m, 12, 6, 68, 17, " Druckereinstellungen ");
  // The caption was added first and takes no input, so the run starts at item 2, the queue name.
  // DemoEntry has no caption and starts at 1.
  const uint8_t result = form.FormRun(2);
  if (m.windows.CloseWindow(id) < 0) m.crt.Beep();
  m.crt.ClearHotkey();
  form.FormClear();
  return {Values({{"Ergebnis", result}, {"banner", banner}, {"formFeed", formFeed}, {"copies", copies},
                  {"timeout", timeout}, {"tabs", tabs}}),
          "queue: \"" + queue + "\", form: \"" + form_name + "\""};
}

}  // namespace crt_demo
