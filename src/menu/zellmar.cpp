/*
 * Starts the menu shell as a DOS program and runs it until the user quits. Run builds the modules,
 * checks the station and its environment, loads the menus, installs the hooks and enters the main
 * loop, and this order matters because later steps use file names, identity and bar size that
 * earlier ones put into the shared state. The modules hold references to one another, so each must
 * be built before it is passed on. ZellmarEntry lays out the interrupt stubs in the program image,
 * and ProgramRoutine finds the module that answers each stub.
 */
#include "src/menu/zellmar.h"

#include <memory>
#include <optional>
#include <string>

#include "platform/runtime/runtime_program.h"
#include "src/capture/capture_dialog.h"
#include "src/capture/capture_file.h"
#include "src/dialogs/choice_box.h"
#include "src/dialogs/form_editor.h"
#include "src/dialogs/list_picker.h"
#include "src/dialogs/menu_bar.h"
#include "src/dialogs/password_entry.h"
#include "src/menu/idle_saver.h"
#include "src/menu/launch.h"
#include "src/menu/menu_file.h"
#include "src/menu/menus.h"
#include "src/menu/shell_loop.h"
#include "src/menu/shell_start.h"
#include "src/menu/shell_state.h"
#include "src/menu/user_messages.h"
#include "src/netware/bindery.h"
#include "src/netware/netware.h"
#include "src/screen/colour_scheme.h"
#include "src/screen/crt.h"
#include "src/screen/frame.h"
#include "src/screen/program_file.h"
#include "src/screen/window_stack.h"
#include "src/support/config_file.h"
#include "src/support/critical_error_handler.h"
#include "src/support/fatal_reports.h"
#include "src/support/screen_start.h"
#include "src/support/startup_checks.h"

namespace menu {

namespace {

constexpr uint16_t kTimerStubOffset = 0x0000;
constexpr uint16_t kCriticalAreaOffset = 0x0010;
// Follows kAreaBytes, so a larger critical error area pushes the idle stub back instead of running
// into it.
constexpr uint16_t kIdleStubOffset = kCriticalAreaOffset + support::CriticalErrorHandler::kAreaBytes;
// Leaves 10h bytes for the idle stub and counts in paragraphs of 16. If the critical error area
// took 40h bytes, the idle stub would lie at 50h and the segment would have 6 paragraphs.
constexpr uint16_t kCodeParagraphs = (kIdleStubOffset + 0x10) / 16;

constexpr uint8_t kAdapterDetect = 3;
constexpr uint8_t kModeChoose = 16;
constexpr uint8_t kLightShade = 176;
constexpr int kWorkTop = 2;

namespace shell_fatal {
constexpr int kBatchStays = 9;
constexpr int kBadStation = 12;
constexpr int kNoIpx = 13;
constexpr int kNoShell = 14;
constexpr int kNotLoggedIn = 15;
constexpr int kNoStation = 16;
}  // namespace shell_fatal

// One object is one run of the shell. The modules are built in Run, not in a constructor, because
// they need the runtime that Run receives.
class Zellmar final : public runtime::RuntimeProgram {
 protected:
  int Run(runtime::Runtime& rt) override {
    rt_ = &rt;
    StartModules(rt);
    crt_->InitCRT(kAdapterDetect, kModeChoose, true);
    windows_->SetFrameChars(screen::kDoubleFrame);
    if (crt_->IsColourScreen()) crt_->SetBrightBackground();
    CheckStation();
    // Must come before the next two steps: the batch and position files are named after the
    // station number, and until then the state holds the general names EXEC.BAT and EXEC.SAV.
    ReadEnvironment();
    DeleteOldBatchFile();
    // Without a usable record the shell starts on bar item 1 with the default entries.
    if (!launch_->LoadPositions()) state_->MenuPosition = MenuPositionRecord{};
    IdentifyUser();
    menuFile_->ReadMenuKeys();
    menuFile_->LoadMenuFile();
    captureFile_->CaptureStartup();
    menus_->BuildMenuBar();
    menus_->CheckBarWidth();
    // Waits until the bar is built, as its item count is the limit: a record saved under a longer
    // menu can name an item this bar does not have.
    KeepPositionsInRange(state_->MenuPosition, state_->BarItemCount);
    while (crt_->KeyPressed()) crt_->ReadKey();
    // Comes after the loading, so the time spent reading files does not pass through the idle
    // hook.
    InstallHooks();
    // MainLoop looks at LeaveKey before it runs the bar, so an arrow code here would move the
    // restored bar item.
    state_->LeaveKey = 0;
    OpenWorkArea();
    bar_->ClearHelpLine();
    bar_->MenuBarDraw(0, true);
    loop_->MainLoop();
    // Quit: the work area's window gives back the screen as it was before the shell drew.
    if (windows_->CloseWindow(state_->WorkWindow) < 0) crt_->Beep();
    choice_->ChoiceClear();
    bar_->MenuBarClear();
    return 0;
  }

