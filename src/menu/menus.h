#pragma once
// What the user sees and picks: the menu bar, a pull-down per user menu, submenus opened from
// entries, the station's local menu and the fixed end menu. Every pull-down is built afresh
// from the menu list each time it opens, so a box never outlives the lines it shows.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/pc/far_ptr.h"
#include "platform/runtime/runtime.h"
#include "src/dialogs/choice_box.h"
#include "src/dialogs/menu_bar.h"
#include "src/dialogs/password_entry.h"
#include "src/menu/launch.h"
#include "src/menu/menu_file.h"
#include "src/menu/shell_state.h"
#include "src/menu/user_messages.h"
#include "src/netware/bindery.h"
#include "src/screen/crt.h"
#include "src/screen/window_stack.h"

namespace menu {

inline constexpr int kMaxEntries = 16;
inline constexpr int kMaxBarWidth = 70;
inline constexpr uint8_t kMaxDisplayWidth = 48;
// The widest label whose box still fits on the screen from column 1 (its frame and blanks
// take the other five columns).
inline constexpr size_t kMaxLabelWidth = 75;

// LeaveKey after a box was left sideways: the second byte of the arrow key.
namespace leave_key {
constexpr uint8_t kLeft = 75;
constexpr uint8_t kRight = 77;
}  // namespace leave_key

namespace end_item {
constexpr uint8_t kEnde = 1;
constexpr uint8_t kMail = 2;
constexpr uint8_t kLocalMenu = 3;
constexpr uint8_t kPrinter = 4;
}  // namespace end_item

// s without any occurrence of c.
std::string StripChar(std::string_view s, char c);
// The length of s without hotkey markers, at most 48.
uint8_t DisplayWidth(std::string_view s);
// A position record from a file is outside input: a bar item outside the bar becomes Info, an
// entry before the first of its box the first, an end-menu item past Drucker? Ende. Entries
// past the end of their section are set back when the box opens, where its size is known.
void KeepPositionsInRange(MenuPositionRecord& position, int barItemCount);

class Menus {
 public:
  // After the launch and Mail; the port box comes with SetPortBox.
  Menus(runtime::Runtime& runtime, ShellState& state, MenuFile& menuFile, netware::Bindery& bindery,
        screen::Crt& crt, screen::WindowStack& windows, dialogs::MenuBar& bar, dialogs::ChoiceBox& choice,
        dialogs::PasswordEntry& password, Launch& launch, UserMessages& messages);
  Menus(const Menus&) = delete;
  Menus& operator=(const Menus&) = delete;

  // What "Drucker?" of the end menu runs.
  void SetPortBox(std::function<void()> runPortBox) { runPortBox_ = std::move(runPortBox); }

  void BuildMenuBar();
  // Fatal error 4 when the bar is wider than 70 columns.
  void CheckBarWidth();
  // k is 1 to UserMenuCount, in bar order.
  void ShowUserMenu(int k);
  void ShowEndMenu();

  // The n-th entry line counted from firstLine, or null when the section (or the list) ends
  // before it.
  pc::FarPtr FindEntryLine(int n, pc::FarPtr firstLine) const;

  uint8_t EndMenuX() const { return endMenuX_; }
  uint8_t EndMenuY() const { return endMenuY_; }

 private:
  enum class Kind { kUser, kLocal, kSub };
  // The prologue and the entries of a section, after its title. The entry count, or -1 when
  // the pull-down ends before it opens (the items are cleared then, and any notice shown).
  int BuildSection(pc::FarPtr firstLine, Kind kind, size_t& width);
  bool RunPrologue(pc::FarPtr firstLine);
  int AddEntries(pc::FarPtr firstLine, size_t& width);
  // Runs the built box and what its pick leads to; true when a submenu closed and the box
  // must be built again.
  bool RunBox(pc::FarPtr firstLine, int count, uint8_t x, uint8_t y, size_t width, uint8_t& pos,
              bool leftRightExits, uint8_t& exitKey, int barItems, int depth, bool local);
  void ShowLocalMenu(uint8_t& current);
  void ShowSubMenu(pc::FarPtr entryLine, int barItems, int depth, bool local, uint8_t& current);
  bool LocalMenuFound();
  void CloseBox(int windowId);
  int BarWidths(int items) const;
  pc::FarPtr Next(pc::FarPtr at) const { return menuFile_.Line(at).next.Get(); }
  std::string Text(pc::FarPtr at) const { return menuFile_.Line(at).text.Str(); }

  runtime::Runtime& runtime_;
  ShellState& state_;
  MenuFile& menuFile_;
  netware::Bindery& bindery_;
  screen::Crt& crt_;
  screen::WindowStack& windows_;
  dialogs::MenuBar& bar_;
  dialogs::ChoiceBox& choice_;
  dialogs::PasswordEntry& password_;
  Launch& launch_;
  UserMessages& messages_;
  std::function<void()> runPortBox_;
  uint8_t endMenuX_ = 0;
  uint8_t endMenuY_ = 0;
  // The local menu file is appended to the list at most once a run: a file without this
  // station's section would otherwise grow the list at every showing of the end menu.
  bool localFileLoaded_ = false;
};

}  // namespace menu
