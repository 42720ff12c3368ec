#pragma once
// The dialogs on the modules every interactive program starts (colours, InitCRT, window
// stack), in a program run on the harness; the test types the keys.

#include <functional>
#include <string>
#include <vector>

#include "src/dialogs/choice_box.h"
#include "src/dialogs/form_editor.h"
#include "src/dialogs/list_picker.h"
#include "src/dialogs/password_entry.h"
#include "src/dialogs/menu_bar.h"
#include "src/screen/colour_scheme.h"
#include "src/screen/window_stack.h"
#include "tests/src/screen/crt_fixture.h"

namespace dialog_test {

using crt_test::Modules;
using crt_test::Rig;

struct Dialogs {
  explicit Dialogs(Modules& m)
      : scheme(m.rt, m.crt),
        windows(m.rt, m.crt, m.fatal, scheme.Colours()),
        bar(m.rt, m.crt, m.fatal, windows, scheme.Colours()),
        box(m.rt, m.crt, m.fatal, windows, scheme.Colours()),
        form(m.rt, m.crt, windows, scheme.Colours(), bar),
        list(m.rt, m.crt, m.fatal, windows, scheme.Colours()),
        password(m.crt, windows, scheme.Colours(), bar) {}
  screen::ColourScheme scheme;
  screen::WindowStack windows;
  dialogs::MenuBar bar;
  dialogs::ChoiceBox box;
  dialogs::FormEditor form;
  dialogs::ListPicker list;
  dialogs::PasswordEntry password;
};
using Body = std::function<void(Modules&, Dialogs&)>;

inline pc::MachineOptions WithMouse() {
  pc::MachineOptions machine = harness::DefaultMachineOptions();
  machine.mouse = true;
  return machine;
}

// InitCRT (with the mouse when the machine has one) over a patterned screen, then `body`.
inline void Start(Rig& rig, bool mouse, Body body) {
  rig.Start([mouse, body](Modules& m) {
    m.crt.InitCRT(3, 16, mouse);
    m.crt.SetTextAttr(0x1E);
    m.crt.FillScreen(0xB0);
    Dialogs d(m);
    body(m, d);
    return 0;
  });
}

// One chord per entry; an entry of one character is typed as that character ("K" is a
// capital K, not the key).
inline void Keys(Rig& rig, const std::vector<std::string>& keys) {
  for (const std::string& k : keys) {
    if (k.size() == 1) {
      rig.h.TypeText(k);
    } else {
      rig.h.Type(k);
    }
  }
}

// The row's text from `first` to `last`, CP437 bytes.
inline std::string Cells(Rig& rig, int row, int first, int last) {
  return rig.h.RowCp437(row).substr(static_cast<size_t>(first - 1), static_cast<size_t>(last - first + 1));
}

// The colour page's bytes, read from the machine's memory (also from inside a body).
inline std::vector<uint8_t> PageBytes(pc::Memory& mem) {
  const uint8_t* p = mem.Span(pc::Linear(pc::kColourSegment, 0), 4000);
  return std::vector<uint8_t>(p, p + 4000);
}

inline bool Blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

}  // namespace dialog_test
