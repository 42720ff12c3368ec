/*
 * Drives a program on its own thread in turns with the test, one baton deciding which side may
 * touch the machine. A step stores its goal, passes the baton and blocks; WaitForInput, on the
 * machine thread, checks that goal, moves the virtual clock and hands back once the goal is met.
 * Input goes into the machine while it is parked and raises a flag that the next wait looks at
 * before the goal. Start has to come before the first step, and only once.
 */
#include "platform/harness/harness.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/bios/bios.h"
#include "platform/harness/golden.h"
#include "platform/harness/key_names.h"
#include "platform/mouse/mouse_driver.h"
#include "platform/pc/cp437.h"
#include "platform/pc/fault.h"
#include "platform/pc/pit.h"

namespace harness {

namespace {

uint16_t ButtonBit(MouseButton b) {
  switch (b) {
    case MouseButton::kLeft:
      return mouse::button::kLeft;
    case MouseButton::kRight:
      return mouse::button::kRight;
    case MouseButton::kMiddle:
      return mouse::button::kMiddle;
  }
  return 0;
}

double Seconds(pc::Nanos t) { return std::chrono::duration<double>(t).count(); }

}  // namespace

pc::MachineOptions DefaultMachineOptions() {
  pc::MachineOptions o;
  o.cpu = pc::CpuClass::k386;
  o.dos = {5, 0};
  o.conventionalKiB = 640;
  o.video = pc::VideoKind::kColour;
  o.floppyDrives = 0;
  // InstallMouseDriver does nothing with this off, so a test that clicks must turn it on in its
  // own options.
  o.mouse = false;
  o.emsKiB = 0;
  o.xmsKiB = 0;
  o.serialPorts = 2;
  o.enhancedKeyboard = true;
  o.filesLimit = 30;
  return o;
}

// options_ is declared before machine_, so it is filled when machine_ reads it; the parameter has
// been moved from by then.
Harness::Harness(HarnessOptions options)
    : options_(std::move(options)), machine_(options_.machine, clock_, this) {
  clock_.SetStart(options_.start);
  bios::InstallBios(machine_);
  mouse::InstallMouseDriver(machine_);
}

Harness::~Harness() {
  if (thread_.joinable()) {
    if (!finished_) {
      // The request must precede the handover: a parked program wakes inside WaitForInput and
      // throws there, and one that never began is skipped by MachineThread.
      machine_.RequestStop();
      baton_.Pass(Side::kTest);
    }
    thread_.join();
  }
  // Still alive during the handover and join above, so a program that never reaches a service
  // point aborts the process instead of hanging the destructor.
  watchdog_.reset();
}

void Harness::Start(std::function<int(pc::Machine&)> program) {
  assert(!thread_.joinable() && "a harness runs one program");
  program_ = std::move(program);
  thread_ = std::thread([this] { MachineThread(); });
  // The new thread blocks on the baton until the first step, so the id is set before that thread
  // can compare against it.
  machineThreadId_ = thread_.get_id();
  watchdog_ = std::make_unique<Watchdog>(options_.watchdog, [this]() -> std::optional<uint64_t> {
    if (baton_.Holder() != Side::kMachine) return std::nullopt;
    return machine_.Heartbeat() + baton_.Handovers();
  });
}

void Harness::MachineThread() {
  baton_.WaitFor(Side::kMachine);
  pc::RunOutcome outcome;
  if (machine_.StopRequested()) {
    outcome.end = pc::RunEnd::kStopped;
  } else {
    try {
      outcome = machine_.Run([this] { return program_(machine_); });
    } catch (const std::exception& e) {
      outcome.end = pc::RunEnd::kFaulted;
      outcome.message = std::string("the program threw: ") + e.what();
    }
  }
  // Written before the baton goes back, because the test reads both as soon as it holds it. This
  // thread never takes the baton again.
  outcome_ = outcome;
  finished_ = true;
  baton_.Give(Side::kTest);
}

bool Harness::OnMachineThread() const { return std::this_thread::get_id() == machineThreadId_; }

void Harness::AssertTestHolds() const {
  assert(!OnMachineThread() && "the program cannot drive its own harness");
}

void Harness::RunStep(Step step, const char* what) {
  AssertTestHolds();
  if (!thread_.joinable()) throw HarnessError(std::string(what) + ": no program was started");
  if (finished_) return;
  step_ = step;
  baton_.Pass(Side::kTest);
  // A program that ends does not call EndStep, so stepEnd_ may be left from an earlier step;
  // finished_ has to be tested first.
  if (!finished_ && stepEnd_ == StepEnd::kNoIdlePoint) {
    char message[200];
    std::snprintf(message, sizeof message,
                  "%s: no idle point within %.0f s of virtual time (the clock reads %.3f s); "
                  "it never waited for input (an empty keyboard poll, a halt)",
                  what, Seconds(kIdleLimit), Seconds(clock_.Now()));
    throw HarnessError(message);
  }
}

void Harness::RunUntilIdle() { RunStep({true, clock_.Now() + kIdleLimit}, "RunUntilIdle"); }

// A `t` already passed still runs the program, up to a wait that finds the clock at or beyond `t`.
void Harness::RunUntil(pc::Nanos t) { RunStep({false, t}, "RunUntil"); }

void Harness::RunFor(pc::Nanos d) {
  assert(d >= pc::Nanos::zero());
  RunUntil(clock_.Now() + d);
}

// Blocks the machine thread until the next step, so step_ holds a new goal on return and the
// caller must check everything again.
void Harness::EndStep(StepEnd end) {
  stepEnd_ = end;
  baton_.Pass(Side::kMachine);
}

std::vector<pc::InputEvent> Harness::WaitForInput(pc::Nanos deadline, pc::WaitKind kind) {
  for (;;) {
    if (machine_.StopRequested()) throw pc::MachineStopped{};
    // Input the test put in while the machine was parked arrives now, as a front end's would.
    if (freshInput_) {
      // The list stays empty because AcceptInput has already put the events into the machine;
      // returning just makes the program look again.
      freshInput_ = false;
      return {};
    }
    const bool idle = kind != pc::WaitKind::kTimed && !machine_.Keyboard().HasPending();
    // Tested before the time limit, so an idle point reached exactly at the limit still counts as
    // idle.
    if (step_.untilIdle && idle) {
      EndStep(StepEnd::kIdle);
      continue;
    }
    if (clock_.Now() >= step_.until) {
      EndStep(step_.untilIdle ? StepEnd::kNoIdlePoint : StepEnd::kReachedTime);
      continue;
    }
    // Stops at whichever comes first. With a timed wait due at 120 ms and a step to 100 ms, the
    // clock stops at 100 and the step ends; a next step to 200 resumes the same wait and returns
    // at 120.
    clock_.AdvanceTo(std::min(deadline, step_.until));
    if (clock_.Now() >= deadline) return {};
  }
}

// The test reads the page from memory whenever it asks, so there is nothing to keep.
void Harness::Present(const pc::Screen&) {}

// The timer records every tone (Tones()); the harness has no speaker.
void Harness::Tone(unsigned, pc::Nanos) {}

void Harness::QueueKeys(const std::vector<pc::KeyInput>& keys) {
  AssertTestHolds();
  for (const pc::KeyInput& key : keys) machine_.AcceptInput(key);
  freshInput_ = true;
}

void Harness::Queue(std::string_view chord) { QueueKeys(ParseKeys(chord)); }

void Harness::QueueText(std::string_view utf8) { QueueKeys(TextKeys(utf8)); }

void Harness::Type(std::string_view chord) {
  Queue(chord);
  RunUntilIdle();
}

void Harness::TypeText(std::string_view utf8) {
  // The whole text is converted before the first key goes in, so an untypable character throws
  // with nothing typed.
  for (const pc::KeyInput& key : TextKeys(utf8)) {
    QueueKeys({key});
    RunUntilIdle();
  }
}

void Harness::SendMouse() {
  AssertTestHolds();
  machine_.AcceptInput(pc::MouseInput{mouseColumn_, mouseRow_, mouseButtons_});
  freshInput_ = true;
}

void Harness::MoveMouse(int column, int row) {
  mouseColumn_ = column;
  mouseRow_ = row;
  SendMouse();
}

void Harness::MouseDown(MouseButton button) {
  // The mask carries all held buttons, not just the changed one: left (1) plus middle (4) sends 5,
  // and releasing left then sends 4.
  mouseButtons_ = static_cast<uint16_t>(mouseButtons_ | ButtonBit(button));
  SendMouse();
}

void Harness::MouseUp(MouseButton button) {
  mouseButtons_ = static_cast<uint16_t>(mouseButtons_ & ~ButtonBit(button));
  SendMouse();
}

void Harness::Click(int column, int row, MouseButton button) {
  MoveMouse(column, row);
  MouseDown(button);
  // RunUntilIdle could end here without moving the clock, leaving the press no duration.
  RunFor(pc::TickTime(1));  // rounded up: at least one tick falls due while held
  MouseUp(button);
  RunUntilIdle();
}

void Harness::DoubleClick(int column, int row, int gapTicks, MouseButton button) {
  Click(column, row, button);
  // The gap is counted from the idle point after the first release, so the clicks may lie further
  // apart than gapTicks.
  RunFor(pc::TickTime(static_cast<uint64_t>(gapTicks)));
  Click(column, row, button);
}

pc::Screen Harness::Page() const {
  AssertTestHolds();
  return machine_.Video().Snapshot(machine_.Mem());
}

std::string Harness::RowCp437(int row) const {
  const pc::Screen s = Page();
  assert(row >= 1 && row <= s.rows);
  std::string bytes;
  for (int col = 0; col < s.columns; ++col) {
    bytes += static_cast<char>(s.cells[(static_cast<size_t>(row - 1) * s.columns + col) * 2]);
  }
  return bytes;
}

std::string Harness::RowText(int row) const {
  return pc::Cp437ToUtf8(RowCp437(row), pc::ControlBytes::kAsGlyphs);
}

uint8_t Harness::Char(int column, int row) const {
  const pc::Screen s = Page();
  assert(column >= 1 && column <= s.columns && row >= 1 && row <= s.rows);
  return s.cells[(static_cast<size_t>(row - 1) * s.columns + (column - 1)) * 2];
}

uint8_t Harness::Attribute(int column, int row) const {
  const pc::Screen s = Page();
  assert(column >= 1 && column <= s.columns && row >= 1 && row <= s.rows);
  // Cells are character and attribute pairs, row by row. On 80 columns, column 5 of row 2 is cell
  // 84: its character is at byte 168, its attribute at 169.
  return s.cells[(static_cast<size_t>(row - 1) * s.columns + (column - 1)) * 2 + 1];
}

CursorState Harness::Cursor() const {
  const pc::Screen s = Page();
  return {s.cursorColumn + 1, s.cursorRow + 1, s.cursorVisible};
}

std::string Harness::Dump() const { return DumpScreen(Page()); }

::testing::AssertionResult Harness::ExpectGolden(std::string_view name) const {
  if (options_.goldenDirectory.empty()) {
    return ::testing::AssertionFailure() << "no golden directory set in HarnessOptions";
  }
  const char* update = std::getenv("UPDATE_GOLDEN");
  // Just the exact value "1" rewrites; "true" or "0" still compares.
  const bool rewrite = update != nullptr && std::string_view(update) == "1";
  return MatchGolden(Dump(), options_.goldenDirectory / (std::string(name) + ".txt"), rewrite);
}

pc::FarPtr Harness::Vector(uint8_t n) const {
  AssertTestHolds();
  // Vectors are four bytes each from address 0, so 0x33 is read at 0xCC.
  return machine_.Mem().ReadFarPtr(static_cast<uint32_t>(n) * 4);
}

pc::RunOutcome Harness::Outcome() const {
  AssertTestHolds();
  return outcome_;
}

}  // namespace harness
