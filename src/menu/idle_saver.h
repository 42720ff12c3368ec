#pragma once
// The shell's idle time and screen saver: the timer tick counts idle ticks, every key read
// and every Write restart the count, and the idle hook (run at every keyboard poll) starts
// the saver at the limit or when the pointer enters the top right cell, and keeps the bar's
// clock running. One per program, made after the menu bar.

#include <cstdint>
#include <optional>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos/program.h"
#include "platform/pc/far_ptr.h"
#include "platform/runtime/runtime.h"
#include "src/dialogs/menu_bar.h"
#include "src/menu/shell_state.h"
#include "src/screen/colour_table.h"
#include "src/screen/crt.h"
#include "src/screen/window_stack.h"

namespace menu {

// Where the hint box goes next: column 1-45 and row 1-22, each drawn uniformly.
class HintDice {
 public:
  static constexpr int kMaxColumn = 45;
  static constexpr int kMaxRow = 22;
  explicit HintDice(uint32_t seed) : engine_(seed) {}
  std::pair<int, int> Next() {
    const int x = columns_(engine_);
    return {x, rows_(engine_)};
  }

 private:
  std::mt19937 engine_;
  std::uniform_int_distribution<int> columns_{1, kMaxColumn};
  std::uniform_int_distribution<int> rows_{1, kMaxRow};
};

class IdleSaver {
 public:
  static constexpr const char* kTimerStub = "ZM_IDLE.INT1C";
  static constexpr std::string_view kHintText = "...weiter mit beliebiger Taste!";
  static constexpr int kPollsPerPlace = 200;
  static constexpr uint32_t kPollPauseMs = 10;

  // The TimerTick stub in a program's image, and its routine for a module made later than
  // the loader asks.
  static void AddStubs(dos::ProgramImage& image, size_t segment, uint16_t offset);
  static bool IsStub(std::string_view name) { return name == kTimerStub; }
  static pc::RoutineFn ForwardTo(std::optional<IdleSaver>& module, std::string_view stub);

  // No memory for the shared count: the screen layer's fatal heap error.
  IdleSaver(runtime::Runtime& runtime, ShellState& state, screen::Crt& crt, screen::CrtFaults& faults,
            screen::WindowStack& windows, const screen::ColourTable& colours, dialogs::MenuBar& bar);
  IdleSaver(const IdleSaver&) = delete;
  IdleSaver& operator=(const IdleSaver&) = delete;

  // INT 1Ch to TimerTick with interrupts disabled, after InitCRT has hooked the mouse poll;
  // RemoveTimerTick puts the displaced vector back (the shell's exit handler).
  void InstallTimerTick();
  void RemoveTimerTick();
  bool TimerTickInstalled() const { return !previousTimer_.IsNull(); }

  void ResetIdle();
  void IdleHook();

  uint32_t IdleTicks() const;
  void SetIdleTicks(uint32_t ticks);
  bool SaverActive() const;
  bool CornerArmed() const { return cornerArmed_; }

 private:
  void TimerTick(pc::Regs& regs);
  uint64_t QuietTicks() const;
  void SetSaverActive(bool active);
  bool PointerInCorner();
  static bool IsClick(uint16_t buttons);
  void ScreenSaver();
  bool SaverHint(int x, int y, int mx, int my, std::string_view text);
  bool KeyWaiting();

  runtime::Runtime& runtime_;
  ShellState& state_;
  screen::Crt& crt_;
  screen::WindowStack& windows_;
  const screen::ColourTable& colours_;
  dialogs::MenuBar& bar_;
  // IdleTicks (32 bits) and SaverActive (a byte) in the program's heap: the tick handler
  // and the foreground share them, and each access is one memory access.
  pc::FarPtr shared_;
  pc::FarPtr previousTimer_;
  pc::Machine::QuietHandler quietTick_;
  bool cornerArmed_ = false;
};

}  // namespace menu
