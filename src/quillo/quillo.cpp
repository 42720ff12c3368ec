/*
 * Starts the screen, network and dialog modules, reads the settings, checks the network and then
 * hands over to the dialog, which leads on to the login. The modules live in optionals that
 * StartModules fills in order of dependence, and the later steps rely on them. A failed setting or
 * network check ends the program through LoginFatal, which does not return, so the callers carry
 * on without testing again.
 */
#include "src/quillo/quillo.h"

#include <memory>

#include "platform/pc/cp437.h"
#include "platform/runtime/system_image.h"
#include "src/quillo/private/quillo_program.h"
#include "src/support/config_file.h"
#include "src/support/screen_start.h"

namespace quillo {

using namespace pc::literals;

namespace {
constexpr std::string_view kProductLine = "Quillo V1.21";
constexpr uint16_t kTimerStubOffset = 0x0000;
}  // namespace

std::string_view Quillo::FatalText(int number) {
  switch (number) {
    case fatal::kNoConfigFile:
      return "CFG-Datei kann nicht geöffnet werden!"_cp437;
    case fatal::kNoIpx:
      return "IPX-Treiber nicht geladen!"_cp437;
    case fatal::kNoShell:
      return "Netware Shell nicht geladen!"_cp437;
    case fatal::kBadLoginProgram:
      return "Fehler in CFG-Datei (LoginProgram)!"_cp437;
    case fatal::kBadLoginSymbol:
      return "Fehler in CFG-Datei (LoginSymbol)!"_cp437;
    case fatal::kCommandTooLong:
      return "Kommandozeile zu lang!"_cp437;
    default:
      return "Genereller Fehler!"_cp437;
  }
}

int Quillo::Run(runtime::Runtime& rt) {
  StartModules(rt);
  screen::Crt& crt = *crt_;
  crt.InitCRT(3, 16, true);
  crt.NewLine(1);
  crt.WriteLine("*** " + std::string(kProductLine) + " ***");
  // A station without network still hears of a bad file.
  ReadSettings();
  CheckNetwork();
  Dialog();
  return 0;
}

void Quillo::StartModules(runtime::Runtime& rt) {
  rt_ = &rt;
  // The data area and the stack reserve sit at the top of the fixed block, above the heap.
  dataSegment_ = static_cast<uint16_t>(rt.Context().BlockEnd() - kStackParagraphs - kDataParagraphs);
  // 0 marks that there is no data area; Exec then reports error 8 instead of writing there.
  // Otherwise the segment lies 512 + 32 = 544 paragraphs below the block's end.
  if (!rt.SetHeapEnd(dataSegment_)) dataSegment_ = 0;
  checks_.emplace(rt);
  checks_->Init();
  support::StartScreenModules(rt, crt_, fatal_, colours_, windows_);
  netware_.emplace(rt);
  netware_->Start();
  bar_.emplace(rt, *crt_, *fatal_, *windows_, colours_->Colours());
  form_.emplace(rt, *crt_, *windows_, colours_->Colours(), *bar_);
  list_.emplace(rt, *crt_, *fatal_, *windows_, colours_->Colours());
}

void Quillo::ReadSettings() {
  support::ConfigFile config(*rt_, crt_->ProgramDir());
  if (!config.OpenConfigFile(kConfigFileName)) LoginFatal(fatal::kNoConfigFile);
  settings_.loginProgram = config.GetConfigValue("LoginProgram").substr(0, kLoginProgramMax);
  if (settings_.loginProgram.empty()) LoginFatal(fatal::kBadLoginProgram);
  // Cutting at 20 still leaves an overlong symbol above the limit of 10, so 15 characters are
  // refused, not shortened. An overlong LoginProgram is cut at 80 and used.
  settings_.loginSymbol = config.GetConfigValue("LoginSymbol").substr(0, kLoginSymbolKept);
  if (settings_.loginSymbol.empty() || settings_.loginSymbol.size() > kLoginSymbolMax) {
    LoginFatal(fatal::kBadLoginSymbol);
  }
  const std::string name = config.GetConfigValue("DefaultUserName");
  // A default name over 30 characters is ignored, and the user name box then starts empty.
  if (name.size() <= kUserNameMax) settings_.defaultUserName = name;
  config.CloseConfigFile();
}

void Quillo::CheckNetwork() {
  if (!netware_->NetIpxPresent()) LoginFatal(fatal::kNoIpx);
  bool loggedIn = false;
  // Nobody need be logged in yet: the shell's presence is enough.
  if (!netware_->NetShellStatus(loggedIn)) LoginFatal(fatal::kNoShell);
}

void Quillo::LoginFatal(int number) {
  crt_->NewLine(1);
  crt_->WriteLine(FatalText(number));
  crt_->WriteLine("Programm beendet."_cp437);
  // The exit code is 0 here too, so a calling batch file cannot tell this end from a normal one.
  rt_->Halt(0);
}

void Quillo::CloseOrBeep(int id) {
  // A negative result from CloseWindow is only signalled by a beep, and the program goes on.
  if (windows_->CloseWindow(id) < 0) crt_->Beep();
}

pc::RoutineFn Quillo::ProgramRoutine(std::string_view stub, dos::ProgramContext&) {
  return screen::Crt::ForwardTo(crt_, stub);
}

dos::ProgramEntry Entry() {
  dos::ProgramImage image = runtime::RuntimeImage({{"CODE", 4}});
  screen::Crt::AddStubs(image, runtime::kFirstProgramSegment, kTimerStubOffset);
  // Equal minimum and maximum make DOS give exactly 1603 paragraphs beyond the image or refuse to
  // load it. StartModules counts down from that block's end.
  image.minExtraParagraphs = kExtraParagraphs;
  image.maxExtraParagraphs = kExtraParagraphs;
  return dos::ProgramEntry{kFileName, image, [] { return std::make_shared<Quillo>(); }};
}

}  // namespace quillo
