#pragma once
// The menu file ZELLMAR.MEN: its key lines choose the user's menus by group membership
// (ReadMenuKeys), its lines are kept in memory as a chain of 133-byte heap blocks in file
// order (LoadMenuFile, LoadLocalMenuFile), and every fault in it ends the shell with a
// numbered German message (MenuFatalError).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/far_ptr.h"
#include "platform/pc/pstring.h"
#include "platform/runtime/runtime.h"
#include "src/menu/shell_state.h"
#include "src/netware/bindery.h"
#include "src/screen/crt.h"
#include "src/screen/window_stack.h"
#include "src/support/config_file.h"

namespace menu {

// The characters that give a line of the menu file its meaning.
inline constexpr char HotkeyMarker = '@';
inline constexpr char CommentMarker = ';';
inline constexpr char ProgramMarker = '#';
inline constexpr char SubmenuMarker = '&';
inline constexpr char PasswordMarker = '?';
inline constexpr char ParameterMarker = '$';
inline constexpr char GroupMarker = '%';

inline constexpr size_t kMenuLineMax = 128;
inline constexpr size_t kLineReadMax = 140;  // the rest of a longer line is skipped
inline constexpr size_t kMenuNameMax = 18;
inline constexpr size_t kMenuHelpMax = 48;
inline constexpr size_t kGroupNameLimit = 48;  // a group name this long or longer is no group

// One line of the menu file as it lies on the heap.
struct MenuLine {
  pc::PString<kMenuLineMax> text;
  pc::FarPtrField next;  // the line after this one, or null
};
static_assert(sizeof(MenuLine) == 133 && alignof(MenuLine) == 1);

struct UserMenuEntry {
  pc::PString<20> name;
  pc::PString<50> help;
  uint8_t section = 0;  // the n of GROUPn/MENUn/MENUSTARTn
};

namespace fatal {
constexpr int kFileNotFound = 1;
constexpr int kMenuTooLong = 2;
constexpr int kNoMenu = 3;
constexpr int kBarTooLong = 4;
constexpr int kHelpTooLong = 5;
constexpr int kCannotOpen = 7;
constexpr int kCannotClose = 8;
constexpr int kLineTooLong = 10;
constexpr int kNoMemory = 11;
}  // namespace fatal

class MenuFile {
 public:
  static constexpr int OpenRetries = 150;
  static constexpr uint32_t OpenRetryDelay = 2;  // milliseconds, waited before each attempt

  // After the NetWare module; ProgramDir is the screen unit's.
  MenuFile(runtime::Runtime& runtime, ShellState& state, netware::Bindery& bindery, screen::Crt& crt,
           screen::WindowStack& windows);
  MenuFile(const MenuFile&) = delete;
  MenuFile& operator=(const MenuFile&) = delete;

  // The keys: the yes/no flags, the idle limit and the user's menus. Fatal errors 1, 2, 3, 5.
  void ReadMenuKeys();
  // Every line of the file into the list. Fatal errors 7, 8, 10, 11.
  void LoadMenuFile();
  // Appends NodeText + ".MEN"; true when the whole file was read. Fatal errors 8, 10, 11.
  bool LoadLocalMenuFile();
  [[noreturn]] void MenuFatalError(int code);
  // The message of a fatal error code, for the current MenuFileName, cut to 80 characters.
  std::string FatalMessage(int code) const;

  // Index 1 to 8 in bar order; entries above UserMenuCount are empty.
  const UserMenuEntry& UserMenu(int k) const { return userMenus_.at(static_cast<size_t>(k - 1)); }
  int UserMenuCount() const { return userMenuCount_; }
  bool UseNodeAddress() const { return useNodeAddress_; }
  bool UsePrinterQueue() const { return usePrinterQueue_; }
  // Without a print queue on the server there is no printer assignment for the whole run.
  void SwitchOffPrinterQueue() { usePrinterQueue_ = false; }
  // The first line of the list, or null; each line's `next` leads on.
  pc::FarPtr MenuLineHead() const { return head_; }
  const MenuLine& Line(pc::FarPtr at) const { return runtime_.Mem().View<MenuLine>(at.ToLinear()); }
  std::vector<std::string> MenuLines() const;

  // Section headers, for the menus built from the list.
  static bool IsMenuStart(std::string_view line, int n);
  static bool IsNodeHeader(std::string_view line, std::string_view nodeText);
  static bool IsMenuEnd(std::string_view line);

 private:
  enum class YesNo { kNoChange, kYes, kNo };
  YesNo YesNoValue(std::string_view value);
  void ReadScreenSaveTime(std::string_view value);
  bool OpenWithRetries(runtime::TextFile& file, const std::string& path);
  // Reads lines into the list after `tail` until the end or a read error; false on an error.
  bool ReadLines(runtime::TextFile& file, support::QuietIo& io, bool trim, pc::FarPtr& tail);
  void Append(pc::FarPtr& tail, std::string_view text, runtime::TextFile& file, support::QuietIo& io);
  void CloseOrFail(runtime::TextFile& file, support::QuietIo& io);
  std::string MenuPath() const;

  runtime::Runtime& runtime_;
  ShellState& state_;
  netware::Bindery& bindery_;
  screen::Crt& crt_;
  screen::WindowStack& windows_;
  std::array<UserMenuEntry, kUserMenus> userMenus_{};
  int userMenuCount_ = 0;
  bool useNodeAddress_ = false;
  bool usePrinterQueue_ = false;
  pc::FarPtr head_;
};

}  // namespace menu
