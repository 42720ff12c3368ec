// Runs a real-clock machine whose program polls INT 16h 01h for a while and prints how much
// of one host core the machine used and how often it woke up. With "hook" the program also
// reads the time (INT 21h 2Ch) and redraws it on the screen each round, as a menu clock
// does. Goal: at most 0.1 % of a core and 20 wake-ups a second either way.
// Usage: idle_cpu [seconds] [bare|hook]

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <cstring>
#include <string>

#include "platform/bios/bios.h"
#include "platform/dos/dos.h"

namespace {
long VoluntarySwitches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}
}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  const bool hook = argc > 2 && std::strcmp(argv[2], "hook") == 0;
  pc::RealClock clock;
  pc::Machine machine(pc::MachineOptions{}, clock, nullptr);
  bios::InstallBios(machine);
  dos::Dos::Install(machine);
  pc::Cpu& cpu = machine.GetCpu();
  cpu.Sti();
  const auto redrawClock = [&] {
    pc::Regs time;
    time.ax = 0x2C00;
    cpu.Int(0x21, time);
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", time.CH(), time.CL(), time.DH());
    for (size_t i = 0; i < std::strlen(text); ++i) {
      machine.Mem().Write8(pc::Linear(0xB800, static_cast<uint16_t>(144 + 2 * i)),
                           static_cast<uint8_t>(text[i]));
    }
  };
  const long switchesBefore = VoluntarySwitches();
  const double cpuBefore = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  uint64_t polls = 0;
  while (std::chrono::steady_clock::now() < end) {
    pc::Regs regs;
    regs.ax = 0x0100;
    cpu.Int(0x16, regs);
    if (hook) redrawClock();
    ++polls;
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double used = CpuSeconds() - cpuBefore;
  const long wakeUps = VoluntarySwitches() - switchesBefore;
  std::printf("%s: %llu polls in %.1f s wall, %.3f s CPU: %.3f %% of one core, %.1f wake-ups a second\n",
              hook ? "hook" : "bare", static_cast<unsigned long long>(polls), wall, used,
              100.0 * used / wall, static_cast<double>(wakeUps) / wall);
  return 0;
}
