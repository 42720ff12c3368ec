#pragma once
// QZ_CRT, the screen unit: direct output into the text page inside a window, the logical and
// the hardware cursor, colours, keys with the mouse-made keys, hooks and the hotkey, sound,
// and the mouse polled from the timer tick. One Crt per program: its state is this object,
// except MouseState, which lives in the program's heap because the tick handler and the
// dialogs share it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/program.h"
#include "platform/pc/far_ptr.h"
#include "platform/pc/machine.h"
#include "platform/runtime/runtime.h"
#include "src/screen/crt_types.h"

namespace screen {

// What the screen unit needs of the fatal error module (which reports through the unit).
class CrtFaults {
 public:
  virtual ~CrtFaults() = default;
  [[noreturn]] virtual void CrtError(int code) = 0;
  virtual void CrtExitHandler() = 0;
};

class Crt {
 public:
  using Hook = std::function<void()>;

  // The unit's stubs in a program's image: a program adds Stubs(...) to its registry entry and
  // answers each name with Routine(name) of its Crt.
  static constexpr const char* kTimerStub = "QZ_CRT.INT1C";
  static std::vector<dos::StubSlot> Stubs(size_t segment, uint16_t offset);
  static bool IsStub(std::string_view name);
  pc::RoutineFn Routine(std::string_view name);
  // Adds the unit's stubs to a program's image.
  static void AddStubs(dos::ProgramImage& image, size_t segment, uint16_t offset);
  // The routine for one of the unit's stubs, for a program whose Crt is made later than the
  // loader asks (it lives in `crt` once the program starts); empty for other stubs.
  static pc::RoutineFn ForwardTo(std::optional<Crt>& crt, std::string_view stub);

  explicit Crt(runtime::Runtime& runtime);
  Crt(const Crt&) = delete;
  Crt& operator=(const Crt&) = delete;

  // The start-up part every program runs: a failed allocation gives a null pointer,
  // Ctrl+Break does not end the program, the exit handler heads the exit chain.
  void Start(CrtFaults& faults);

  // Adapter 1 monochrome page, 2 colour page, 3 detect; mode 0/1 40x25, 2 80x25 b/w,
  // 3 80x25 colour, 8 keep, 16 choose.
  void InitCRT(uint8_t adapter, uint8_t mode, bool useMouse);
  bool IsColourScreen();
  void SetBlink();
  void SetBrightBackground();
  uint8_t ScreenCols() const { return cols_; }
  uint8_t ScreenRows() const { return rows_; }
  uint16_t VideoSegment() const { return videoSegment_; }
  bool Initialised() const { return initialised_; }
  bool BrightBackground() const { return brightBackground_; }
  uint8_t StartupMode() const { return startupMode_; }
  uint8_t CurrentMode() const { return currentMode_; }
  bool SecondDisplay() const { return secondDisplay_; }
  bool CursorHidden() const { return cursorHidden_; }

  // Window, cursor, colours.
  void SetWindow(int left, int top, int right, int bottom);
  void GotoXY(int column, int row);
  uint8_t WhereX() const { return state_.column; }
  uint8_t WhereY() const { return state_.row; }
  TextState GetTextState() const { return state_; }
  void SetTextState(const TextState& state) { state_ = state; }
  void SetTextAttr(uint8_t attr);
  uint8_t GetTextAttr() const;
  void SetTextColor(uint8_t colour) { state_.foreground = colour; }
  void SetTextBackground(uint8_t colour) { state_.background = colour; }
  void ShowCursor();
  void HideCursor();
  void SetCursorVisible(bool show);
  void SetCursorVisible(bool show, bool& wasVisible);

  // Output, window-relative, in the current attribute.
  void Write(std::string_view text);
  void WriteLine(std::string_view text);
  void WriteCentered(std::string_view text);
  void WriteCenteredLine(std::string_view text);
  void WriteSpaces(int count);
  void NewLine(int count);
  void FillScreen(uint8_t ch);
  void ClearWindow();

  // Keyboard and sound.
  bool KeyPressed();
  uint8_t ReadKey();
  void WaitForEscape();
  void WaitForKey();
  static uint8_t AltKeyCode(char ch);
  void Beep();
  void Delay(uint32_t milliseconds);
  // The program's next visible change (a clock's next second) is due in `milliseconds`: a
  // waiting keyboard poll wakes by then, however quiet the ticks are.
  void WakeWithin(uint32_t milliseconds);
  void SetIdleHook(Hook hook) { idleHook_ = std::move(hook); }
  void ClearIdleHook() { idleHook_ = nullptr; }
  void SetKeyHook(Hook hook) { keyHook_ = std::move(hook); }
  void ClearKeyHook() { keyHook_ = nullptr; }
  void SetWriteHook(Hook hook) { writeHook_ = std::move(hook); }
  void ClearWriteHook() { writeHook_ = nullptr; }
  void SetHotkey(uint8_t scanCode, Hook hook);
  void ClearHotkey();
  const Hook& IdleHook() const { return idleHook_; }
  const Hook& HotkeyHook() const { return hotkey_; }
  uint8_t HotkeyScan() const { return hotkeyScan_; }

