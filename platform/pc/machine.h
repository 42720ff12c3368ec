#pragma once
// One virtual PC: memory, processor, devices, routine table and clock, and the service
// points at which hardware interrupts are delivered.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/pc/clock.h"
#include "platform/pc/console.h"
#include "platform/pc/cpu.h"
#include "platform/pc/keyboard_controller.h"
#include "platform/pc/machine_options.h"
#include "platform/pc/memory.h"
#include "platform/pc/pic.h"
#include "platform/pc/pit.h"
#include "platform/pc/routine_table.h"
#include "platform/pc/stub.h"
#include "platform/pc/uart.h"
#include "platform/pc/video_adapter.h"

namespace pc {

// The segment of the machine's ROM, where BIOS and driver stubs live.
constexpr uint16_t kRomSegment = 0xF000;
// A lone IRET in ROM: the target of every vector nobody serves.
constexpr FarPtr kDummyIret{kRomSegment, 0xFF53};

enum class RunEnd { kRunning, kExited, kHalted, kFaulted, kStopped };

struct RunOutcome {
  RunEnd end = RunEnd::kRunning;
  int exitCode = 0;
  std::string message;  // the fault or halt reason
};

class Machine {
 public:
  Machine(const MachineOptions& options, Clock& clock, Console* console);
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;
  ~Machine();

  Memory& Mem() { return mem_; }
  const Memory& Mem() const { return mem_; }
  Cpu& GetCpu() { return cpu_; }
  RoutineTable& Routines() { return routines_; }
  Pic& GetPic() { return pic_; }
  Pit& GetPit() { return pit_; }
  KeyboardController& Keyboard() { return keyboard_; }
  VideoAdapter& Video() { return video_; }
  const VideoAdapter& Video() const { return video_; }
  std::vector<Uart>& Uarts() { return uarts_; }
  const std::vector<Uart>& Uarts() const { return uarts_; }
  Clock& GetClock() { return clock_; }
  const MachineOptions& Options() const { return options_; }
  Console* GetConsole() { return console_; }

  // Host routines in ROM: registers a machine routine and writes its stub at the next free
  // ROM address. Returns the stub's address.
  FarPtr InstallRomRoutine(std::string name, RoutineFn fn, StubKind kind = StubKind::kInterrupt);
  // Registers a routine of `owner` and writes its stub at `at`.
  FarPtr InstallRoutine(OwnerId owner, FarPtr at, std::string name, RoutineFn fn,
                        StubKind kind = StubKind::kInterrupt);

  // A service point: delivers what is owed while IF is set (at most one timer tick), and
  // throws MachineStopped once the front end asked the machine to stop. Returns true when
  // an interrupt was delivered.
  bool ServicePoint();
  // Runs `hook` at every service point that finds IF set, after the owed hardware interrupts:
  // where a driver calls back into the program as its interrupt handler would (the mouse
  // driver's event handler).
  void AddServiceHook(std::function<void()> hook) { serviceHooks_.push_back(std::move(hook)); }

  // INT 15h 86h and disk calls: waits on the machine's clock, delivering the ticks that fall
  // due, and remembers that the program has waited.
  void Wait(Nanos duration);
  // An empty keyboard poll: waits for input or the next tick, unless the program has waited
  // since its previous poll or, on the real clock, worked (spent host time) since then.
  void IdlePoll();
  // Cpu::Hlt.
  void Halt();
  // Marks a vector as one whose ticks-and-idle handling nobody watches while it points where
  // it points now (the BIOS tick, the empty user tick, DOS's idle call). On the real clock,
  // while every such vector is untouched and no serial port interrupts, an empty poll may
  // sleep over a few ticks: nothing could tell, and the ticks still come one per service
  // point afterwards.
  void ExpectQuiet(uint8_t vector);

  // A host routine that a program puts on a vector marked with ExpectQuiet (the screen unit's
  // mouse poll on INT 1Ch) and that can tell when its ticks may wait. `quietTicks` answers
  // over how many ticks from now an empty poll may sleep, the owed ticks then coming one per
  // service point on wake-up, with the same result as on time (1: every tick is wanted on
  // time, a button held or a timing running); `next` is the handler it chains to. Input that
  // ends such a sleep reaches the program only after the owed ticks, so what a handler counts
  // between two events stays what it would have counted. Registered while the handle lives.
  struct QuietEntry {
    uint64_t id;
    FarPtr at;
    RoutineRef ref;
    std::function<uint64_t()> quietTicks;
    std::function<FarPtr()> next;
  };
  using QuietEntries = std::vector<QuietEntry>;
  // The handle outlives the machine harmlessly: program objects may go after it.
  class QuietHandler {
   public:
    QuietHandler() = default;
    QuietHandler(QuietHandler&&) noexcept = default;
    QuietHandler& operator=(QuietHandler&& other) noexcept {
      if (this != &other) {
        Remove();
        entries_ = std::move(other.entries_);
        id_ = other.id_;
      }
      return *this;
    }
    QuietHandler(const QuietHandler&) = delete;
    QuietHandler& operator=(const QuietHandler&) = delete;
    ~QuietHandler() { Remove(); }

