// PROSVA's waits on the demo network at ANNA's station: from the program's start to the
// information window drawn (goal under 20 ms); and what the resident build pays at every
// hotkey, the dialog's set-up to the information window plus its clean-up after Esc on the
// port box (goal under 2 ms together). Host time, on the harness's virtual clock.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "tests/src/prosva/capture_tool_station.h"

namespace {

using Clock = std::chrono::steady_clock;
using prosva_test::CaptureToolStation;
using prosva_test::kProsva;

constexpr uint8_t kSetCursorShape = 0x01;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void StartToInformationWindow(benchmark::State& state) {
  for (auto _ : state) {
    CaptureToolStation st;
    st.Boot();
    const Clock::time_point start = Clock::now();
    st.Run({kProsva});
    const Clock::time_point drawn = Clock::now();
    if (!st.Shows("Prosva V1.12       ")) state.SkipWithError("no information window");
    state.SetIterationTime(Seconds(drawn - start));
  }
}
BENCHMARK(StartToInformationWindow)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// The set-up is timed from the dialog's first cursor call (its third step, the first two
// are two video reads) to the information window; the clean-up from Esc on the box to the
// program's end, which adds only the run-time library's exit.
void DialogSetUpAndCleanUp(benchmark::State& state) {
  for (auto _ : state) {
    CaptureToolStation st;
    st.Boot();
    Clock::time_point setUp{};
    st.Run({kProsva}, [&setUp](pc::Machine& m, session::Session& s) {
      pc::Cpu& cpu = m.GetCpu();
      const pc::FarPtr bios = cpu.GetVector(0x10);
      cpu.SetVector(0x10, s.Dos().InstallRoutine("bench video hook", [&cpu, &setUp, bios](pc::Regs& r) {
        if (r.AH() == kSetCursorShape && setUp == Clock::time_point{}) setUp = Clock::now();
        cpu.CallInterruptHandler(bios, r);
      }));
    });
    const Clock::time_point drawn = Clock::now();
    st.Keys({"Space"});
    if (!st.Shows("LPT1 Queue Zuweisung")) state.SkipWithError("no port box");
    const Clock::time_point escape = Clock::now();
    st.Keys({"Esc"});
    const Clock::time_point ended = Clock::now();
    if (st.h_->Outcome().end != pc::RunEnd::kExited) state.SkipWithError("the program did not end");
    state.SetIterationTime(Seconds(drawn - setUp) + Seconds(ended - escape));
  }
}
BENCHMARK(DialogSetUpAndCleanUp)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
