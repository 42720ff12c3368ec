// Programs that do work between keyboard polls, on the real clock: a copy with a progress
// bar that checks for Esc, a search, an animation. Goal: 10,000 rounds of ~10 us work with a
// poll each take at most twice as long as the same rounds without the poll ("ratio").

#include <benchmark/benchmark.h>

#include <chrono>

#include "platform/bios/bios.h"

namespace {

using Steady = std::chrono::steady_clock;
constexpr int kRounds = 10'000;
constexpr auto kWork = std::chrono::microseconds(10);

void Work() {
  const auto end = Steady::now() + kWork;
  while (Steady::now() < end) {
  }
}

double Seconds(Steady::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_WorkBetweenPolls(benchmark::State& state) {
  pc::RealClock clock;
  pc::Machine machine(pc::MachineOptions{}, clock, nullptr);
  bios::InstallBios(machine);
  pc::Cpu& cpu = machine.GetCpu();
  cpu.Sti();
  double withPolls = 0, without = 0;
  for (auto _ : state) {
    const auto start = Steady::now();
    for (int i = 0; i < kRounds; ++i) Work();
    const auto middle = Steady::now();
    for (int i = 0; i < kRounds; ++i) {
      Work();
      pc::Regs regs;
      regs.ax = 0x0100;
      cpu.Int(0x16, regs);
    }
    const auto end = Steady::now();
    without += Seconds(middle - start);
    withPolls += Seconds(end - middle);
  }
  state.counters["without_polls_ms"] = 1000 * without / static_cast<double>(state.iterations());
  state.counters["with_polls_ms"] = 1000 * withPolls / static_cast<double>(state.iterations());
  state.counters["ratio"] = withPolls / without;
}
BENCHMARK(BM_WorkBetweenPolls)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
