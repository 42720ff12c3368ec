/*
 * Builds the menu bar and runs the boxes below it: user menus, submenus, the local menu and the
 * end menu. The menu boxes follow one path: the caller adds title and separator to choice_ and
 * finds the section header, BuildSection runs the prologue and adds the entries, and RunBox shows
 * the box and acts on the pick. A true from RunBox means a submenu was shown, and the caller
 * builds its box anew. All boxes fill the same choice_ list, so it must be cleared before another
 * is built. BuildMenuBar has to run first, because the box columns come from the label widths it
 * stores.
 */
#include "src/menu/menus.h"

#include <algorithm>
#include <utility>

#include "platform/pc/cp437.h"
#include "src/support/config_file.h"
#include "src/support/string_helpers.h"

namespace menu {

using namespace pc::literals;

namespace {
constexpr const char* kGoOn = "Weiter mit ESCAPE";
constexpr std::string_view kNoEntries = "Fehler: keine Menueinträge gefunden!"_cp437;
constexpr std::string_view kTooMany = "Fehler: zuviele Menueinträge (maximal 16 Menueinträge)!"_cp437;
constexpr std::string_view kNotAllowed = "Zugriff auf Menueinträge nicht erlaubt!"_cp437;
constexpr const char* kLocalTitle = "lokales Menu";
constexpr int kScreenColumns = 80;
constexpr int kLowestTop = 21;  // a box of n entries starts at row 21 - n at the latest
constexpr int kUserRow = 3;
constexpr int kLocalRow = 4;
constexpr int kLocalShift = 3;
constexpr int kSubStep = 3;  // columns and rows a submenu stands off its parent
constexpr int kEndMenuRow = 3;
constexpr int kEndMenuMaxColumn = 60;
constexpr uint8_t kEndMenuWidth = 16;
constexpr uint8_t kEndItems = 4;
constexpr uint8_t kFirstEntryItem = 2;  // item 1 is the title

// Expects text without leading blanks. AddEntries and FindEntryLine must both use this test, or a
// picked number would lead to the wrong line.
bool IsEntry(std::string_view t) { return !t.empty() && (t[0] == ProgramMarker || t[0] == SubmenuMarker); }

// Column of a box whose widest label is `width`: moved left when its right edge would pass
// column 80.
uint8_t FitColumn(int x, size_t width) {
  // At column 50 a label of 26 characters gives exactly 80 and stays; one of 27 is moved. For
  // widths up to kMaxLabelWidth the new column is at least 1.
  if (static_cast<int>(width) + x + 4 > kScreenColumns) x = static_cast<int>(kMaxLabelWidth + 1 - width);
  return static_cast<uint8_t>(x);
}

// Entries are items 2 to count + 1: with 5 entries 2 to 6 are kept, and a 9 left from a longer
// section goes back to 2.
void KeepEntryInRange(uint8_t& pos, int count) {
  if (pos < kFirstEntryItem || pos > count + 1) pos = kFirstEntryItem;
}
}  // namespace

std::string StripChar(std::string_view s, char c) {
  std::string out(s);
  std::erase(out, c);
  return out;
}

// The hotkey marker takes no room on the screen: " @Info " has 7 characters and counts as 6.
uint8_t DisplayWidth(std::string_view s) {
  return static_cast<uint8_t>(std::min<size_t>(StripChar(s, HotkeyMarker).size(), kMaxDisplayWidth));
}

void KeepPositionsInRange(MenuPositionRecord& position, int barItemCount) {
  if (position.barItem < 1 || position.barItem > barItemCount) position.barItem = 1;
  // Only the lower bound can be held here, as the number of entries is not known until a section
  // is built; KeepEntryInRange then checks the upper one.
  for (uint8_t& entry : position.userEntry) {
    if (entry < kFirstEntryItem) entry = kFirstEntryItem;
  }
  if (position.endEntry < end_item::kEnde || position.endEntry > kEndItems) position.endEntry = end_item::kEnde;
}

Menus::Menus(runtime::Runtime& runtime, ShellState& state, MenuFile& menuFile, netware::Bindery& bindery,
             screen::Crt& crt, screen::WindowStack& windows, dialogs::MenuBar& bar, dialogs::ChoiceBox& choice,
             dialogs::PasswordEntry& password, Launch& launch, UserMessages& messages)
    : runtime_(runtime), state_(state), menuFile_(menuFile), bindery_(bindery), crt_(crt), windows_(windows),
      bar_(bar), choice_(choice), password_(password), launch_(launch), messages_(messages) {}

// Widths are stored in bar order, Info at index 0 and the user menus from 1 on, so BarWidths(k) is
// the room taken by everything left of user menu k. With Info at 6 and a first menu "Texte" at 7,
// menu 1 starts from 6 and menu 2 from 13.
void Menus::BuildMenuBar() {
  int item = 0;
  const auto add = [&](const std::string& label, const std::string& help) {
    bar_.MenuBarAdd(label, help);
    state_.BarItemWidth[static_cast<size_t>(item++)] = DisplayWidth(label);
  };
  const std::string product = state_.ProductLine.Str();
  add(" @Info ", "Informationsfenster zu " + product);
  for (int k = 1; k <= menuFile_.UserMenuCount(); ++k) {
    const UserMenuEntry& m = menuFile_.UserMenu(k);
    add(" " + m.name.Str() + " ", m.help.Str());
  }
  add(" @Ende ", product + " beenden");
  // The 2 stands for Info and Ende, which are there whatever the user's groups are.
  state_.BarItemCount = static_cast<uint8_t>(menuFile_.UserMenuCount() + 2);
}

// Makes sense only after BuildMenuBar has stored widths and count; a bar that is too wide ends the
// shell.
void Menus::CheckBarWidth() {
  if (BarWidths(state_.BarItemCount) > kMaxBarWidth) menuFile_.MenuFatalError(fatal::kBarTooLong);
}

int Menus::BarWidths(int items) const {
  int sum = 0;
  for (int i = 0; i < items && i < kBarItems; ++i) sum += state_.BarItemWidth[static_cast<size_t>(i)];
  return sum;
}

// Finds the line of entry n by counting again from the start of the section, since the box hands
// back only a number. Entries the user may not pick are counted too, as they also stand in the
// box. For n below 1 or past the last entry the result is null.
pc::FarPtr Menus::FindEntryLine(int n, pc::FarPtr firstLine) const {
  int count = 0;
  for (pc::FarPtr at = firstLine; !at.IsNull(); at = Next(at)) {
    const std::string text = Text(at);
    // Past MENUEND lie other sections, with other groups and passwords.
    if (MenuFile::IsMenuEnd(text)) break;
    if (IsEntry(support::Trimmed(text)) && ++count == n) return at;
  }
  return pc::FarPtr();
}

// Works through the password and parameter lines at the head of a section in file order and stops
// at the first line of another kind, an empty one included. Each password must be right and each
// parameter confirmed; the first refusal ends it.
bool Menus::RunPrologue(pc::FarPtr firstLine) {
  for (pc::FarPtr at = firstLine; !at.IsNull(); at = Next(at)) {
    const std::string t = support::Trimmed(Text(at));
    if (!t.empty() && t[0] == PasswordMarker) {
      if (!password_.AskPassword(Launch::kPasswordColumn, Launch::kPasswordRow,
                                 support::UpperCased(std::string_view(t).substr(1)))) {
        return false;
      }
    } else if (!t.empty() && t[0] == ParameterMarker) {
      // The text typed stays in launch_, where InsertParameter later puts it into a line.
      if (!launch_.AskParameter(t)) return false;
    } else {
      break;
    }
  }
  return true;
}

// Adds a section's entry lines to choice_ up to MENUEND and widens width to the longest label;
// width must come in holding the title's width. Returns the full number found, even above
// kMaxEntries, which is how the caller learns that there were too many.
int Menus::AddEntries(pc::FarPtr firstLine, size_t& width) {
  int count = 0;
  for (pc::FarPtr at = firstLine; !at.IsNull(); at = Next(at)) {
    std::string t = Text(at);
    if (MenuFile::IsMenuEnd(t)) break;
    support::TrimLeft(t);
    if (!IsEntry(t)) continue;
    // Past the limit the box will not open: counting is enough, and keeps a huge section
    // from filling the heap with items.
    if (++count > kMaxEntries) continue;
    bool enabled = true;
    if (const size_t p = t.find(GroupMarker); p != std::string::npos) {
      // The group is copied out before t is cut at the marker. "#Texte %EDV" gives the label "
      // Texte " and the group EDV. Someone outside the group still sees the entry, but disabled,
      // which keeps the numbering the same for everybody.
      std::string group = t.substr(p + 1);
      support::RemoveBlanks(group);
      t.resize(p);
      support::TrimRight(t);
      enabled = bindery_.NetIsGroupMember(state_.UserObjectId, group);
    }
    std::string label = " " + t.substr(1) + " ";
    if (label.size() > kMaxLabelWidth) label.resize(kMaxLabelWidth);
    width = std::max(width, label.size());
    choice_.ChoiceAdd(label, StripChar(label, HotkeyMarker), enabled);
  }
  return count;
}

// Returns the number of entries, or -1 when no box may open. On each -1 path choice_ is emptied,
// as the caller's title and separator are already in it and would turn up in the next box.
int Menus::BuildSection(pc::FarPtr firstLine, Kind kind, size_t& width) {
  if (!RunPrologue(firstLine)) {
    choice_.ChoiceClear();
    // A key left by an earlier box must not act on the bar after a refused prologue. Submenus stay
    // out of this because they report their key to a variable of their own.
    if (kind != Kind::kSub) state_.LeaveKey = 0;
    return -1;
  }
  const int count = AddEntries(firstLine, width);
  if (count == 0) {
    choice_.ChoiceClear();
    bar_.NoticeBox(kNoEntries, kGoOn);
    return -1;
  }
  if (count > kMaxEntries) {
    bar_.NoticeBox(kTooMany, kGoOn);
    choice_.ChoiceClear();
    return -1;
  }
  return count;
}

// Shows the box that has been built and carries out the pick. True comes back only after a
// submenu, asking the caller to build the same box again; a launch that did not take place closes
// the box and gives false. pos belongs to the caller, so it lasts from one round to the next.
bool Menus::RunBox(pc::FarPtr firstLine, int count, uint8_t x, uint8_t y, size_t width, uint8_t& pos,
                   bool leftRightExits, uint8_t& exitKey, int barItems, int depth, bool local) {
  KeepEntryInRange(pos, count);
  bool moved = false;
  int windowId = 0;
  const int result = choice_.ChoiceRun(x, y, true, moved, static_cast<uint8_t>(width + 3), pos, leftRightExits,
                                       exitKey, windowId, {});
  // The list is emptied before anything else opens, as a notice or submenu may follow and a
  // submenu fills the same choice_.
  choice_.ChoiceClear();
  if (result == dialogs::ChoiceBox::kNoneEnabled) {
    bar_.NoticeBox(kNotAllowed, kGoOn);
    return false;  // no box was opened
  }
  // The title is item 1, so item 2 is entry 1. A result of 1 asks for entry 0, which is not found
  // and is treated like no pick.
  const pc::FarPtr entry = result < 1 ? pc::FarPtr() : FindEntryLine(result - 1, firstLine);
  if (entry.IsNull()) {
    CloseBox(windowId);
    return false;
  }
  // The line came from FindEntryLine, so its trimmed text has at least the marker character.
  if (support::Trimmed(Text(entry))[0] == SubmenuMarker) {
    // 1 is the title; KeepEntryInRange turns it into 2, so a newly opened submenu starts on its
    // first entry. The parent's window stays open until the submenu is done.
    uint8_t current = 1;
    ShowSubMenu(entry, barItems, depth, local, current);
    CloseBox(windowId);
    return true;
  }
  launch_.LaunchEntry(entry);
  CloseBox(windowId);
  return false;
}

void Menus::ShowUserMenu(int k) {
  const UserMenuEntry& menu = menuFile_.UserMenu(k);
  const std::string name = menu.name.Str();
  // Each round rebuilds the box from the list, so the section's prologue is run again after a
  // submenu.
  for (;;) {
    size_t width = name.size();
    choice_.ChoiceAdd(name, {}, false);
    choice_.ChoiceAddSeparator();
    // The search goes by the menu's section, not by k: the first menu in the bar may well belong
    // to MENUSTART3.
    pc::FarPtr header = menuFile_.MenuLineHead();
    while (!header.IsNull() && !MenuFile::IsMenuStart(Text(header), menu.section)) header = Next(header);
    if (header.IsNull()) {
      choice_.ChoiceClear();
      return;
    }
    const pc::FarPtr firstLine = Next(header);
    const int count = BuildSection(firstLine, Kind::kUser, width);
    if (count < 0) return;
    const uint8_t x = FitColumn(BarWidths(k), width);
    const uint8_t y = static_cast<uint8_t>(std::min(kUserRow, kLowestTop - count));
    // The position lives in the shared state, so it outlasts this call, unlike that of a submenu.
    uint8_t& pos = state_.MenuPosition.userEntry[static_cast<size_t>(k - 1)];
    if (!RunBox(firstLine, count, x, y, width, pos, true, state_.LeaveKey, k, 1, false)) return;
  }
}

// The line after the entry names the section, and the next later line with the same name is its
// header. For "&Tools" followed by "TOOLS1", the entries start below a later "tools1", as case and
// outer blanks do not count. The search only runs forward, so a section standing before its entry
// is not found. Deeper submenus come back here through RunBox with depth + 1.
void Menus::ShowSubMenu(pc::FarPtr entryLine, int barItems, int depth, bool local, uint8_t& current) {
  for (;;) {
    std::string s = support::Trimmed(Text(entryLine)).substr(1);
    if (s.size() > kMaxLabelWidth) s.resize(kMaxLabelWidth);
    // Without a group marker find gives npos, and substr then takes the whole text.
    const std::string title = s.substr(0, s.find(GroupMarker));
    size_t width = s.size();
    choice_.ChoiceAdd(title, {}, false);
    choice_.ChoiceAddSeparator();
    // Without a name line (the entry is the list's last line, or stands right before MENUEND)
    // there is no section to look for.
    const pc::FarPtr nameLine = Next(entryLine);
    std::string name;
    pc::FarPtr header;
    if (!nameLine.IsNull()) {
      name = support::UpperCased(support::Trimmed(Text(nameLine)));
      if (!MenuFile::IsMenuEnd(name)) {
        // Starting behind the name line keeps that line from being found as its own header.
        header = Next(nameLine);
        while (!header.IsNull() && support::UpperCased(support::Trimmed(Text(header))) != name) {
          header = Next(header);
        }
      }
    }
    if (header.IsNull()) {
      bar_.NoticeBox("Fehler: Menu \"" + name + "\" nicht gefunden!", kGoOn);
      choice_.ChoiceClear();
      return;
    }
    const pc::FarPtr firstLine = Next(header);
    const int count = BuildSection(firstLine, Kind::kSub, width);
    if (count < 0) return;
    // With 13 columns of bar items before it, a first-level submenu starts from column 16, or 19
    // under the local menu. The row is 3 * depth + 3, so 9 at depth 2, but 14 entries pull it up
    // to 7.
    const int x = (local ? kLocalShift : 0) + BarWidths(barItems) + kSubStep * depth;
    const int y = std::min(kSubStep * depth + (local ? kLocalRow : kUserRow), kLowestTop - count);
    // Left and right do not leave a submenu, and its exit key is dropped here so that LeaveKey
    // keeps what the outer box reports.
    uint8_t exitKey = 0;
    if (!RunBox(firstLine, count, FitColumn(x, width), static_cast<uint8_t>(y), width, current, false, exitKey,
                barItems, depth + 1, local)) {
      return;
    }
  }
}

// Looks for this station's section in the list and, failing that, appends the station's own file
// to it. That changes the list the other menus walk, and a fault in the file can end the shell
// from here.
bool Menus::LocalMenuFound() {
  const std::string node = state_.NodeText.Str();
  const auto inList = [&] {
    for (pc::FarPtr at = menuFile_.MenuLineHead(); !at.IsNull(); at = Next(at)) {
      if (MenuFile::IsNodeHeader(Text(at), node)) return true;
    }
    return false;
  };
  if (inList()) return true;
  if (localFileLoaded_ || !support::FileExists(runtime_, crt_.ProgramDir() + node + ".MEN")) return false;
  // Set before loading, so that neither a failed read nor a missing section makes a later call
  // append the same lines again.
  localFileLoaded_ = true;
  // A file without this station's section offers no local menu.
  return menuFile_.LoadLocalMenuFile() && inList();
}

// Runs like ShowUserMenu, but finds its section by node header and stands below the end menu, 3
// columns further right. current belongs to ShowEndMenu, so the cursor is kept while that menu
// stays open.
void Menus::ShowLocalMenu(uint8_t& current) {
  const std::string node = state_.NodeText.Str();
  // Everything in the bar except Ende, which is the last item.
  const int before = state_.BarItemCount - 1;
  for (;;) {
    size_t width = std::string_view(kLocalTitle).size();
    choice_.ChoiceAdd(kLocalTitle, {}, false);
    choice_.ChoiceAddSeparator();
    pc::FarPtr header = menuFile_.MenuLineHead();
    while (!header.IsNull() && !MenuFile::IsNodeHeader(Text(header), node)) header = Next(header);
    if (header.IsNull()) {
      choice_.ChoiceClear();
      return;
    }
    const pc::FarPtr firstLine = Next(header);
    const int count = BuildSection(firstLine, Kind::kLocal, width);
    if (count < 0) return;
    const uint8_t x = FitColumn(BarWidths(before) + kLocalShift, width);
    const uint8_t y = static_cast<uint8_t>(std::min(kLocalRow, kLowestTop - count));
    if (!RunBox(firstLine, count, x, y, width, current, true, state_.LeaveKey, before, 1, true)) return;
  }
}

void Menus::ShowEndMenu() {
  // The place is worked out once, when first needed, and relies on the widths from BuildMenuBar.
  // The cap of 60 leaves room for the box on an 80-column screen.
  if (endMenuX_ == 0) {
    endMenuY_ = kEndMenuRow;
    endMenuX_ = static_cast<uint8_t>(std::min(BarWidths(state_.BarItemCount - 1), kEndMenuMaxColumn));
  }
  uint8_t localCurrent = 1;
  // Mail, local menu and printer come back for another round with a fresh box; only Ende and
  // leaving the box end the loop.
  for (;;) {
    choice_.ChoiceAdd(" @Ende ", state_.ProductLine.Str() + " beenden", true);
    choice_.ChoiceAdd(" @Mail ", "Message an einen eingeloggten User senden", true);
    choice_.ChoiceAdd(std::string(" @") + kLocalTitle + " ", kLocalTitle, LocalMenuFound());
    const bool printer = menuFile_.UsePrinterQueue();
    if (printer) {
      choice_.ChoiceAddSeparator();
      choice_.ChoiceAdd(" @Drucker? ", "Netware Druckerzuweisungen", true);
    }
    uint8_t& pos = state_.MenuPosition.endEntry;
    // A saved position can point at the printer item in a run without a print queue; it then goes
    // back to Ende.
    if (pos < end_item::kEnde || pos > (printer ? end_item::kPrinter : end_item::kLocalMenu)) pos = end_item::kEnde;
    bool moved = false;
    int windowId = 0;
    const int result = choice_.ChoiceRun(endMenuX_, endMenuY_, true, moved, kEndMenuWidth, pos, true,
                                         state_.LeaveKey, windowId, {});
    choice_.ChoiceClear();
    switch (result) {
      case end_item::kEnde:
        state_.QuitRequested = true;
        // The position file serves the return from a launched program. After a wanted end there is
        // no such return, so it is removed.
        support::DeleteFile(runtime_, launch_.PositionPath());
        CloseBox(windowId);
        return;
      case end_item::kMail:
        messages_.SendUserMessage();
        break;
      case end_item::kLocalMenu:
        ShowLocalMenu(localCurrent);
        break;
      case end_item::kPrinter:
        // The port box is hooked in from outside and may not be set; the item then does nothing.
        if (runPortBox_) runPortBox_();
        break;
      default:
        CloseBox(windowId);
        return;
    }
    CloseBox(windowId);
  }
}

// Callers start windowId at 0, so an id that was never filled in is passed over. A window that
// cannot be closed only causes a beep, and the menu goes on.
void Menus::CloseBox(int windowId) {
  if (windowId > 0 && windows_.CloseWindow(windowId) < 0) crt_.Beep();
}

}  // namespace menu
