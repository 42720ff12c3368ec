// Runs a real-clock machine whose program polls INT 16h 01h for a while and prints how much
// of one host core the machine used. The goal is well under 1 %.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/bios/bios.h"

namespace {
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}
}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  pc::RealClock clock;
  pc::Machine machine(pc::MachineOptions{}, clock, nullptr);
  bios::InstallBios(machine);
  pc::Cpu& cpu = machine.GetCpu();
  cpu.Sti();
  const double cpuBefore = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  uint64_t polls = 0;
  while (std::chrono::steady_clock::now() < end) {
    pc::Regs regs;
    regs.ax = 0x0100;
    cpu.Int(0x16, regs);
    ++polls;
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double used = CpuSeconds() - cpuBefore;
  std::printf("%llu polls in %.1f s wall, %.3f s CPU: %.2f %% of one core\n",
              static_cast<unsigned long long>(polls), wall, used, 100.0 * used / wall);
  return 0;
}
