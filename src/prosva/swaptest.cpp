/*
 * One program plays two roles, chosen by whether a resident copy is found in memory. With none, it
 * reads the switches, fills a heap block with a computed pattern, registers the hotkey and goes
 * resident through the manager; with one, it calls the removal entry in that copy's record and
 * reads the result back. The pop-up runs later on the same object, so it reaches the pattern and
 * the runtime through fields that Run has set. Stub names tie the far-call entries in the image to
 * the routines here and in the kernel.
 */
#include "src/prosva/swaptest.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/pc/bios_data_area.h"
#include "platform/pc/cp437.h"
#include "platform/runtime/runtime_program.h"
#include "platform/runtime/text_file.h"
#include "src/prosva/resident_manager.h"
#include "src/prosva/swap_kernel.h"

namespace prosva {

using namespace pc::literals;

namespace {
constexpr size_t kCodeSegment = layout::kFirstFreeSegment + 1;  // after SYSTEM
constexpr uint16_t kPopupStub = 0x0000;
constexpr uint16_t kRemoveStub = 0x0008;
constexpr const char* kPopupName = "SWAPTEST.POPUP";
constexpr const char* kRemoveName = "SWAPTEST.REMOVE";
constexpr uint8_t kEsc = 0x01;
constexpr uint8_t kF10 = 0x44;  // ends the program inside the pop-up
constexpr uint8_t kBoxRow = 10;
constexpr uint8_t kBoxAttribute = 0x1F;

constexpr std::string_view kReserveOption = "/RESERVE=";
constexpr uint16_t kMaxReserveKilobytes = 512;
// A paragraph is 16 bytes, so 64 of them make 1024.
constexpr uint16_t kParagraphsPerKilobyte = 64;
constexpr char kProbeName[] = "SWAPTEST.TXT";

// The low byte of i * 7 + 3: 3 for i = 0, 255 for 36, then 262 - 256 = 6 for 37. As 7 is odd, 256
// neighbouring bytes all differ before the sequence repeats.
uint8_t PatternByte(size_t i) { return static_cast<uint8_t>(i * 7 + 3); }

// The digits up to the next blank or switch, 1 to 512.
std::optional<uint16_t> Kilobytes(std::string_view text) {
  // With no blank or slash, find_first_of gives npos and min turns that into the whole length; "64
  // /NOEMS" gives 2.
  const size_t end = std::min(text.find_first_of(" /"), text.size());
  // Three digits at most keep value at 999 or below, so the sum cannot overflow; "0064" is refused
  // for its length.
  if (end == 0 || end > 3) return std::nullopt;
  unsigned value = 0;
  for (const char ch : text.substr(0, end)) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(ch - '0');
  }
  if (value < 1 || value > kMaxReserveKilobytes) return std::nullopt;
  return static_cast<uint16_t>(value);
}

class SwapTest final : public runtime::RuntimeProgram {
 protected:
  pc::RoutineFn ProgramRoutine(std::string_view stub, dos::ProgramContext& context) override {
    // Run uses kernel_ without creating it, so a routine must have been asked for before Run
    // starts.
    if (!kernel_) kernel_ = std::make_unique<SwapKernel>(context);
    // A program that ends inside its pop-up comes back here, where the pop-up goes on.
    if (stub == kPopupName) return [this](pc::Regs&) { rt_->RunResumable([this] { Popup(); }); };
    if (stub == kRemoveName) {
      // Runs in the resident copy when a second start calls the removal entry. That start accepts
      // exactly 1 as success.
      return [this](pc::Regs&) { kernel_->Control().id.removalResult.Set(manager_->RemoveResident() ? 1 : 0); };
    }
    return kernel_->Routine(stub);
  }

  int Run(runtime::Runtime& rt) override {
    rt_ = &rt;
    // The manager's line callback writes through out_, so the file has to exist before the manager
    // does.
    out_.emplace(rt);
    runtime::TextFile& out = *out_;
    out.Assign("");
    out.Rewrite();
    SwapKernel& k = *kernel_;
    k.Start();
    manager_.emplace(rt, k, [this](std::string_view line) { out_->WriteLine(line); });
    manager_->Start();
    if (!manager_->InstallHooks()) {
      out.WriteLine("TSR-Manager kann nicht installiert werden");
      rt.Halt(1);
    }
    out.WriteLine("SWAPTEST - Probe des Swap-Kerns");

    if (const pc::FarPtr id = manager_->FindResidentByName(kSwapTestName); !id.IsNull()) {
      // This copy's hooks went in after the resident's, so they come off before the resident copy
      // is asked to remove itself.
      manager_->UnhookAll();
      const pc::FarPtr entry = rt.Mem().ReadFarPtr(id.ToLinear() + offsetof(ResidentId, removalEntry));
      if (!entry.IsNull()) {
        pc::Regs r;
        rt.Cpu().CallFar(entry, r);
      }
      // A null entry means no removal was attempted, and the short circuit then leaves the result
      // field unread.
      const bool removed = !entry.IsNull() &&
                           rt.Mem().Read32(id.ToLinear() + offsetof(ResidentId, removalResult)) == 1;
      out.WriteLine(removed ? "SWAPTEST vom Speicher entfernt." : "SWAPTEST kann nicht entfernt werden.");
      return 0;
    }

    std::string tail = rt.Context().tail;
    // Upper-casing a copy of the tail lets the switches match in either case; they are found
    // anywhere in it.
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char ch) { return std::toupper(ch); });
    SwapKernel::StorageChoice& choice = manager_->Storage();
    choice.useEms = tail.find("/NOEMS") == std::string::npos;
    choice.useXms = tail.find("/NOXMS") == std::string::npos;
    uint16_t reserve = kSwapTestReserve;
    if (const size_t at = tail.find(kReserveOption); at != std::string::npos) {
      const std::optional<uint16_t> kb = Kilobytes(tail.substr(at + kReserveOption.size()));
      if (!kb) {
        out.WriteLine("/RESERVE= erwartet 1 bis 512 (KB freier Speicher für das Pop-up)."_cp437);
        return 2;
      }
      // The largest request still fits 16 bits: 512 * 64 = 32768. The default of 0x0400 paragraphs
      // equals /RESERVE=16.
      reserve = static_cast<uint16_t>(*kb * kParagraphsPerKilobyte);
    }

