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
constexpr uint16_t kParagraphsPerKilobyte = 64;
constexpr char kProbeName[] = "SWAPTEST.TXT";

uint8_t PatternByte(size_t i) { return static_cast<uint8_t>(i * 7 + 3); }

// The digits up to the next blank or switch, 1 to 512.
std::optional<uint16_t> Kilobytes(std::string_view text) {
  const size_t end = std::min(text.find_first_of(" /"), text.size());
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
    if (!kernel_) kernel_ = std::make_unique<SwapKernel>(context);
    // A program that ends inside its pop-up comes back here, where the pop-up goes on.
    if (stub == kPopupName) return [this](pc::Regs&) { rt_->RunResumable([this] { Popup(); }); };
    if (stub == kRemoveName) return [this](pc::Regs&) { RemoveProc(); };
    return kernel_->Routine(stub);
  }

  int Run(runtime::Runtime& rt) override {
    rt_ = &rt;
    SwapKernel& k = *kernel_;
    k.Start();
    rt.AddExitHandler([this](runtime::Runtime&) { ManagerExit(); });
    InstallHooks();

    runtime::TextFile out(rt);
    out.Assign("");
    out.Rewrite();
    out.WriteLine("SWAPTEST - Probe des Swap-Kerns");

    if (const pc::FarPtr id = FindResidentByName(kSwapTestName); !id.IsNull()) {
      UnhookAll();
      const pc::FarPtr entry = rt.Mem().ReadFarPtr(id.ToLinear() + offsetof(ResidentId, removalEntry));
      if (!entry.IsNull()) {
        pc::Regs r;
        rt.Cpu().CallFar(entry, r);
      }
      const bool removed = !entry.IsNull() &&
                           rt.Mem().Read32(id.ToLinear() + offsetof(ResidentId, removalResult)) == 1;
      out.WriteLine(removed ? "SWAPTEST vom Speicher entfernt." : "SWAPTEST kann nicht entfernt werden.");
      return 0;
    }

    std::string tail = rt.Context().tail;
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char ch) { return std::toupper(ch); });
    SwapKernel::StorageChoice choice;
    choice.useEms = tail.find("/NOEMS") == std::string::npos;
    choice.useXms = tail.find("/NOXMS") == std::string::npos;
    uint16_t reserve = kSwapTestReserve;
    if (const size_t at = tail.find(kReserveOption); at != std::string::npos) {
      const std::optional<uint16_t> kb = Kilobytes(tail.substr(at + kReserveOption.size()));
      if (!kb) {
        out.WriteLine("/RESERVE= erwartet 1 bis 512 (KB freier Speicher für das Pop-up)."_cp437);
        return 2;
      }
      reserve = static_cast<uint16_t>(*kb * kParagraphsPerKilobyte);
    }

    // The pattern the pop-up checks: it must come back with the image.
    pattern_ = rt.GetMem(kSwapTestPatternBytes);
    for (size_t i = 0; i < kSwapTestPatternBytes; ++i) rt.Mem().Write8(pattern_.ToLinear() + i, PatternByte(i));

    TsrControl& c = k.Control();
    c.statusOn = 0;
    if (RegisterHotkey(kSwapTestHotkey, rt.Context().Stub(kPopupName))) {
      out.WriteLine("SWAPTEST resident geladen, HotKey: <CTRL> <ALT> <T>");
      InstallResidentId(kSwapTestName, rt.Context().Stub(kRemoveName));
      c.popupEnabled = 1;
      c.programVectors[13].Set(rt.Cpu().GetVector(0x3F));
      const std::string path = SwapPath();
      GoResident(static_cast<uint16_t>(UsedParagraphs() + reserve), path + "SWAPTEST.SW1",
                 path + "SWAPTEST.SW2", choice, out);
    }
    out.WriteLine("Residente Installation nicht möglich!"_cp437);
    return 0;
  }

 private:
  // --- the manager ---------------------------------------------------------------------

  void InstallHooks() {
    TsrControl& c = kernel_->Control();
    const uint8_t dosMajor = c.dosMajor;
    for (size_t i = 0; i < 11; ++i) {
      const uint8_t v = kHookedVectors[i];
      if ((v == 0x10 || v == 0x14 || v == 0x17) && dosMajor < 10) continue;
      VectorSlot& slot = c.vectorSlots[SlotOf(v)];
      slot.vector = v;
      slot.previous.Set(rt_->Cpu().GetVector(v));
      slot.own.Set(kernel_->HandlerStub(i));
      SetVector(v, kernel_->HandlerStub(i));
      slot.active = 1;
    }
    c.flags.Set(c.flags.Get() | kflag::kHooksDone);
  }

  // The fixed slot of each vector, numbered from 0.
  static size_t SlotOf(uint8_t vector) {
    switch (vector) {
      case 0x05: return 0;
      case 0x08: return 1;
      case 0x09: return 2;
      case 0x10: return 3;
      case 0x13: return 4;
      case 0x14: return 5;
      case 0x16: return 6;
      case 0x17: return 7;
      case 0x25: return 8;
      case 0x26: return 9;
      default: return 10;
    }
  }

  void SetVector(uint8_t vector, pc::FarPtr target) {
    pc::Regs r;
    r.SetAH(0x25);
    r.SetAL(vector);
    r.ds = target.Segment();
    r.dx = target.Offset();
    rt_->Int21(r);
  }

  void UnhookAll() {
    TsrControl& c = kernel_->Control();
    for (size_t i = kVectorSlots; i-- > 0;) {
      VectorSlot& slot = c.vectorSlots[i];
      if (slot.active == 0) continue;
      SetVector(slot.vector, slot.previous.Get());
      slot.active = 0;
    }
  }

  bool RegisterHotkey(uint16_t hotkey, pc::FarPtr proc) {
    TsrControl& c = kernel_->Control();
    const auto scan = static_cast<uint8_t>(hotkey);
    if (scan == 0 || scan > kMaxHotkeyScan || c.hotkeySlot[scan] != 0) return false;
    for (size_t i = 0; i < kProcSlots; ++i) {
      if (!c.procSlots[i].proc.Get().IsNull()) continue;
      c.procSlots[i].proc.Set(proc);
      c.procSlots[i].pending = 0;
      c.hotkeySlot[scan] = static_cast<uint8_t>(i + 1);
      c.hotkeyShift[scan] = static_cast<uint8_t>(hotkey >> 8);
      return true;
    }
    return false;
  }

  pc::FarPtr IdAddress() const {
    return pc::FarPtr(kernel_->KernelSegment(), static_cast<uint16_t>(layout::kControl + offsetof(TsrControl, id)));
  }

  pc::FarPtr FindResident() {
    pc::Memory& mem = rt_->Mem();
    const uint32_t area = pc::Linear(pc::bda::kSegment, pc::bda::kInterApplication);
    const uint32_t saved = mem.Read32(area);
    mem.Write32(area, 0);
    pc::Regs r;
    r.ax = 0xF0F0;
    rt_->Cpu().Int(0x16, r);
    pc::FarPtr found;
    if (r.ax == 0x0F0F) {
      found = pc::FarPtr(r.es, r.di);
      if (found.IsNull()) {
        pc::Regs e;
        e.ax = 0xE0E0;
        rt_->Cpu().Int(0x16, e);
        if (e.ax == 0x1F1F) found = mem.ReadFarPtr(area);
      }
    }
    mem.Write32(area, saved);
    return found;
  }

  pc::FarPtr FindResidentByName(std::string_view name) {
    pc::Memory& mem = rt_->Mem();
    for (pc::FarPtr id = FindResident(); !id.IsNull();
         id = mem.ReadFarPtr(id.ToLinear() + offsetof(ResidentId, older))) {
      const pc::FarPtr text = mem.ReadFarPtr(id.ToLinear());
      const uint8_t length = mem.Read8(text.ToLinear());
      if (mem.ReadString(text.ToLinear() + 1, length) == name) return id;
    }
    return {};
  }

  void InstallResidentId(std::string_view name, pc::FarPtr removeProc) {
    TsrControl& c = kernel_->Control();
    if (c.idInstalled != 0) return;
    pc::Memory& mem = rt_->Mem();
    const pc::FarPtr older = FindResident();
    if (!older.IsNull()) mem.WriteFarPtr(older.ToLinear() + offsetof(ResidentId, newer), IdAddress());
    c.id.older.Set(older);
    const size_t n = std::min(name.size(), kNameMax);
    c.name[0] = static_cast<uint8_t>(n);
    std::copy_n(name.begin(), n, c.name.begin() + 1);
    c.id.name.Set(pc::FarPtr(kernel_->KernelSegment(), static_cast<uint16_t>(layout::kControl + offsetof(TsrControl, name))));
    c.id.newer.Set(pc::FarPtr());
    c.id.tag.Set(kResidentIdTag);
    c.id.control.Set(kernel_->ControlAddress());
    c.id.removalEntry.Set(pc::FarPtr());
    c.idInstalled = 1;
    for (size_t i = 0; i < kProcSlots; ++i) {
      if (!c.procSlots[i].proc.Get().IsNull()) continue;
      c.procSlots[i].proc.Set(removeProc);
      c.removalSlot = static_cast<uint8_t>(i + 1);
      c.id.removalEntry.Set(kernel_->RemovalEntryStub());
      return;
    }
  }

  void RemoveResidentId() {
    TsrControl& c = kernel_->Control();
    if (c.idInstalled == 0) return;
    pc::Memory& mem = rt_->Mem();
    const pc::FarPtr older = c.id.older.Get();
    const pc::FarPtr newer = c.id.newer.Get();
    if (!older.IsNull()) mem.WriteFarPtr(older.ToLinear() + offsetof(ResidentId, newer), newer);
    if (!newer.IsNull()) mem.WriteFarPtr(newer.ToLinear() + offsetof(ResidentId, older), older);
    c.idInstalled = 0;
  }

  uint16_t UsedParagraphs() const {
    const pc::FarPtr top = rt_->HeapPtr();
    const uint32_t linear = top.ToLinear();
    return static_cast<uint16_t>(((linear + 15) >> 4) - rt_->Psp() + 1);
  }
  uint16_t BlockParagraphs() const {
    return static_cast<uint16_t>(rt_->Mem().Read16(rt_->Psp(), 2) - rt_->Psp());
  }

  std::string SwapPath() {
    pc::Memory& mem = rt_->Mem();
    const uint16_t env = mem.Read16(rt_->Psp(), 0x2C);
    uint32_t at = pc::Linear(env, 0);
    for (int guard = 0; guard < 32768 && mem.Read8(at) != 0; ++guard) {
      std::string entry;
      while (mem.Read8(at) != 0) entry += static_cast<char>(mem.Read8(at++));
      ++at;
      if (entry.rfind("SWAPPATH=", 0) == 0 && entry.size() > 9) {
        std::string path = entry.substr(9);
        std::transform(path.begin(), path.end(), path.begin(), [](unsigned char ch) { return std::toupper(ch); });
        if (path.back() != '\\') path += '\\';
        return path.substr(0, 80);
      }
    }
    return "C:\\";
  }

  void GoResident(uint16_t paragraphs, const std::string& file1, const std::string& file2,
                  SwapKernel::StorageChoice choice, runtime::TextFile& out) {
    TsrControl& c = kernel_->Control();
    const pc::FarPtr heapEnd = rt_->HeapEnd();
    const uint8_t enabled = c.popupEnabled;
    c.popupEnabled = 0;
    const auto fail = [&] {
      rt_->SetHeapEnd(heapEnd.Segment());
      isResident_ = false;
      c.popupEnabled = enabled;
    };
    if (paragraphs < UsedParagraphs() || paragraphs > BlockParagraphs()) return fail();
    const pc::FarPtr boundary(static_cast<uint16_t>(rt_->Psp() + paragraphs), 0);
    c.paragraphs.Set(paragraphs);
    if (!rt_->SetHeapEnd(boundary.Segment())) return fail();
    isResident_ = true;
    rt_->RestoreVectors();
    swapMode_ = true;
    switch (kernel_->SetupSwapStorage(boundary, file1, file2, choice)) {
      case SwapKernel::SetupResult::kTaken:
        c.popupEnabled = enabled;
        kernel_->KeepKernel(0);
      case SwapKernel::SetupResult::kNone:
        swapMode_ = false;
        rt_->SwapVectors();
        return fail();
      case SwapKernel::SetupResult::kFillFailed:
        out.WriteLine(kernel_->StorageKind() == SwapKernel::Kind::kDisk
                          ? "Fehler beim Swappen des Speichers - Program abgebrochen"
                          : "Fehler beim Swappen des Speichers - Programm abgebrochen");
        swapMode_ = false;
        rt_->Halt(1);
    }
  }

  bool CanRemove() {
    TsrControl& c = kernel_->Control();
    if (!isResident_) return false;
    for (size_t i = kVectorSlots; i-- > 0;) {
      const VectorSlot& slot = c.vectorSlots[i];
      if (slot.active == 0 || slot.vector == 0x05) continue;
      const pc::FarPtr inForce = c.imageSaved != 0
                                     ? pc::FarPtr::FromValue(rt_->Mem().Read32(
                                           pc::Linear(kernel_->KernelSegment(),
                                                      static_cast<uint16_t>(layout::kControl + offsetof(TsrControl, vectorSnapshot) + 4 * slot.vector))))
                                     : rt_->Cpu().GetVector(slot.vector);
      if (inForce != slot.own.Get()) return false;
    }
    return true;
  }

  bool RemoveResident() {
    if (!CanRemove()) return false;
    TsrControl& c = kernel_->Control();
    c.popupEnabled = 0;
    if (c.imageSaved != 0) {
      for (size_t i = kVectorSlots; i-- > 0;) {
        VectorSlot& slot = c.vectorSlots[i];
        if (slot.active == 0) continue;
        rt_->Mem().Write32(pc::Linear(kernel_->KernelSegment(),
                                      static_cast<uint16_t>(layout::kControl + offsetof(TsrControl, vectorSnapshot) + 4 * slot.vector)),
                           slot.previous.Get().Value());
        slot.active = 0;
      }
    } else {
      UnhookAll();
    }
    RemoveResidentId();
    c.releaseAfterPopup = 1;
    for (uint16_t h = 0; h < 20; ++h) {
      pc::Regs r;
      r.SetAH(0x3E);
      r.bx = h;
      rt_->Cpu().Int(0x21, r);
    }
    return true;
  }

  void RemoveProc() {
    kernel_->Control().id.removalResult.Set(RemoveResident() ? 1 : 0);
  }

  void ManagerExit() {
    RemoveResidentId();
    kernel_->Control().popupEnabled = 0;
    // Ended inside a pop-up: the kernel finishes it and releases the copy.
    if (isResident_ && RemoveResident()) return;
    if (!(swapMode_ && kernel_->Control().imageSaved != 0)) UnhookAll();
  }

  // --- the pop-up ------------------------------------------------------------------------

  void Popup() {
    pc::Memory& mem = rt_->Mem();
    bool intact = true;
    for (size_t i = 0; i < kSwapTestPatternBytes; ++i) {
      if (mem.Read8(pattern_.ToLinear() + i) != PatternByte(i)) intact = false;
    }
    const uint8_t mode = mem.Read8(pc::bda::kSegment, pc::bda::kVideoMode);
    const uint16_t video = mode == 7 ? 0xB000 : 0xB800;
    const uint16_t columns = std::min<uint16_t>(mem.Read16(pc::bda::kSegment, pc::bda::kColumns), 80);
    const uint32_t row = pc::Linear(video, static_cast<uint16_t>(kBoxRow * columns * 2));
    std::string saved(columns * 2u, '\0');
    mem.ReadBlock(row, saved.data(), saved.size());
    // The screen goes back however the pop-up ends.
    struct PutBack {
      pc::Memory& mem;
      uint32_t at;
      const std::string& cells;
      ~PutBack() { mem.WriteBlock(at, cells.data(), cells.size()); }
    } putBack{mem, row, saved};
    const auto show = [&](const std::string& text) {
      mem.WriteBlock(row, saved.data(), saved.size());
      const size_t width = std::min<size_t>(text.size(), columns);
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
    uint16_t code = r.Carry() ? r.ax : 0;
    if (code == 0) {
      const uint16_t handle = r.ax;
      r = {};
      r.SetAH(0x40);
      r.bx = handle;
      r.cx = sizeof kProbeName - 1;
      r.ds = name.Segment();
      r.dx = name.Offset();
      r = call(r);
      if (r.Carry()) code = r.ax;
      r = {};
      r.SetAH(0x3E);
      r.bx = handle;
      r = call(r);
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

  std::unique_ptr<SwapKernel> kernel_;
  runtime::Runtime* rt_ = nullptr;
  pc::FarPtr pattern_;
  bool isResident_ = false;
  bool swapMode_ = false;
};
}  // namespace

dos::ProgramEntry SwapTestEntry() {
  dos::ProgramImage image = runtime::RuntimeImage(
      {{"ENTRY", layout::kEntryParagraphs}, {"KERNEL", layout::kKernelParagraphs}, {"CODE", 1}},
      layout::kFirstFreeSegment);
  SwapKernel::AddStubs(image);
  image.stubs.push_back(dos::StubSlot{kCodeSegment, kPopupStub, kPopupName, pc::StubKind::kFar});
  image.stubs.push_back(dos::StubSlot{kCodeSegment, kRemoveStub, kRemoveName, pc::StubKind::kFar});
  // The heap the pattern and the pop-up's reserve live in; /RESERVE= may want more.
  image.minExtraParagraphs = 0x800;
  image.maxExtraParagraphs = 0xFFFF;
  return dos::ProgramEntry{kSwapTestFileName, std::move(image), [] { return std::make_shared<SwapTest>(); }};
}

}  // namespace prosva
