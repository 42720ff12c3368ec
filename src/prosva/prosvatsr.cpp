/*
 * Installs the dialog as a resident program, or removes the copy that is already resident. Run
 * starts the modules and searches memory for a resident id with the product line: a hit leads to
 * RemoveCopy, a miss to Install, which ends in GoResident. From then on the hotkey stub enters
 * PopupProc, which keeps the screen and mouse state, runs the dialog and gives the mouse state
 * back. Pop-ups use the modules made during Run, which is why these are members and not locals.
 */
#include "src/prosva/prosvatsr.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/pc/bios_data_area.h"
#include "platform/pc/cp437.h"
#include "platform/pc/video_adapter.h"
#include "platform/runtime/runtime_program.h"
#include "platform/runtime/text_file.h"
#include "src/dialogs/choice_box.h"
#include "src/dialogs/form_editor.h"
#include "src/dialogs/list_picker.h"
#include "src/dialogs/menu_bar.h"
#include "src/netware/bindery.h"
#include "src/netware/netware.h"
#include "src/prosva/capture_tool.h"
#include "src/prosva/mouse_state.h"
#include "src/prosva/resident_manager.h"
#include "src/prosva/swap_kernel.h"
#include "src/screen/colour_scheme.h"
#include "src/screen/crt.h"
#include "src/screen/program_file.h"
#include "src/screen/window_stack.h"
#include "src/support/fatal_reports.h"
#include "src/support/screen_start.h"
#include "src/support/startup_checks.h"
#include "src/support/string_helpers.h"

namespace prosva {

using namespace pc::literals;

namespace {

constexpr size_t kCodeSegment = layout::kFirstFreeSegment + 1;  // after SYSTEM
constexpr uint16_t kTimerStubOffset = 0x0000;
// The stubs of this segment stand 8 bytes apart, at 0000h, 0008h and 0010h, inside the 4
// paragraphs (64 bytes) that TsrEntry gives to CODE.
constexpr uint16_t kPopupStub = 0x0008;
constexpr uint16_t kRemoveStub = 0x0010;
constexpr const char* kPopupName = "PROSVATS.POPUP";
constexpr const char* kRemoveName = "PROSVATS.REMOVE";
constexpr uint8_t kVideoVector = 0x10;
constexpr uint8_t kKeyboardBiosVector = 0x16;
constexpr uint8_t kDosVector = 0x21;
constexpr size_t kMouseStateMax = 1000;
// One 80 by 25 text page, with a character and an attribute byte for each cell: 4000 bytes.
constexpr uint16_t kPageBytes = 80 * 25 * 2;
// The failure line overwrites the success line, which is 51 characters long.
constexpr size_t kFailurePadding = 14;

// Resolves a drive-relative or directory-relative SWAPPATH (upper case, ending in "\") with
// DOS's current drive (19h) and that drive's current directory (47h).
std::string Absolute(runtime::Runtime& rt, const std::string& path) {
  // Counted from 1, as function 47h expects it in DL: A is 1, C is 3. Function 19h counts from 0,
  // hence the 1 added to its answer.
  uint8_t drive = 0;
  std::string rest = path;
  if (path.size() >= 2 && path[1] == ':') {
    if (path[0] < 'A' || path[0] > 'Z') return path;
    drive = static_cast<uint8_t>(path[0] - 'A' + 1);
    rest = path.substr(2);
  } else {
    pc::Regs r;
    r.SetAH(0x19);
    rt.Cpu().Int(kDosVector, r);
    drive = static_cast<uint8_t>(r.AL() + 1);
  }
  const std::string letter(1, static_cast<char>('A' + drive - 1));
  if (!rest.empty() && rest[0] == '\\') return letter + ":" + rest;
  const pc::FarPtr buffer = rt.PathArea();
  pc::Regs r;
  r.SetAH(0x47);
  r.SetDL(drive);
  r.ds = buffer.Segment();
  r.si = buffer.Offset();
  rt.Cpu().Int(kDosVector, r);
  if (r.Carry()) return path;  // an invalid drive: the storage check refuses it later
  // DOS gives the directory without drive and leading backslash, and an empty string for the root.
  // With WORK current on D, "D:TMP\" becomes "D:\WORK\TMP\"; in the root it becomes "D:\TMP\",
  // where a second backslash would be wrong.
  const std::string directory = rt.Mem().ReadAsciiz(buffer.ToLinear(), 64);
  return letter + ":\\" + directory + (directory.empty() ? "" : "\\") + rest;
}

// What a pop-up must give back if the program ends inside it.
struct InterruptedScreen {
  uint32_t page = 0;
  std::vector<uint8_t> cells;
  uint16_t cursor = 0;
  uint16_t shape = 0;
  bool blink = false;
};

class Prosvatsr final : public runtime::RuntimeProgram {
 protected:
  pc::RoutineFn ProgramRoutine(std::string_view stub, dos::ProgramContext& context) override {
    // The kernel needs the program context, which arrives here and not in Run. StartModules
    // dereferences kernel_, so a routine must have been asked for before Run begins.
    if (!kernel_) kernel_ = std::make_unique<SwapKernel>(context);
    if (stub == kPopupName) return [this](pc::Regs&) { PopupProc(); };
    if (stub == kRemoveName) return [this](pc::Regs&) { RemoveProc(); };
    if (screen::Crt::IsStub(stub)) return screen::Crt::ForwardTo(crt_, stub);
    return kernel_->Routine(stub);
  }

