/*
 * Carries out the words of the command tail from left to right, each a small scenario for the
 * screen, menu, DOS or NetWare modules, and prints the results on standard output. Run first
 * builds the modules in an order where each is constructed from earlier ones, then steps through
 * the words and moves its index past the arguments they take. The DOS words go through PathCall
 * and HandleCall to Call, which reports carry and AX. Entry lays out the interrupt stubs in the
 * program image, and ProgramRoutine leads a stub's name back to its module.
 */
#include "apps/menu_demo/menu_demo.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/menu_demo/capture_dialog_words.h"
#include "apps/menu_demo/capture_words.h"
#include "apps/menu_demo/launch_words.h"
#include "platform/pc/cp437.h"
#include "platform/runtime/runtime_program.h"
#include "platform/runtime/text_file.h"
#include "src/capture/capture_dialog.h"
#include "src/capture/capture_file.h"
#include "src/dialogs/choice_box.h"
#include "src/dialogs/form_editor.h"
#include "src/dialogs/password_entry.h"
#include "src/dialogs/list_picker.h"
#include "src/dialogs/menu_bar.h"
#include "src/menu/idle_saver.h"
#include "src/menu/launch.h"
#include "src/menu/menu_file.h"
#include "src/menu/menus.h"
#include "src/menu/shell_state.h"
#include "src/menu/user_messages.h"
#include "src/netware/bindery.h"
#include "src/netware/netware.h"
#include "src/screen/colour_scheme.h"
#include "src/screen/crt.h"
#include "src/screen/window_stack.h"
#include "src/support/config_file.h"
#include "src/support/critical_error_handler.h"
#include "src/support/fatal_reports.h"
#include "src/support/screen_start.h"
#include "src/support/startup_checks.h"
#include "src/support/string_helpers.h"

