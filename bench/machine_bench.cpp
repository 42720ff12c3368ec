// The hot paths every program leans on: one interrupt dispatch through the vector table, one
// INT 21h call through DOS's guards, and an empty keyboard poll.

#include <benchmark/benchmark.h>

#include "platform/bios/bios.h"
#include "platform/dos/dos.h"

namespace {

void BM_InterruptDispatch(benchmark::State& state) {
  pc::VirtualClock clock;
  pc::Machine machine(pc::MachineOptions{}, clock, nullptr);
  pc::Cpu& cpu = machine.GetCpu();
  uint32_t calls = 0;
  cpu.SetVector(0x60, machine.InstallRomRoutine("count", [&](pc::Regs&) { ++calls; }));
  pc::Regs regs;
  for (auto _ : state) {
    cpu.Int(0x60, regs);
    benchmark::DoNotOptimize(calls);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_InterruptDispatch);

// INT 21h 30h (the version): the service point, InDOS, the call record and the dispatch.
void BM_DosCall(benchmark::State& state) {
  pc::VirtualClock clock;
  pc::Machine machine(pc::MachineOptions{}, clock, nullptr);
  bios::InstallBios(machine);
  dos::Dos::Install(machine);
  pc::Cpu& cpu = machine.GetCpu();
  pc::Regs regs;
  for (auto _ : state) {
    regs.ax = 0x3000;
    cpu.Int(0x21, regs);
    benchmark::DoNotOptimize(regs.ax);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_DosCall);

// INT 16h 01h on an empty buffer: the service point, the idle wait (a jump of the virtual
// clock to the next tick) and the tick it delivers.
void BM_EmptyKeyboardPoll(benchmark::State& state) {
  pc::VirtualClock clock;
  pc::Machine machine(pc::MachineOptions{}, clock, nullptr);
  bios::InstallBios(machine);
  pc::Cpu& cpu = machine.GetCpu();
  cpu.Sti();
  pc::Regs regs;
  for (auto _ : state) {
    regs.ax = 0x0100;
    cpu.Int(0x16, regs);
    benchmark::DoNotOptimize(regs.flags);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_EmptyKeyboardPoll);

}  // namespace
