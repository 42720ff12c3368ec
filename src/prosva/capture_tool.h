#pragma once
// The capture tool's dialog: one opening of the port box with its own screen set-up and
// clean-up. The plain program opens it once over a full-screen background; the resident
// build opens it at every hotkey over the interrupted program's screen.

#include <cstdint>
#include <string_view>

#include "platform/runtime/runtime.h"
#include "src/capture/capture_dialog.h"
#include "src/dialogs/form_editor.h"
#include "src/dialogs/menu_bar.h"
#include "src/netware/netware.h"
#include "src/screen/colour_table.h"
#include "src/screen/crt.h"
#include "src/screen/window_stack.h"

namespace prosva {

inline constexpr std::string_view kProductLine = "Prosva V1.12";

// The resident build draws no background, no top row and no clock.
enum class DialogVariant { kPlain, kResident };

// The hardware cursor as the dialog found it.
struct SavedCursor {
  uint8_t column = 0;  // 0-based, as the video BIOS counts
  uint8_t row = 0;
  uint8_t startLine = 0;
  uint8_t endLine = 0;
};

// Where the information window stands: centred over the light shade, below the port box's
// place, so that nothing of it is left under the box when it closes.
inline constexpr int kInfoLeft = 27, kInfoTop = 10, kInfoRight = 54, kInfoBottom = 14;
inline constexpr uint8_t kHelpHotkey = 59;  // F1
inline constexpr uint8_t kCursorStart = 6, kCursorEnd = 8;
inline constexpr uint8_t kBlinkBit = 0x20;  // of the mode-select copy at 0040:0065h

inline constexpr std::string_view kLoggedOutText = "Fehler: User ist nicht mehr eingeloggt!";
inline constexpr std::string_view kEscapeHelp = "Weiter mit ESCAPE";

class CaptureTool {
 public:
  CaptureTool(runtime::Runtime& runtime, const capture::DialogModules& modules);
  CaptureTool(const CaptureTool&) = delete;
  CaptureTool& operator=(const CaptureTool&) = delete;

  void RunCaptureDialog(DialogVariant variant);

  // The video modes the dialog opens in: 0 to 3 and 7.
  static bool TextMode(uint8_t mode) { return mode < 4 || mode == 7; }
  // Over another program only modes 3 and 7: the unit's switch to mode 3 would clear a
  // screen in modes 0 to 2, and nothing gives it back.
  static bool ResidentMode(uint8_t mode) { return mode == 3 || mode == 7; }
  // Sets the blink bit as the interrupted program had it (INT 10h 1003h).
  void SetBlink(bool on);
  // The hardware cursor's cell in the CRTC, which a program that hides or moves the cursor
  // by the CRTC sets apart from the BIOS's cursor position.
  uint16_t ReadCrtcCursor();
  void WriteCrtcCursor(uint16_t cell);
  const capture::CaptureDialog& Dialog() const { return dialog_; }

 private:
  uint8_t VideoMode();
  SavedCursor ReadCursor();
  void RestoreCursor(const SavedCursor& saved);
  bool StationReady();
  void ShowInformation();

  runtime::Runtime& runtime_;
  capture::DialogModules m_;
  capture::CaptureDialog dialog_;
};

}  // namespace prosva