namespace menu_demo {

using namespace pc::literals;

namespace {
// Offsets in the CODE segment, shared by Entry's three AddStubs calls: the timer stub first, the
// critical error area at 10h, the idle stub right behind that area.
constexpr uint16_t kTimerStubOffset = 0x0000;
constexpr uint16_t kCriticalAreaOffset = 0x0010;
constexpr uint16_t kIdleStubOffset = kCriticalAreaOffset + support::CriticalErrorHandler::kAreaBytes;
// Leaves 16 bytes for the idle stub and counts in paragraphs, rounding down. An area of 20h bytes
// would put the stub at 30h and give 40h / 16 = 4 paragraphs.
constexpr uint16_t kCodeParagraphs = (kIdleStubOffset + 0x10) / 16;

namespace dos_fn {
// Function numbers for AH in Int 21h.
constexpr uint8_t kFreeSpace = 0x36;
constexpr uint8_t kCreate = 0x3C;
constexpr uint8_t kOpen = 0x3D;
constexpr uint8_t kClose = 0x3E;
constexpr uint8_t kRead = 0x3F;
constexpr uint8_t kWrite = 0x40;
}  // namespace dos_fn
// Access modes for AL when a file is opened: 0 reads, 1 writes.
constexpr uint8_t kOpenRead = 0;
constexpr uint8_t kOpenWrite = 1;
constexpr uint16_t kReadBytes = 16;
constexpr uint8_t kVideoVector = 0x10;
constexpr uint8_t kGetCursor = 0x03;
constexpr uint8_t kSetCursor = 0x02;
// UseUpHeap starts with pieces of this size and halves them down to kHeapGranule.
constexpr uint32_t kHeapPiece = 1024;
constexpr uint32_t kHeapGranule = 8;
constexpr uint8_t kLightShade = 176;
constexpr uint8_t kPlainAttribute = 0x07;
constexpr int kFatalBatchStays = 9;

// Splits at blanks and tabs. A run of them gives no empty word, and the last word is added after
// the loop because no separator need follow it.
std::vector<std::string> Words(std::string_view tail) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : tail) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// Holds the modules for one run of the program. They are optionals because they can be built only
// once Run has the runtime.
class MenuDemo final : public runtime::RuntimeProgram {
 protected:
  int Run(runtime::Runtime& rt) override {
    // Kept for the helper methods, which do not get the runtime as a parameter.
    rt_ = &rt;
    // The menu shell's module order; its state first of the menu modules.
    state_.emplace();
    checks_.emplace(rt);
    checks_->Init();
    // Must come before the lines below, which dereference crt_, windows_ and colours_.
    support::StartScreenModules(rt, crt_, fatal_, colours_, windows_);
    critical_.emplace(rt, *crt_, *windows_, colours_->Colours());
    critical_->Start();
    netware_.emplace(rt);
    netware_->Start();
    // Reaches the network through netware_, which is started first.
    bindery_.emplace(*netware_);
    menuFile_.emplace(rt, *state_, *bindery_, *crt_, *windows_);
    // The bar comes before the form editor, the messages, the password entry, the launch and the
    // menus, since these are constructed from it. Moving a line up past a module it names would
    // dereference an empty optional.
    bar_.emplace(rt, *crt_, *fatal_, *windows_, colours_->Colours());
    form_.emplace(rt, *crt_, *windows_, colours_->Colours(), *bar_);
    picker_.emplace(rt, *crt_, *fatal_, *windows_, colours_->Colours());
    messages_.emplace(*state_, *netware_, *crt_, *windows_, colours_->Colours(), *bar_, *picker_, *form_);
    choice_.emplace(rt, *crt_, *fatal_, *windows_, colours_->Colours());
    password_.emplace(*crt_, *windows_, colours_->Colours(), *bar_);
    launch_.emplace(rt, *state_, *menuFile_, *crt_, *windows_, colours_->Colours(), *bar_, *choice_, *form_,
                    *password_);
    idle_.emplace(rt, *state_, *crt_, *fatal_, *windows_, colours_->Colours(), *bar_);
    menus_.emplace(rt, *state_, *menuFile_, *bindery_, *crt_, *windows_, *bar_, *choice_, *password_, *launch_,
                   *messages_);
    crt_->InitCRT(3, 16, true);

    out_.emplace(rt);
    out_->Assign("");  // standard output, so that a host run can keep what it says
    out_->Rewrite();

    const std::vector<std::string> words = Words(rt.Context().tail);
    // An empty tail prints the list of words; the loop below then has nothing to do and the
    // program ends with 0.
    if (words.empty()) Print("MENUDEMO: TASTEN, SCHREIBEN, LESEN, OEFFNEN, FREI, DRUCKEN, VOLL, MENUE, ENDE,"
                             " HEAPFEHLER, LAUFZEITFEHLER, CAPTURE, ENDCAPTURE, TIMEOUT, FLAGS, MAIL, START, SCHONER,"
                             " DRUCKER, TOOL, LEISTE");
    // Prints through the demo's own Print, so the screen cursor stays in step with these lines
    // too.
    CaptureWords capture(*netware_, *bindery_, [this](const std::string& line) { Print(line); });
    for (size_t i = 0; i < words.size(); ++i) {
      const std::string word = support::UpperCased(words[i]);
      // The word that follows, or an empty string at the end of the tail. A branch that uses it
      // moves i on, so that the argument is not run as a word itself.
      const std::string argument = i + 1 < words.size() ? words[i + 1] : std::string();
      if (word == "TASTEN") {
        Keys();
      } else if (word == "SCHREIBEN") {
        WriteFile(argument);
        // May go past the end when the argument is missing, which simply ends the loop.
        ++i;
      } else if (word == "LESEN") {
        ReadFile(argument);
        ++i;
      } else if (word == "OEFFNEN") {
        OpenFile(argument);
        ++i;
      } else if (word == "FREI") {
        FreeSpace(argument);
        ++i;
      } else if (word == "DRUCKEN") {
        PrintLine(argument);
        ++i;
      } else if (word == "VOLL") {
        UseUpHeap();
      } else if (word == "MENUE") {
        // The rest of the tail: a menu file name, and LOKAL for the local menu file.
        std::string file;
        bool local = false;
        // Takes up all remaining words, so no further scenario can follow MENUE. With several
        // names the last one counts.
        for (++i; i < words.size(); ++i) {
          if (support::UpperCased(words[i]) == "LOKAL") {
            local = true;
          } else {
            file = words[i];
          }
        }
        Menus(file, local);
      } else if (word == "START") {
        LaunchWords({rt, *state_, *crt_, *windows_, colours_->Colours(), *netware_, *bindery_, *menuFile_, *choice_,
                     *password_, *launch_})
            .Start();
      } else if (word == "MAIL") {
        Mail();
      } else if (word == "SCHONER") {
        Saver();
      } else if (word == "LEISTE") {
        Shell();
      } else if (word == "DRUCKER") {
        PrinterWords().Shell();
      } else if (word == "TOOL") {
        PrinterWords().Tool();
      } else if (word == "CAPTURE") {
        // Port and queue are the next two words: in CAPTURE 1 LASER the port is "1" and the queue
        // "LASER".
        capture.Capture(argument, i + 2 < words.size() ? words[i + 2] : std::string());
        i += 2;
      } else if (word == "ENDCAPTURE") {
        capture.EndCapture(argument);
        ++i;
      } else if (word == "TIMEOUT") {
        capture.Timeout(argument, i + 2 < words.size() ? words[i + 2] : std::string());
        i += 2;
      } else if (word == "FLAGS") {
        capture.Flags(argument);
        ++i;
      } else if (word == "ENDE") {
        // Leaves at once; words behind ENDE are not run.
        return 0;
      } else if (word == "HEAPFEHLER") {
        // Goes straight to the fatal report without using up the heap first, which is what VOLL
        // does.
        fatal_->CrtError(screen::crt_error::kHeap);
      } else if (word == "LAUFZEITFEHLER") {
        Print("Division durch 0");
        rt.Divide(1, 0);
      } else {
        Print("Unbekanntes Wort: " + words[i]);
      }
    }
    return 0;
  }