  int Run(runtime::Runtime& rt) override {
    rt_ = &rt;
    out_.emplace(rt);
    out_->Assign("");  // standard output, so that the lines can go to a file
    out_->Rewrite();
    StartModules(rt);

    out_->WriteLine("");
    out_->WriteLine("*** " + std::string(kProductLine) + " ***");
    if (netware::ReportStationFailure(*netware_, *out_)) return 0;
    out_->WriteLine("");

    // Starting the program a second time is therefore the way to remove it. The search compares
    // the product line.
    if (const pc::FarPtr id = manager_->FindResidentByName(kProductLine); !id.IsNull()) {
      out_->WriteLine(RemoveCopy(id) ? kRemovedText : kNotRemovedText);
      return 0;
    }
    Install(rt);
    MoveUpOneRow();
    // In code page 437 the umlaut is a single byte, so the text has 37 characters; with 14 spaces
    // it covers the 51 of the success line.
    out_->WriteLine(std::string("Residente Installation nicht möglich!"_cp437) + std::string(kFailurePadding, ' '));
    return 0;
  }

 private:
  void StartModules(runtime::Runtime& rt) {
    checks_.emplace(rt);
    checks_->Init();
    // The manager reports through out_, which Run has opened before it calls StartModules.
    manager_.emplace(rt, *kernel_, [this](std::string_view line) { out_->WriteLine(line); });
    manager_->Start();
    mouse_.emplace(rt);
    // The reset also finds out whether a driver answers; Install relies on that result.
    mouse_->ResetMouse();
    support::StartScreenModules(rt, crt_, fatal_, colours_, windows_);
    netware_.emplace(rt);
    netware_->Start();
    kernel_->Start();
    if (!manager_->InstallHooks()) {
      out_->WriteLine(kHooksFailedText);
      rt.Halt(1);
    }
  }

  // A copy is resident: it can only go while its own handlers are the ones in force.
  bool RemoveCopy(pc::FarPtr id) {
    // StartModules has hooked vectors for this second copy too. They are given back first, since
    // otherwise the resident copy would find foreign handlers in front of its own.
    manager_->UnhookAll();
    const pc::Memory& mem = rt_->Mem();
    const pc::FarPtr entry = mem.ReadFarPtr(id.ToLinear() + offsetof(ResidentId, removalEntry));
    if (entry.IsNull()) return false;
    pc::Regs r;
    // The call lands in the resident copy's RemoveProc. Its answer comes back through the id block
    // in that copy's memory, not through registers.
    rt_->Cpu().CallFar(entry, r);
    return mem.Read32(id.ToLinear() + offsetof(ResidentId, removalResult)) == 1;
  }

