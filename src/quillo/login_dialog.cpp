// The dialog: the background with the clock and the help line, the information window, the
// server list and the user name box.

#include <algorithm>

#include "platform/pc/cp437.h"
#include "platform/runtime/heap.h"
#include "src/quillo/private/quillo_program.h"
#include "src/support/string_helpers.h"

namespace quillo {

using namespace pc::literals;
using screen::ColourSlot;

namespace {
constexpr std::string_view kProductLine = "Quillo V1.21";
constexpr uint8_t kLightShade = 176;
constexpr uint16_t kFileServerType = netware::object_type::kFileServer;
constexpr std::string_view kEscapeHelp = "Weiter mit ESCAPE";
// Characters that split the argument, redirect, pipe, or mean something to LOGIN or a
// file name; the blank is refused as well (it ends the argument).
constexpr std::string_view kRefusedInName = " /\\:;,*?<>|\"=+[]";
constexpr uint8_t kFirstPrintable = 0x21;
constexpr uint8_t kDelete = 0x7F;
constexpr uint8_t kNoBreakSpace = 0xFF;
}  // namespace

bool Quillo::UserNameAccepted(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, [](char ch) {
    const auto b = static_cast<uint8_t>(ch);
    return b >= kFirstPrintable && b != kDelete && b != kNoBreakSpace &&
           kRefusedInName.find(ch) == std::string_view::npos;
  });
}

void Quillo::Dialog() {
  screen::Crt& crt = *crt_;
  const screen::ColourTable& c = colours_->Colours();
  const int background = windows_->OpenWindow(
      1, 2, 80, 25, c[ColourSlot::WorkText], c[ColourSlot::WorkBackground], c[ColourSlot::WorkFrame],
      c[ColourSlot::WorkTitleText], c[ColourSlot::WorkTitleBackground], "", false, false);
  crt.FillScreen(kLightShade);
  crt.SetWindow(1, 1, crt.ScreenCols(), 1);
  crt.SetTextBackground(c[ColourSlot::MenuBackground]);
  crt.ClearWindow();
  crt.SetIdleHook([this] { bar_->ShowClock(); });
  bar_->ShowHelpLine(kProductLine);
  ShowInformation();
  std::string server = PickServer();
  std::string user;
  if (!server.empty()) user = AskUserName();
  // The clock must not draw over the screen the background gives back.
  crt.ClearIdleHook();
  CloseOrBeep(background);
  if (server.empty() || user.empty()) return;
  support::TrimRight(server);
  RunLogin(server, user);
}

void Quillo::ShowInformation() {
  const screen::ColourTable& c = colours_->Colours();
  const int id = windows_->OpenWindow(27, 10, 54, 14, c[ColourSlot::Window1Text], c[ColourSlot::Window1Background],
                                      c[ColourSlot::Window1Frame], c[ColourSlot::Window1TitleText],
                                      c[ColourSlot::Window1TitleBackGround], "", true, true);
  crt_->GotoXY(1, 2);
  crt_->WriteCentered(kProductLine);
  crt_->WaitForKey();
  CloseOrBeep(id);
}

std::string Quillo::PickServer() {
  dialogs::ListPicker& list = *list_;
  list.ClearList();
  // The fixed block holds a few dozen items: stop while the box's own window record still
  // fits beside them, and offer what the list has.
  const uint32_t need = runtime::Heap::Rounded(sizeof(dialogs::StringListItem)) +
                        runtime::Heap::Rounded(sizeof(screen::WindowRecord));
  netware::Bindery bindery(*netware_);
  bindery.ScanAll(kFileServerType, [&](const netware::ObjectEntry& entry) {
    if (rt_->MaxAvail() < need) return netware::ScanStep::kStop;
    std::string item = entry.Name();
    item.resize(std::max(item.size(), kServerItemWidth), ' ');
    list.AddListItem(item);
    return netware::ScanStep::kGoOn;
  });
  std::string picked;
  if (list.Count() == 0) {
    bar_->NoticeBox("Fehler: Kein Novell-Server gefunden!"_cp437, kEscapeHelp);
  } else {
    list.PickFromList(picked, 14, 7, 53, 8, "┤ Bitte Novell-Server auswählen ├"_cp437, true);
  }
  list.ClearList();
  return picked.substr(0, kServerMax);
}

std::string Quillo::AskUserName() {
  const screen::ColourTable& c = colours_->Colours();
  const int id = windows_->OpenWindow(19, 11, 62, 13, c[ColourSlot::MessageText], c[ColourSlot::MessageBackground],
                                      c[ColourSlot::MessageFrame], 0, 0, "", true, true);
  std::string user = settings_.defaultUserName;
  form_->FormAddString("Username: ", "Bitte Usernamen eingeben (weiter mit CRTL-Return)!", user, 2, 1,
                       static_cast<int>(kUserNameMax), 1);
  std::string accepted;
  while (form_->FormRun(1) == dialogs::FormEditor::kAccept) {
    std::string name = support::Trimmed(user);
    // An empty name ends the program as Esc does.
    if (name.empty()) break;
    support::UpperCase(name);
    if (UserNameAccepted(name)) {
      accepted = name;
      break;
    }
    bar_->NoticeBox("Fehler: unzulässiges Zeichen im Usernamen!"_cp437, kEscapeHelp);
  }
  form_->FormClear();
  CloseOrBeep(id);
  return accepted;
}

}  // namespace quillo