  // Asks the three modules that have stubs in the image in turn, and the first one to know the
  // name supplies the routine. A module that gets stubs in Entry needs its ForwardTo call here as
  // well.
  pc::RoutineFn ProgramRoutine(std::string_view stub, dos::ProgramContext&) override {
    if (pc::RoutineFn fn = screen::Crt::ForwardTo(crt_, stub)) return fn;
    if (pc::RoutineFn fn = menu::IdleSaver::ForwardTo(idle_, stub)) return fn;
    return support::CriticalErrorHandler::ForwardTo(critical_, stub);
  }

 private:
  CaptureDialogWords& PrinterWords() {
    // Built at the first DRUCKER or TOOL and kept, so both words and any repeats in one run work
    // on the same object.
    if (!printerWords_) {
      const capture::DialogModules modules{*crt_,    *windows_, colours_->Colours(), *bar_,    *choice_,
                                           *picker_, *form_,    *netware_,           *bindery_};
      printerWords_.emplace(*rt_, modules, *state_, *menuFile_, [this](const std::string& line) { Print(line); });
    }
    return *printerWords_;
  }

  // One line on standard output; the screen unit's cursor follows the BIOS cursor there, so
  // that boxes and reports keep to the rows below.
  void Print(const std::string& line) {
    // Written first, because the cursor asked for below is the one this line leaves behind.
    out_->WriteLine(line);
    pc::Regs cursor;
    cursor.SetAH(kGetCursor);
    // Display page 0.
    cursor.SetBH(0);
    rt_->Cpu().Int(kVideoVector, cursor);
    // GotoXY counts from the window's corner, so the window must be the full screen before the
    // BIOS position is used.
    crt_->SetWindow(1, 1, crt_->ScreenCols(), crt_->ScreenRows());
    // The BIOS counts from 0 and GotoXY from 1: row 4, column 0 becomes GotoXY(1, 5).
    crt_->GotoXY(cursor.DL() + 1, cursor.DH() + 1);
  }