  // Returns only when the installation failed.
  void Install(runtime::Runtime& rt) {
    // Mouse saving stays on only with a size from 1 to 1000 bytes and a block to hold it. The size
    // includes the length word, so the driver's part is at most 998 bytes. In the other cases the
    // flag is cleared and pop-ups leave the mouse alone.
    if (mouse_->SaveOn()) {
      const uint16_t size = mouse_->MouseStateSize();
      if (size == 0 || size > kMouseStateMax) {
        mouse_->SetSaveOn(false);
      } else {
        // The block is taken once, before going resident. PopupProc passes false and uses the same
        // block again at each opening, so no heap is needed then.
        mouse_->SaveMouseState(mouseBuffer_, true);
        if (mouseBuffer_.IsNull()) mouse_->SetSaveOn(false);
      }
    }
    // The dialog's modules are made now, so that what they hold is part of the image.
    const screen::ColourTable& c = colours_->Colours();
    bindery_.emplace(*netware_);
    bar_.emplace(rt, *crt_, *fatal_, *windows_, c);
    form_.emplace(rt, *crt_, *windows_, c, *bar_);
    picker_.emplace(rt, *crt_, *fatal_, *windows_, c);
    choice_.emplace(rt, *crt_, *fatal_, *windows_, c);
    tool_.emplace(rt, capture::DialogModules{*crt_, *windows_, c, *bar_, *choice_, *picker_, *form_, *netware_,
                                             *bindery_});

    SwapKernel::StorageChoice& storage = manager_->Storage();
    storage.useEms = true;
    storage.useXms = true;
    manager_->SetSwapMessages(false);
    // The host stack carries the frames; the slot records the program's stack segment.
    const pc::FarPtr stack(rt.Context().DataSegment(), 0);
    // The hotkey is registered before anything announces success or publishes the id, so a failure
    // here leaves no id for a later start to find.
    if (!manager_->RegisterHotkey(kTsrHotkey, rt.Context().Stub(kPopupName), stack)) return;
    out_->WriteLine(kInstalledText);
    const std::string path = ReadSwapPath();
    manager_->InstallResidentId(kProductLine, rt.Context().Stub(kRemoveName));
    manager_->EnablePopups();
    manager_->GoResident(static_cast<uint16_t>(manager_->UsedParagraphs() + kSwapReserve), 0, path + kSwapFile1,
                         path + kSwapFile2);
  }

  std::string ReadSwapPath() {
    const std::string value = screen::EnvironmentValue(rt_->Mem(), rt_->Psp(), "SWAPPATH");
    const std::string path = NormalSwapPath(value);
    // The default is already a full path and needs no resolving. A given path is made absolute
    // now, because at swap time the current drive and directory belong to the interrupted program.
    if (value.empty()) return path;
    return Absolute(*rt_, path).substr(0, kSwapPathMax);
  }

  // Column 1 of the row above, where the failure line overwrites the previous one.
  void MoveUpOneRow() {
    pc::Regs mode;
    mode.SetAH(0x0F);
    rt_->Cpu().Int(kVideoVector, mode);
    pc::Regs cursor;
    cursor.SetAH(0x03);
    cursor.SetBH(mode.BH());
    rt_->Cpu().Int(kVideoVector, cursor);
    pc::Regs place;
    place.SetAH(0x02);
    place.SetBH(mode.BH());
    // Row 24 becomes 23, but row 0 stays, since subtracting 1 from it would wrap to 255.
    place.SetDH(cursor.DH() == 0 ? 0 : static_cast<uint8_t>(cursor.DH() - 1));
    place.SetDL(0);
    rt_->Cpu().Int(kVideoVector, place);
  }

  // --- inside the pop-up ---------------------------------------------------------------

  void PopupProc() {
    // The screen is kept before the mouse reset and the dialog can change it.
    const InterruptedScreen before = KeepScreen();
    if (mouse_->SaveOn()) {
      // Saving has to come before the reset, which puts the driver back to its defaults and would
      // lose the interrupted program's settings.
      mouse_->SaveMouseState(mouseBuffer_, false);
      mouse_->ResetMouse();
    }
    if (!rt_->RunResumable([this] { tool_->RunCaptureDialog(DialogVariant::kResident); })) EndedInPopup(before);
    // Asked again because ResetMouse has set the flag anew: a driver that did not answer the reset
    // is not told to restore.
    if (mouse_->SaveOn()) mouse_->RestoreMouseState(mouseBuffer_, false);
  }

  // Runs inside the resident copy when another start calls its removal entry. RemoveCopy takes the
  // value 1 as success.
  void RemoveProc() { kernel_->Control().id.removalResult.Set(manager_->RemoveResident() ? 1 : 0); }