  // Mouse.
  void InitMouse();
  void ShowMouse();
  void HideMouse();
  bool MouseActive();
  void WaitMouseRelease();
  void MouseGotoXY(int column, int row);
  void MouseWindow(int left, int top, int right, int bottom);
  void EnableDoubleClick();
  void DisableDoubleClick();
  void PollMouse();
  MouseState& Mouse();
  pc::FarPtr MouseStateAddress() const { return mouseState_; }

  // Program file.
  std::string ProgramDir() const;
  std::string ProgramBaseName() const;

  // For the exit handler.
  void RemoveTimerHook();
  void RestoreStartupMode();
  // Puts the BIOS (standard output) cursor where the logical cursor stands on the screen.
  void MoveDosCursorToLogical();

 private:
  [[noreturn]] void Fatal(int code);
  uint8_t WindowWidth() const { return static_cast<uint8_t>(state_.right - state_.left + 1); }
  uint8_t WindowHeight() const { return static_cast<uint8_t>(state_.bottom - state_.top + 1); }
  uint32_t CellAddress(int column, int row) const;  // screen coordinates
  void WriteCursorRegister(uint16_t cell);
  void CursorFromHardware();
  void ScrollUp(int count);
  void LineFeed();
  void PutChar(uint8_t ch);
  void SetVideoMode(uint8_t mode);
  uint16_t Equipment();
  void InstallTimerHook();
  void OnTimerTick(pc::Regs& regs);
  // Over how many ticks a waiting poll may sleep before this handler must see the next one.
  uint64_t QuietTicks();
  void StepDoubleClick(MouseState& m, uint16_t buttons);
  uint8_t NextKeyboardByte();
  bool KeyboardHasKey();
  void WaitButtonsReleased();
  int CellWidth() const { return cols_ == 40 ? 16 : 8; }
  uint16_t MouseCall(uint16_t function, uint16_t cx = 0, uint16_t dx = 0);

  runtime::Runtime& runtime_;
  CrtFaults* faults_ = nullptr;
  pc::FarPtr mouseState_;
  pc::FarPtr previousTimer_;
  pc::Machine::QuietHandler quietTick_;

  uint8_t cols_ = 80;
  uint8_t rows_ = 25;
  uint16_t videoSegment_ = 0;
  bool initialised_ = false;
  bool brightBackground_ = false;
  uint8_t startupMode_ = 0;
  uint8_t currentMode_ = 0;
  bool secondDisplay_ = false;
  bool cursorHidden_ = false;
  TextState state_;

  Hook idleHook_;
  Hook keyHook_;
  Hook writeHook_;
  Hook hotkey_;
  uint8_t hotkeyScan_ = 0;
  bool hotkeyRunning_ = false;
  bool previousWasZero_ = false;
  int pendingScan_ = -1;  // the second byte of an extended key read from the BIOS
};

// Takes the idle hook and the hotkey away for a scope and puts them back after it: for a
// wait that runs where their owners may not (inside DOS, which they may call).
class IdleAndHotkeySuspended {
 public:
  explicit IdleAndHotkeySuspended(Crt& crt)
      : crt_(crt), idle_(crt.IdleHook()), hotkey_(crt.HotkeyHook()), scan_(crt.HotkeyScan()) {
    crt_.ClearIdleHook();
    crt_.ClearHotkey();
  }
  ~IdleAndHotkeySuspended() {
    if (idle_) crt_.SetIdleHook(idle_);
    if (hotkey_) crt_.SetHotkey(scan_, hotkey_);
  }
  IdleAndHotkeySuspended(const IdleAndHotkeySuspended&) = delete;
  IdleAndHotkeySuspended& operator=(const IdleAndHotkeySuspended&) = delete;

 private:
  Crt& crt_;
  Crt::Hook idle_;
  Crt::Hook hotkey_;
  uint8_t scan_;
};

// Hides the mouse pointer while the page is touched directly, and shows it again if it
// was shown (the drawing operations of the unit, the window stack and the frames use it).
class PointerHidden {
 public:
  explicit PointerHidden(Crt& crt) : crt_(crt), wasShown_(crt.MouseActive()) { crt_.HideMouse(); }
  ~PointerHidden() {
    if (wasShown_) crt_.ShowMouse();
  }
  PointerHidden(const PointerHidden&) = delete;
  PointerHidden& operator=(const PointerHidden&) = delete;

 private:
  Crt& crt_;
  bool wasShown_;
};

}  // namespace screen
