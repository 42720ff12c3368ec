#pragma once
// The shell's main loop over the menu bar: item 1 opens the information window, the last
// item the end menu, every other item its user menu; Left and Right in a pull-down go on to
// the neighbouring item, Esc on the bar asks whether to end. A launch never comes back.

#include <cstdint>
#include <string>
#include <string_view>

#include "src/dialogs/choice_box.h"
#include "src/dialogs/menu_bar.h"
#include "src/menu/menus.h"
#include "src/menu/shell_state.h"
#include "src/screen/colour_table.h"
#include "src/screen/crt.h"
#include "src/screen/window_stack.h"

namespace menu {

class ShellLoop {
 public:
  // The information window and the exit box.
  static constexpr int kInfoLeft = 3, kInfoTop = 3, kInfoRight = 54, kInfoBottom = 12;
  static constexpr uint8_t kConfirmColumn = 28, kConfirmRow = 10, kConfirmWidth = 26;
  static constexpr int kConfirmNo = 1, kConfirmYes = 2;

  // Made last, after the menus.
  ShellLoop(ShellState& state, screen::Crt& crt, screen::WindowStack& windows, const screen::ColourTable& colours,
            dialogs::MenuBar& bar, dialogs::ChoiceBox& choice, Menus& menus);
  ShellLoop(const ShellLoop&) = delete;
  ShellLoop& operator=(const ShellLoop&) = delete;

  // The station number as ZELLMARUSER gave it, for the information window.
  void SetStationText(std::string_view text) { stationText_ = text; }

  // Until QuitRequested.
  void MainLoop();
  void ConfirmExit();
  void ShowInfo();

  // The information window's lines below the product line.
  std::string InfoLine(int n) const;

 private:
  void Dispatch();
  // 0 for Esc (or the left button on the bar's row), else the arrow's second byte.
  uint8_t WaitInInfo();

  ShellState& state_;
  screen::Crt& crt_;
  screen::WindowStack& windows_;
  const screen::ColourTable& colours_;
  dialogs::MenuBar& bar_;
  dialogs::ChoiceBox& choice_;
  Menus& menus_;
  std::string stationText_;
};

}  // namespace menu
