#include "platform/pc/machine.h"

#include <algorithm>

#include "platform/pc/fault.h"
#include "platform/pc/stub.h"

namespace pc {

namespace {
constexpr uint16_t kRomStubLimit = 0xFF00;
constexpr uint16_t kRomStubStep = 8;
constexpr int kTimerIrq = 0;
// How often a busy real-clock machine shows the screen and reads input between waits.
constexpr Nanos kBusyPresentInterval = std::chrono::milliseconds(20);
// On the real clock, host time between two empty polls beyond this is a program working
// between its checks for a key (not one that only polls, also through a hook that reads
// the clock or redraws a field, which costs a microsecond or two): its poll does not wait.
constexpr Nanos kWorkBetweenPolls = std::chrono::microseconds(5);
// How many ticks an empty poll may sleep over when nobody watches them: input ends the
// sleep at once, and whatever shows a change on time says when to wake (the NetWare shell's
// look for a broadcast message, every eight ticks, within half a second).
constexpr uint64_t kQuietTicks = 8;
// Without a console the keys come from standard input, read only between sleeps: they
// must not wait longer than a quarter second.
constexpr uint64_t kHeadlessQuietTicks = 4;
// Ticks that must come on time after input reached the program: its tick handlers sample
// the mouse once a tick, and a click shorter than a tick takes two samples.
constexpr uint64_t kTicksAfterInput = 2;
// A handler chain longer than this is a loop (a handler that chains to itself).
constexpr int kMaxQuietChain = 16;
// The BIOS's beep for a key its buffer cannot take.
constexpr unsigned kFullBufferBeepHz = 896;
constexpr Nanos kFullBufferBeep = std::chrono::milliseconds(250);
// Keys closer together than this belong to one burst (a paste), never to a person typing.
constexpr Nanos kTypeAheadBurstGap = std::chrono::milliseconds(30);

struct SerialPortSpec {
  uint16_t base;
  int irq;
};
constexpr SerialPortSpec kSerialPorts[] = {{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}};
}  // namespace

Machine::Machine(const MachineOptions& options, Clock& clock, Console* console)
    : options_(options),
      clock_(clock),
      console_(console),
      cpu_(*this, options.cpu),
      keyboard_(mem_, pic_),
      video_(options.video) {
  for (int i = 0; i < std::clamp(options.serialPorts, 0, 4); ++i) {
    uarts_.emplace_back(kSerialPorts[i].base, kSerialPorts[i].irq);
  }
  pic_.OnEoi([this](int irq) {
    if (irq == kKeyboardIrq) keyboard_.NoteEoi();
  });
  // Every vector has a valid target from the start: a lone IRET in ROM.
  mem_.Write8(kDummyIret.ToLinear(), kIret);
  for (uint32_t v = 0; v < 256; ++v) mem_.WriteFarPtr(v * 4, kDummyIret);
}

Machine::~Machine() = default;

FarPtr Machine::InstallRomRoutine(std::string name, RoutineFn fn, StubKind kind) {
  if (romNext_ >= kRomStubLimit) RaiseFault("ROM has no room for routine %s", name.c_str());
  const FarPtr at(kRomSegment, romNext_);
  romNext_ = static_cast<uint16_t>(romNext_ + kRomStubStep);
  return InstallRoutine(RoutineTable::kMachine, at, std::move(name), std::move(fn), kind);
}

FarPtr Machine::InstallRoutine(OwnerId owner, FarPtr at, std::string name, RoutineFn fn,
                               StubKind kind) {
  const RoutineRef ref = routines_.Register(owner, std::move(name), std::move(fn));
  WriteStub(mem_, at, ref, kind);
  return at;
}

Nanos Machine::NextTickTime() const {
  return TickTime(std::max(ticksRaised_, TicksDue(clock_.Now())) + 1);
}

void Machine::RaiseDueTick() {
  if (ticksRaised_ < TicksDue(clock_.Now()) && !pic_.Requested(kTimerIrq)) {
    pic_.Raise(kTimerIrq);
    ++ticksRaised_;
  }
}

void Machine::RaiseSerialIrqs() {
  for (const Uart& u : uarts_) {
    if (u.InterruptWanted() && !pic_.InService(u.Irq())) pic_.Raise(u.Irq());
  }
}

bool Machine::ServicePoint() {
  heartbeat_.fetch_add(1, std::memory_order_relaxed);
  if (stopRequested_.load()) throw MachineStopped{};
  if (console_ != nullptr && !clock_.IsVirtual()) {
    const Nanos now = clock_.Now();
    if (now - lastPresent_ >= kBusyPresentInterval) {
      Present();
      TakeConsoleInput(console_->WaitForInput(now, WaitKind::kTimed), false);
    }
  }
  if (!cpu_.InterruptsEnabled()) return false;
  RaiseDueTick();
  bool delivered = false;
  // Each handler ends its interrupt before the next byte or IRQ can come; the bound only
  // stops a program that never sends end-of-interrupt from looping here.
  for (int round = 0; round < 64; ++round) {
    keyboard_.Feed();
    RaiseSerialIrqs();
    const auto irq = pic_.Acknowledge();
    if (!irq) break;
    cpu_.HardwareInterrupt(static_cast<uint8_t>(kIrqVectorBase + *irq));
    delivered = true;
  }
  if (!heldInput_.empty()) ReleaseHeldInput();
  for (size_t i = 0; i < serviceHooks_.size(); ++i) serviceHooks_[i]();
  return delivered;
}

void Machine::WaitForEvent(WaitKind kind) {
  const Nanos now = clock_.Now();
  const uint64_t due = TicksDue(now);
  const bool keyOwed = keyboard_.HasPending() && !pic_.Masked(kKeyboardIrq) &&
                       !pic_.InService(kKeyboardIrq);
  const bool tickOwed = ticksRaised_ < due && !pic_.Masked(kTimerIrq) && !pic_.InService(kTimerIrq);
  if (keyOwed || tickOwed) return;
  Present();
  const uint64_t base = std::max(ticksRaised_, due);
  Nanos until = TickTime(base + 1);
  bool quiet = false;
  if (kind == WaitKind::kKeyboardPoll && !clock_.IsVirtual() && heldInput_.empty()) {
    const uint64_t quietTicks = QuietTicks();
    if (const uint64_t ticks = console_ == nullptr ? std::min(quietTicks, kHeadlessQuietTicks) : quietTicks;
        ticks > 1) {
      Nanos quietUntil = TickTime(base + ticks);
      if (wakeBy_ && *wakeBy_ <= now) wakeBy_.reset();
      if (wakeBy_) quietUntil = std::min(quietUntil, std::max(*wakeBy_, until));
      quiet = quietUntil > until;
      until = quietUntil;
    }
  }
  if (console_ == nullptr) {
    if (kind == WaitKind::kKeyboardPoll && headlessKeyboard_ && headlessKeyboard_()) return;
    clock_.SleepUntil(until);
    return;
  }
  TakeConsoleInput(console_->WaitForInput(until, kind), quiet);
  // The screen was shown before the wait and nothing ran since; the input was read just now.
  lastPresent_ = clock_.Now();
}

void Machine::TakeConsoleInput(std::vector<InputEvent> events, bool afterQuietSleep) {
  if (events.empty()) return;
  if (heldInput_.empty()) {
    // The ticks the sleep left owed fell due before the input came: a tick handler that
    // samples the mouse must see them first.
    const uint64_t due = TicksDue(clock_.Now());
    if (!afterQuietSleep || due <= ticksRaised_ || pic_.Masked(kTimerIrq)) {
      AcceptInput(events);
      quietFromTick_ = ticksRaised_ + kTicksAfterInput;
      return;
    }
    heldUntilTick_ = due;
  }
  heldInput_.insert(heldInput_.end(), std::make_move_iterator(events.begin()),
                    std::make_move_iterator(events.end()));
}

void Machine::ReleaseHeldInput() {
  // Masked, the owed ticks would never come; the input must not wait for them.
  if (!pic_.Masked(kTimerIrq) && (ticksRaised_ < heldUntilTick_ || pic_.Requested(kTimerIrq))) return;
  std::vector<InputEvent> events;
  events.swap(heldInput_);
  AcceptInput(events);
  quietFromTick_ = ticksRaised_ + kTicksAfterInput;
}

void Machine::Wait(Nanos duration) {
  waitedSincePoll_ = true;
  const Nanos end = clock_.Now() + duration;
  for (;;) {
    ServicePoint();
    const Nanos now = clock_.Now();
    if (now >= end) break;
    const Nanos deadline = std::min(end, NextTickTime());
    if (console_ == nullptr) {
      clock_.SleepUntil(deadline);
    } else {
      TakeConsoleInput(console_->WaitForInput(deadline, WaitKind::kTimed), false);
    }
  }
}

bool Machine::WorkedSincePoll() const {
  // Under the virtual clock host time says nothing, and runs must not depend on it.
  if (clock_.IsVirtual() || !lastPollEnd_) return false;
  return clock_.Now() - *lastPollEnd_ >= kWorkBetweenPolls;
}

void Machine::ExpectQuiet(uint8_t vector) {
  quietVectors_.emplace_back(vector, cpu_.GetVector(vector));
}

Machine::QuietHandler Machine::AddQuietHandler(FarPtr at, std::function<uint64_t()> quietTicks,
                                               std::function<FarPtr()> next) {
  const std::optional<Stub> stub = ReadStub(mem_, at);
  if (!stub) RaiseFault("no routine stub at %04X:%04X for a quiet handler", at.Segment(), at.Offset());
  const uint64_t id = nextQuietId_++;
  quietHandlers_->push_back(QuietEntry{id, at, stub->ref, std::move(quietTicks), std::move(next)});
  return QuietHandler(quietHandlers_, id);
}

void Machine::QuietHandler::Remove() {
  const std::shared_ptr<QuietEntries> entries = entries_.lock();
  entries_.reset();
  if (!entries) return;
  std::erase_if(*entries, [this](const QuietEntry& e) { return e.id == id_; });
}

void Machine::WakeBy(Nanos at) {
  // A time already past must not push out one still to come.
  const Nanos now = clock_.Now();
  if (at <= now) return;
  if (!wakeBy_ || *wakeBy_ <= now || at < *wakeBy_) wakeBy_ = at;
}

uint64_t Machine::ChainQuietTicks(FarPtr at, FarPtr end) const {
  uint64_t ticks = kQuietTicks;
  for (int link = 0; at != end; ++link) {
    if (link == kMaxQuietChain) return 0;
    // A swapped program's bytes may now hold another routine at the same address.
    const std::optional<Stub> stub = ReadStub(mem_, at);
    if (!stub) return 0;
    const auto entry = std::find_if(quietHandlers_->begin(), quietHandlers_->end(), [&](const QuietEntry& e) {
      return e.at == at && e.ref.number == stub->ref.number && e.ref.generation == stub->ref.generation;
    });
    if (entry == quietHandlers_->end()) return 0;
    ticks = std::min(ticks, entry->quietTicks());
    if (ticks <= 1) return ticks;
    at = entry->next();
  }
  return ticks;
}

uint64_t Machine::QuietTicks() const {
  if (quietVectors_.empty() || ticksRaised_ < quietFromTick_) return 1;
  if (std::any_of(uarts_.begin(), uarts_.end(), [](const Uart& u) { return u.InterruptWanted(); })) return 1;
  uint64_t ticks = kQuietTicks;
  for (const auto& [vector, target] : quietVectors_) {
    ticks = std::min(ticks, ChainQuietTicks(mem_.ReadFarPtr(uint32_t{vector} * 4), target));
    if (ticks <= 1) return 1;
  }
  return ticks;
}

void Machine::IdlePoll() {
  if (waitedSincePoll_ || WorkedSincePoll()) {
    waitedSincePoll_ = false;
    ServicePoint();
  } else {
    WaitForEvent(WaitKind::kKeyboardPoll);
    ServicePoint();
  }
  // What the poll itself took (the wait, the ticks it delivered) is no work of the program.
  if (!clock_.IsVirtual()) lastPollEnd_ = clock_.Now();
}

void Machine::Halt() {
  if (!cpu_.InterruptsEnabled()) {
    throw MachineHalted("the processor was halted with interrupts disabled");
  }
  if (ServicePoint()) return;
  for (;;) {
    WaitForEvent(WaitKind::kHalt);
    if (ServicePoint()) return;
  }
}

void Machine::AcceptInput(const std::vector<InputEvent>& events) {
  for (const InputEvent& e : events) AcceptInput(e);
}

void Machine::AcceptInput(const InputEvent& event) {
  if (const auto* key = std::get_if<KeyInput>(&event)) {
    if (typeAheadLimit_ > 0) {
      // Once keys are dropped, the rest of that burst goes too (until the program has taken
      // what was kept and the keys have paused); one beep for the run, where a real BIOS
      // beeps for each key, at typing speed.
      const Nanos now = clock_.Now();
      if (droppedKeys_ && keyboard_.Queued() == 0 && now - lastDrop_ > kTypeAheadBurstGap) {
        droppedKeys_ = false;
      }
      if (droppedKeys_ || keyboard_.TypedAhead() >= typeAheadLimit_) {
        if (!droppedKeys_ && console_ != nullptr) console_->Tone(kFullBufferBeepHz, kFullBufferBeep);
        droppedKeys_ = true;
        lastDrop_ = now;
        return;
      }
    }
    keyboard_.Queue(*key);
  } else if (const auto* mouse = std::get_if<MouseInput>(&event)) {
    if (mouseSink_) mouseSink_(*mouse);
  } else if (std::holds_alternative<HostKeyInput>(event)) {
    hostKey_ = true;
    RequestStop();
  }
}

void Machine::Present() {
  if (console_ == nullptr) return;
  lastPresent_ = clock_.Now();
  Screen screen = video_.Snapshot(mem_);
  if (shown_ && *shown_ == screen) return;
  shown_ = screen;
  console_->Present(screen);
}

void Machine::DeliverTones() {
  for (const ToneRecord& t : pit_.TakeNewTones()) {
    if (console_ != nullptr) console_->Tone(t.frequency, t.duration);
  }
}

uint8_t Machine::PortRead(uint16_t port) {
  switch (port) {
    case pic_port::kCommand:
    case pic_port::kData:
      return pic_.Read(port);
    case pit_port::kChannel0:
      ServicePoint();
      return pit_.Read(port, clock_.Now());
    case pit_port::kChannel2:
    case pit_port::kControl:
    case pit_port::kSystemControl:
      return pit_.Read(port, clock_.Now());
    case kbc_port::kData:
      // A read with no byte latched or waiting is a program polling; a keyboard handler
      // always reads a latched byte.
      if (cpu_.InterruptsEnabled() && !keyboard_.HasPending()) {
        IdlePoll();
      } else {
        ServicePoint();
      }
      return keyboard_.ReadData();
    case kbc_port::kStatus:
      return keyboard_.ReadStatus();
    default:
      break;
  }
  if (video_.Claims(port)) return video_.Read(port);
  for (Uart& u : uarts_) {
    if (u.Claims(port)) return u.Read(port);
  }
  return 0xFF;  // nothing answers on an open bus
}

void Machine::PortWrite(uint16_t port, uint8_t value) {
  switch (port) {
    case pic_port::kCommand:
    case pic_port::kData:
      pic_.Write(port, value);
      return;
    case pit_port::kChannel0:
    case pit_port::kChannel0 + 1:
    case pit_port::kChannel2:
    case pit_port::kControl:
    case pit_port::kSystemControl:
      pit_.Write(port, value, clock_.Now());
      DeliverTones();
      return;
    case kbc_port::kData:
    case kbc_port::kStatus:
      return;  // LED and controller commands: nothing to do on this machine
    default:
      break;
  }
  if (video_.Claims(port)) {
    video_.Write(port, value);
    return;
  }
  for (Uart& u : uarts_) {
    if (u.Claims(port)) {
      u.Write(port, value);
      return;
    }
  }
}

RunOutcome Machine::Run(const std::function<int()>& program) {
  outcome_ = RunOutcome{};
  try {
    outcome_.exitCode = program();
    outcome_.end = RunEnd::kExited;
  } catch (const MachineFault& fault) {
    outcome_.end = RunEnd::kFaulted;
    outcome_.message = fault.what();
  } catch (const MachineHalted& halt) {
    outcome_.end = RunEnd::kHalted;
    outcome_.message = halt.what();
  } catch (const MachineStopped&) {
    outcome_.end = RunEnd::kStopped;
  }
  return outcome_;
}

}  // namespace pc
