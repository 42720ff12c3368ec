/*
 * Sends a short text to one user picked from the server's connections. The picked name is turned
 * back into a connection number before the form opens, so nobody types a message for a user who
 * cannot be found. The text lives in the shared state, where the form edits it and the broadcast
 * reads it.
 */
#include "src/menu/user_messages.h"

#include "platform/pc/cp437.h"
#include "src/menu/user_list.h"
#include "src/support/string_helpers.h"

namespace menu {

using namespace pc::literals;

namespace {

constexpr uint8_t kLowestConnection = 1;
constexpr uint8_t kHighestConnection = 255;

// The list box and the message window.
constexpr int kListX = 22, kListY = 7, kListWidth = 36, kListHeight = 10;
// Inside the frame this leaves one row of 66 columns: from column 2, the label's 9 characters and
// the field's 55 reach column 65.
constexpr int kWindowLeft = 6, kWindowTop = 17, kWindowRight = 73, kWindowBottom = 19;
constexpr int kFieldColumn = 2, kFieldRow = 1, kFieldCursor = 1;

constexpr std::string_view kListTitle = "╡ User Liste ╞"_cp437;
constexpr std::string_view kListHelp = "Funktionen: Cursortasten, Bild hoch, Bild runter, Return";
constexpr std::string_view kFormHelp = "Funktionen: Übernahme->CTRL RETURN, Abbruch->ESCAPE"_cp437;
constexpr std::string_view kFieldLabel = "Message: ";

constexpr std::string_view kNobody = "Es wurde kein Username gefunden!";
constexpr std::string_view kNoConnection = "Netware Error: Connection ID wurde nicht gefunden!";
constexpr std::string_view kNotSent = "Netware Error: Message konnte nicht versendet werden!";
constexpr std::string_view kSent = "Message konnte erfolgreich versendet werden!";
constexpr std::string_view kEmpty = "na na na, ...ungültige Eingabe!"_cp437;
constexpr std::string_view kGoOn = "Weiter mit ESCAPE";
constexpr std::string_view kCancel = "Abbruch mit ESCAPE";

}  // namespace

void UserMessages::SendUserMessage() {
  const std::string name = PickUser();
  if (name.empty()) return;
  // The search goes by name, so for a user listed at several stations the message goes to the one
  // connection returned here, whichever entry was picked. 0 lies outside the searched range and
  // stands for not found.
  const uint8_t connection = netWare_.NetFindUserConnection(kLowestConnection, kHighestConnection, name);
  if (connection == 0) {
    bar_.NoticeBox(kNoConnection, kCancel);
    return;
  }
  bar_.ShowHelpLine(kFormHelp);
  const int window = windows_.OpenWindow(
      kWindowLeft, kWindowTop, kWindowRight, kWindowBottom, colours_[screen::Window1Text],
      colours_[screen::Window1Background], colours_[screen::Window1Frame], colours_[screen::Window1TitleText],
      colours_[screen::Window1TitleBackGround], "", true, true);
  if (EditMessage() == dialogs::FormEditor::kAccept) {
    if (state_.LastMessage.empty()) {
      bar_.NoticeBox(kEmpty, kCancel);
    } else {
      Send(connection);
    }
  }
  if (windows_.CloseWindow(window) < 0) crt_.Beep();
  // The launch and the printer dialog work with the same form object, so the message field is not
  // left in it.
  form_.FormClear();
}

std::string UserMessages::PickUser() {
  // The picker is shared with the printer dialog; entries left from an earlier list would mix with
  // the names.
  picker_.ClearList();
  const int count = AddUserListItems(netWare_, [this](std::string_view item) { picker_.AddListItem(item); });
  if (count == 0) {
    bar_.NoticeBox(kNobody, kGoOn);
    return {};
  }
  bar_.ShowHelpLine(kListHelp);
  std::string picked;
  picker_.PickFromList(picked, kListX, kListY, kListWidth, kListHeight, kListTitle, true);
  picker_.ClearList();
  // Takes off the padding to 30 characters, so that the lookup in SendUserMessage gets the bare
  // name.
  support::TrimRight(picked);
  return picked;
}

uint8_t UserMessages::EditMessage() {
  form_.FormClear();
  // The field is tied to LastMessage, which SendUserMessage tests and sends once the form is
  // accepted.
  form_.FormAddString(kFieldLabel, "", state_.LastMessage, kFieldColumn, kFieldRow, static_cast<int>(kMaxMessage),
                      kFieldCursor);
  return form_.FormRun(1);
}

void UserMessages::Send(uint8_t connection) {
  netware::ConnectionList to;
  to.count = 1;
  to.numbers[0] = connection;
  const netware::ConnectionList result = netWare_.NetSendBroadcast(state_.LastMessage, to);
  // The returned list carries a status in the receiver's place; with a single receiver, the first
  // number alone decides, and 0 means sent.
  bar_.NoticeBox(result.numbers[0] == 0 ? kSent : kNotSent, kCancel);
}

}  // namespace menu