  // The common end of the DOS words. The registers are returned as DOS left them, so callers can
  // test the carry flag and take a handle from AX.
  pc::Regs Call(pc::Regs regs, const std::string& what) {
    rt_->Int21(regs);
    char text[96];
    std::snprintf(text, sizeof text, "%s: Carry %d, AX %04Xh", what.c_str(), regs.Carry() ? 1 : 0, regs.ax);
    Print(text);
    return regs;
  }

  // For calls that take a path at DS:DX. The caller packs the function into the high byte of ax
  // and the access mode into the low one: opening for writing is 3D01h.
  pc::Regs PathCall(uint16_t ax, std::string_view path, const std::string& what) {
    const pc::FarPtr area = rt_->PathArea();
    // At most 127 characters, so that with the closing null the path takes no more than 128 bytes.
    std::string name(path.substr(0, 127));
    rt_->Mem().WriteBlock(area.ToLinear(), name.c_str(), name.size() + 1);
    pc::Regs regs;
    regs.ax = ax;
    // For 3Ch these are the file attributes, and 0 makes a normal file; 3Dh does not need them.
    regs.cx = 0;
    regs.ds = area.Segment();
    regs.dx = area.Offset();
    return Call(regs, what);
  }

  // For calls on an open handle, with the transfer area as the buffer at DS:DX. Before a write the
  // caller must have filled that area. A close ignores count and buffer.
  pc::Regs HandleCall(uint8_t function, uint16_t handle, uint16_t count, const std::string& what) {
    const pc::FarPtr area = rt_->TransferArea();
    pc::Regs regs;
    regs.SetAH(function);
    regs.bx = handle;
    regs.cx = count;
    regs.ds = area.Segment();
    regs.dx = area.Offset();
    return Call(regs, what);
  }

  // Used for files and printers alike. The close follows even when the write failed, so the handle
  // is not left open.
  void WriteAndClose(uint16_t handle, const std::string& name) {
    static constexpr std::string_view kLine = "MENUDEMO\r\n";
    rt_->Mem().WriteBlock(rt_->TransferArea().ToLinear(), kLine.data(), kLine.size());
    // The line has 8 letters and 2 line end characters, so a complete write reports AX 000Ah.
    HandleCall(dos_fn::kWrite, handle, static_cast<uint16_t>(kLine.size()), "40h Schreiben " + name);
    HandleCall(dos_fn::kClose, handle, 0, "3Eh Schliessen " + name);
  }

  // Function 3Ch empties a file that already exists.
  void WriteFile(const std::string& path) {
    const pc::Regs created = PathCall(static_cast<uint16_t>(dos_fn::kCreate << 8), path, "3Ch Anlegen " + path);
    // AX is a handle only when carry is clear; otherwise it holds the error code and there is
    // nothing to close.
    if (!created.Carry()) WriteAndClose(created.ax, path);
  }

  void ReadFile(const std::string& path) {
    const pc::Regs opened =
        PathCall(static_cast<uint16_t>(dos_fn::kOpen << 8 | kOpenRead), path, "3Dh Oeffnen " + path);
    if (opened.Carry()) return;
    // AX reports how many bytes came, at most 0010h and fewer for a short file. The bytes
    // themselves are not printed.
    HandleCall(dos_fn::kRead, opened.ax, kReadBytes, "3Fh Lesen " + path);
    HandleCall(dos_fn::kClose, opened.ax, 0, "3Eh Schliessen " + path);
  }

  // Tests only whether the file can be opened for reading, and gives the handle back at once.
  void OpenFile(const std::string& path) {
    const pc::Regs opened =
        PathCall(static_cast<uint16_t>(dos_fn::kOpen << 8 | kOpenRead), path, "3Dh Oeffnen " + path);
    if (!opened.Carry()) HandleCall(dos_fn::kClose, opened.ax, 0, "3Eh Schliessen " + path);
  }

