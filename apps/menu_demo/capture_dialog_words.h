#pragma once
// MENUDEMO's printer assignment words: DRUCKER runs the menu shell's start-up of the capture
// ports and then its port box; TOOL runs the capture tool's port box.

#include <functional>
#include <optional>
#include <string>

#include "src/capture/capture_dialog.h"
#include "src/capture/capture_file.h"
#include "src/dialogs/choice_box.h"
#include "src/menu/menu_file.h"
#include "src/menu/shell_state.h"
#include "src/screen/colour_table.h"

namespace menu_demo {

class CaptureDialogWords {
 public:
  using PrintLine = std::function<void(const std::string&)>;

  CaptureDialogWords(runtime::Runtime& rt, const capture::DialogModules& modules, menu::ShellState& state,
                     menu::MenuFile& menuFile, PrintLine print)
      : rt_(rt), m_(modules), state_(state), menuFile_(menuFile), print_(std::move(print)) {}

  // DRUCKER: the menu file's keys as the logged-in user, CaptureStartup, then the port box
  // over the shell's work area, as long as the printer assignment stays on.
  void Shell();
  // TOOL: the tool's box over a full-screen background, started from nothing each time.
  void Tool();

 private:
  void Background(bool withBar);
  void PlainScreen();

  runtime::Runtime& rt_;
  capture::DialogModules m_;
  menu::ShellState& state_;
  menu::MenuFile& menuFile_;
  PrintLine print_;
  std::optional<capture::CaptureDialog> shellDialog_;
  std::optional<capture::CaptureFile> file_;
};

}  // namespace menu_demo
