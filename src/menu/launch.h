#pragma once
// Program launch: the shell runs no program itself. A picked program entry's commands go into
// the station's batch file in the program directory, followed by the way back (the drive, the
// directory, ZM); the menu position goes into the position file; then the shell ends and the
// installation's ZM.BAT runs the batch file. Also the parameter dialog, which section
// prologues use as well.

#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/far_ptr.h"
#include "platform/pc/pstring.h"
#include "platform/runtime/runtime.h"
#include "src/dialogs/choice_box.h"
#include "src/dialogs/form_editor.h"
#include "src/dialogs/menu_bar.h"
#include "src/dialogs/password_entry.h"
#include "src/menu/menu_file.h"
#include "src/menu/shell_state.h"
#include "src/screen/colour_table.h"
#include "src/screen/crt.h"
#include "src/screen/window_stack.h"

namespace menu {

inline constexpr size_t kParameterMax = 40;
inline constexpr size_t kInsertedLineMax = 255;
// COMMAND.COM reads no more of a batch line; a longer one would run cut.
inline constexpr size_t kBatchLineMax = 127;

// Replaces the first ParameterMarker in `line` with `text`; the result is cut to 255.
void InsertText(std::string& line, std::string_view text);
// The parameter as it must stand in a batch line: every % doubled, so the interpreter gives
// back the one typed. False when it holds a character no batch line may carry from a user
// (a control character, which may end the file, or | < >, which start or redirect commands).
bool BatchParameter(std::string_view parameter, std::string& escaped);

class Launch {
 public:
  static constexpr int kPasswordColumn = 28;
  static constexpr int kPasswordRow = 12;

  // After the dialogs and the menu file.
  Launch(runtime::Runtime& runtime, ShellState& state, MenuFile& menuFile, screen::Crt& crt,
         screen::WindowStack& windows, const screen::ColourTable& colours, dialogs::MenuBar& bar,
         dialogs::ChoiceBox& choice, dialogs::FormEditor& form, dialogs::PasswordEntry& password);
  Launch(const Launch&) = delete;
  Launch& operator=(const Launch&) = delete;

  // entryLine is a ProgramMarker line of the menu list. Returns only when nothing was launched
  // (a wrong password, Esc, a refused parameter, a batch file that could not be made); a
  // launch ends the program with exit code 0.
  void LaunchEntry(pc::FarPtr entryLine);
  // line starts with ParameterMarker; the rest is the prompt. True for Ctrl+Enter.
  bool AskParameter(std::string_view line);
  void InsertParameter(std::string& line) const { InsertText(line, parameterText_.View()); }
  void SavePositions();
  bool LoadPositions();

  std::string ParameterText() const { return parameterText_.Str(); }
  std::string BatchPath() const { return crt_.ProgramDir() + state_.ExecBatName.Str(); }
  std::string PositionPath() const { return crt_.ProgramDir() + state_.ExecSavName.Str(); }

 private:
  enum class Written { kOk, kNotCreated, kFailed };
  // The entry's prologue from `at` on; false when the user did not get through it. `at` ends
  // on the first line after it.
  bool RunPrologue(pc::FarPtr& at);
  // The whole batch file; false (after a notice) when a line may not be written.
  bool BatchLines(pc::FarPtr from, std::vector<std::string>& lines);
  Written WriteBatchFile(const std::vector<std::string>& lines);
  [[noreturn]] void EndForLaunch();

  runtime::Runtime& runtime_;
  ShellState& state_;
  MenuFile& menuFile_;
  screen::Crt& crt_;
  screen::WindowStack& windows_;
  const screen::ColourTable& colours_;
  dialogs::MenuBar& bar_;
  dialogs::ChoiceBox& choice_;
  dialogs::FormEditor& form_;
  dialogs::PasswordEntry& password_;
  pc::PString<kParameterMax> parameterText_;
};

}  // namespace menu
