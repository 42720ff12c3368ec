// The screen unit's keyboard, sound, hooks, mouse and timer-tick handler.

#include <cctype>
#include <limits>

#include "platform/dos/dos.h"
#include "platform/pc/fault.h"
#include "src/screen/crt.h"

namespace screen {

namespace {
constexpr uint8_t kKeyboardVector = 0x16;
constexpr uint8_t kReadKey = 0x00;
constexpr uint8_t kPeekKey = 0x01;
constexpr uint8_t kWaitServices = 0x15;
constexpr uint8_t kWait = 0x86;
constexpr uint8_t kMouseVector = 0x33;
constexpr uint8_t kTimerHookVector = 0x1C;
constexpr uint32_t kVectorBytes = 4;

namespace mouse_fn {
constexpr uint16_t kReset = 0x00;
constexpr uint16_t kShow = 0x01;
constexpr uint16_t kHide = 0x02;
constexpr uint16_t kStatus = 0x03;
constexpr uint16_t kSetPosition = 0x04;
constexpr uint16_t kHorizontalLimits = 0x07;
constexpr uint16_t kVerticalLimits = 0x08;
}  // namespace mouse_fn
constexpr uint16_t kDriverPresent = 0xFFFF;
constexpr uint16_t kLeftAlone = 0x0001;
constexpr uint16_t kRightAlone = 0x0002;
constexpr int kCellHeight = 8;
constexpr uint8_t kFastestDoubleClick = 5;
constexpr uint8_t kSlowestDoubleClick = 10;
constexpr uint32_t kEscReleasePause = 100;

// The speaker: PIT channel 2 as a square wave, gated through port 61h.
constexpr uint16_t kPitChannel2 = 0x42;
constexpr uint16_t kPitControl = 0x43;
constexpr uint16_t kSpeakerPort = 0x61;
constexpr uint8_t kChannel2SquareWave = 0xB6;
constexpr uint8_t kSpeakerGate = 0x03;
constexpr uint32_t kPitHz = 1193182;
constexpr uint32_t kBeepHz = 500;
constexpr uint32_t kBeepMs = 100;
constexpr uint32_t kMicrosPerMilli = 1000;
}  // namespace

bool Crt::KeyboardHasKey() {
  // The second byte of an extended key has already left the BIOS buffer, so it must be counted
  // here. The peek below leaves its key in the buffer and reports an empty one through the zero
  // flag.
  if (pendingScan_ >= 0) return true;
  pc::Regs regs;
  regs.SetAH(kPeekKey);
  runtime_.Cpu().Int(kKeyboardVector, regs);
  return !regs.Zero();
}

uint8_t Crt::NextKeyboardByte() {
  if (pendingScan_ >= 0) {
    const auto scan = static_cast<uint8_t>(pendingScan_);
    pendingScan_ = -1;
    return scan;
  }
  pc::Regs regs;
  regs.SetAH(kReadKey);
  runtime_.Cpu().Int(kKeyboardVector, regs);
  // An extended key is delivered as two bytes: F1 gives 0 now and its scan code 59 on the next
  // call. The idle value is -1 because 0 would pass for a scan code.
  if (regs.AL() == 0) pendingScan_ = regs.AH();
  return regs.AL();
}

bool Crt::KeyPressed() {
  bool result;
  if (Mouse().timerHooked != 0) {
    result = Mouse().keyPending != 0 || KeyboardHasKey();
  } else {
    result = KeyboardHasKey();
  }
  // The answer is settled before the hook runs, so a hook that reads keys would make a true result
  // stale.
  if (idleHook_) idleHook_();
  return result;
}

void Crt::WaitButtonsReleased() {
  // Only the tick changes the buttons field; without a driver it stays 0.
  while (Mouse().timerHooked != 0 && Mouse().buttons.Get() != 0) runtime_.Cpu().Hlt();
}

uint8_t Crt::ReadKey() {
  uint8_t result;
  // With the hook in, keys come from two sources, so it polls, and a mouse-made key goes before
  // the keyboard. Without it, the BIOS call itself waits.
  if (Mouse().timerHooked != 0) {
    while (!KeyPressed()) {
    }
    if (Mouse().keyPending != 0) {
      result = Mouse().pendingKey;
      if (result == key::kEsc) {
        // keyPending stays set until the right button is up; cleared earlier, the next tick would
        // see the button still down and make another Esc.
        WaitButtonsReleased();
        Delay(kEscReleasePause);
      } else if (result == key::kEnter) {
        // StepDoubleClick raises Enter again on every tick while this flag is set, so it has to go
        // before keyPending, or one double click would give several Enters.
        Mouse().doubleClickSeen = 0;
      }
      Mouse().keyPending = 0;
    } else {
      result = NextKeyboardByte();
    }
  } else {
    result = NextKeyboardByte();
  }
  // The hotkey is matched only as the second byte of an extended key, so a plain character with
  // the same value does not start it. hotkeyRunning_ keeps a hook that itself calls ReadKey from
  // starting it again.
  if (previousWasZero_ && hotkey_ && result == hotkeyScan_ && !hotkeyRunning_) {
    hotkeyRunning_ = true;
    hotkey_();
    hotkeyRunning_ = false;
    // The caller gets 0 in place of the scan code, and that 0 must not count as the start of
    // another extended key.
    previousWasZero_ = false;
    result = 0;
  } else {
    previousWasZero_ = result == 0;
  }
  if (keyHook_) keyHook_();
  return result;
}

void Crt::WaitForEscape() {
  for (;;) {
    while (!KeyPressed()) {
    }
    if (ReadKey() == key::kEsc) return;
  }
}

void Crt::WaitForKey() {
  for (;;) {
    while (!KeyPressed()) {
    }
    // The leading 0 of an extended key does not end the wait, so its second byte is read as well
    // and none is left behind. A hotkey, which returns 0, keeps the wait going.
    if (ReadKey() != 0) return;
  }
}

uint8_t Crt::AltKeyCode(char ch) {
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const bool letter = upper >= 'A' && upper <= 'Z';
  const bool digit = upper >= '0' && upper <= '9';
  // Returns 0 for anything but a letter or digit, so callers can take 0 as no key.
  if (!letter && !digit) return 0;
  for (const AltKey& k : AltKeyTable) {
    if (k.character == upper) return k.scanCode;
  }
  return 0;
}

void Crt::Beep() {
  pc::Cpu& cpu = runtime_.Cpu();
  // Silences the speaker while the timer is reprogrammed, keeping the other bits of the port.
  cpu.Out(kSpeakerPort, static_cast<uint8_t>(cpu.In(kSpeakerPort) & ~kSpeakerGate));
  // 1193182 / 500 gives 2386, or 0x0952. The control byte sets the channel to take the low byte
  // first, so 0x52 must be sent before 0x09.
  const auto divisor = static_cast<uint16_t>(kPitHz / kBeepHz);
  cpu.Out(kPitControl, kChannel2SquareWave);
  cpu.Out(kPitChannel2, static_cast<uint8_t>(divisor));
  cpu.Out(kPitChannel2, static_cast<uint8_t>(divisor >> 8));
  cpu.Out(kSpeakerPort, static_cast<uint8_t>(cpu.In(kSpeakerPort) | kSpeakerGate));
  Delay(kBeepMs);
  cpu.Out(kSpeakerPort, static_cast<uint8_t>(cpu.In(kSpeakerPort) & ~kSpeakerGate));
}

void Crt::Delay(uint32_t milliseconds) {
  // The wait service takes microseconds split over CX:DX: 100 ms is 100000, so CX is 1 and DX
  // 0x86A0. The product must fit 32 bits, which limits a wait to 4294967 ms.
  const uint32_t micros = milliseconds * kMicrosPerMilli;
  pc::Regs regs;
  regs.SetAH(kWait);
  regs.cx = static_cast<uint16_t>(micros >> 16);
  regs.dx = static_cast<uint16_t>(micros);
  runtime_.Cpu().Int(kWaitServices, regs);
}

void Crt::WakeWithin(uint32_t milliseconds) {
  pc::Machine& machine = runtime_.Context().dos.GetMachine();
  machine.WakeBy(machine.GetClock().Now() + std::chrono::milliseconds(milliseconds));
}

void Crt::SetHotkey(uint8_t scanCode, Hook hook) {
  hotkeyScan_ = scanCode;
  hotkey_ = std::move(hook);
}

void Crt::ClearHotkey() {
  hotkey_ = nullptr;
  hotkeyScan_ = 0;
}

uint16_t Crt::MouseCall(uint16_t function, uint16_t cx, uint16_t dx) {
  pc::Regs regs;
  regs.ax = function;
  regs.cx = cx;
  regs.dx = dx;
  runtime_.Cpu().Int(kMouseVector, regs);
  return regs.ax;
}

void Crt::InitMouse() { Mouse().present = MouseCall(mouse_fn::kReset) == kDriverPresent ? 1 : 0; }

void Crt::ShowMouse() {
  MouseState& m = Mouse();
  // The driver counts hide calls, so shown keeps the two balanced: a second hide would need a
  // second show. Without the timer hook both calls do nothing.
  if (m.timerHooked == 0 || m.shown != 0 || m.present == 0) return;
  MouseCall(mouse_fn::kShow);
  Mouse().shown = 1;
}

void Crt::HideMouse() {
  MouseState& m = Mouse();
  if (m.timerHooked == 0 || m.shown == 0 || m.present == 0) return;
  MouseCall(mouse_fn::kHide);
  Mouse().shown = 0;
}

bool Crt::MouseActive() { return Mouse().shown != 0; }

void Crt::WaitMouseRelease() {
  const MouseState& m = Mouse();
  if (m.timerHooked == 0 || m.present == 0 || m.shown == 0) return;
  WaitButtonsReleased();
}

void Crt::MouseGotoXY(int column, int row) {
  const MouseState& m = Mouse();
  if (m.timerHooked == 0 || m.present == 0 || m.shown == 0) return;
  // The driver works in pixels: column 10 is 72 at 80 columns but 144 at 40, where a cell is 16
  // wide; row 5 is 32.
  MouseCall(mouse_fn::kSetPosition, static_cast<uint16_t>((column - 1) * CellWidth()),
            static_cast<uint16_t>((row - 1) * kCellHeight));
}

void Crt::MouseWindow(int left, int top, int right, int bottom) {
  const MouseState& m = Mouse();
  if (m.timerHooked == 0 || m.present == 0 || m.shown == 0) return;
  // The upper limits are the first pixel of the last cell, which PollMouse still maps to that
  // cell: column 80 gives 632, and 632 / 8 + 1 is 80.
  MouseCall(mouse_fn::kHorizontalLimits, static_cast<uint16_t>((left - 1) * CellWidth()),
            static_cast<uint16_t>((right - 1) * CellWidth()));
  MouseCall(mouse_fn::kVerticalLimits, static_cast<uint16_t>((top - 1) * kCellHeight),
            static_cast<uint16_t>((bottom - 1) * kCellHeight));
}

void Crt::EnableDoubleClick() {
  MouseState& m = Mouse();
  m.doubleClickEnabled = 1;
  m.doubleClickSeen = 0;
  m.tickCounter = 1;
}

void Crt::DisableDoubleClick() {
  MouseState& m = Mouse();
  m.doubleClickEnabled = 0;
  m.doubleClickSeen = 0;
  m.tickCounter = 1;
}

// Advances one step per tick through press, release, press, release of the left button. On four
// successive ticks the counter reads 2, 3, 4 and 5, the fastest accepted click. While an earlier
// double click is unread no new sequence starts.
void Crt::StepDoubleClick(MouseState& m, uint16_t buttons) {
  if (buttons == kLeftAlone && m.firstPress == 0 && m.doubleClickSeen == 0) {
    m.tickCounter = 1;
    m.firstPress = 1;
    m.firstRelease = 0;
  }
  if (m.firstPress != 0) ++m.tickCounter;
  if (buttons == 0 && m.firstPress != 0 && m.firstRelease == 0) m.firstRelease = 1;
  if (buttons == kLeftAlone && m.firstRelease != 0 && m.firstPress != 0) {
    m.secondPress = 1;
    m.secondRelease = 0;
  }
  const auto clearSteps = [&m] {
    m.firstPress = m.firstRelease = m.secondPress = m.secondRelease = 0;
  };
  if (buttons == 0 && m.secondPress != 0 && m.secondRelease == 0) {
    m.secondRelease = 1;
    if (m.tickCounter >= kFastestDoubleClick && m.tickCounter <= kSlowestDoubleClick) {
      m.doubleClickSeen = 1;
      clearSteps();
    }
  }
  // Past 10 the attempt is dropped. A left button still held then begins a new sequence on the
  // next tick.
  if (m.tickCounter > kSlowestDoubleClick) clearSteps();
  if (m.doubleClickSeen != 0) {
    m.pendingKey = key::kEnter;
    m.keyPending = 1;
  }
}

void Crt::PollMouse() {
  MouseState& m = Mouse();
  if (m.present != 0) {
    pc::Regs regs;
    regs.ax = mouse_fn::kStatus;
    runtime_.Cpu().Int(kMouseVector, regs);
    MouseState& now = Mouse();
    const int column = regs.cx / CellWidth() + 1;
    const int row = regs.dx / kCellHeight + 1;
    int windowColumn = column - state_.left + 1;
    int windowRow = row - state_.top + 1;
    // A pointer outside the window gets -1 on that axis, stored as 0xFFFF in the unsigned field.
    if (windowColumn < 1 || windowColumn > state_.right - state_.left + 1) windowColumn = -1;
    if (windowRow < 1 || windowRow > state_.bottom - state_.top + 1) windowRow = -1;
    now.buttons.Set(regs.bx);
    now.column.Set(static_cast<uint16_t>(column));
    now.row.Set(static_cast<uint16_t>(row));
    now.windowColumn.Set(static_cast<uint16_t>(windowColumn));
    now.windowRow.Set(static_cast<uint16_t>(windowRow));
    if (now.doubleClickEnabled != 0) StepDoubleClick(now, regs.bx);
  }
  MouseState& after = Mouse();
  // A key already waiting is not replaced, so an unread Enter goes before the Esc of a right
  // click.
  if (after.keyPending == 0 && after.buttons.Get() == kRightAlone) {
    after.pendingKey = key::kEsc;
    after.keyPending = 1;
  }
}

void Crt::InstallTimerHook() {
  if (Mouse().timerHooked != 0) return;
  const pc::FarPtr stub = runtime_.Context().Stub(kTimerStub);
  if (stub.IsNull()) pc::RaiseFault("the program's image has no %s stub", kTimerStub);
  pc::Cpu& cpu = runtime_.Cpu();
  pc::Memory& mem = runtime_.Mem();
  const uint32_t slot = kTimerHookVector * kVectorBytes;
  // Interrupts stay off until the vector, previousTimer_ and MouseState agree, since a tick in
  // between would run the handler on half-set state. Popf restores the caller's interrupt flag
  // rather than forcing it on.
  const uint16_t flags = cpu.Pushf();
  cpu.Cli();
  // Must be saved before the slot is overwritten: OnTimerTick passes every tick on to it.
  previousTimer_ = mem.ReadFarPtr(slot);
  mem.WriteFarPtr(slot, stub);
  quietTick_ = runtime_.Context().dos.GetMachine().AddQuietHandler(
      stub, [this] { return QuietTicks(); }, [this] { return previousTimer_; });
  MouseState& m = Mouse();
  // A copy, not a reference, because the fill clears the state it comes from. Only the driver's
  // presence and the pointer's visibility survive.
  const MouseState kept = m;
  mem.Fill(mouseState_.ToLinear(), 0, sizeof(MouseState));
  m.timerHooked = 1;
  m.present = kept.present;
  m.shown = kept.shown;
  cpu.Popf(flags);
}

void Crt::RemoveTimerHook() {
  if (Mouse().timerHooked == 0) return;
  pc::Cpu& cpu = runtime_.Cpu();
  const uint16_t flags = cpu.Pushf();
  cpu.Cli();
  // Puts back the saved vector whatever the slot now holds, so handlers hooked in later must be
  // removed first.
  runtime_.Mem().WriteFarPtr(kTimerHookVector * kVectorBytes, previousTimer_);
  quietTick_ = {};
  // From here on HideMouse does nothing, so a shown pointer has to be hidden before this call. Key
  // reading goes back to the BIOS alone.
  Mouse().timerHooked = 0;
  cpu.Popf(flags);
}

// A tick changes nothing while no button is held, no double click is being timed and no
// key waits: the mouse driver's news end the sleep, and the first ticks after it come on time.
uint64_t Crt::QuietTicks() {
  const MouseState& m = Mouse();
  // 1 asks for the very next tick; the largest value below lets a waiting poll sleep on.
  if (m.keyPending != 0 || m.doubleClickSeen != 0) return 1;
  if (m.present != 0 && (m.buttons.Get() != 0 || m.firstPress != 0)) return 1;
  return std::numeric_limits<uint64_t>::max();
}

void Crt::OnTimerTick(pc::Regs& regs) {
  // The interrupted program must get its registers back unchanged, whatever the previous handler
  // leaves in them.
  const pc::Regs saved = regs;
  PollMouse();
  runtime_.Cpu().CallInterruptHandler(previousTimer_, regs);
  regs = saved;
}

}  // namespace screen
