#pragma once
// The program's modules and its three parts: the configuration, the dialog (server list and
// user name box) and the hand-over to the login program.

#include <optional>
#include <string>
#include <string_view>

#include "platform/runtime/runtime_program.h"
#include "src/dialogs/form_editor.h"
#include "src/dialogs/list_picker.h"
#include "src/dialogs/menu_bar.h"
#include "src/netware/bindery.h"
#include "src/netware/netware.h"
#include "src/screen/colour_scheme.h"
#include "src/screen/crt.h"
#include "src/screen/window_stack.h"
#include "src/support/fatal_reports.h"
#include "src/support/startup_checks.h"

namespace quillo {

// LoginFatal's numbers.
namespace fatal {
constexpr int kNoConfigFile = 1;
constexpr int kNoIpx = 2;
constexpr int kNoShell = 3;
constexpr int kBadLoginProgram = 4;
constexpr int kBadLoginSymbol = 5;
constexpr int kCommandTooLong = 6;
}  // namespace fatal

struct Settings {
  std::string loginProgram;
  std::string loginSymbol;
  std::string defaultUserName;
};

class Quillo final : public runtime::RuntimeProgram {
 public:
  static constexpr size_t kLoginProgramMax = 80;
  static constexpr size_t kLoginSymbolKept = 20;
  static constexpr size_t kLoginSymbolMax = 10;
  static constexpr size_t kUserNameMax = 30;
  static constexpr size_t kServerItemWidth = 47;
  static constexpr size_t kServerMax = 50;
  // What DOS takes between the length byte and the closing CR of a command tail.
  static constexpr size_t kTailMax = 126;

  // What the interpreter is started with: its options, then the login program's command.
  static std::string CommandTail(const Settings& settings, std::string_view server, std::string_view user);
  // A name that cannot split, redirect or chain the interpreter's command line.
  static bool UserNameAccepted(std::string_view name);
  static std::string_view FatalText(int number);

 protected:
  int Run(runtime::Runtime& rt) override;
  pc::RoutineFn ProgramRoutine(std::string_view stub, dos::ProgramContext&) override;

 private:
  void StartModules(runtime::Runtime& rt);
  void ReadSettings();
  void CheckNetwork();
  void Dialog();
  void ShowInformation();
  std::string PickServer();
  std::string AskUserName();
  void RunLogin(const std::string& server, const std::string& user);
  // 0, or the DOS error of the EXEC.
  uint16_t Exec(std::string_view program, std::string_view tail);
  void CursorFromDos();
  [[noreturn]] void LoginFatal(int number);
  void CloseOrBeep(int id);

  runtime::Runtime* rt_ = nullptr;
  std::optional<support::StartupChecks> checks_;
  std::optional<screen::Crt> crt_;
  std::optional<support::FatalReports> fatal_;
  std::optional<screen::ColourScheme> colours_;
  std::optional<screen::WindowStack> windows_;
  std::optional<netware::NetWare> netware_;
  std::optional<dialogs::MenuBar> bar_;
  std::optional<dialogs::FormEditor> form_;
  std::optional<dialogs::ListPicker> list_;
  Settings settings_;
  uint16_t dataSegment_ = 0;
};

}  // namespace quillo
