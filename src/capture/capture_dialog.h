#pragma once
// The printer assignment dialog: a box with one line per port, the queue list, and the form
// with a port's capture options; what the user picks goes to the NetWare shell at once. The
// menu shell's variant keeps its settings for the whole run (and in its settings file); the
// capture tool's reads the ports back from the shell before every pick.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "src/capture/capture_settings.h"
#include "src/dialogs/choice_box.h"
#include "src/dialogs/form_editor.h"
#include "src/dialogs/list_picker.h"
#include "src/dialogs/menu_bar.h"
#include "src/menu/shell_state.h"
#include "src/netware/bindery.h"
#include "src/netware/netware.h"
#include "src/screen/colour_table.h"
#include "src/screen/crt.h"
#include "src/screen/window_stack.h"

namespace capture {

enum class CaptureVariant { kMenuShell, kCaptureTool };

// The modules the dialog draws with and calls.
struct DialogModules {
  screen::Crt& crt;
  screen::WindowStack& windows;
  const screen::ColourTable& colours;
  dialogs::MenuBar& bar;
  dialogs::ChoiceBox& choice;
  dialogs::ListPicker& picker;
  dialogs::FormEditor& form;
  netware::NetWare& netWare;
  netware::Bindery& bindery;
};

class CaptureDialog {
 public:
  static constexpr int kQueueListColumn = 40;
  static constexpr int kQueueListWidth = 26;
  static constexpr int kQueueListRows = 5;
  static constexpr uint8_t kBoxWidth = 29;  // inner width of the port box
  static constexpr uint8_t kToolBoxColumn = 5, kToolBoxRow = 3;

  // The menu shell's variant needs the shell state (its LeaveKey is the box's exit key).
  CaptureDialog(CaptureVariant variant, const DialogModules& modules, menu::ShellState* shell = nullptr);
  CaptureDialog(const CaptureDialog&) = delete;
  CaptureDialog& operator=(const CaptureDialog&) = delete;

  // Runs after every pick in the menu shell's variant, before the settings are applied.
  void SetSaveCaptureFile(std::function<void()> save) { save_ = std::move(save); }

  // The queue picked, cut to 20 characters and trimmed; empty after Esc.
  std::string PickQueue();
  // True after Ctrl+Enter, with port's entry in Settings() holding the edited options.
  bool EditCaptureEntry(std::string_view queueName, int port);
  void ApplyCaptureSettings();
  // False when a read failed (after its box); the ports after it were not read.
  bool ReadCaptureState();
  void RunPortBox();

  // The capture tool's start of each opening: nothing kept, the box at (5, 3).
  void ClearToolSettings();

  CaptureSettings& Settings() { return settings_; }
  const CaptureSettings& Settings() const { return settings_; }
  CaptureVariant Variant() const { return variant_; }
  netware::Bindery& Bindery() { return m_.bindery; }

  static std::string PortLine(int port, std::string_view queueName);
  static std::string PortHelp(int port);
  static std::string FormTitle(std::string_view queueName, int port);

 private:
  bool IsShell() const { return variant_ == CaptureVariant::kMenuShell; }
  // False after the box of the call that failed: the ports after it stay as they are.
  bool ApplyPort(int port);

  CaptureVariant variant_;
  DialogModules m_;
  menu::ShellState* shell_;
  CaptureSettings settings_{};
  std::function<void()> save_;
};

}  // namespace capture
