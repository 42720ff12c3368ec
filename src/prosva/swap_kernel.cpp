/*
 * Stays in memory while the program's image is in swap storage, and brings that image back over
 * the interrupted program when a pop-up is due. OnKeyboard turns the hotkey into a request with a
 * countdown; the timer, keyboard BIOS and idle handlers each look for a moment when no hooked
 * service, interrupt or DOS call is in the way. RunPopup then switches the PSP, exchanges memory
 * and vectors, calls the procedure and undoes it all in roughly reverse order. Shared state lives
 * in the control record. Start must run before the vectors are hooked, since it records the
 * handlers that calls are passed on to.
 */
#include "src/prosva/swap_kernel.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <functional>
#include <limits>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/psp.h"
#include "platform/pc/bios_data_area.h"
#include "platform/pc/pic.h"
#include "platform/pc/pit.h"
#include "platform/pc/stub.h"

namespace prosva {

namespace {
constexpr uint8_t kDosVector = 0x21;
constexpr uint8_t kMouseVector = 0x33;
constexpr uint8_t kBreakVector = 0x1B;
constexpr uint8_t kCtrlCVector = 0x23;
constexpr uint8_t kCriticalVector = 0x24;
constexpr uint8_t kVideoVector = 0x10;

// Indices into the chain table (kHookedVectors).
constexpr size_t kChainTimer = 1;
constexpr size_t kChainKeyboard = 2;
constexpr size_t kChainKeyboardBios = 6;
constexpr size_t kChainIdle = 10;

// The vectors a pop-up gives back to the program: the run-time support's own.
constexpr uint8_t kProgramVectors[14] = {0x02, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39,
                                         0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x75, 0x3F};
constexpr size_t kProgramVectorsAtStart = 13;  // 3Fh is taken when pop-ups are enabled

constexpr uint16_t kInstallCheck = 0xF0F0;
constexpr uint16_t kInstallAnswer = 0x0F0F;
constexpr uint16_t kInstallCheckBda = 0xE0E0;
constexpr uint16_t kInstallAnswerBda = 0x1F1F;

constexpr uint16_t kKeyboardAck = 0x80;
constexpr uint8_t kScanPort = 0x60;
// Keeps the two Shift keys, Ctrl and Alt, so that Caps Lock, Num Lock and Scroll Lock do not spoil
// a hotkey match.
constexpr uint8_t kShiftMask = 0x0F;
constexpr uint8_t kEnhancedBit = 0x10;
constexpr uint16_t kKeyboardTypeOffset = 0x96;

constexpr uint8_t kCriticalFail = 3;
constexpr uint16_t kCriticalBase = 150;

constexpr const char kFatalText[] =
    "Fatal error swapping between file and memory. Restart with <Ctrl>,<Alt><Del>.";

// The names follow the order of kHookedVectors, as do kBusyBits and the chain table. A change to
// one order has to be made in all of them, and index must be below 11.
const char* HandlerName(size_t index) {
  static const char* const kNames[11] = {"KERNEL.INT05", "KERNEL.INT08", "KERNEL.INT09",
                                         "KERNEL.INT10", "KERNEL.INT13", "KERNEL.INT14",
                                         "KERNEL.INT16", "KERNEL.INT17", "KERNEL.INT25",
                                         "KERNEL.INT26", "KERNEL.INT28"};
  return kNames[index];
}
constexpr const char* kDosFilterName = "KERNEL.DOS";
constexpr const char* kCriticalName = "KERNEL.INT24";
constexpr const char* kRemovalName = "KERNEL.REMOVE";

// The busy bit of each hooked vector, in chain order.
constexpr uint16_t kBusyBits[11] = {busy::kPrintScreen, busy::kTimer,    busy::kKeyboard,
                                    busy::kVideo,       busy::kDisk,     busy::kSerial,
                                    busy::kKeyboardBios, busy::kPrinter, busy::kAbsRead,
                                    busy::kAbsWrite,    busy::kIdle};

}  // namespace

void SwapKernel::AddStubs(dos::ProgramImage& image) {
  for (size_t i = 0; i < 11; ++i) {
    image.stubs.push_back(dos::StubSlot{layout::kKernelSegment,
                                        static_cast<uint16_t>(layout::kHandlerStubs + 8 * i),
                                        HandlerName(i), pc::StubKind::kInterrupt});
  }
  image.stubs.push_back(dos::StubSlot{layout::kKernelSegment, layout::kDosFilterStub,
                                      kDosFilterName, pc::StubKind::kInterrupt});
  image.stubs.push_back(dos::StubSlot{layout::kKernelSegment, layout::kCriticalStub,
                                      kCriticalName, pc::StubKind::kInterrupt});
  image.stubs.push_back(dos::StubSlot{layout::kKernelSegment, layout::kRemovalStub,
                                      kRemovalName, pc::StubKind::kFar});
}

// Binds a stub name from AddStubs to its handler. Four hooked vectors have handlers of their own
// and the rest share Monitor, which only tracks that the service is busy. An unknown name gives an
// empty function.
pc::RoutineFn SwapKernel::Routine(std::string_view stub) {
  for (size_t i = 0; i < 11; ++i) {
    if (stub != HandlerName(i)) continue;
    switch (kHookedVectors[i]) {
      case 0x08: return [this](pc::Regs& r) { OnTimer(r); };
      case 0x09: return [this](pc::Regs& r) { OnKeyboard(r); };
      case 0x16: return [this](pc::Regs& r) { OnKeyboardBios(r); };
      case 0x28: return [this](pc::Regs& r) { OnIdle(r); };
      default: return [this, i](pc::Regs& r) { Monitor(kBusyBits[i], i, r); };
    }
  }
  if (stub == kDosFilterName) return [this](pc::Regs& r) { OnDosFilter(r); };
  if (stub == kCriticalName) return [this](pc::Regs& r) { OnCriticalError(r); };
  if (stub == kRemovalName) return [this](pc::Regs& r) { OnRemovalEntry(r); };
  return {};
}

SwapKernel::SwapKernel(dos::ProgramContext& context)
    : context_(context),
      cpu_(context.cpu),
      mem_(context.mem),
      kernel_(context.segments.at(layout::kKernelSegment)) {}

TsrControl& SwapKernel::Control() {
  return mem_.View<TsrControl>(pc::Linear(kernel_, layout::kControl));
}
pc::FarPtr SwapKernel::ControlAddress() const { return pc::FarPtr(kernel_, layout::kControl); }
pc::FarPtr SwapKernel::RegionStart() const { return pc::FarPtr(kernel_, layout::kSwapRegionStart); }
uint32_t SwapKernel::RegionLinear() const { return pc::Linear(kernel_, layout::kSwapRegionStart); }
pc::FarPtr SwapKernel::HandlerStub(size_t index) const {
  return pc::FarPtr(kernel_, static_cast<uint16_t>(layout::kHandlerStubs + 8 * index));
}
pc::FarPtr SwapKernel::RemovalEntryStub() const { return pc::FarPtr(kernel_, layout::kRemovalStub); }

pc::Regs SwapKernel::Dos(pc::Regs regs) {
  cpu_.Int(kDosVector, regs);
  return regs;
}

pc::FarPtr SwapKernel::GetVectorDos(uint8_t vector) {
  pc::Regs r;
  r.SetAH(0x35);
  r.SetAL(vector);
  r = Dos(r);
  return pc::FarPtr(r.es, r.bx);
}

void SwapKernel::SetVectorDos(uint8_t vector, pc::FarPtr target) {
  pc::Regs r;
  r.SetAH(0x25);
  r.SetAL(vector);
  r.ds = target.Segment();
  r.dx = target.Offset();
  Dos(r);
}

void SwapKernel::Start() {
  // Clears the whole record, so this has to come before any field is set; hotkeys, slots and links
  // written earlier would be lost.
  mem_.Fill(pc::Linear(kernel_, layout::kControl), 0, sizeof(TsrControl));
  mem_.Write8(pc::Linear(kernel_, layout::kIretByte), pc::kIret);
  TsrControl& c = Control();
  c.countdownStart.Set(kPopupCountdown);
  c.statusOn = 1;
  c.statusAttribute = 0x70;
  c.statusRow = 0x18;
  c.fileAttribute = 6;  // hidden and system

  const pc::FarPtr mouse = cpu_.GetVector(kMouseVector);
  // A null vector means no mouse driver, and the call would jump to address zero. With a driver
  // present, the reset call answers FFFFh in AX.
  if (!mouse.IsNull()) {
    pc::Regs r;
    cpu_.Int(kMouseVector, r);
    if (r.ax == 0xFFFF) c.flags.Set(c.flags.Get() | kflag::kMouse);
  }
  pc::Regs dta;
  dta.SetAH(0x2F);
  dta = Dos(dta);
  c.dta.Set(pc::FarPtr(dta.es, dta.bx));
  const uint16_t psp = context_.psp;
  c.psp.Set(psp);
  c.mcb.Set(static_cast<uint16_t>(psp - 1));
  c.blockParagraphs.Set(static_cast<uint16_t>(mem_.Read16(psp, 2) - psp));
  c.dataSegment.Set(context_.DataSegment());
  c.enhancedKeyboard = (mem_.Read8(pc::bda::kSegment, kKeyboardTypeOffset) & kEnhancedBit) ? 1 : 0;

  // Must be read while the vectors are still unhooked. Read afterwards, the table would hold the
  // kernel's own stubs and each handler would pass calls to itself.
  for (size_t i = 0; i < 11; ++i) c.chain[i].Set(GetVectorDos(kHookedVectors[i]));
  for (size_t i = 0; i < kProgramVectorsAtStart; ++i) {
    c.programVectors[i].Set(GetVectorDos(kProgramVectors[i]));
  }

  pc::Regs version;
  version.SetAH(0x30);
  version = Dos(version);
  c.dosMajor = version.AL();
  c.dosMinor = version.AH();
  pc::Regs indos;
  indos.SetAH(0x34);
  indos = Dos(indos);
  const pc::FarPtr inDos(indos.es, indos.bx);
  c.inDos.Set(inDos);
  const unsigned v = c.dosMajor * 100u + c.dosMinor;
  // From 3.10 on every DOS keeps the flag in the byte before InDOS; a pop-up during
  // DOS 6's critical-error prompt must see it as well.
  if (v >= 310) {
    c.criticalFlag.Set(pc::FarPtr(inDos.Segment(), static_cast<uint16_t>(inDos.Offset() - 1)));
    c.criticalFlagKnown = 1;
  } else if (v >= 300) {
    const uint16_t off = inDos.Offset() == 0x019C ? static_cast<uint16_t>(inDos.Offset() - 1)
                                                  : static_cast<uint16_t>(inDos.Offset() - 0x01AA);
    c.criticalFlag.Set(pc::FarPtr(inDos.Segment(), off));
    c.criticalFlagKnown = 1;
  }
  FindXmsEntry();
  RegisterQuietHandlers();
}

void SwapKernel::RegisterQuietHandlers() {
  pc::Machine& machine = context_.dos.GetMachine();
  // With no request waiting, OnTimer and OnIdle merely pass the call on, so the largest value is
  // given. Once a countdown runs the answer is 1, as each call may then start the pop-up.
  const auto quiet = [this]() -> uint64_t {
    return Control().requestCountdown.Get() == 0 ? std::numeric_limits<uint64_t>::max() : 1;
  };
  quiet_[0] = machine.AddQuietHandler(HandlerStub(kChainTimer), quiet,
                                      [this] { return Control().chain[kChainTimer].Get(); });
  quiet_[1] = machine.AddQuietHandler(HandlerStub(kChainIdle), quiet,
                                      [this] { return Control().chain[kChainIdle].Get(); });
}

void SwapKernel::KeepKernel(uint8_t exitCode) {
  pc::Regs r;
  r.SetAH(0x31);
  r.SetAL(exitCode);
  // DOS counts the resident size from the PSP, so the distance from the PSP to the kernel is
  // included. With the PSP at 1000h, the kernel at 1010h and 200h kernel paragraphs, 210h are
  // kept.
  r.dx = static_cast<uint16_t>(kernel_ + layout::kResidentParagraphs - context_.psp);
  Dos(r);
  assert(false && "DOS 31h returned");
  for (;;) cpu_.Hlt();
}

bool SwapKernel::SaveImage() {
  TsrControl& c = Control();
  bool ok = false;
  switch (StorageKind()) {
    case Kind::kEms: ok = SaveEms(); break;
    case Kind::kXms: ok = SaveXms(); break;
    case Kind::kDisk: ok = SaveDisk(); break;
  }
  // The mark is set only when the image was stored, but the vector table is copied either way.
  // That copy, 256 entries of 4 bytes, is the table a pop-up will run with.
  if (ok) c.imageSaved = 1;
  mem_.Move(pc::Linear(kernel_, static_cast<uint16_t>(layout::kControl + offsetof(TsrControl, vectorSnapshot))),
            0, 1024);
  return ok;
}

// EMS wins if both flags are set, and disk is what remains when neither is.
SwapKernel::Kind SwapKernel::StorageKind() {
  const uint16_t f = Control().flags.Get();
  if (f & kflag::kEms) return Kind::kEms;
  if (f & kflag::kXms) return Kind::kXms;
  return Kind::kDisk;
}

// --- handlers ---------------------------------------------------------------------------

uint16_t SwapKernel::Busy() { return Control().busyFlags.Get(); }

void SwapKernel::SetBusy(uint16_t bit, bool on) {
  TsrControl& c = Control();
  const uint16_t b = c.busyFlags.Get();
  c.busyFlags.Set(static_cast<uint16_t>(on ? (b | bit) : (b & ~bit)));
}

namespace {
// Clears a busy bit however the call it covers ends (a program's end unwinds through it).
// A template rather than std::function: it sits on every monitored call (each key poll).
template <typename Set>
class BusyScope {
 public:
  explicit BusyScope(Set set) : set_(std::move(set)) { set_(true); }
  ~BusyScope() { set_(false); }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  Set set_;
};
}  // namespace

// Only the outermost call owns the busy bit. A nested call goes straight through, since clearing
// the bit on its return would make the service look idle while the outer call is still running.
void SwapKernel::Monitor(uint16_t bit, size_t chain, pc::Regs& regs) {
  cpu_.Cli();
  const pc::FarPtr previous = Control().chain[chain].Get();
  if (Busy() & bit) {
    cpu_.CallInterruptHandler(previous, regs);
    return;
  }
  BusyScope scope([this, bit](bool on) {
    cpu_.Cli();
    SetBusy(bit, on);
  });
  cpu_.CallInterruptHandler(previous, regs);
}

void SwapKernel::OnKeyboard(pc::Regs& regs) {
  cpu_.Cli();
  // The bit goes up before interrupts come back on, so that a tick arriving here sees the
  // keyboard busy and never pops up with IRQ 1 still in service.
  const bool nested = (Busy() & busy::kKeyboard) != 0;
  SetBusy(busy::kKeyboard, true);
  struct Clear {
    SwapKernel& k;
    bool nested;
    ~Clear() {
      if (!nested) k.SetBusy(busy::kKeyboard, false);
    }
  } clear{*this, nested};
  cpu_.Sti();
  TsrControl& c = Control();
  const uint8_t shift = mem_.Read8(pc::bda::kSegment, pc::bda::kShiftFlags) & kShiftMask;
  const uint8_t scan = cpu_.In(kScanPort);
  // The range test comes first because scan indexes both tables. The shift state must match
  // exactly, so Ctrl+Alt+Shift+P does not count as Ctrl+Alt+P.
  if (scan <= kMaxHotkeyScan && c.hotkeySlot[scan] != 0 && shift == c.hotkeyShift[scan]) {
    cpu_.Cli();
    const uint8_t slot = c.hotkeySlot[scan];
    ProcSlot& proc = c.procSlots[slot - 1];
    // A press while pop-ups are off or a request is waiting makes no new request, yet the key is
    // swallowed below all the same.
    if (c.popupEnabled == 1 && proc.pending == 0 && c.requestCountdown.Get() == 0) {
      proc.pending = 1;
      c.requestSlot = slot;
      c.requestCountdown.Set(c.countdownStart.Get());
    }
    // The previous handler is not called for this key, so its duties fall here: pulse the
    // acknowledge bit of the keyboard port, then tell the interrupt controller that the interrupt
    // is done. Without that, no further key would arrive.
    const uint8_t control = cpu_.In(pc::pit_port::kSystemControl);
    cpu_.Out(pc::pit_port::kSystemControl, static_cast<uint8_t>(control | kKeyboardAck));
    cpu_.Out(pc::pit_port::kSystemControl, control);
    cpu_.Out(pc::pic_port::kCommand, pc::kNonSpecificEoi);
    return;
  }
  cpu_.CallInterruptHandler(c.chain[kChainKeyboard].Get(), regs);
}

// Uses up one tick of the waiting request. When it goes from 1 to 0 the request lapses, and
// pending is cleared so that the hotkey can ask again.
void SwapKernel::CountDown() {
  TsrControl& c = Control();
  const uint16_t left = c.requestCountdown.Get();
  if (left == 0) return;
  c.requestCountdown.Set(static_cast<uint16_t>(left - 1));
  if (left == 1 && c.requestSlot >= 1 && c.requestSlot <= kProcSlots) {
    c.procSlots[c.requestSlot - 1].pending = 0;
  }
}

void SwapKernel::OnTimer(pc::Regs& regs) {
  cpu_.Cli();
  TsrControl& c = Control();
  const pc::FarPtr previous = c.chain[kChainTimer].Get();
  if (c.requestCountdown.Get() == 0) {
    cpu_.CallInterruptHandler(previous, regs);
    return;
  }
  if (Busy() & busy::kTimer) {
    CountDown();
    cpu_.CallInterruptHandler(previous, regs);
    return;
  }
  {
    BusyScope scope([this](bool on) {
      cpu_.Cli();
      SetBusy(busy::kTimer, on);
    });
    // The previous handler runs first so that it can finish the timer interrupt; while that is in
    // service, TryPopup would refuse.
    cpu_.CallInterruptHandler(previous, regs);
  }
  // Looked at again because a pop-up may have started from another handler during the chained call
  // and used up the request.
  if (c.requestCountdown.Get() == 0) return;
  // Ticks that find a service busy use up the countdown. A refusal inside TryPopup leaves the
  // count as it was, and the next tick tries again.
  if (Busy() != 0) {
    CountDown();
    return;
  }
  TryPopup();
}

bool SwapKernel::IrqInService() {
  cpu_.Out(pc::pic_port::kCommand, pc::kReadIsr);
  const uint8_t isr = cpu_.In(pc::pic_port::kCommand);
  // Selects the request register again, the controller's default, so that other code reading this
  // port gets what it expects.
  cpu_.Out(pc::pic_port::kCommand, pc::kReadIrr);
  return isr != 0;
}

bool SwapKernel::DosBusy() {
  TsrControl& c = Control();
  if (mem_.Read8(c.inDos.Get().ToLinear()) != 0) return true;
  return c.criticalFlagKnown != 0 && mem_.Read8(c.criticalFlag.Get().ToLinear()) != 0;
}

// Starts the pop-up if the moment allows, and otherwise returns with the request still waiting.
// The tests run with interrupts off, so that none of the state can change between them.
void SwapKernel::TryPopup() {
  cpu_.Cli();
  TsrControl& c = Control();
  if (c.popupEnabled != 1 || c.requestCountdown.Get() == 0 || Busy() != 0) return;
  // A pop-up with an interrupt still in service could never see the keyboard or the timer.
  if (IrqInService()) return;
  // Cleared before interrupts come back on, so that a tick arriving during the DOS test cannot
  // start a second pop-up.
  c.popupEnabled = 0;
  cpu_.Sti();
  if (DosBusy()) {
    c.popupEnabled = 1;
    return;
  }
  StartPopup();
}

// Expects the caller to have cleared popupEnabled already. The guard's destructor frees the slot
// and turns pop-ups on again, also when the program's end unwinds through here, unless they are
// held or the copy has been released.
void SwapKernel::StartPopup() {
  TsrControl& c = Control();
  c.requestCountdown.Set(0);
  const uint8_t slot = c.requestSlot;
  struct Done {
    SwapKernel& k;
    uint8_t slot;
    ~Done() {
      TsrControl& c = k.Control();
      // A released copy's record is free memory now; nothing is written there.
      if (c.releaseAfterPopup != 0) return;
      if (slot >= 1 && slot <= kProcSlots) c.procSlots[slot - 1].pending = 0;
      if (c.popupsHeld == 0) c.popupEnabled = 1;
    }
  } done{*this, slot};
  RunPopup();
}

void SwapKernel::OnKeyboardBios(pc::Regs& regs) {
  TsrControl& c = Control();
  if (regs.ax == kInstallCheck || regs.ax == kInstallCheckBda) {
    if (c.idInstalled == 0) {
      cpu_.CallInterruptHandler(c.chain[kChainKeyboardBios].Get(), regs);
      return;
    }
    const pc::FarPtr id(kernel_, static_cast<uint16_t>(layout::kControl + offsetof(TsrControl, id)));
    // The first kernel in the interrupt chain to answer is the newest copy, so it has no newer
    // neighbour. A copy being installed writes its own address here after this answer.
    c.id.newer.Set(pc::FarPtr());
    if (regs.ax == kInstallCheck) {
      regs.ax = kInstallAnswer;
      regs.es = id.Segment();
      regs.di = id.Offset();
    } else {
      regs.ax = kInstallAnswerBda;
      mem_.WriteFarPtr(pc::Linear(pc::bda::kSegment, pc::bda::kInterApplication), id);
    }
    return;
  }
  cpu_.Cli();
  const pc::FarPtr previous = c.chain[kChainKeyboardBios].Get();
  if (Busy() & busy::kKeyboardBios) {
    cpu_.CallInterruptHandler(previous, regs);
    return;
  }
  // The busy bit is up only during the BIOS call itself. Between two polls it is down again, which
  // is what lets the loop below find Busy() at zero.
  const auto call = [&](pc::Regs& r) {
    BusyScope scope([this](bool on) {
      cpu_.Cli();
      SetBusy(busy::kKeyboardBios, on);
    });
    cpu_.CallInterruptHandler(previous, r);
  };
  const uint8_t ah = regs.AH();
  if (ah == 0x00 || (ah == 0x10 && c.enhancedKeyboard != 0)) {
    // Polls instead of a wait inside the BIOS, so that a waiting program can be interrupted.
    for (;;) {
      // Each wait function has its poll one number higher: 00h is polled with 01h and 10h with
      // 11h. A copy of the registers is used so that the final call still gets the caller's
      // values. A set zero flag means no key yet.
      pc::Regs poll = regs;
      poll.SetAH(static_cast<uint8_t>(ah + 1));
      call(poll);
      if (!poll.Zero()) break;
      if (Busy() == 0) TryPopup();
    }
    call(regs);
    return;
  }
  call(regs);
  if (Busy() == 0) TryPopup();
}

void SwapKernel::OnIdle(pc::Regs& regs) {
  cpu_.Cli();
  TsrControl& c = Control();
  const pc::FarPtr previous = c.chain[kChainIdle].Get();
  if (c.requestCountdown.Get() == 0 || (Busy() & busy::kIdle)) {
    cpu_.CallInterruptHandler(previous, regs);
    return;
  }
  cpu_.Sti();
  // DOS issues INT 28h from within itself, so an InDOS count of 1 is normal here and only 2 or
  // more means a nested call. DosBusy would refuse at 1, which is why this handler tests for
  // itself and goes to StartPopup directly.
  if (mem_.Read8(c.inDos.Get().ToLinear()) >= 2 ||
      (c.criticalFlagKnown != 0 && mem_.Read8(c.criticalFlag.Get().ToLinear()) != 0)) {
    cpu_.CallInterruptHandler(previous, regs);
    return;
  }
  {
    BusyScope scope([this](bool on) {
      cpu_.Cli();
      SetBusy(busy::kIdle, on);
    });
    cpu_.CallInterruptHandler(previous, regs);
  }
  // As at every other safe moment: pop-ups enabled and no other service busy (an idle
  // call made inside a disk call must not start one).
  cpu_.Cli();
  if (c.requestCountdown.Get() == 0 || c.popupEnabled != 1 || Busy() != 0 || IrqInService()) {
    return;
  }
  c.popupEnabled = 0;
  cpu_.Sti();
  StartPopup();
}

// Stands in for INT 21h during a pop-up. A critical error inside the call leaves its code in
// criticalRecord, which is then handed to the program as an ordinary failure, with carry set and
// the code in AX.
void SwapKernel::OnDosFilter(pc::Regs& regs) {
  TsrControl& c = Control();
  c.criticalRecord = 0;
  cpu_.CallInterruptHandler(c.savedInt21.Get(), regs);
  if (c.criticalRecord != 0) {
    regs.SetCarry(true);
    regs.ax = c.criticalRecord;
  }
}

// Answers that the call shall fail, so that no prompt appears. The low five bits of DI are the
// error: 2, drive not ready, becomes 152. The result lies between 150 and 181, so it fits a byte
// and cannot be mistaken for zero, which means no error.
void SwapKernel::OnCriticalError(pc::Regs& regs) {
  Control().criticalRecord = static_cast<uint8_t>(kCriticalBase + (regs.di & 0x1F));
  regs.SetAL(kCriticalFail);
}

// Lets another program run the removal procedure at once, without countdown or busy tests.
// Registers and flags are kept in local variables, because the control record may have been freed
// by the time RunPopup returns.
void SwapKernel::OnRemovalEntry(pc::Regs& regs) {
  TsrControl& c = Control();
  if (c.removalSlot == 0) return;
  const pc::Regs kept = regs;
  const uint16_t flags = cpu_.Pushf();
  c.requestSlot = c.removalSlot;
  RunPopup();
  regs = kept;
  cpu_.Popf(flags);
}

// --- the pop-up -------------------------------------------------------------------------

void SwapKernel::Beep() {
  // The character needs an address DOS can read, and the kernel's own buffer is there even when
  // the image is not.
  mem_.Write8(pc::Linear(kernel_, layout::kStatusText), 0x07);
  pc::Regs r;
  r.SetAH(0x40);
  r.bx = 1;
  r.cx = 1;
  r.ds = kernel_;
  r.dx = layout::kStatusText;
  Dos(r);
}

void SwapKernel::RunPopup() {
  TsrControl& c = Control();
  SetBusy(busy::kPopup, true);
  pc::Regs r;
  r.SetAH(0x51);
  // The program's PSP is made current first, so that file handles used from here on are its own.
  // The interrupted program's PSP is put back at the end even when the swap-in fails.
  c.savedPsp.Set(Dos(r).bx);
  r = {};
  r.SetAH(0x50);
  r.bx = c.psp.Get();
  Dos(r);

  bool in = false;
  // A missing swap file is noticed here, before memory, vectors or screen have been touched.
  if (StorageKind() == Kind::kDisk && c.imageSaved != 0 && !SwapFileExists()) {
    Beep();
  } else if (!SwapIn()) {
    Beep();
  } else {
    in = true;
  }
  if (in) {
    // Read after the swap-in, so this is the entry of the program's own vector table and the one
    // the filter passes calls to.
    c.savedInt21.Set(cpu_.GetVector(kDosVector));
    r = {};
    r.ax = 0x3300;
    c.savedBreak = Dos(r).DL();
    r = {};
    r.ax = 0x3301;
    r.SetDL(0);
    Dos(r);
    for (size_t i = 0; i < 14; ++i) SetVectorDos(kProgramVectors[i], c.programVectors[i].Get());
    SetVectorDos(kDosVector, pc::FarPtr(kernel_, layout::kDosFilterStub));
    r = {};
    r.SetAH(0x2F);
    r = Dos(r);
    c.savedDta.Set(pc::FarPtr(r.es, r.bx));
    r = {};
    r.SetAH(0x1A);
    r.ds = c.dta.Get().Segment();
    r.dx = c.dta.Get().Offset();
    Dos(r);
    if (c.flags.Get() & kflag::kMouse) {
      pc::Regs m;
      m.ax = 2;
      cpu_.Int(kMouseVector, m);
    }
    const uint8_t slot = c.requestSlot;
    // An empty or invalid slot calls nothing, but the swap-out and the restoring below still take
    // place.
    if (slot >= 1 && slot <= kProcSlots && !c.procSlots[slot - 1].proc.Get().IsNull()) {
      pc::Regs call;
      call.ds = c.dataSegment.Get();
      cpu_.CallFar(c.procSlots[slot - 1].proc.Get(), call);
    }
    // PopupResume.
    cpu_.Cli();
    // Has to come before SwapOut, which moves the live table into the snapshot. If the filter
    // stayed in, the next pop-up would save it as the previous handler and it would call itself.
    cpu_.SetVector(kDosVector, c.savedInt21.Get());
    cpu_.Sti();
    SwapOut();
    if (c.flags.Get() & kflag::kMouse) {
      pc::Regs m;
      m.ax = 1;
      cpu_.Int(kMouseVector, m);
    }
    r = {};
    r.SetAH(0x1A);
    r.ds = c.savedDta.Get().Segment();
    r.dx = c.savedDta.Get().Offset();
    Dos(r);
    r = {};
    r.ax = 0x3301;
    r.SetDL(c.savedBreak);
    Dos(r);
  }
  r = {};
  r.SetAH(0x50);
  r.bx = c.savedPsp.Get();
  Dos(r);
  SetBusy(busy::kPopup, false);
  // Nothing may use the control record after this, as the block that holds it has been given back
  // to DOS.
  if (c.releaseAfterPopup != 0) ReleaseResident();
}

// Swaps the 1024 bytes of the live table with the snapshot word by word, so a second call undoes
// the first. Interrupts stay off meanwhile, since a half-exchanged entry would send one to a wrong
// address; their earlier state is then restored.
void SwapKernel::ExchangeVectors() {
  const bool wasOn = cpu_.InterruptsEnabled();
  cpu_.Cli();
  const uint32_t snapshot =
      pc::Linear(kernel_, static_cast<uint16_t>(layout::kControl + offsetof(TsrControl, vectorSnapshot)));
  for (uint32_t i = 0; i < 1024; i += 2) {
    const uint16_t live = mem_.Read16(i);
    mem_.Write16(i, mem_.Read16(snapshot + i));
    mem_.Write16(snapshot + i, live);
  }
  if (wasOn) cpu_.Sti();
}

// Ctrl+Break and Ctrl+C get a bare return and critical errors go to the kernel. SwapOut sets these
// again, because the program may have changed them during the pop-up and the coming exchange can
// use the disk.
void SwapKernel::SetPopupVectors() {
  const pc::FarPtr iret(kernel_, layout::kIretByte);
  SetVectorDos(kBreakVector, iret);
  SetVectorDos(kCtrlCVector, iret);
  SetVectorDos(kCriticalVector, pc::FarPtr(kernel_, layout::kCriticalStub));
}

bool SwapKernel::SwapIn() {
  TsrControl& c = Control();
  if (c.swappedIn != 0) return true;
  if (c.flags.Get() & kflag::kMouse) {
    pc::Regs m;
    // Mouse function 14h exchanges event handlers. A zero mask switches the interrupted program's
    // handler off and returns the old one, which would otherwise be called while its code is out
    // of memory.
    m.ax = 0x14;
    m.cx = 0;
    m.es = 0;
    m.dx = 0;
    cpu_.Int(kMouseVector, m);
    c.mouseMask.Set(m.cx);
    c.mouseHandler.Set(pc::FarPtr(m.es, m.dx));
  }
  if (c.statusOn != 0) StatusLine("Swapping in...");
  if (c.flags.Get() & kflag::kHooksDone) QuietSerial();
  c.swappedIn ^= 1;
  // Makes the memory block cover the program's full original size and marks it as the last in the
  // chain, so that DOS does not follow the chain into the interrupted program's blocks. The old
  // header is kept for SwapOut and UndoSwapIn.
  dos::Mcb& mcb = mem_.View<dos::Mcb>(pc::Linear(c.mcb.Get(), 0));
  c.savedMcbType = mcb.type;
  c.savedMcbSize.Set(mcb.size.Get());
  mcb.type = dos::kMcbLast;
  mcb.size.Set(c.blockParagraphs.Get());
  ExchangeVectors();
  SetPopupVectors();
  switch (ExchangeImage()) {
    case Exchange::kDone: break;
    // Memory is as it was, so the swap-in can be taken back and the interrupted program goes on.
    // After a fatal result this is impossible, and SwapFatal does not return.
    case Exchange::kUntouched:
      UndoSwapIn();
      return false;
    case Exchange::kFatal: SwapFatal();
  }
  if (c.statusOn != 0) RestoreStatusRow();
  return true;
}

// Reverses SwapIn up to the failed image exchange, with no exchange of its own. The status row
// call needs no test of statusOn, because it does nothing when no line is shown.
void SwapKernel::UndoSwapIn() {
  TsrControl& c = Control();
  ExchangeVectors();
  dos::Mcb& mcb = mem_.View<dos::Mcb>(pc::Linear(c.mcb.Get(), 0));
  mcb.type = c.savedMcbType;
  mcb.size.Set(c.savedMcbSize.Get());
  c.swappedIn ^= 1;
  if (c.flags.Get() & kflag::kHooksDone) RestoreSerial();
  RestoreStatusRow();
  if (c.flags.Get() & kflag::kMouse) {
    pc::Regs m;
    m.ax = 0x14;
    m.cx = c.mouseMask.Get();
    m.es = c.mouseHandler.Get().Segment();
    m.dx = c.mouseHandler.Get().Offset();
    cpu_.Int(kMouseVector, m);
  }
}

void SwapKernel::SwapOut() {
  TsrControl& c = Control();
  if (c.swappedIn == 0) return;
  if (c.statusOn != 0) StatusLine("Swapping out...");
  SetPopupVectors();
  // Unlike in SwapIn, an untouched result is fatal too: the interrupted program's memory is still
  // in storage, and there is nothing to return to.
  if (ExchangeImage() != Exchange::kDone) SwapFatal();
  // The interrupted program's vectors come back only after its memory, so that no interrupt
  // reaches a handler whose code is not there yet.
  ExchangeVectors();
  dos::Mcb& mcb = mem_.View<dos::Mcb>(pc::Linear(c.mcb.Get(), 0));
  mcb.type = c.savedMcbType;
  mcb.size.Set(c.savedMcbSize.Get());
  if (c.flags.Get() & kflag::kHooksDone) RestoreSerial();
  RestoreStatusRow();
  c.swappedIn ^= 1;
  if (c.flags.Get() & kflag::kMouse) {
    pc::Regs m;
    m.ax = 0x14;
    m.cx = c.mouseMask.Get();
    m.es = c.mouseHandler.Get().Segment();
    m.dx = c.mouseHandler.Get().Offset();
    cpu_.Int(kMouseVector, m);
  }
}

// --- serial port guard ------------------------------------------------------------------

void SwapKernel::MarkSerial() {
  TsrControl& c = Control();
  for (uint16_t i = 0; i < 4; ++i) {
    const uint16_t port = mem_.Read16(pc::bda::kSegment, static_cast<uint16_t>(pc::bda::kComBase + 2 * i));
    c.serial[i].Set(port != 0 && cpu_.In(static_cast<uint16_t>(port + 1)) != 0 ? kSerialMarked : 0);
  }
}

// Switches off the interrupts of unmarked ports for the time of the swap. The high byte of the
// entry carries the mark and the low byte the saved enable register: a value of 05h is stored as
// 0005h and written back by RestoreSerial.
void SwapKernel::QuietSerial() {
  TsrControl& c = Control();
  for (uint16_t i = 0; i < 4; ++i) {
    const uint16_t port = mem_.Read16(pc::bda::kSegment, static_cast<uint16_t>(pc::bda::kComBase + 2 * i));
    if (port == 0 || (c.serial[i].Get() & 0xFF00) == kSerialMarked) continue;
    const uint8_t ier = cpu_.In(static_cast<uint16_t>(port + 1));
    c.serial[i].Set(ier);
    if (ier == 0) continue;
    cpu_.Out(static_cast<uint16_t>(port + 1), 0);
    // Reading the data, identification, line status and modem status registers clears causes still
    // pending, so that none fires when the interrupts are enabled again.
    cpu_.In(port);
    cpu_.In(static_cast<uint16_t>(port + 2));
    cpu_.In(static_cast<uint16_t>(port + 5));
    cpu_.In(static_cast<uint16_t>(port + 6));
  }
}

void SwapKernel::RestoreSerial() {
  TsrControl& c = Control();
  for (uint16_t i = 0; i < 4; ++i) {
    const uint16_t port = mem_.Read16(pc::bda::kSegment, static_cast<uint16_t>(pc::bda::kComBase + 2 * i));
    const uint8_t saved = static_cast<uint8_t>(c.serial[i].Get());
    if (port == 0 || (c.serial[i].Get() & 0xFF00) == kSerialMarked || saved == 0) continue;
    cpu_.Out(static_cast<uint16_t>(port + 1), saved);
  }
}

// --- status line ------------------------------------------------------------------------

pc::Regs SwapKernel::Video(pc::Regs regs) {
  cpu_.Int(kVideoVector, regs);
  return regs;
}

// Writes through the video BIOS and does nothing outside text modes 0 to 3 and 7, so callers must
// not count on a line being shown. The covered row and the cursor are saved in the control record
// for RestoreStatusRow.
void SwapKernel::StatusLine(std::string_view text) {
  TsrControl& c = Control();
  pc::Regs r;
  r.SetAH(0x0F);
  r = Video(r);
  const uint8_t mode = r.AL() & 0x7F;
  if (mode > 3 && mode != 7) return;
  // A line already shown is taken away first; otherwise the cells saved below would be those of
  // the old message and the screen contents would be lost.
  if (c.statusShown != 0) RestoreStatusRow();
  c.statusMode = mode;
  c.statusColumns = std::min<uint8_t>(r.AH(), 80);
  c.statusPage = r.BH();
  uint8_t row = c.statusRow;
  // Row FEh stands for the bottom of the screen: a BIOS value of 49 gives row 49, and anything
  // below 24 gives 24.
  if (row == 0xFE) row = std::max<uint8_t>(mem_.Read8(pc::bda::kSegment, pc::bda::kRowsMinusOne), 24);
  c.statusUsedRow = row;
  pc::Regs cur;
  cur.SetAH(0x03);
  cur.SetBH(c.statusPage);
  c.statusCursor.Set(Video(cur).dx);
  const auto moveTo = [&](uint8_t col) {
    pc::Regs m;
    m.SetAH(0x02);
    m.SetBH(c.statusPage);
    m.SetDH(row);
    m.SetDL(col);
    Video(m);
  };
  for (uint8_t col = 0; col < c.statusColumns; ++col) {
    moveTo(col);
    pc::Regs rd;
    rd.SetAH(0x08);
    rd.SetBH(c.statusPage);
    const uint16_t cell = Video(rd).ax;
    // Two bytes for each column, character then attribute, so column 5 goes to bytes 10 and 11.
    c.statusSaved[2 * col] = static_cast<uint8_t>(cell);
    c.statusSaved[2 * col + 1] = static_cast<uint8_t>(cell >> 8);
  }
  moveTo(0);
  pc::Regs blank;
  blank.ax = 0x0920;
  blank.SetBH(c.statusPage);
  blank.SetBL(c.statusAttribute);
  blank.cx = c.statusColumns;
  Video(blank);
  // The text starts at column 2 and is cut at the right edge. Function 09h does not move the
  // cursor, so it is placed before each character.
  for (size_t i = 0; i < text.size() && 2 + i < c.statusColumns; ++i) {
    moveTo(static_cast<uint8_t>(2 + i));
    pc::Regs ch;
    ch.SetAH(0x09);
    ch.SetAL(static_cast<uint8_t>(text[i]));
    ch.SetBH(c.statusPage);
    ch.SetBL(c.statusAttribute);
    ch.cx = 1;
    Video(ch);
  }
  pc::Regs back;
  back.SetAH(0x02);
  back.SetBH(c.statusPage);
  back.dx = c.statusCursor.Get();
  Video(back);
  c.statusShown = 1;
}

void SwapKernel::RestoreStatusRow() {
  TsrControl& c = Control();
  if (c.statusShown == 0) return;
  // Cleared first, so that the several places that call this as a precaution restore the row only
  // once.
  c.statusShown = 0;
  for (uint8_t col = 0; col < c.statusColumns; ++col) {
    pc::Regs m;
    m.SetAH(0x02);
    m.SetBH(c.statusPage);
    m.SetDH(c.statusUsedRow);
    m.SetDL(col);
    Video(m);
    pc::Regs w;
    w.SetAH(0x09);
    w.SetAL(c.statusSaved[2 * col]);
    w.SetBH(c.statusPage);
    w.SetBL(c.statusSaved[2 * col + 1]);
    w.cx = 1;
    Video(w);
  }
  pc::Regs back;
  back.SetAH(0x02);
  back.SetBH(c.statusPage);
  back.dx = c.statusCursor.Get();
  Video(back);
}

// Does not return, and SwapIn and SwapOut rely on that. The message has to be written before
// interrupts go off and the processor halts; the loop catches a wake-up that still gets through.
void SwapKernel::SwapFatal() {
  StatusLine(kFatalText);
  // Neither program's memory is whole any more: only a restart helps.
  cpu_.Cli();
  for (;;) cpu_.Hlt();
}

// Gives back the environment block, then the swap storage, then the program's own block. That last
// one holds both the PSP, from which the environment's segment is read, and this control record,
// so it has to go last.
void SwapKernel::ReleaseResident() {
  TsrControl& c = Control();
  const uint16_t psp = c.psp.Get();
  pc::Regs r;
  r.SetAH(0x49);
  r.es = mem_.Read16(psp, 0x2C);
  Dos(r);
  if (c.imageSaved != 0) ReleaseStorage();
  r = {};
  r.SetAH(0x49);
  r.es = psp;
  Dos(r);
}

}  // namespace prosva
