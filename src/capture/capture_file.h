#pragma once
// The menu shell's capture settings file: one 128-byte record named after the station
// (UseNodeAddress) or the user, in the shell's directory. At start it gives the ports back
// their stored captures; without a usable file the shell's current captures are adopted.

#include <string>

#include "platform/runtime/runtime.h"
#include "src/capture/capture_dialog.h"
#include "src/menu/menu_file.h"
#include "src/menu/shell_state.h"
#include "src/screen/crt.h"

namespace capture {

class CaptureFile {
 public:
  static constexpr uint8_t kShellBoxColumn = 3, kShellBoxRow = 18;
  static constexpr size_t kFileNameMax = 20;

  // After the menu file's keys are known; hooks itself into the dialog's picks.
  CaptureFile(runtime::Runtime& runtime, screen::Crt& crt, menu::ShellState& state, menu::MenuFile& menuFile,
              CaptureDialog& dialog);
  CaptureFile(const CaptureFile&) = delete;
  CaptureFile& operator=(const CaptureFile&) = delete;

  // Nothing without UsePrinterQueue; without any print queue it switches UsePrinterQueue off.
  void CaptureStartup();
  // True when the file was read and applied.
  bool LoadCaptureFile();
  // Errors are ignored; a rewritten file keeps the date and time it was first made with.
  void SaveCaptureFile();

  // Empty until CaptureStartup has named it.
  const std::string& CaptureFileName() const { return fileName_; }
  std::string CapturePath() const { return crt_.ProgramDir() + fileName_; }

 private:
  runtime::Runtime& runtime_;
  screen::Crt& crt_;
  menu::ShellState& state_;
  menu::MenuFile& menuFile_;
  CaptureDialog& dialog_;
  std::string fileName_;
};

}  // namespace capture
