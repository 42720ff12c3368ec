/*
 * Runs the port dialog once as an ordinary program and ends. Run does the start-up checks, starts
 * the screen and network modules, writes the banner and tests the station; the dialog's own
 * modules are built only when that test passes. Entry describes the memory image and supplies the
 * object that the runtime starts.
 */
#include "src/prosva/prosva_main.h"

#include <memory>
#include <optional>
#include <string>

#include "platform/runtime/runtime_program.h"
#include "platform/runtime/text_file.h"
#include "src/dialogs/choice_box.h"
#include "src/dialogs/form_editor.h"
#include "src/dialogs/list_picker.h"
#include "src/dialogs/menu_bar.h"
#include "src/netware/bindery.h"
#include "src/netware/netware.h"
#include "src/prosva/capture_tool.h"
#include "src/screen/colour_scheme.h"
#include "src/screen/crt.h"
#include "src/screen/window_stack.h"
#include "src/support/fatal_reports.h"
#include "src/support/screen_start.h"
#include "src/support/startup_checks.h"

namespace prosva {

namespace {

constexpr uint16_t kTimerStubOffset = 0x0000;

class Prosva final : public runtime::RuntimeProgram {
 protected:
  int Run(runtime::Runtime& rt) override {
    checks_.emplace(rt);
    checks_->Init();
    support::StartScreenModules(rt, crt_, fatal_, colours_, windows_);
    netware_.emplace(rt);
    netware_->Start();

    runtime::TextFile out(rt);
    out.Assign("");  // standard output, so that prosva > FILE works
    out.Rewrite();
    out.WriteLine("");
    out.WriteLine("*** " + std::string(kProductLine) + " ***");
    if (netware::ReportStationFailure(*netware_, out)) return 0;
    // Standard output is finished with before the dialog takes over the screen.
    out.Close();

    const screen::ColourTable& c = colours_->Colours();
    bindery_.emplace(*netware_);
    bar_.emplace(rt, *crt_, *fatal_, *windows_, c);
    form_.emplace(rt, *crt_, *windows_, c, *bar_);
    picker_.emplace(rt, *crt_, *fatal_, *windows_, c);
    choice_.emplace(rt, *crt_, *fatal_, *windows_, c);
    CaptureTool tool(rt, capture::DialogModules{*crt_, *windows_, c, *bar_, *choice_, *picker_, *form_, *netware_,
                                                *bindery_});
    tool.RunCaptureDialog(DialogVariant::kPlain);
    return 0;
  }

  // Hands over the optional itself, not a Crt taken out of it, since crt_ is filled only during
  // Run.
  pc::RoutineFn ProgramRoutine(std::string_view stub, dos::ProgramContext&) override {
    return screen::Crt::ForwardTo(crt_, stub);
  }

 private:
  // The order matters at the end: members are destroyed from the last to the first, so a dialog
  // module goes before the screen and network modules it was given.
  std::optional<support::StartupChecks> checks_;
  std::optional<screen::Crt> crt_;
  std::optional<support::FatalReports> fatal_;
  std::optional<screen::ColourScheme> colours_;
  std::optional<screen::WindowStack> windows_;
  std::optional<netware::NetWare> netware_;
  std::optional<netware::Bindery> bindery_;
  std::optional<dialogs::MenuBar> bar_;
  std::optional<dialogs::FormEditor> form_;
  std::optional<dialogs::ListPicker> picker_;
  std::optional<dialogs::ChoiceBox> choice_;
};

}  // namespace

dos::ProgramEntry Entry() {
  dos::ProgramImage image = runtime::RuntimeImage({{"CODE", 4}});
  screen::Crt::AddStubs(image, runtime::kFirstProgramSegment, kTimerStubOffset);
  // A paragraph is 16 bytes, so 1000h paragraphs are 64 KB beyond the image.
  image.maxExtraParagraphs = 0x1000;
  return dos::ProgramEntry{kFileName, image, [] { return std::make_shared<Prosva>(); }};
}

}  // namespace prosva
