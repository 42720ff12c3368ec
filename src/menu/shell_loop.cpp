/*
 * Drives the shell from the menu bar: each pass runs the bar, opens what was chosen and lets the
 * way that box was left decide the next pass. LeaveKey in the shared state links the passes, as an
 * arrow code found there moves the bar item one step and asks for it to be opened at once. A
 * choice of 0 leads to the exit question, and a yes there sets QuitRequested, which ends the loop.
 */
#include "src/menu/shell_loop.h"

#include <algorithm>

#include "platform/pc/cp437.h"

namespace menu {

namespace {
using namespace pc::literals;
using screen::ColourSlot;

// Compared with the whole button state, so the left button held together with another does not
// count.
constexpr uint16_t kLeftAlone = 1;
// Rows 3 to 12 are ten; less the two frame rows, 8 lines remain.
constexpr int kInfoLines = 8;
// Columns 3 to 54 are 52; less two for the frame and two blanks, 48 remain.
constexpr size_t kInfoTextMax = 48;  // the inner width less a blank either side
constexpr std::string_view kInfoSubtitle = "Menüshell für NetWare-Arbeitsstationen"_cp437;
constexpr std::string_view kInfoHelp = "Funktionen: Cursor links/rechts->Menüs, Schließen->ESCAPE"_cp437;
}  // namespace

ShellLoop::ShellLoop(ShellState& state, screen::Crt& crt, screen::WindowStack& windows,
                     const screen::ColourTable& colours, dialogs::MenuBar& bar, dialogs::ChoiceBox& choice,
                     Menus& menus)
    : state_(state), crt_(crt), windows_(windows), colours_(colours), bar_(bar), choice_(choice), menus_(menus) {}

void ShellLoop::MainLoop() {
  while (!state_.QuitRequested) {
    // LeaveKey stays as it is: every dialog that can be left sideways sets it anew.
    if (state_.LeaveKey == leave_key::kRight) {
      // No wrapping here: Right on the last item gives BarItemCount + 1 and Left on item 1 gives
      // 0, and MenuBarRun receives that value as it is.
      ++state_.MenuPosition.barItem;
      state_.OpenAtOnce = true;
    } else if (state_.LeaveKey == leave_key::kLeft) {
      --state_.MenuPosition.barItem;
      state_.OpenAtOnce = true;
    }
    int selected = state_.MenuPosition.barItem;
    const int choice = bar_.MenuBarRun(selected, state_.OpenAtOnce);
    state_.MenuPosition.barItem = static_cast<uint8_t>(selected);
    state_.BarChoice = static_cast<uint8_t>(std::max(choice, 0));
    Dispatch();
    // Holds for one pass; an arrow code in LeaveKey sets it again at the top of the next.
    state_.OpenAtOnce = false;
    if (state_.BarChoice == 0) ConfirmExit();
  }
}

void ShellLoop::Dispatch() {
  const int k = state_.BarChoice;
  if (k == 0) return;
  if (k == 1) {
    ShowInfo();
  } else if (k == state_.BarItemCount) {
    menus_.ShowEndMenu();
  } else {
    // Bar item 2 is user menu 1. On a bar of 5 items, 4 opens user menu 3 and 5 the end menu.
    menus_.ShowUserMenu(k - 1);
  }
}

void ShellLoop::ConfirmExit() {
  const std::string product = state_.ProductLine.Str();
  choice_.ChoiceAdd("  @NEIN  ", "Abbruch", true);
  choice_.ChoiceAdd("   @JA   ", product + " beenden", true);
  uint8_t x = kConfirmColumn;
  uint8_t y = kConfirmRow;
  bool moved = false;
  // Entries count in the order of the ChoiceAdd calls, so the box starts on NEIN, and JA is result
  // 2.
  uint8_t pos = kConfirmNo;
  int windowId = 0;
  const int result = choice_.ChoiceRun(x, y, true, moved, kConfirmWidth, pos, false, state_.LeaveKey, windowId,
                                       " " + product + " beenden? ");
  if (result == kConfirmYes) state_.QuitRequested = true;
  // The pull-downs use the same ChoiceBox, so these two entries must not stay in it.
  choice_.ChoiceClear();
  if (windowId > 0 && windows_.CloseWindow(windowId) < 0) crt_.Beep();
}

std::string ShellLoop::InfoLine(int n) const {
  std::string line;
  switch (n) {
    case 1: line = state_.ProductLine.Str(); break;
    case 2: line = kInfoSubtitle; break;
    case 4: line = "Benutzer:   " + state_.UserName8.Str(); break;
    case 5: line = "Station:    " + stationText_ + " (Knoten " + state_.NodeText.Str() + ")"; break;
    case 6: line = std::string("Menüdatei:  "_cp437) + crt_.ProgramDir() + state_.MenuFileName.Str(); break;
    case 8: line = "F1 zeigt in jedem Dialog das Hilfsfenster."; break;
    default: break;
  }
  if (line.size() > kInfoTextMax) line.resize(kInfoTextMax);
  return line;
}

void ShellLoop::ShowInfo() {
  const int id = windows_.OpenWindow(kInfoLeft, kInfoTop, kInfoRight, kInfoBottom, colours_[ColourSlot::Window1Text],
                                     colours_[ColourSlot::Window1Background], colours_[ColourSlot::Window1Frame],
                                     colours_[ColourSlot::Window1TitleText],
                                     colours_[ColourSlot::Window1TitleBackGround], " Information ", true, true);
  // Without a window the text is skipped, but the wait for a key below still takes place.
  if (id > 0) {
    for (int n = 1; n <= kInfoLines; ++n) {
      crt_.GotoXY(n <= 2 ? 1 : 2, n);
      if (n <= 2) {
        crt_.WriteCentered(InfoLine(n));
      } else {
        crt_.Write(InfoLine(n));
      }
    }
  }
  bar_.ShowHelpLine(state_.ProductLine.Str() + "  " + std::string(kInfoHelp));
  // An arrow code stored here makes MainLoop go on to the neighbouring item; 0 keeps it on this
  // one.
  state_.LeaveKey = WaitInInfo();
  bar_.ClearHelpLine();
  if (id > 0 && windows_.CloseWindow(id) < 0) crt_.Beep();
}

uint8_t ShellLoop::WaitInInfo() {
  for (;;) {
    // Pressing on the bar's row closes the window; the bar then sees the button itself
    // and opens the item under the pointer.
    if (crt_.MouseActive()) {
      const screen::MouseState& m = crt_.Mouse();
      if (m.buttons.Get() == kLeftAlone && m.row.Get() == 1) return 0;
    }
    if (!crt_.KeyPressed()) continue;
    const uint8_t code = crt_.ReadKey();
    if (code == screen::key::kEsc) return 0;
    // Extended keys arrive as a 0 followed by a scan code. Any other character is dropped here, so
    // the second ReadKey runs just when a scan code is due.
    if (code != 0) continue;
    const uint8_t scan = crt_.ReadKey();
    if (scan == leave_key::kLeft || scan == leave_key::kRight) return scan;
  }
}

}  // namespace menu