  void FreeSpace(const std::string& drive) {
    pc::Regs regs;
    regs.SetAH(dos_fn::kFreeSpace);
    // The character before 'A' stands for no letter, so the subtraction below gives 0, the current
    // drive. A gives 1 and C gives 3.
    const char letter = drive.empty() ? '@' : support::UpperCased(drive)[0];
    regs.SetDL(static_cast<uint8_t>(letter - '@'));
    // For a drive that does not exist this function reports AX FFFFh instead of setting carry.
    Call(regs, std::string("36h Freier Platz ") + letter + ":");
  }

  void PrintLine(const std::string& port) {
    // Without a port the first printer is meant. DOS opens the device by name like a file, so the
    // path call serves here too.
    const std::string name = "LPT" + (port.empty() ? std::string("1") : port);
    const pc::Regs opened =
        PathCall(static_cast<uint16_t>(dos_fn::kOpen << 8 | kOpenWrite), name, "3Dh Oeffnen " + name);
    if (!opened.Carry()) WriteAndClose(opened.ax, name);
  }

  void UseUpHeap() {
    // Runs through 1024, 512 and so on down to 8. Each size is asked for until none is left, and
    // the smaller ones then fill the gaps the larger ones could not use.
    for (uint32_t piece = kHeapPiece; piece >= kHeapGranule; piece /= 2) {
      // The request in the condition is the whole work. The pieces are not freed, so words after
      // VOLL run with the heap used up.
      while (!rt_->GetMem(piece).IsNull()) {
      }
    }
    char text[48];
    std::snprintf(text, sizeof text, "Heap voll: MaxAvail %u", static_cast<unsigned>(rt_->MaxAvail()));
    Print(text);
  }

  // The user and the station from the NetWare shell, then the menu file's two passes (and the
  // local file's), and what they gave.
  void IdentifyUser() {
    menu::ShellState& state = *state_;
    // Looks up the program's own connection. The object id found here is the one group checks use.
    const netware::ConnectionInfo info = netware_->NetConnectionInfo(netware_->NetConnectionNumber());
    state.UserObjectId = info.objectId;
    state.UserName8.Assign(info.objectName);
    state.NodeText.Assign(netware_->NetNodeText());
  }

  void Menus(std::string file, bool local) {
    menu::ShellState& state = *state_;
    IdentifyUser();
    // Without a name the state keeps the menu file name it already has.
    if (!file.empty()) {
      support::RemoveBlanks(file);
      support::UpperCase(file);
      state.MenuFileName.Assign(file);
    }
    menu::MenuFile& menus = *menuFile_;
    menus.ReadMenuKeys();
    menus.LoadMenuFile();
    // The local file is loaded only on request, and after the main one.
    const bool whole = local && menus.LoadLocalMenuFile();
    char text[160];
    // The lines first, so that what the user got stays on the screen below them.
    const std::vector<std::string> lines = menus.MenuLines();
    std::snprintf(text, sizeof text, "%zu Menuzeilen:", lines.size());
    Print(text);
    for (const std::string& line : lines) Print(line);
    if (local) Print(std::string("LoadLocalMenuFile: ") + (whole ? "ja" : "nein"));
    std::snprintf(text, sizeof text, "Benutzer %s (%08X), Station %s, Datei %s", state.UserName8.Str().c_str(),
                  static_cast<unsigned>(state.UserObjectId), state.NodeText.Str().c_str(),
                  state.MenuFileName.Str().c_str());
    Print(text);
    std::snprintf(text, sizeof text, "UseNodeAddress %s, UsePrinterQueue %s, IdleLimit %u",
                  menus.UseNodeAddress() ? "J" : "N", menus.UsePrinterQueue() ? "J" : "N",
                  static_cast<unsigned>(state.IdleLimit));
    Print(text);
    // User menus are numbered from 1.
    for (int k = 1; k <= menus.UserMenuCount(); ++k) {
      const menu::UserMenuEntry& m = menus.UserMenu(k);
      std::snprintf(text, sizeof text, "UserMenu %d: %s | %s | MENUSTART%d", k, m.name.Str().c_str(),
                    m.help.Str().c_str(), m.section);
      Print(text);
    }
  }

