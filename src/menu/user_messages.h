#pragma once
// "Mail" of the end menu: the user list, the message form and the outcome boxes. The message
// text is the shell state's LastMessage, so the form opens with what was typed last.

#include <cstddef>
#include <string>

#include "src/dialogs/form_editor.h"
#include "src/dialogs/list_picker.h"
#include "src/dialogs/menu_bar.h"
#include "src/menu/shell_state.h"
#include "src/netware/netware.h"
#include "src/screen/colour_table.h"
#include "src/screen/crt.h"
#include "src/screen/window_stack.h"

namespace menu {

constexpr size_t kMaxMessage = 55;

class UserMessages {
 public:
  UserMessages(ShellState& state, netware::NetWare& netWare, screen::Crt& crt, screen::WindowStack& windows,
               const screen::ColourTable& colours, dialogs::MenuBar& bar, dialogs::ListPicker& picker,
               dialogs::FormEditor& form)
      : state_(state), netWare_(netWare), crt_(crt), windows_(windows), colours_(colours), bar_(bar),
        picker_(picker), form_(form) {}
  UserMessages(const UserMessages&) = delete;
  UserMessages& operator=(const UserMessages&) = delete;

  // Every outcome, the success too, ends in an error box that waits for Esc; Esc in the list
  // or in the form sends nothing and shows nothing.
  void SendUserMessage();

 private:
  // The picked user's name, trimmed; empty for Esc or when nobody is listed (after the box).
  std::string PickUser();
  // The form over the message window: 10 for Ctrl+Enter, 27 for Esc.
  uint8_t EditMessage();
  void Send(uint8_t connection);

  ShellState& state_;
  netware::NetWare& netWare_;
  screen::Crt& crt_;
  screen::WindowStack& windows_;
  const screen::ColourTable& colours_;
  dialogs::MenuBar& bar_;
  dialogs::ListPicker& picker_;
  dialogs::FormEditor& form_;
};

}  // namespace menu
