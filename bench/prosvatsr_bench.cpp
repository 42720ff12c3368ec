// PROSVATS's pop-up at ANNA's station, through each storage: in virtual time, the hotkey
// to the information window on the page (goal at most one tick, 55 ms) at the prompt, over
// CRTDEMO and over a loop of INT 15h delays; in host time, the key to the first frame with
// the window and the last Esc to the interrupted screen back (goal under 5 ms each through
// EMS or XMS, under 15 ms through the disk).

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "tests/src/prosva/tsr_station.h"

namespace {

using Clock = std::chrono::steady_clock;
using prosva_test::kInfoRow;
using prosva_test::TsrStation;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Storage {
  const char* name;
  uint32_t emsKiB, xmsKiB;
};
constexpr Storage kStorages[] = {{"EMS", 1024, 4096}, {"XMS", 0, 4096}, {"Platte", 0, 0}};
const char* const kOver[] = {"", "crtdemo", "delays"};

int Delays(dos::ProgramContext& c) {
  for (;;) {
    pc::Regs r;
    r.ax = 0x8600;
    r.dx = 10000;
    c.cpu.Int(0x15, r);
  }
}

void Popup(benchmark::State& state) {
  const Storage& storage = kStorages[state.range(0)];
  const std::string over = kOver[state.range(1)];
  state.SetLabel(storage.name + std::string(over.empty() ? " Prompt" : " " + over));
  double virtualMs = 0, backMs = 0, worstVirtualMs = 0;
  for (auto _ : state) {
    TsrStation st;
    st.programs["DELAYS.EXE"] = prosva_test::TestProgram{Delays, {}};
    prosva_test::StationOptions o;
    o.emsKiB = storage.emsKiB;
    o.xmsKiB = storage.xmsKiB;
    st.Boot(o);
    st.Command("prosvats");
    st.h->TypeText("cls\n");
    // Queued, since a program that never waits for a key gives no idle point.
    if (!over.empty()) st.h->QueueText(over + "\n");
    st.h->RunFor(std::chrono::milliseconds(300));
    const TsrStation::Display before = st.Look();
    const pc::Nanos pressed = st.h->Now();
    const Clock::time_point key = Clock::now();
    st.h->Queue("Ctrl+Alt+P");
    for (int ms = 0; ms < 200 && !st.Shows(kInfoRow); ++ms) st.h->RunFor(std::chrono::milliseconds(1));
    const Clock::time_point shown = Clock::now();
    if (!st.Shows(kInfoRow)) state.SkipWithError("no information window");
    const double v = std::chrono::duration<double, std::milli>(st.h->Now() - pressed).count();
    virtualMs += v;
    worstVirtualMs = std::max(worstVirtualMs, v);
    st.h->Queue("Esc");
    st.h->RunFor(std::chrono::milliseconds(100));
    const Clock::time_point escape = Clock::now();
    st.h->Queue("Esc");
    for (int ms = 0; ms < 200 && !(st.Look() == before); ++ms) st.h->RunFor(std::chrono::milliseconds(1));
    const Clock::time_point back = Clock::now();
    if (!(st.Look() == before)) state.SkipWithError("the screen did not come back");
    backMs += 1000 * Seconds(back - escape);
    state.SetIterationTime(Seconds(shown - key));
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["virtuell_ms"] = virtualMs / n;
  state.counters["virtuell_max_ms"] = worstVirtualMs;
  state.counters["Esc_zurueck_ms"] = backMs / n;
}
BENCHMARK(Popup)
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2}})
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
