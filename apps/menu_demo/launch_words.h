#pragma once
// START, the launch scenario: the menu shell's start as far as the launch needs it (the
// station's file names from ZELLMARUSER, the old batch file deleted, the position file read
// and shown on the top row, the menu file), then the program entries of the user's menus in
// one choice box, a shortcut for the pull-downs. A pick runs its section's prologue and
// LaunchEntry; Esc ends without a batch file.

#include <string>
#include <vector>

#include "platform/pc/far_ptr.h"
#include "platform/runtime/runtime.h"
#include "src/dialogs/choice_box.h"
#include "src/dialogs/menu_bar.h"
#include "src/dialogs/password_entry.h"
#include "src/menu/launch.h"
#include "src/menu/menu_file.h"
#include "src/menu/shell_state.h"
#include "src/netware/bindery.h"
#include "src/netware/netware.h"
#include "src/screen/colour_table.h"
#include "src/screen/crt.h"
#include "src/screen/window_stack.h"

namespace menu_demo {

struct LaunchModules {
  runtime::Runtime& rt;
  menu::ShellState& state;
  screen::Crt& crt;
  screen::WindowStack& windows;
  const screen::ColourTable& colours;
  netware::NetWare& netWare;
  netware::Bindery& bindery;
  menu::MenuFile& menuFile;
  dialogs::ChoiceBox& choice;
  dialogs::PasswordEntry& password;
  menu::Launch& launch;
};

// The top row's text for a position record.
std::string PositionText(const menu::MenuPositionRecord& position, bool read);

class LaunchWords {
 public:
  explicit LaunchWords(LaunchModules m) : m_(m) {}
  // Returns when the user pressed Esc; a launch ends the program.
  void Start();
  // The station's file names from ZELLMARUSER (fatal errors 16 and 12), the user and the
  // node from the NetWare shell.
  void StationNames();

 private:
  struct Pick {
    pc::FarPtr entry;
    pc::FarPtr section;  // its header line, for the prologue
    std::string label;
    std::string help;
    bool enabled;
    uint8_t barItem;
    int menu;  // 1 to 8
    uint8_t entryNumber;
  };
  void ShowPosition(bool read);
  std::vector<Pick> Picks();
  // The entries of the section headed at `header`, as entry `entryNumber` of user menu `menu`
  // when `entryNumber` is not 0 (a submenu's entries keep their menu entry's place).
  void AddSection(pc::FarPtr header, int menu, uint8_t entryNumber, int depth, const std::string& menuName,
                  std::vector<Pick>& picks);
  // The section's password and parameter lines, as the pull-down asks them.
  bool SectionPrologue(pc::FarPtr header);
  pc::FarPtr Next(pc::FarPtr at) const { return m_.menuFile.Line(at).next.Get(); }
  std::string Text(pc::FarPtr at) const { return m_.menuFile.Line(at).text.Str(); }

  LaunchModules m_;
};

}  // namespace menu_demo
