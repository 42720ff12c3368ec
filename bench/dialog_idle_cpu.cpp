// Runs a real-clock machine whose program waits in a choice box with the mouse driver loaded
// (the box polls the keys and the mouse on every pass, the tick samples the mouse) and prints
// how much of one host core it used and how often it woke up. The goal is at most 0.1 % of a
// core and 20 wake-ups a second, as for the prompt.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench/bench_program.h"
#include "src/dialogs/choice_box.h"
#include "src/dialogs/menu_bar.h"
#include "src/screen/colour_table.h"
#include "src/screen/window_stack.h"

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
  pc::RealClock clock;
  double used = 0;
  double wall = 0;
  long wakeUps = 0;
  unsigned long long polls = 0;
  bench_program::RunInProgram(
      [&](screen::Crt& crt, runtime::Runtime& rt, screen::CrtFaults& faults) {
        const screen::ColourTable colours;
        screen::WindowStack windows(rt, crt, faults, colours);
        dialogs::MenuBar bar(rt, crt, faults, windows, colours);
        dialogs::ChoiceBox box(rt, crt, faults, windows, colours);
        for (int i = 1; i <= 8; ++i) box.ChoiceAdd("@Eintrag " + std::to_string(i), "Hilfe", true);
        const double cpuBefore = CpuSeconds();
        const long switchesBefore = VoluntarySwitches();
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::seconds(seconds);
        // The clock as the idle hook, as the capture tool has it; at the end a mouse-made Esc.
        crt.SetIdleHook([&] {
          ++polls;
          bar.ShowClock();
          if (std::chrono::steady_clock::now() < end) return;
          crt.Mouse().pendingKey = screen::key::kEsc;
          crt.Mouse().keyPending = 1;
        });
        uint8_t x = 20, y = 5, pos = 1, exitKey = 0;
        bool moved = false;
        int windowId = 0;
        box.ChoiceRun(x, y, true, moved, 30, pos, true, exitKey, windowId, "");
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        used = CpuSeconds() - cpuBefore;
        wakeUps = VoluntarySwitches() - switchesBefore;
      },
      clock, true, true);
  std::printf("%llu polls in %.1f s wall, %.3f s CPU: %.3f %% of one core, %.1f wake-ups a second\n", polls, wall,
              used, 100.0 * used / wall, static_cast<double>(wakeUps) / wall);
  return 0;
}
