#pragma once
// The menu shell's state: what every part of the shell reads or writes, one object per
// program, made first of the menu modules. Nothing here is read from or written to a file;
// the position file (the MenuPosition bytes) comes with the launch.

#include <array>
#include <cstdint>
#include <string>

#include "platform/pc/pstring.h"
#include "src/netware/netware.h"
#include "src/screen/window_stack.h"

namespace menu {

inline constexpr int kUserMenus = 8;
inline constexpr int kBarItems = 10;

// The position file's record: the bar item, the entry of each user menu, the end menu's entry.
struct MenuPositionRecord {
  uint8_t barItem = 1;
  std::array<uint8_t, kUserMenus> userEntry{2, 2, 2, 2, 2, 2, 2, 2};
  uint8_t endEntry = 1;
};
static_assert(sizeof(MenuPositionRecord) == 10 && alignof(MenuPositionRecord) == 1);

struct ShellState {
  pc::PString<13> ProductLine{"Zellmar V3.15"};
  pc::PString<80> MenuFileName{"ZELLMAR.MEN"};
  pc::PString<20> ExecSavName{"EXEC.SAV"};
  pc::PString<20> ExecBatName{"EXEC.BAT"};
  MenuPositionRecord MenuPosition;
  bool QuitRequested = false;
  bool OpenAtOnce = true;
  uint8_t LeaveKey = 0;
  uint8_t BarChoice = 0;
  uint8_t BarItemCount = 0;
  std::array<uint8_t, kBarItems> BarItemWidth{};  // index 0 is bar item 1
  netware::ObjectId UserObjectId = 0;
  pc::PString<8> UserName8;
  pc::PString<8> NodeText;
  int WorkWindow = screen::WindowStack::kNoWindow;
  // Timer ticks of idleness before the screen saver starts; the menu file may change it.
  uint32_t IdleLimit = 1080;
  // The text of Mail's message field, kept for the run and never cleared; at most 55
  // characters, the field's width.
  std::string LastMessage;
};

}  // namespace menu