  InterruptedScreen KeepScreen() {
    const pc::Memory& mem = rt_->Mem();
    InterruptedScreen s;
    const uint8_t mode = mem.Read8(pc::bda::kSegment, pc::bda::kVideoMode);
    // The address follows the visible page: mode 7 uses the monochrome segment, other modes the
    // colour one, and the BIOS's page offset is added.
    s.page = pc::Linear(mode == 7 ? pc::kMonoSegment : pc::kColourSegment,
                        mem.Read16(pc::bda::kSegment, pc::bda::kPageOffset));
    s.cells.resize(kPageBytes);
    mem.ReadBlock(s.page, s.cells.data(), s.cells.size());
    const uint8_t page = mem.Read8(pc::bda::kSegment, pc::bda::kActivePage);
    // The BIOS keeps one word per page, so page 1 is found 2 bytes after page 0.
    s.cursor = mem.Read16(pc::bda::kSegment, static_cast<uint16_t>(pc::bda::kCursorPos + 2 * page));
    s.shape = mem.Read16(pc::bda::kSegment, pc::bda::kCursorShape);
    s.blink = (mem.Read8(pc::bda::kSegment, pc::bda::kModeSelect) & kBlinkBit) != 0;
    return s;
  }

  // The program ended inside the dialog (a fatal error): its windows are closed, the
  // interrupted screen is put back whole, and the report is shown on the status line until
  // a key, so that nothing of it stays on the interrupted program's screen.
  void EndedInPopup(const InterruptedScreen& before) {
    // Closing windows redraws what lay beneath them, so it comes before the kept cells are
    // written; the other way round it could draw over the restored page.
    windows_->CloseWindowsDown(windows_->TopWindowId(), 0);
    rt_->Mem().WriteBlock(before.page, before.cells.data(), before.cells.size());
    tool_->SetBlink(before.blink);
    const auto restoreCursor = [&] {
      pc::Regs mode;
      mode.SetAH(0x0F);
      rt_->Cpu().Int(kVideoVector, mode);
      pc::Regs place;
      place.SetAH(0x02);
      place.SetBH(mode.BH());
      // The kept words already have the register layout, row in DH and column in DL: row 5, column
      // 10 is 050Ah. The shape fits CX in the same way, with the start line in CH.
      place.dx = before.cursor;
      rt_->Cpu().Int(kVideoVector, place);
      pc::Regs shape;
      shape.SetAH(0x01);
      shape.cx = before.shape;
      rt_->Cpu().Int(kVideoVector, shape);
    };
    // Done here for the case without a report, and once more at the end because the status line
    // has been used in between.
    restoreCursor();
    const std::string& report = fatal_->LastReport();
    if (report.empty()) return;
    kernel_->StatusLine(report);
    pc::Regs key;
    key.SetAH(0x00);
    // Function 00h waits for a key and takes it out of the keyboard buffer, so the interrupted
    // program does not receive it.
    rt_->Cpu().Int(kKeyboardBiosVector, key);
    kernel_->RestoreStatusRow();
    restoreCursor();
  }

  runtime::Runtime* rt_ = nullptr;
  std::unique_ptr<SwapKernel> kernel_;
  std::optional<runtime::TextFile> out_;
  std::optional<support::StartupChecks> checks_;
  std::optional<ResidentManager> manager_;
  std::optional<MouseState> mouse_;
  // Filled by Install and kept while the program is resident, as the restore after a pop-up does
  // not release the block.
  pc::FarPtr mouseBuffer_;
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
  std::optional<CaptureTool> tool_;
};

}  // namespace

// An empty value gives "C:\", and "d:\tmp" gives "D:\TMP\". The upper case matters to Absolute,
// which accepts drive letters from A to Z only.
std::string NormalSwapPath(std::string value) {
  if (value.empty()) return "C:\\";
  support::UpperCase(value);
  if (value.back() != '\\') value += '\\';
  return value.substr(0, kSwapPathMax);
}

dos::ProgramEntry TsrEntry() {
  dos::ProgramImage image = runtime::RuntimeImage(
      {{"ENTRY", layout::kEntryParagraphs}, {"KERNEL", layout::kKernelParagraphs}, {"CODE", 4}},
      layout::kFirstFreeSegment);
  SwapKernel::AddStubs(image);
  screen::Crt::AddStubs(image, kCodeSegment, kTimerStubOffset);
  image.stubs.push_back(dos::StubSlot{kCodeSegment, kPopupStub, kPopupName, pc::StubKind::kFar});
  // A far stub, because the removing copy reaches it by a far call from its own segment.
  image.stubs.push_back(dos::StubSlot{kCodeSegment, kRemoveStub, kRemoveName, pc::StubKind::kFar});
  // The modules' heap and the pop-up's reserve.
  image.maxExtraParagraphs = 0x1800;
  // A new object is made for each start, so two starts share nothing in C++ and meet only through
  // the resident id in memory.
  return dos::ProgramEntry{kTsrFileName, std::move(image), [] { return std::make_shared<Prosvatsr>(); }};
}

}  // namespace prosva
