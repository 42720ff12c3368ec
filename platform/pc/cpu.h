#pragma once
// The processor as programs use it: interrupts and far calls through memory, the live
// FLAGS word with its processor-class quirks, cli/sti/hlt and the I/O ports.

#include <cstdint>

#include "platform/pc/far_ptr.h"
#include "platform/pc/machine_options.h"
#include "platform/pc/memory.h"
#include "platform/pc/regs.h"

namespace pc {

class Machine;

class Cpu {
 public:
  Cpu(Machine& machine, CpuClass cpuClass);

  // INT n: reads the vector from memory and enters what it points at with IF and TF clear.
  void Int(uint8_t vector, Regs& regs);
  // PUSHF + CALL FAR: how a handler calls the handler it displaced.
  void CallInterruptHandler(FarPtr target, Regs& regs);
  // CALL FAR to a routine that ends with a far return.
  void CallFar(FarPtr target, Regs& regs);

  uint16_t Pushf() const;
  void Popf(uint16_t value);
  void Cli() { flags_ = static_cast<uint16_t>(flags_ & ~flag::kInterrupt); }
  void Sti() { flags_ = static_cast<uint16_t>(flags_ | flag::kInterrupt); }
  bool InterruptsEnabled() const { return (flags_ & flag::kInterrupt) != 0; }
  // Waits for the next interrupt. With interrupts disabled the machine halts for good.
  void Hlt();

  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t value);
  uint16_t InW(uint16_t port);
  void OutW(uint16_t port, uint16_t value);

  Memory& Mem();
  CpuClass Class() const { return class_; }

  FarPtr GetVector(uint8_t vector) const;
  // Sets a vector as a program does (it should hold cli around it; this writes 4 bytes).
  void SetVector(uint8_t vector, FarPtr target);

 private:
  enum class Entry { kInterrupt, kChained, kFar };
  friend class Machine;
  void Enter(FarPtr target, Regs& regs, Entry entry, int vector);
  // Hardware interrupt on scratch registers (machine side).
  void HardwareInterrupt(uint8_t vector);

  Machine& machine_;
  CpuClass class_;
  uint16_t flags_ = flag::kReserved1 | flag::kInterrupt;
};

}  // namespace pc