  // Asks the stub owners in turn. A null answer passes the name on to the next, and the answer of
  // the last is returned as it is.
  pc::RoutineFn ProgramRoutine(std::string_view stub, dos::ProgramContext&) override {
    if (pc::RoutineFn fn = screen::Crt::ForwardTo(crt_, stub)) return fn;
    if (pc::RoutineFn fn = IdleSaver::ForwardTo(idle_, stub)) return fn;
    return support::CriticalErrorHandler::ForwardTo(critical_, stub);
  }

 private:
  // The support modules in their fixed order, then the menu modules, the state first.
  void StartModules(runtime::Runtime& rt) {
    checks_.emplace(rt);
    checks_->Init();
    // Fills crt_, fatal_, colours_ and windows_, which the modules below dereference.
    support::StartScreenModules(rt, crt_, fatal_, colours_, windows_);
    critical_.emplace(rt, *crt_, *windows_, colours_->Colours());
    critical_->Start();
    netware_.emplace(rt);
    netware_->Start();

    // Modules keep this reference to the table inside colours_, so colours_ must stay in place for
    // as long as they live.
    const screen::ColourTable& c = colours_->Colours();
    state_.emplace();
    bindery_.emplace(*netware_);
    menuFile_.emplace(rt, *state_, *bindery_, *crt_, *windows_);
    bar_.emplace(rt, *crt_, *fatal_, *windows_, c);
    form_.emplace(rt, *crt_, *windows_, c, *bar_);
    picker_.emplace(rt, *crt_, *fatal_, *windows_, c);
    messages_.emplace(*state_, *netware_, *crt_, *windows_, c, *bar_, *picker_, *form_);
    choice_.emplace(rt, *crt_, *fatal_, *windows_, c);
    password_.emplace(*crt_, *windows_, c, *bar_);
    launch_.emplace(rt, *state_, *menuFile_, *crt_, *windows_, c, *bar_, *choice_, *form_, *password_);
    idle_.emplace(rt, *state_, *crt_, *fatal_, *windows_, c, *bar_);
    const capture::DialogModules modules{*crt_, *windows_, c, *bar_, *choice_, *picker_, *form_, *netware_, *bindery_};
    printers_.emplace(capture::CaptureVariant::kMenuShell, modules, &*state_);
    captureFile_.emplace(rt, *crt_, *state_, *menuFile_, *printers_);
    menus_.emplace(rt, *state_, *menuFile_, *bindery_, *crt_, *windows_, *bar_, *choice_, *password_, *launch_,
                   *messages_);
    // The callback reaches the printer dialog through this object, which owns both it and the
    // menus, so the captured pointer stays valid while the menus exist.
    menus_->SetPortBox([this] { printers_->RunPortBox(); });
    loop_.emplace(*state_, *crt_, *windows_, c, *bar_, *choice_, *menus_);
  }

  void CheckStation() {
    const auto failure = netware_->CheckStation();
    if (!failure) return;
    // The cases have no break because MenuFatalError ends the program.
    switch (*failure) {
      case netware::StationFailure::kNoIpx: menuFile_->MenuFatalError(shell_fatal::kNoIpx);
      case netware::StationFailure::kNoShell: menuFile_->MenuFatalError(shell_fatal::kNoShell);
      case netware::StationFailure::kNotLoggedIn: menuFile_->MenuFatalError(shell_fatal::kNotLoggedIn);
    }
  }

  void ReadEnvironment() {
    const std::string user = screen::EnvironmentValue(rt_->Mem(), rt_->Psp(), "ZELLMARUSER");
    // An empty value ends with error 16, while one that is no station number, blanks alone
    // included, ends with error 12. The use of *station below relies on neither call returning.
    if (user.empty()) menuFile_->MenuFatalError(shell_fatal::kNoStation);
    const std::optional<std::string> station = StationNumberText(user);
    if (!station) menuFile_->MenuFatalError(shell_fatal::kBadStation);
    // Station 12 gets EXEC12.SAV and EXEC12.BAT, so stations that share a directory keep their
    // files apart. At most four digits keep the name within the 8 characters DOS allows.
    state_->ExecSavName.Assign("EXEC" + *station + ".SAV");
    state_->ExecBatName.Assign("EXEC" + *station + ".BAT");
    loop_->SetStationText(*station);
    const std::string file =
        MenuFileNameFrom(screen::EnvironmentValue(rt_->Mem(), rt_->Psp(), "ZELLMARFILE"));
    // An unset variable leaves the default ZELLMAR.MEN in place.
    if (!file.empty()) state_->MenuFileName.Assign(file);
  }

