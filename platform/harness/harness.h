#pragma once
// The headless front end: a machine on a virtual clock whose program runs on a thread of its
// own, in lockstep with the test. The test holds the baton except inside a step; a step hands
// it to the machine and takes it back at an idle point or a time, so every run is the same.
//
// Idle point: the machine waits for input (an empty keyboard poll, a halt) and no scripted
// input is waiting. Timed waits are never idle; they move the clock. Virtual time moves only
// inside steps.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/harness/baton.h"
#include "platform/harness/harness_error.h"
#include "platform/harness/watchdog.h"
#include "platform/pc/clock.h"
#include "platform/pc/console.h"
#include "platform/pc/machine.h"

namespace harness {

// The PC that golden files were made on; spelled out so that a change of the machine's own
// defaults cannot move them.
pc::MachineOptions DefaultMachineOptions();

struct HarnessOptions {
  pc::MachineOptions machine = DefaultMachineOptions();
  pc::DateTime start{1994, 3, 7, 8, 0, 0, 0};
  // Where ExpectGolden finds <name>.txt; tests pass SUITE_SOURCE_DIR "/tests/golden".
  std::filesystem::path goldenDirectory;
  // Host time the machine thread may run without a service point before the process aborts.
  std::chrono::milliseconds watchdog{10'000};
};

enum class MouseButton { kLeft, kRight, kMiddle };

struct CursorState {
  int column = 1;  // 1-based
  int row = 1;
  bool visible = true;
};

class Harness final : public pc::Console {
 public:
  // A step with no idle point fails after this much virtual time.
  static constexpr pc::Nanos kIdleLimit = std::chrono::seconds(60);

  explicit Harness(HarnessOptions options = {});
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;
  // Stops a running program at its next service point or wait (MachineStopped: nothing of
  // the program after that point runs) and joins its thread.
  ~Harness() override;

  // Makes `program` the machine thread's program; it starts running at the first step.
  void Start(std::function<int(pc::Machine&)> program);

  // Steps. Each ends early when the program ends (exit, halt, fault).
  // Runs to the next idle point; throws HarnessError after kIdleLimit without one.
  void RunUntilIdle();
  // Runs through polls and waits until the clock reads `t` (or `d` from now).
  void RunUntil(pc::Nanos t);
  void RunFor(pc::Nanos d);

  // Keys: a chord (see key_names.h) or text. Type* queue and run until idle; text goes in
  // one character at a time, each followed by a run until idle.
  void Type(std::string_view chord);
  void TypeText(std::string_view utf8);
  void Queue(std::string_view chord);
  void QueueText(std::string_view utf8);

  // Mouse events only go in; the next step delivers them. Cells are 1-based.
  void MoveMouse(int column, int row);
  void MouseDown(MouseButton button = MouseButton::kLeft);
  void MouseUp(MouseButton button = MouseButton::kLeft);
  // Press, hold for one timer tick, release, then run until idle.
  void Click(int column, int row, MouseButton button = MouseButton::kLeft);
  // A click, `gapTicks` timer ticks, a click.
  void DoubleClick(int column, int row, int gapTicks = 2, MouseButton button = MouseButton::kLeft);

  // The visible page, read while the test holds the baton. Columns and rows are 1-based.
  std::string RowText(int row) const;   // UTF-8 glyphs
  std::string RowCp437(int row) const;  // the character bytes
  uint8_t Char(int column, int row) const;
  uint8_t Attribute(int column, int row) const;
  CursorState Cursor() const;
  std::string Dump() const;
  // Compares Dump() with <goldenDirectory>/<name>.txt; UPDATE_GOLDEN=1 rewrites the file.
  ::testing::AssertionResult ExpectGolden(std::string_view name) const;

  pc::Machine& GetMachine() { return machine_; }
  pc::Memory& Mem() { return machine_.Mem(); }
  pc::VirtualClock& GetClock() { return clock_; }
  pc::Nanos Now() const { return clock_.Now(); }
  pc::FarPtr Vector(uint8_t n) const;
  const std::vector<pc::ToneRecord>& Tones() { return machine_.GetPit().Tones(); }
  // How the program ended; RunEnd::kRunning while it runs (or has not started).
  pc::RunOutcome Outcome() const;

  // pc::Console, called on the machine thread.
  std::vector<pc::InputEvent> WaitForInput(pc::Nanos deadline, pc::WaitKind kind) override;
  void Present(const pc::Screen& screen) override;
  void Tone(unsigned frequency, pc::Nanos duration) override;

 private:
  enum class StepEnd { kIdle, kReachedTime, kNoIdlePoint };
  struct Step {
    bool untilIdle = true;
    pc::Nanos until{0};  // the target time, or the idle limit
  };

  void RunStep(Step step, const char* what);
  void EndStep(StepEnd end);
  void MachineThread();
  void QueueKeys(const std::vector<pc::KeyInput>& keys);
  void SendMouse();
  bool OnMachineThread() const;
  pc::Screen Page() const;
  void AssertTestHolds() const;

  HarnessOptions options_;
  pc::VirtualClock clock_;
  pc::Machine machine_;
  Baton baton_;
  std::function<int(pc::Machine&)> program_;
  std::thread thread_;
  std::thread::id machineThreadId_;
  std::unique_ptr<Watchdog> watchdog_;

  // Handed between the threads with the baton.
  Step step_;
  StepEnd stepEnd_ = StepEnd::kIdle;
  bool freshInput_ = false;  // put in while the machine was parked: deliver it first
  bool finished_ = false;
  pc::RunOutcome outcome_;

  int mouseColumn_ = 1;
  int mouseRow_ = 1;
  uint16_t mouseButtons_ = 0;
};

}  // namespace harness
