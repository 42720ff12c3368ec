/*
 * Runs a program's interrupts and far calls against the machine's memory, and keeps the live FLAGS
 * word. Int, CallInterruptHandler and CallFar all go through Enter, which reads the stub at the
 * target address, hands its reference to the machine's routine table and settles the flags around
 * that call. Halting and port access pass straight to the machine.
 */
#include "platform/pc/cpu.h"

#include <cstdio>

#include "platform/pc/fault.h"
#include "platform/pc/machine.h"
#include "platform/pc/stub.h"

namespace pc {

namespace {
constexpr uint16_t kAlwaysZero = 0x0028;  // bits 3 and 5
constexpr uint16_t kUpperNibble = 0xF000;
// Bits that return to the caller's setting after a routine; changes to the other live bits stay.
constexpr uint16_t kCallerKeeps = flag::kInterrupt | flag::kTrap | flag::kDirection;

const char* EntryName(int vector, bool far) { return vector >= 0 ? "INT" : (far ? "CALL FAR" : "chained call"); }
}  // namespace

Cpu::Cpu(Machine& machine, CpuClass cpuClass) : machine_(machine), class_(cpuClass) {}

Memory& Cpu::Mem() { return machine_.Mem(); }

FarPtr Cpu::GetVector(uint8_t vector) const {
  // A vector table entry is four bytes, so vector 21h lies at linear address 84h.
  return machine_.Mem().ReadFarPtr(static_cast<uint32_t>(vector) * 4);
}

void Cpu::SetVector(uint8_t vector, FarPtr target) {
  machine_.Mem().WriteFarPtr(static_cast<uint32_t>(vector) * 4, target);
}

void Cpu::Int(uint8_t vector, Regs& regs) { Enter(GetVector(vector), regs, Entry::kInterrupt, vector); }

void Cpu::CallInterruptHandler(FarPtr target, Regs& regs) {
  Enter(target, regs, Entry::kChained, -1);
}

void Cpu::CallFar(FarPtr target, Regs& regs) { Enter(target, regs, Entry::kFar, -1); }

void Cpu::HardwareInterrupt(uint8_t vector) {
  // A hardware interrupt has no caller waiting for results, so what the handler leaves in these
  // registers is dropped.
  Regs scratch;
  Int(vector, scratch);
}

void Cpu::Enter(FarPtr target, Regs& regs, Entry entry, int vector) {
  Memory& mem = machine_.Mem();
  const uint8_t first = mem.Read8(target.ToLinear());
  const bool far = entry == Entry::kFar;
  // Checked before the stub is read, since a bare return opcode is a valid target; regs is left
  // untouched. The opcode must match the kind of entry: a far return reached by an interrupt goes
  // on to the stub check.
  if (first == kIret && !far) return;  // a lone IRET: the caller's flags come back as they were
  if (first == kRetf && far) return;
  const auto stub = ReadStub(mem, target);
  // Interrupt and chained entries both need an interrupt stub, because far calls and interrupts
  // return differently; a mismatch raises a fault instead of running the routine.
  if (!stub || (stub->kind == StubKind::kFar) != far) {
    const uint8_t* b = mem.Span(target.ToLinear(), kStubSize);
    char where[32] = "";
    if (vector >= 0) std::snprintf(where, sizeof where, " %02Xh", vector);
    RaiseFault("%s%s reached %04X:%04X, which holds %02X %02X %02X %02X %02X %02X %02X%s",
               EntryName(vector, far), where, target.Segment(), target.Offset(), b[0], b[1],
               b[2], b[3], b[4], b[5], b[6],
               stub ? (far ? " (an interrupt stub)" : " (a far-call stub)") : "");
  }
  const uint16_t callerFlags = flags_;
  // The routine sees the status bits from regs and the remaining bits from the caller's live
  // flags, taken before an interrupt entry clears IF and TF.
  regs.flags = static_cast<uint16_t>((regs.flags & flag::kStatus) | (callerFlags & ~flag::kStatus) |
                                     flag::kReserved1);
  if (entry == Entry::kInterrupt) {
    flags_ = static_cast<uint16_t>(flags_ & ~(flag::kInterrupt | flag::kTrap));
  }
  // Done in a destructor so that the caller's bits also come back when the routine throws. A
  // handler entered with IF cleared thus returns to a caller whose IF is set again.
  struct Restore {
    uint16_t& live;
    uint16_t caller;
    ~Restore() { live = static_cast<uint16_t>((live & ~kCallerKeeps) | (caller & kCallerKeeps)); }
  } restore{flags_, callerFlags};
  machine_.Routines().Call(stub->ref, regs, target);
  // Status bits set by the routine, such as carry, reach the caller; its changes to other bits of
  // regs.flags do not.
  regs.flags = static_cast<uint16_t>((regs.flags & flag::kStatus) | (callerFlags & ~flag::kStatus) |
                                     flag::kReserved1);
}

uint16_t Cpu::Pushf() const {
  // The top bits tell programs the processor class: live flags of 0202h read as F202h on an 8086
  // and 0202h on a 286.
  uint16_t f = static_cast<uint16_t>((flags_ | flag::kReserved1) & ~kAlwaysZero);
  switch (class_) {
    case CpuClass::k8086:
      return static_cast<uint16_t>(f | kUpperNibble);
    case CpuClass::k286:
      return static_cast<uint16_t>(f & ~kUpperNibble);
    case CpuClass::k386:
      return static_cast<uint16_t>(f & ~flag::kBit15);
  }
  return f;
}

void Cpu::Popf(uint16_t value) {
  switch (class_) {
    case CpuClass::k8086:
      flags_ = value;
      break;
    case CpuClass::k286:  // real mode: IOPL and NT cannot be set
      flags_ = static_cast<uint16_t>(value & ~kUpperNibble);
      break;
    case CpuClass::k386:
      flags_ = static_cast<uint16_t>(value & ~flag::kBit15);
      break;
  }
}

void Cpu::Hlt() { machine_.Halt(); }

uint8_t Cpu::In(uint16_t port) { return machine_.PortRead(port); }
void Cpu::Out(uint16_t port, uint8_t value) { machine_.PortWrite(port, value); }

uint16_t Cpu::InW(uint16_t port) {
  // Read in its own statement so that the low port is accessed before the high one.
  const uint8_t lo = In(port);
  return static_cast<uint16_t>(lo | (In(static_cast<uint16_t>(port + 1)) << 8));
}

void Cpu::OutW(uint16_t port, uint16_t value) {
  Out(port, static_cast<uint8_t>(value));
  Out(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

}  // namespace pc