  // Mail as the end menu calls it: over the shell's work area and a help line.
  void Mail() {
    const screen::ColourTable& c = colours_->Colours();
    crt_->SetWindow(1, 1, crt_->ScreenCols(), crt_->ScreenRows());
    crt_->SetTextAttr(static_cast<uint8_t>(c[screen::MenuBackground] << 4 | c[screen::MenuText]));
    crt_->ClearWindow();
    // Leaves out the top and bottom rows, so that the shade fills only the rows between the menu
    // row and the help line.
    crt_->SetWindow(1, 2, crt_->ScreenCols(), crt_->ScreenRows() - 1);
    crt_->SetTextAttr(static_cast<uint8_t>(c[screen::WorkBackground] << 4 | c[screen::WorkText]));
    crt_->FillScreen(kLightShade);
    crt_->SetWindow(1, 1, crt_->ScreenCols(), crt_->ScreenRows());
    bar_->ShowHelpLine("MENUDEMO: Mail");
    messages_->SendUserMessage();
    // A plain screen again, with the BIOS cursor (which standard output follows) at the top.
    crt_->SetTextAttr(kPlainAttribute);
    crt_->ClearWindow();
    // Function 02h takes the page from BH and the position from DH and DL. These are left as a
    // fresh Regs has them, which is row 0, column 0.
    pc::Regs home;
    home.SetAH(kSetCursor);
    rt_->Cpu().Int(kVideoVector, home);
    Print("Mail beendet: \"" + state_->LastMessage + "\"");
  }

  // The shell's idle part as its start-up installs it: the menu file's keys, the three hooks
  // and TimerTick; then the bar over the work area, waiting with the clock running.
  void Saver() {
    IdentifyUser();
    menuFile_->ReadMenuKeys();
    while (crt_->KeyPressed()) crt_->ReadKey();
    // Waiting runs the idle hook, while a key or any screen output starts the idle time anew
    // through the other two hooks.
    crt_->SetIdleHook([this] { idle_->IdleHook(); });
    crt_->SetKeyHook([this] { idle_->ResetIdle(); });
    crt_->SetWriteHook([this] { idle_->ResetIdle(); });
    idle_->InstallTimerTick();
    // Takes the timer tick out again when the program ends, so that it does not outlive the code
    // it calls.
    rt_->AddExitHandler([this](runtime::Runtime&) { idle_->RemoveTimerTick(); });

    const screen::ColourTable& c = colours_->Colours();
    bar_->MenuBarClear();
    bar_->MenuBarAdd(" @Info ", "Informationen");
    bar_->MenuBarAdd(" @Programme ", "Programme starten");
    bar_->MenuBarAdd(" @Ende ", "MENUDEMO beenden");
    // Rows 2 to the last but one, which keeps the bar's row and the help line outside the window.
    const int work = windows_->OpenWindow(1, 2, crt_->ScreenCols(), crt_->ScreenRows() - 1, c[screen::WorkText],
                                          c[screen::WorkBackground], c[screen::WorkFrame], c[screen::WorkTitleText],
                                          c[screen::WorkTitleBackground], "", false, false);
    crt_->FillScreen(kLightShade);
    bar_->ClearHelpLine();
    bar_->MenuBarDraw(0, true);
    int selected = 1;
    const int choice = bar_->MenuBarRun(selected, false);
    bar_->ClearHelpLine();
    if (windows_->CloseWindow(work) < 0) crt_->Beep();
    bar_->MenuBarClear();
    char text[48];
    std::snprintf(text, sizeof text, "Menueleiste: %d, IdleLimit %u", choice, static_cast<unsigned>(state_->IdleLimit));
    Print(text);
  }