    // The pattern the pop-up checks: it must come back with the image.
    pattern_ = rt.GetMem(kSwapTestPatternBytes);
    for (size_t i = 0; i < kSwapTestPatternBytes; ++i) rt.Mem().Write8(pattern_.ToLinear() + i, PatternByte(i));

    manager_->SetSwapMessages(false);
    const pc::FarPtr stack(rt.Context().DataSegment(), 0);
    if (manager_->RegisterHotkey(kSwapTestHotkey, rt.Context().Stub(kPopupName), stack)) {
      out.WriteLine("SWAPTEST resident geladen, HotKey: <CTRL> <ALT> <T>");
      // The record and the pop-ups are set up before GoResident, because nothing after that call
      // runs once the program stays resident.
      manager_->InstallResidentId(kSwapTestName, rt.Context().Stub(kRemoveName));
      manager_->EnablePopups();
      const std::string path = SwapPath();
      manager_->GoResident(static_cast<uint16_t>(manager_->UsedParagraphs() + reserve), 0, path + "SWAPTEST.SW1",
                           path + "SWAPTEST.SW2");
    }
    // Reached when the hotkey is refused and also when GoResident returns, so coming back from it
    // counts as failure.
    out.WriteLine("Residente Installation nicht möglich!"_cp437);
    return 0;
  }

 private:
  // SWAPPATH upper-cased with a closing backslash, else C:\.
  std::string SwapPath() {
    pc::Memory& mem = rt_->Mem();
    // The word at 2Ch of the PSP is the environment's segment: strings ending in a zero byte, with
    // an empty string closing the list.
    const uint16_t env = mem.Read16(rt_->Psp(), 0x2C);
    uint32_t at = pc::Linear(env, 0);
    for (int guard = 0; guard < 32768 && mem.Read8(at) != 0; ++guard) {
      std::string entry;
      while (mem.Read8(at) != 0) entry += static_cast<char>(mem.Read8(at++));
      ++at;
      // More than 9 characters means that something follows the equals sign; an empty value falls
      // back to C:\. "SWAPPATH=d:\tsr" becomes "D:\TSR\".
      if (entry.rfind("SWAPPATH=", 0) == 0 && entry.size() > 9) {
        std::string path = entry.substr(9);
        std::transform(path.begin(), path.end(), path.begin(), [](unsigned char ch) { return std::toupper(ch); });
        if (path.back() != '\\') path += '\\';
        return path.substr(0, 80);
      }
    }
    return "C:\\";
  }

  // --- the pop-up ------------------------------------------------------------------------

  void Popup() {
    pc::Memory& mem = rt_->Mem();
    bool intact = true;
    for (size_t i = 0; i < kSwapTestPatternBytes; ++i) {
      if (mem.Read8(pattern_.ToLinear() + i) != PatternByte(i)) intact = false;
    }
    const uint8_t mode = mem.Read8(pc::bda::kSegment, pc::bda::kVideoMode);
    // Mode 7 is the monochrome text mode with its cells at B000h; the colour text modes use B800h.
    const uint16_t video = mode == 7 ? 0xB000 : 0xB800;
    const uint16_t columns = std::min<uint16_t>(mem.Read16(pc::bda::kSegment, pc::bda::kColumns), 80);
    // Two bytes a cell: in 80 columns the row starts at 10 * 80 * 2 = 1600, in 40 columns at 800.
    const uint32_t row = pc::Linear(video, static_cast<uint16_t>(kBoxRow * columns * 2));
    std::string saved(columns * 2u, '\0');
    mem.ReadBlock(row, saved.data(), saved.size());
    // The screen goes back however the pop-up ends.
    struct PutBack {
      pc::Memory& mem;
      uint32_t at;
      const std::string& cells;
      // putBack is declared after saved, so this destructor runs while the saved cells still
      // exist.
      ~PutBack() { mem.WriteBlock(at, cells.data(), cells.size()); }
    } putBack{mem, row, saved};
    const auto show = [&](const std::string& text) {
      // Starting from the saved row keeps a shorter text from leaving the ends of a longer one
      // behind.
      mem.WriteBlock(row, saved.data(), saved.size());
      const size_t width = std::min<size_t>(text.size(), columns);
      // The 46 characters of the "in Ordnung" text in 80 columns give (80 - 46) / 2 = 17 free
      // cells on the left.
      const size_t left = (columns - width) / 2;
      for (size_t i = 0; i < width; ++i) {
        mem.Write8(row + static_cast<uint32_t>((left + i) * 2), static_cast<uint8_t>(text[i]));
        mem.Write8(row + static_cast<uint32_t>((left + i) * 2 + 1), kBoxAttribute);
      }
    };
    show(std::string(intact ? " SWAPTEST: Muster in Ordnung - weiter mit Esc "_cp437
                            : " SWAPTEST: Muster beschädigt - weiter mit Esc "_cp437));
    for (;;) {
      pc::Regs key;
      key.SetAH(0x00);
      rt_->Cpu().Int(0x16, key);
      // INT 16h returns the scan code in AH and the character in AL. Esc and F10 are told by scan
      // code, S by its character in either case.
      if (key.AH() == kEsc) break;
      if (key.AH() == kF10) rt_->Halt(1);
      if (key.AL() == 's' || key.AL() == 'S') {
        const uint16_t code = WriteProbe();
        show(code == 0 ? std::string(" SWAPTEST: Schreiben in Ordnung - weiter mit Esc ")
                       : " SWAPTEST: Schreiben ergab Fehler " + std::to_string(code) + " - weiter mit Esc ");
      }
    }
  }

  // Writes a new small file in the current directory and deletes it again: 0, or the error
  // the first failing call gave.
  uint16_t WriteProbe() {
    pc::Memory& mem = rt_->Mem();
    // DOS reads the name through DS:DX, so it must lie in the program's memory; sizeof counts the
    // closing zero that DOS needs.
    const pc::FarPtr name = rt_->GetMem(sizeof kProbeName);
    mem.WriteBlock(name.ToLinear(), kProbeName, sizeof kProbeName);
    const auto call = [&](pc::Regs r) {
      rt_->Int21(r);
      return r;
    };
    // Created only when new: a file of that name that is already there is the user's.
    pc::Regs r;
    r.SetAH(0x5B);
    r.ds = name.Segment();
    r.dx = name.Offset();
    r = call(r);
    // If the name is taken, DOS gives error 80: the box shows that number, and the block that
    // writes and deletes is skipped.
    uint16_t code = r.Carry() ? r.ax : 0;
    if (code == 0) {
      const uint16_t handle = r.ax;
      r = {};
      r.SetAH(0x40);
      r.bx = handle;
      // The file receives its own name as content, 12 bytes without the closing zero.
      r.cx = sizeof kProbeName - 1;
      r.ds = name.Segment();
      r.dx = name.Offset();
      r = call(r);
      if (r.Carry()) code = r.ax;
      r = {};
      r.SetAH(0x3E);
      r.bx = handle;
      r = call(r);
      // A failed write does not skip the close, and its error is kept over one from closing.
      if (code == 0 && r.Carry()) code = r.ax;
      r = {};
      r.SetAH(0x41);
      r.ds = name.Segment();
      r.dx = name.Offset();
      call(r);
    }
    rt_->FreeMem(name, sizeof kProbeName);
    return code;
  }

  // Members are destroyed in reverse order: the manager goes first, while the kernel it refers to
  // and the file its callback writes to still exist.
  std::unique_ptr<SwapKernel> kernel_;
  runtime::Runtime* rt_ = nullptr;
  pc::FarPtr pattern_;
  std::optional<runtime::TextFile> out_;
  std::optional<ResidentManager> manager_;
};
}  // namespace

dos::ProgramEntry SwapTestEntry() {
  dos::ProgramImage image = runtime::RuntimeImage(
      {{"ENTRY", layout::kEntryParagraphs}, {"KERNEL", layout::kKernelParagraphs}, {"CODE", 1}},
      layout::kFirstFreeSegment);
  SwapKernel::AddStubs(image);
  // The two stubs lie 8 bytes apart in CODE, which is one paragraph long.
  image.stubs.push_back(dos::StubSlot{kCodeSegment, kPopupStub, kPopupName, pc::StubKind::kFar});
  image.stubs.push_back(dos::StubSlot{kCodeSegment, kRemoveStub, kRemoveName, pc::StubKind::kFar});
  // The heap the pattern and the pop-up's reserve live in; /RESERVE= may want more.
  image.minExtraParagraphs = 0x800;
  // 0xFFFF asks DOS for the largest block it has. The minimum of 0x800 paragraphs is 32 KB, enough
  // for the 4 KB pattern and the default 16 KB reserve.
  image.maxExtraParagraphs = 0xFFFF;
  return dos::ProgramEntry{kSwapTestFileName, std::move(image), [] { return std::make_shared<SwapTest>(); }};
}

}  // namespace prosva
