// Runs the screen saver on a real-clock machine with the mouse driver loaded for a while and
// prints how much of one host core it used. Its 10 ms pauses are BIOS waits, so the goal is
// under 1 % of a core. Usage: saver_idle_cpu [seconds]

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench/bench_program.h"
#include "src/dialogs/menu_bar.h"
#include "src/menu/idle_saver.h"
#include "src/menu/shell_state.h"
#include "src/screen/colour_table.h"
#include "src/screen/window_stack.h"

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
  double used = 0;
  double wall = 0;
  int places = 0;
  bench_program::RunInProgram(
      [&](screen::Crt& crt, runtime::Runtime& rt, screen::CrtFaults& faults) {
        const screen::ColourTable colours;
        screen::WindowStack windows(rt, crt, faults, colours);
        dialogs::MenuBar bar(rt, crt, faults, windows, colours);
        menu::ShellState shell;
        shell.IdleLimit = 0;  // the saver at the first poll
        menu::IdleSaver saver(rt, shell, crt, faults, windows, colours, bar);
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::seconds(seconds);
        // Each new place writes the hint; past the end that write also types a key (INT 16h
        // 05h), which wakes the saver.
        crt.SetWriteHook([&] {
          saver.ResetIdle();
          if (saver.SaverActive()) ++places;
          if (std::chrono::steady_clock::now() < end) return;
          pc::Regs key;
          key.SetAH(0x05);
          key.cx = 0x1C0D;
          rt.Cpu().Int(0x16, key);
        });
        const double cpuBefore = CpuSeconds();
        saver.IdleHook();
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        used = CpuSeconds() - cpuBefore;
      },
      clock, true);
  std::printf("%d hint places in %.1f s wall, %.3f s CPU: %.2f %% of one core\n", places, wall, used,
              100.0 * used / wall);
  return 0;
}
