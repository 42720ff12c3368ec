// The help window of the editing keys, opened by F1 over whatever dialog waits for a key.

#include <array>
#include <string_view>

#include "platform/pc/cp437.h"
#include "src/dialogs/form_editor.h"

namespace dialogs {

using namespace pc::literals;
using screen::ColourSlot;

namespace {
// The arrows are the code-page-437 arrows 27, 26, 24 and 25.
constexpr std::array<std::string_view, 15> kHelpLines = {
    " Folgende Editiertasten stehen Ihnen zur Bearbeitung der Eingabefelder"_cp437,
    " zur Verfügung:"_cp437,
    "",
    " <\x1B> <\x1A>              Cursor um ein Zeichen nach links/rechts bewegen",
    " <Home> <End>         Cursor an den Anfang/das Ende des Feldes bewegen"_cp437,
    " <\x18> <\x19>              Cursor um einen Eintrag nach oben/unten bewegen",
    " <Tab> <Shift><Tab>   Cursor in das nächste/vorhergehende Feld bewegen"_cp437,
    " <Backspace> <Del>    Zeichen löschen"_cp437,
    " <Ctrl><Y>            Feldinhalt löschen"_cp437,
    " <Insert>             Zeichen einfügen"_cp437,
    " <Enter>              Feldinhalt übernehmen"_cp437,
    " <Ctrl><Enter>        Eingabe beenden und Änderungen übernehmen"_cp437,
    " <ESC>                Eingabe abbrechen"_cp437,
    "",
    " <F1>                 dieses Hilfsfenster"_cp437,
};
}  // namespace

// Draws over the current dialog and waits, then closes its window and puts the cursor back, so the
// interrupted editor can go on where it was.
void FormEditor::HelpWindow() {
  bool wasVisible = false;
  // Remembers whether the cursor was showing: a line editor has it on, but other dialogs may not,
  // so it cannot simply be switched on at the end.
  crt_.SetCursorVisible(false, wasVisible);
  const int id = windows_.OpenWindow(3, 4, 77, 22, colours_[ColourSlot::Window1Text],
                                     colours_[ColourSlot::Window1Background], colours_[ColourSlot::Window1Frame],
                                     colours_[ColourSlot::Window1TitleText],
                                     colours_[ColourSlot::Window1TitleBackGround], " Hilfsfenster ", true, true);
  // The window spans 19 rows, 17 of them inside the frame. Fifteen lines from row 2 end on row 16,
  // which leaves the last row for the cursor after the final WriteLine; a longer table needs a
  // taller window.
  crt_.GotoXY(1, 2);
  for (std::string_view line : kHelpLines) crt_.WriteLine(line);
  crt_.WaitForEscape();
  if (windows_.CloseWindow(id) < 0) crt_.Beep();
  // Comes after the window is closed, so the cursor reappears over the dialog below.
  crt_.SetCursorVisible(wasVisible);
}

}  // namespace dialogs