   private:
    friend class Machine;
    QuietHandler(std::weak_ptr<QuietEntries> entries, uint64_t id) : entries_(std::move(entries)), id_(id) {}
    void Remove();
    std::weak_ptr<QuietEntries> entries_;
    uint64_t id_ = 0;
  };
  [[nodiscard]] QuietHandler AddQuietHandler(FarPtr at, std::function<uint64_t()> quietTicks,
                                             std::function<FarPtr()> next);
  // A change the program will show is due at machine time `at` (the next second of a clock):
  // an empty poll that sleeps over quiet ticks wakes by then. Holds until that time passes;
  // the earliest of several counts.
  void WakeBy(Nanos at);

  uint8_t PortRead(uint16_t port);
  void PortWrite(uint16_t port, uint8_t value);

  // Timer ticks raised since boot, and the machine time of the next new one.
  uint64_t TicksRaised() const { return ticksRaised_; }
  Nanos NextTickTime() const;

  // Keeps a driver's or service's state alive as long as the machine (no globals: every
  // machine has its own BIOS, drivers and DOS).
  template <typename T>
  T& Keep(std::shared_ptr<T> object) {
    T& ref = *object;
    kept_.push_back(std::move(object));
    return ref;
  }

  // A machine without a console gets its keys here: called where an empty keyboard poll
  // would sleep; true when it queued input (the session's standard input, typed).
  void SetHeadlessKeyboard(std::function<bool()> source) { headlessKeyboard_ = std::move(source); }

  // Mouse events go to the mouse driver when one is installed.
  void SetMouseSink(std::function<void(const MouseInput&)> sink) { mouseSink_ = std::move(sink); }
  // BIOS INT 16h reads (00h/01h/10h/11h) tell the keyboard controller.
  void NoteKeyboardRead() { keyboard_.NoteKeyboardRead(); }

  // Input from the front end (also used by the harness for scripted input).
  // Keys from a person at a terminal: each waits until the BIOS's buffer has room for it,
  // and one that finds `keys` keys typed ahead (waiting or in the BIOS's buffer) is dropped
  // with the BIOS's full-buffer beep, as a PC drops keys typed faster than a program takes
  // them. A paste of thousands of characters then costs a moment, not the minutes of a line
  // editor refusing each one with a beep. Without it (0, scripted input) keys come as given
  // and INT 09h drops what finds the BIOS's buffer full.
  void SetTypeAheadLimit(size_t keys) {
    typeAheadLimit_ = keys;
    keyboard_.SetPaced(keys > 0);
  }
  void AcceptInput(const std::vector<InputEvent>& events);
  void AcceptInput(const InputEvent& event);

  // Shows the current page on the console, unless it is what the console shows already.
  void Present();

  // Front-end control, safe from another thread.
  void RequestStop() { stopRequested_.store(true); }
  bool StopRequested() const { return stopRequested_.load(); }
  uint64_t Heartbeat() const { return heartbeat_.load(std::memory_order_relaxed); }
  bool HostKeyPressed() const { return hostKey_; }

  // Runs `program` on this thread and reports how it ended. The program returns its exit
  // code; faults, halts and stops end it too.
  RunOutcome Run(const std::function<int()>& program);
  const RunOutcome& Outcome() const { return outcome_; }

 private:
  void WaitForEvent(WaitKind kind);
  bool WorkedSincePoll() const;
  // Over how many ticks an empty poll may sleep now (1: to the next tick only).
  uint64_t QuietTicks() const;
  // How many ticks a handler chain from `at` to `end` lets wait; 0 when a link is unknown.
  uint64_t ChainQuietTicks(FarPtr at, FarPtr end) const;
  // Input from the console: held back while ticks that a quiet sleep left owed are worked off.
  void TakeConsoleInput(std::vector<InputEvent> events, bool afterQuietSleep);
  void ReleaseHeldInput();
  void RaiseDueTick();
  void RaiseSerialIrqs();
  void DeliverTones();

  MachineOptions options_;
  Clock& clock_;
  Console* console_;
  size_t typeAheadLimit_ = 0;
  bool droppedKeys_ = false;  // a burst of keys is being dropped
  Nanos lastDrop_{};
  Memory mem_;
  RoutineTable routines_;
  Cpu cpu_;
  Pic pic_;
  Pit pit_;
  KeyboardController keyboard_;
  VideoAdapter video_;
  std::vector<Uart> uarts_;
  uint16_t romNext_ = 0xE000;  // ROM stubs are placed upwards from here

  uint64_t ticksRaised_ = 0;
  bool waitedSincePoll_ = false;
  std::optional<Nanos> lastPollEnd_;  // real clock only
  std::vector<std::pair<uint8_t, FarPtr>> quietVectors_;
  std::shared_ptr<QuietEntries> quietHandlers_ = std::make_shared<QuietEntries>();
  uint64_t nextQuietId_ = 1;
  std::optional<Nanos> wakeBy_;
  std::vector<InputEvent> heldInput_;
  uint64_t heldUntilTick_ = 0;  // the ticks owed when the held input arrived
  uint64_t quietFromTick_ = 0;  // input reached the program: the next ticks come on time
  std::function<void(const MouseInput&)> mouseSink_;
  std::function<bool()> headlessKeyboard_;
  std::deque<std::function<void()>> serviceHooks_;  // stable while a hook adds another
  std::atomic<bool> stopRequested_{false};
  std::atomic<uint64_t> heartbeat_{0};
  bool hostKey_ = false;
  RunOutcome outcome_;
  std::vector<std::shared_ptr<void>> kept_;
  Nanos lastPresent_{-1'000'000'000};
  // What the console was last given: a waiting program presents at every tick, and the page
  // seldom changes between two.
  std::optional<Screen> shown_;
};

}  // namespace pc