  // The shell's start as far as the menus need it, then the bar and its dispatch until Esc on
  // the bar or Ende. The information window is not built yet: Info opens nothing.
  void Shell() {
    menu::ShellState& state = *state_;
    // A temporary object, needed for this one call; what it finds stays in the shared state.
    LaunchWords({*rt_, state, *crt_, *windows_, colours_->Colours(), *netware_, *bindery_, *menuFile_, *choice_,
                 *password_, *launch_})
        .StationNames();
    const std::string batch = launch_->BatchPath();
    // An old batch file that cannot be deleted ends in fatal error 9. No file at all is fine.
    if (support::FileExists(*rt_, batch) && !support::DeleteFile(*rt_, batch)) {
      menuFile_->MenuFatalError(kFatalBatchStays);
    }
    // Without a position file the record starts blank instead of keeping values from an earlier
    // word.
    if (!launch_->LoadPositions()) state.MenuPosition = menu::MenuPositionRecord{};
    menuFile_->ReadMenuKeys();
    menuFile_->LoadMenuFile();
    const capture::DialogModules modules{*crt_,    *windows_, colours_->Colours(), *bar_,    *choice_,
                                         *picker_, *form_,    *netware_,           *bindery_};
    // This object and captureFile live only as long as this method. The port box hook set below
    // refers to printers, which is why the hook is emptied before the return.
    capture::CaptureDialog printers(capture::CaptureVariant::kMenuShell, modules, &state);
    capture::CaptureFile captureFile(*rt_, *crt_, state, *menuFile_, printers);
    captureFile.CaptureStartup();
    menus_->SetPortBox([&printers] { printers.RunPortBox(); });
    menus_->BuildMenuBar();
    menus_->CheckBarWidth();
    // The loaded positions may come from a different menu file, so they are fitted to the bar just
    // built before barItem is used as the selection.
    menu::KeepPositionsInRange(state.MenuPosition, state.BarItemCount);
    while (crt_->KeyPressed()) crt_->ReadKey();
    crt_->SetIdleHook([this] { idle_->IdleHook(); });
    crt_->SetKeyHook([this] { idle_->ResetIdle(); });
    crt_->SetWriteHook([this] { idle_->ResetIdle(); });
    idle_->InstallTimerTick();
    rt_->AddExitHandler([this](runtime::Runtime&) { idle_->RemoveTimerTick(); });
    // No menu has been left yet, so the first round must not move along the bar.
    state.LeaveKey = 0;
    const screen::ColourTable& c = colours_->Colours();
    state.WorkWindow = windows_->OpenWindow(1, 2, crt_->ScreenCols(), crt_->ScreenRows() - 1, c[screen::WorkText],
                                            c[screen::WorkBackground], c[screen::WorkFrame],
                                            c[screen::WorkTitleText], c[screen::WorkTitleBackground], "", false,
                                            false);
    crt_->FillScreen(kLightShade);
    bar_->ClearHelpLine();
    bar_->MenuBarDraw(0, true);
    while (!state.QuitRequested) {
      // A menu left with the right or left key passes on to its neighbour, which opens without
      // waiting: from item 2 the right key leads to item 3.
      if (state.LeaveKey == menu::leave_key::kRight || state.LeaveKey == menu::leave_key::kLeft) {
        state.MenuPosition.barItem += state.LeaveKey == menu::leave_key::kRight ? 1 : -1;
        state.OpenAtOnce = true;
      }
      // MenuBarRun changes an int, while the record holds a byte, so the value goes through a
      // local and is written back.
      int selected = state.MenuPosition.barItem;
      const int choice = bar_->MenuBarRun(selected, state.OpenAtOnce);
      state.MenuPosition.barItem = static_cast<uint8_t>(selected);
      // Negative answers become 0, which ends the loop below just as Esc does.
      state.BarChoice = static_cast<uint8_t>(std::max(choice, 0));
      if (state.BarChoice == 1) {
        // No menu ran that could have set a new key, so an old right or left would otherwise move
        // the bar again in the next round.
        state.LeaveKey = 0;
      } else if (state.BarChoice == state.BarItemCount) {
        menus_->ShowEndMenu();
      } else if (state.BarChoice != 0) {
        // The user menus lie between Info and the last item: bar item 2 is user menu 1.
        menus_->ShowUserMenu(state.BarChoice - 1);
      }
      // Holds for one round. The next one waits on the bar unless a right or left key sets it
      // again.
      state.OpenAtOnce = false;
      if (state.BarChoice == 0) break;
    }
    if (windows_->CloseWindow(state.WorkWindow) < 0) crt_->Beep();
    choice_->ChoiceClear();
    bar_->MenuBarClear();
    // Drops the hook while printers still exists.
    menus_->SetPortBox({});
  }