  // The batch file of the previous launch has run by now; one left standing would run again.
  void DeleteOldBatchFile() {
    const std::string batch = launch_->BatchPath();
    // A missing batch file is the normal case and passes; one that exists but cannot be deleted
    // stops the start.
    if (support::FileExists(*rt_, batch) && !support::DeleteFile(*rt_, batch)) {
      menuFile_->MenuFatalError(shell_fatal::kBatchStays);
    }
  }

  void IdentifyUser() {
    const netware::ConnectionInfo info = netware_->NetConnectionInfo(netware_->NetConnectionNumber());
    state_->UserObjectId = info.objectId;
    state_->UserName8.Assign(info.objectName);
    state_->NodeText.Assign(netware_->NetNodeText());
  }

  // The idle count and the clock, F1's help window, the tick counter; the exit handler that
  // puts INT 1Ch back runs first at every end.
  void InstallHooks() {
    crt_->SetIdleHook([this] { idle_->IdleHook(); });
    // Keys and screen output both start the idle count again.
    crt_->SetKeyHook([this] { idle_->ResetIdle(); });
    crt_->SetWriteHook([this] { idle_->ResetIdle(); });
    crt_->SetHotkey(screen::key::kF1, [this] { form_->HelpWindow(); });
    idle_->InstallTimerTick();
    // Registered right after the install, because an interrupt vector still pointing into the
    // program's memory after its end would run whatever lies there next.
    rt_->AddExitHandler([this](runtime::Runtime&) { idle_->RemoveTimerTick(); });
  }

  void OpenWorkArea() {
    const screen::ColourTable& c = colours_->Colours();
    // Leaves out row 1, which belongs to the bar, and the last row: on a screen of 25 rows the
    // window covers 2 to 24. The id is kept in the state so that Run can close the window on
    // quitting.
    state_->WorkWindow = windows_->OpenWindow(1, kWorkTop, crt_->ScreenCols(), crt_->ScreenRows() - 1,
                                              c[screen::WorkText], c[screen::WorkBackground], c[screen::WorkFrame],
                                              c[screen::WorkTitleText], c[screen::WorkTitleBackground], "", false,
                                              false);
    crt_->FillScreen(kLightShade);
  }

  // Null until Run sets it, so the helpers that use it must be called from Run or later.
  runtime::Runtime* rt_ = nullptr;
  // The order of these members matters: they are destroyed from the last to the first, so loop_
  // goes first and a module is gone before the ones it refers to. A new module belongs after those
  // it is given.
  std::optional<support::StartupChecks> checks_;
  std::optional<screen::Crt> crt_;
  std::optional<support::FatalReports> fatal_;
  std::optional<screen::ColourScheme> colours_;
  std::optional<screen::WindowStack> windows_;
  std::optional<support::CriticalErrorHandler> critical_;
  std::optional<netware::NetWare> netware_;
  std::optional<ShellState> state_;
  std::optional<netware::Bindery> bindery_;
  std::optional<MenuFile> menuFile_;
  std::optional<dialogs::MenuBar> bar_;
  std::optional<dialogs::FormEditor> form_;
  std::optional<dialogs::ListPicker> picker_;
  std::optional<UserMessages> messages_;
  std::optional<dialogs::ChoiceBox> choice_;
  std::optional<dialogs::PasswordEntry> password_;
  std::optional<Launch> launch_;
  std::optional<IdleSaver> idle_;
  std::optional<capture::CaptureDialog> printers_;
  std::optional<capture::CaptureFile> captureFile_;
  std::optional<Menus> menus_;
  std::optional<ShellLoop> loop_;
};

}  // namespace

// The image asks DOS for the largest free block (the default): the shell runs no program while
// it lives, and every menu line is a heap block of its own.
dos::ProgramEntry ZellmarEntry() {
  // The three AddStubs calls place their stubs at the offsets that kCodeParagraphs was computed
  // from, so a moved or added stub means changing both.
  dos::ProgramImage image = runtime::RuntimeImage({{"CODE", kCodeParagraphs}});
  screen::Crt::AddStubs(image, runtime::kFirstProgramSegment, kTimerStubOffset);
  support::CriticalErrorHandler::AddStubs(image, runtime::kFirstProgramSegment, kCriticalAreaOffset);
  IdleSaver::AddStubs(image, runtime::kFirstProgramSegment, kIdleStubOffset);
  // Makes a new Zellmar for each start, so no module state carries over from one run to the next.
  return dos::ProgramEntry{kZellmarFileName, image, [] { return std::make_shared<Zellmar>(); }};
}

}  // namespace menu
