#include "src/menu/idle_saver.h"

#include <string>

#include "platform/dos/dos.h"
#include "platform/pc/bios_data_area.h"
#include "platform/pc/fault.h"

namespace menu {

namespace {
constexpr uint8_t kTimerHookVector = 0x1C;
constexpr uint32_t kVectorBytes = 4;
constexpr uint8_t kKeyboardVector = 0x16;
constexpr uint8_t kPeekKey = 0x01;
constexpr uint16_t kLeftAlone = 0x0001;
constexpr uint16_t kRightAlone = 0x0002;
constexpr uint8_t kBlankAttr = 0x07;
// The hint box: the text, a blank either side and the frame.
constexpr int kHintMargin = 3;
constexpr int kHintHeight = 2;
constexpr uint32_t kTicksOffset = 0;
constexpr uint32_t kActiveOffset = 4;
constexpr uint32_t kSharedBytes = 5;
}  // namespace

void IdleSaver::AddStubs(dos::ProgramImage& image, size_t segment, uint16_t offset) {
  image.stubs.push_back(dos::StubSlot{segment, offset, kTimerStub, pc::StubKind::kInterrupt});
}

pc::RoutineFn IdleSaver::ForwardTo(std::optional<IdleSaver>& module, std::string_view stub) {
  if (!IsStub(stub)) return {};
  return [&module](pc::Regs& regs) {
    if (module) module->TimerTick(regs);
  };
}

IdleSaver::IdleSaver(runtime::Runtime& runtime, ShellState& state, screen::Crt& crt, screen::CrtFaults& faults,
                     screen::WindowStack& windows, const screen::ColourTable& colours, dialogs::MenuBar& bar)
    : runtime_(runtime), state_(state), crt_(crt), windows_(windows), colours_(colours), bar_(bar) {
  shared_ = runtime_.GetMem(kSharedBytes);
  if (shared_.IsNull()) faults.CrtError(screen::crt_error::kHeap);
  runtime_.Mem().Fill(shared_.ToLinear(), 0, kSharedBytes);
}

uint32_t IdleSaver::IdleTicks() const { return runtime_.Mem().Read32(shared_.ToLinear() + kTicksOffset); }

void IdleSaver::SetIdleTicks(uint32_t ticks) { runtime_.Mem().Write32(shared_.ToLinear() + kTicksOffset, ticks); }

bool IdleSaver::SaverActive() const { return runtime_.Mem().Read8(shared_.ToLinear() + kActiveOffset) != 0; }

void IdleSaver::SetSaverActive(bool active) {
  runtime_.Mem().Write8(shared_.ToLinear() + kActiveOffset, active ? 1 : 0);
}

void IdleSaver::InstallTimerTick() {
  if (TimerTickInstalled()) return;
  const pc::FarPtr stub = runtime_.Context().Stub(kTimerStub);
  if (stub.IsNull()) pc::RaiseFault("the program's image has no %s stub", kTimerStub);
  pc::Cpu& cpu = runtime_.Cpu();
  const uint16_t flags = cpu.Pushf();
  cpu.Cli();
  previousTimer_ = runtime_.Mem().ReadFarPtr(kTimerHookVector * kVectorBytes);
  runtime_.Mem().WriteFarPtr(kTimerHookVector * kVectorBytes, stub);
  quietTick_ = runtime_.Context().dos.GetMachine().AddQuietHandler(
      stub, [this] { return QuietTicks(); }, [this] { return previousTimer_; });
  cpu.Popf(flags);
}

void IdleSaver::RemoveTimerTick() {
  if (!TimerTickInstalled()) return;
  pc::Cpu& cpu = runtime_.Cpu();
  const uint16_t flags = cpu.Pushf();
  cpu.Cli();
  runtime_.Mem().WriteFarPtr(kTimerHookVector * kVectorBytes, previousTimer_);
  quietTick_ = {};
  previousTimer_ = pc::FarPtr();
  cpu.Popf(flags);
}

// INT 1Ch. The handler it displaced is the screen unit's mouse poll, which chains on to
// the system's; it runs at every tick, also while the saver stops the count.
void IdleSaver::TimerTick(pc::Regs& regs) {
  const pc::Regs saved = regs;
  if (!SaverActive()) SetIdleTicks(IdleTicks() + 1);
  runtime_.Cpu().CallInterruptHandler(previousTimer_, regs);
  regs = saved;
}

// The count is only compared with the limit: its ticks may come late together, as long as
// the one that reaches the limit comes on time.
uint64_t IdleSaver::QuietTicks() const {
  const uint32_t ticks = IdleTicks();
  if (SaverActive() || ticks >= state_.IdleLimit) return 1;
  return state_.IdleLimit - ticks;
}

void IdleSaver::ResetIdle() { SetIdleTicks(0); }

bool IdleSaver::IsClick(uint16_t buttons) { return buttons == kLeftAlone || buttons == kRightAlone; }

// Without a driver the pointer's cell stays at column 0, row 0.
bool IdleSaver::PointerInCorner() {
  const screen::MouseState& m = crt_.Mouse();
  return m.column.Get() == crt_.ScreenCols() && m.row.Get() == 1;
}

void IdleSaver::IdleHook() {
  // Reached or passed: a wait can deliver several ticks between two polls, and a count
  // that steps over the limit would otherwise run on for years.
  if (IdleTicks() >= state_.IdleLimit || (cornerArmed_ && PointerInCorner())) {
    SetSaverActive(true);
    ScreenSaver();
    SetIdleTicks(0);
    SetSaverActive(false);
    cornerArmed_ = false;
  }
  if (!PointerInCorner()) cornerArmed_ = true;
  if (IsClick(crt_.Mouse().buttons.Get())) SetIdleTicks(0);
  // The clock's Write runs the write hook; the clock is no activity.
  const uint32_t kept = IdleTicks();
  bar_.ShowClock();
  SetIdleTicks(kept);
}

void IdleSaver::ScreenSaver() {
  bool wasVisible = false;
  crt_.SetCursorVisible(false, wasVisible);
  const int id = windows_.SaveScreen();
  crt_.SetWindow(1, 1, crt_.ScreenCols(), crt_.ScreenRows());
  crt_.SetTextAttr(kBlankAttr);
  crt_.ClearWindow();
  const screen::MouseState& m = crt_.Mouse();
  const int mx = m.column.Get();
  const int my = m.row.Get();
  // The BIOS tick count: under the virtual clock a run draws the same places every time.
  HintDice dice(runtime_.Mem().Read32(pc::Linear(pc::bda::kSegment, pc::bda::kTimerTicks)));
  for (;;) {
    const auto [x, y] = dice.Next();
    if (SaverHint(x, y, mx, my, kHintText)) break;
  }
  if (windows_.CloseWindow(id) < 0) crt_.Beep();
  crt_.SetCursorVisible(wasVisible);
}

// The key stays in the BIOS buffer for the dialog that waits, and no hook runs.
bool IdleSaver::KeyWaiting() {
  pc::Regs regs;
  regs.SetAH(kPeekKey);
  runtime_.Cpu().Int(kKeyboardVector, regs);
  return !regs.Zero();
}

bool IdleSaver::SaverHint(int x, int y, int mx, int my, std::string_view text) {
  using screen::ColourSlot;
  const int right = x + static_cast<int>(text.size()) + kHintMargin;
  const int id = windows_.OpenWindow(x, y, right, y + kHintHeight, colours_[ColourSlot::Window2Text],
                                     colours_[ColourSlot::Window2Background], colours_[ColourSlot::Window2Frame], 0,
                                     0, "", true, false);
  crt_.GotoXY(2, 1);
  crt_.Write(text);
  bool woken = false;
  for (int poll = 0; poll < kPollsPerPlace && !woken; ++poll) {
    const screen::MouseState& m = crt_.Mouse();
    woken = KeyWaiting() || IsClick(m.buttons.Get()) || m.column.Get() != mx || m.row.Get() != my;
    if (!woken) crt_.Delay(kPollPauseMs);
  }
  if (windows_.CloseWindow(id) < 0) crt_.Beep();
  return woken;
}

}  // namespace menu
