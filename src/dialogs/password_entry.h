#pragma once
// The password box: one try at a password echoed as stars, compared exactly with the
// expected one (already upper case) at Enter. A wrong password beeps once; Esc gives up
// without a sound. What was typed is wiped when the call ends.

#include <string_view>

#include "src/dialogs/menu_bar.h"
#include "src/screen/colour_table.h"
#include "src/screen/crt.h"
#include "src/screen/window_stack.h"

namespace dialogs {

class PasswordEntry {
 public:
  static constexpr size_t kMaxLength = 10;
  static constexpr int kBoxWidth = 23;  // right minus left

  // After the menu bar module, whose help line it writes.
  PasswordEntry(screen::Crt& crt, screen::WindowStack& windows, const screen::ColourTable& colours, MenuBar& bar);
  PasswordEntry(const PasswordEntry&) = delete;
  PasswordEntry& operator=(const PasswordEntry&) = delete;

  // (x, y) is the box's top left corner. False for a wrong password, Esc, and a box the
  // screen cannot hold (nothing is asked then).
  bool AskPassword(int x, int y, std::string_view expected);

 private:
  screen::Crt& crt_;
  screen::WindowStack& windows_;
  const screen::ColourTable& colours_;
  MenuBar& bar_;
};

}  // namespace dialogs
