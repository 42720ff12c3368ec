/*
 * Flattens the entries of the user's menus into one choice box and passes the chosen one to
 * LaunchEntry. Start first fills the shared shell state, since the group checks in AddSection need
 * state.UserObjectId, and loads the menu file before its lines are walked. Each round of its loop
 * then builds the picks afresh, writes the chosen one's place into state.MenuPosition and runs the
 * section's prologue. Lines are reached through far pointers, and a null pointer ends the list.
 */
#include "apps/menu_demo/launch_words.h"

#include <cstdio>

#include "src/screen/program_file.h"
#include "src/support/config_file.h"
#include "src/support/string_helpers.h"

namespace menu_demo {

namespace {
constexpr uint8_t kLightShade = 176;
constexpr int kBoxColumn = 3;
constexpr int kBoxRow = 3;
constexpr uint8_t kBoxWidth = 34;
// Depth starts at 0, so programs at depth 4 are still listed but submenus there are not followed.
constexpr int kSubmenuDepth = 4;  // a submenu naming itself ends here
constexpr uint32_t kUserMax = 999;
constexpr int kFatalUserMissing = 16;
constexpr int kFatalUserWrong = 12;
constexpr int kFatalBatchStays = 9;

std::string Trimmed(std::string s) {
  support::TrimLeft(s);
  return s;
}

bool IsEntry(const std::string& line) {
  return !line.empty() && (line[0] == menu::ProgramMarker || line[0] == menu::SubmenuMarker);
}
}  // namespace

std::string PositionText(const menu::MenuPositionRecord& position, bool read) {
  std::string text = "MENUDEMO START  Position:";
  const auto add = [&text](uint8_t b) {
    // A blank, two hex digits and the closing null fill the four bytes exactly: 10 gives " 0A".
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02X", b);
    text += hex;
  };
  add(position.barItem);
  for (const uint8_t e : position.userEntry) add(e);
  add(position.endEntry);
  return text + (read ? " (gelesen)" : " (Neustart)");
}

void LaunchWords::StationNames() {
  menu::ShellState& state = m_.state;
  std::string user = screen::EnvironmentValue(m_.rt.Mem(), m_.rt.Context().psp, "ZELLMARUSER");
  if (user.empty()) m_.menuFile.MenuFatalError(kFatalUserMissing);
  support::RemoveBlanks(user);
  // Serves as a flag first: it stays 1 while the characters are digits, so 12A and a value of
  // blanks alone both end at 0 and give error 12.
  uint32_t number = user.empty() ? 0 : 1;
  for (const char c : user) {
    if (c < '0' || c > '9') number = 0;
    if (number == 0) break;
  }
  // More than five digits take 65536, which fails the range check, so std::stoul is not called
  // with a number too long for it.
  if (number != 0) number = static_cast<uint32_t>(user.size() > 5 ? 0x10000 : std::stoul(user));
  if (number == 0 || number > kUserMax) m_.menuFile.MenuFatalError(kFatalUserWrong);
  state.ExecSavName.Assign("EXEC" + user + ".SAV");
  state.ExecBatName.Assign("EXEC" + user + ".BAT");
  const netware::ConnectionInfo info = m_.netWare.NetConnectionInfo(m_.netWare.NetConnectionNumber());
  state.UserObjectId = info.objectId;
  state.UserName8.Assign(info.objectName);
  state.NodeText.Assign(m_.netWare.NetNodeText());
}

void LaunchWords::ShowPosition(bool read) {
  const screen::ColourTable& c = m_.colours;
  // With the window on row 1 alone, ClearWindow leaves the rows below untouched. The last call
  // opens the window to the full screen again.
  m_.crt.SetWindow(1, 1, m_.crt.ScreenCols(), 1);
  m_.crt.SetTextAttr(static_cast<uint8_t>(c[screen::MenuBackground] << 4 | c[screen::MenuText]));
  m_.crt.ClearWindow();
  m_.crt.GotoXY(1, 1);
  m_.crt.Write(PositionText(m_.state.MenuPosition, read));
  m_.crt.SetWindow(1, 1, m_.crt.ScreenCols(), m_.crt.ScreenRows());
}

// Asks line by line from below the header and gives up at the first refusal. The first line of
// another kind, an empty one included, ends the prologue with true, as does the end of the list.
bool LaunchWords::SectionPrologue(pc::FarPtr header) {
  for (pc::FarPtr at = Next(header); !at.IsNull(); at = Next(at)) {
    const std::string line = Trimmed(Text(at));
    if (!line.empty() && line[0] == menu::PasswordMarker) {
      if (!m_.password.AskPassword(menu::Launch::kPasswordColumn, menu::Launch::kPasswordRow,
                                   support::UpperCased(std::string_view(line).substr(1)))) {
        return false;
      }
    } else if (!line.empty() && line[0] == menu::ParameterMarker) {
      if (!m_.launch.AskParameter(line)) return false;
    } else {
      return true;
    }
  }
  return true;
}

// Collects in file order and calls itself for submenus, which add their programs but no pick of
// their own. Stops at the section's end line or at the end of the list.
void LaunchWords::AddSection(pc::FarPtr header, int menu, uint8_t entryNumber, int depth,
                             const std::string& menuName, std::vector<Pick>& picks) {
  uint8_t number = 0;
  for (pc::FarPtr at = Next(header); !at.IsNull(); at = Next(at)) {
    const std::string line = Trimmed(Text(at));
    if (menu::MenuFile::IsMenuEnd(line)) return;
    if (!IsEntry(line)) continue;
    // Counted before the group check, so an entry the user may not use still takes up its number.
    ++number;
    // The first entry has place 2. If the second entry is a submenu, its place 3 goes to the
    // programs below it.
    const uint8_t place = entryNumber != 0 ? entryNumber : static_cast<uint8_t>(number + 1);
    std::string name = line.substr(1);
    const size_t group = name.find(menu::GroupMarker);
    bool enabled = true;
    if (group != std::string::npos) {
      std::string groupName = name.substr(group + 1);
      support::RemoveBlanks(groupName);
      enabled = m_.bindery.NetIsGroupMember(m_.state.UserObjectId, groupName);
      name.resize(group);
    }
    if (line[0] == menu::ProgramMarker) {
      std::string help = menuName + ": " + name;
      std::erase(help, menu::HotkeyMarker);
      // User menu 1 is bar item 2. A disabled program is still added, and the box is told so by
      // the flag.
      picks.push_back(Pick{at, header, " " + name, help, enabled, static_cast<uint8_t>(menu + 1), menu, place});
      continue;
    }
    // A submenu: its section repeats the name line somewhere after it.
    const pc::FarPtr nameLine = Next(at);
    // A disabled submenu is left out together with its programs.
    if (nameLine.IsNull() || !enabled || depth >= kSubmenuDepth) continue;
    const std::string wanted = support::UpperCased(Trimmed(Text(nameLine)));
    // The search starts below the reference, so the reference cannot match itself, and it ends at
    // the first match in either case of letters.
    for (pc::FarPtr h = Next(nameLine); !h.IsNull(); h = Next(h)) {
      if (support::UpperCased(Trimmed(Text(h))) == wanted) {
        AddSection(h, menu, place, depth + 1, menuName, picks);
        break;
      }
    }
  }
}

std::vector<LaunchWords::Pick> LaunchWords::Picks() {
  std::vector<Pick> picks;
  for (int k = 1; k <= m_.menuFile.UserMenuCount(); ++k) {
    const menu::UserMenuEntry& menu = m_.menuFile.UserMenu(k);
    for (pc::FarPtr at = m_.menuFile.MenuLineHead(); !at.IsNull(); at = Next(at)) {
      // The first section with the menu's number is taken; a menu without one adds nothing.
      if (menu::MenuFile::IsMenuStart(Text(at), menu.section)) {
        AddSection(at, k, 0, 0, menu.name.Str(), picks);
        break;
      }
    }
  }
  return picks;
}

void LaunchWords::Start() {
  menu::ShellState& state = m_.state;
  StationNames();
  const std::string batch = m_.launch.BatchPath();
  if (support::FileExists(m_.rt, batch) && !support::DeleteFile(m_.rt, batch)) {
    m_.menuFile.MenuFatalError(kFatalBatchStays);
  }
  const bool read = m_.launch.LoadPositions();
  if (!read) state.MenuPosition = menu::MenuPositionRecord{};
  m_.menuFile.ReadMenuKeys();
  m_.menuFile.LoadMenuFile();

  // Taken before anything is drawn. Its id is closed last, after the work window opened over it.
  const int screenId = m_.windows.SaveScreen();
  ShowPosition(read);
  const screen::ColourTable& c = m_.colours;
  state.WorkWindow = m_.windows.OpenWindow(1, 2, m_.crt.ScreenCols(), m_.crt.ScreenRows() - 1, c[screen::WorkText],
                                           c[screen::WorkBackground], c[screen::WorkFrame], c[screen::WorkTitleText],
                                           c[screen::WorkTitleBackground], {}, false, false);
  m_.crt.FillScreen(kLightShade);
  for (;;) {
    const std::vector<Pick> picks = Picks();
    m_.choice.ChoiceClear();
    // Added in the order of picks, which lets the box's answer serve as an index: answer 1 is
    // picks[0].
    for (const Pick& p : picks) m_.choice.ChoiceAdd(p.label, p.help, p.enabled);
    uint8_t x = kBoxColumn;
    uint8_t y = kBoxRow;
    bool moved = false;
    uint8_t pos = 1;
    uint8_t exitKey = 0;
    int boxId = 0;
    const int picked = m_.choice.ChoiceRun(x, y, true, moved, kBoxWidth, pos, false, exitKey, boxId, " Programme ");
    if (picked <= 0) {
      m_.choice.ChoiceClear();
      if (boxId > 0 && m_.windows.CloseWindow(boxId) < 0) m_.crt.Beep();
      break;
    }
    const Pick& p = picks[static_cast<size_t>(picked - 1)];
    // Set before the launch, because a successful LaunchEntry does not come back here.
    state.MenuPosition.barItem = p.barItem;
    state.MenuPosition.userEntry[static_cast<size_t>(p.menu - 1)] = p.entryNumber;
    if (SectionPrologue(p.section)) m_.launch.LaunchEntry(p.entry);
    // Back here only when nothing was launched: the box closes and opens anew.
    if (boxId > 0 && m_.windows.CloseWindow(boxId) < 0) m_.crt.Beep();
  }
  if (m_.windows.CloseWindow(state.WorkWindow) < 0) m_.crt.Beep();
  if (m_.windows.CloseWindow(screenId) < 0) m_.crt.Beep();
}

}  // namespace menu_demo
