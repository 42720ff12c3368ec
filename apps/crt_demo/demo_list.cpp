// LISTE n: a list picker of n items (3, 30, 1000 ...), LISTE LANG: items longer than the box.
// PASSWORT word: the password box expecting the word; F1 opens the help window in it.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "apps/crt_demo/dialog_demos.h"
#include "platform/pc/cp437.h"
#include "src/dialogs/form_editor.h"
#include "src/dialogs/list_picker.h"
#include "src/dialogs/menu_bar.h"
#include "src/dialogs/password_entry.h"

namespace crt_demo {

using namespace pc::literals;

namespace {
constexpr int kDefaultItems = 30;
constexpr int kMostItems = 2000;  // what the program's heap holds with room to spare
}  // namespace

DemoLines DemoList(DemoModules& m) {
  dialogs::ListPicker list(m.rt, m.crt, m.faults, m.windows, m.colours);
  const std::string what = m.words.size() > 1 ? m.words[1] : std::string();
  if (what == "LANG") {
    for (int i = 1; i <= 12; ++i) {
      char text[96];
      std::snprintf(text, sizeof text, "Drucker %02d im Erdgeschoss, Zimmer %03d, neben der Kaffeeküche", i, 100 + i);
      list.AddListItem(pc::Utf8ToCp437(text));
    }
  } else {
    int count = kDefaultItems;
    if (!what.empty()) count = std::clamp(std::atoi(what.c_str()), 0, kMostItems);
    for (int i = 1; i <= count; ++i) {
      char text[40];
      std::snprintf(text, sizeof text, "Eintrag %-5d", i);
      list.AddListItem(text);
    }
  }
  std::string picked;
  list.PickFromList(picked, 22, 5, 36, 10, " Auswahl ", true);
  list.ClearList();
  return {"Ergebnis: \"" + picked + "\""};
}

DemoLines DemoPassword(DemoModules& m) {
  dialogs::MenuBar bar(m.rt, m.crt, m.faults, m.windows, m.colours);
  dialogs::FormEditor form(m.rt, m.crt, m.windows, m.colours, bar);
  dialogs::PasswordEntry password(m.crt, m.windows, m.colours, bar);
  m.crt.SetHotkey(screen::key::kF1, [&form] { form.HelpWindow(); });
  // The expected word comes upper-cased, as the callers pass it.
  const std::string expected = m.words.size() > 1 ? m.words[1] : std::string();
  const bool accepted = password.AskPassword(28, 12, expected);
  m.crt.ClearHotkey();
  return {accepted ? "true" : "false"};
}

}  // namespace crt_demo