  // Prints each key before testing it, so the closing Esc is reported too.
  void Keys() {
    Print("Tasten bis Esc:");
    for (;;) {
      const uint8_t code = crt_->ReadKey();
      char text[32];
      // A 0 announces an extended key, whose scan code comes with the next read: F1 prints "Taste:
      // 0 59". Such a key cannot end the loop, whatever its second code is.
      if (code == 0) {
        std::snprintf(text, sizeof text, "Taste: 0 %u", static_cast<unsigned>(crt_->ReadKey()));
      } else {
        std::snprintf(text, sizeof text, "Taste: %u", static_cast<unsigned>(code));
      }
      Print(text);
      if (code == screen::key::kEsc) return;
    }
  }

  // Members are destroyed from the bottom up, so a module goes before those it was constructed
  // from. A new module belongs below everything it uses.
  runtime::Runtime* rt_ = nullptr;
  std::optional<support::StartupChecks> checks_;
  std::optional<screen::Crt> crt_;
  std::optional<support::FatalReports> fatal_;
  std::optional<screen::ColourScheme> colours_;
  std::optional<screen::WindowStack> windows_;
  std::optional<support::CriticalErrorHandler> critical_;
  std::optional<netware::NetWare> netware_;
  std::optional<netware::Bindery> bindery_;
  std::optional<menu::ShellState> state_;
  std::optional<menu::MenuFile> menuFile_;
  std::optional<dialogs::MenuBar> bar_;
  std::optional<dialogs::FormEditor> form_;
  std::optional<dialogs::ListPicker> picker_;
  std::optional<menu::UserMessages> messages_;
  std::optional<dialogs::ChoiceBox> choice_;
  std::optional<dialogs::PasswordEntry> password_;
  std::optional<menu::Launch> launch_;
  std::optional<menu::IdleSaver> idle_;
  std::optional<menu::Menus> menus_;
  std::optional<runtime::TextFile> out_;
  std::optional<CaptureDialogWords> printerWords_;
};
}  // namespace

// Describes the program to DOS: the image with its stubs, and a maker that builds a fresh MenuDemo
// for each start, so no state passes from one run to the next.
dos::ProgramEntry Entry() {
  dos::ProgramImage image = runtime::RuntimeImage({{"CODE", kCodeParagraphs}});
  screen::Crt::AddStubs(image, runtime::kFirstProgramSegment, kTimerStubOffset);
  support::CriticalErrorHandler::AddStubs(image, runtime::kFirstProgramSegment, kCriticalAreaOffset);
  menu::IdleSaver::AddStubs(image, runtime::kFirstProgramSegment, kIdleStubOffset);
  // In paragraphs of 16 bytes, so 1000h allows 64 KB beyond the image.
  image.maxExtraParagraphs = 0x1000;
  return dos::ProgramEntry{kFileName, image, [] { return std::make_shared<MenuDemo>(); }};
}

}  // namespace menu_demo
