// QUILLO's two waits a user feels: from the start to the server list on the screen (the
// product window's key included), with 2 servers and with 200, of which the list keeps what
// the fixed block holds (goal under 20 ms); and from Ctrl+Return in the name box to the
// interpreter's first instruction (goal under 5 ms). Host time, on the harness's virtual clock.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "tests/src/quillo/login_station.h"

namespace {

using Clock = std::chrono::steady_clock;

quillo_test::StationSetup Servers(int count) {
  quillo_test::StationSetup setup;
  setup.servers.clear();
  for (int i = 1; i <= count; ++i) setup.servers.push_back("SERVER_" + std::to_string(i));
  return setup;
}

void StartToServerList(benchmark::State& state) {
  for (auto _ : state) {
    quillo_test::LoginStation st(Servers(static_cast<int>(state.range(0))));
    const Clock::time_point start = Clock::now();
    st.Start();
    st.h.Type("Space");
    const Clock::time_point drawn = Clock::now();
    if (st.h.RowText(8).find("SERVER_1") == std::string::npos) state.SkipWithError("no server list");
    state.SetIterationTime(std::chrono::duration<double>(drawn - start).count());
  }
}
BENCHMARK(StartToServerList)->Arg(2)->Arg(100)->Arg(200)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// Notes the host time it was started at.
class StartStamp final : public dos::Program {
 public:
  explicit StartStamp(Clock::time_point& at) : at_(at) {}
  int Main(dos::ProgramContext&) override {
    at_ = Clock::now();
    return 0;
  }

 private:
  Clock::time_point& at_;
};

void CtrlReturnToInterpreter(benchmark::State& state) {
  for (auto _ : state) {
    Clock::time_point started{};
    quillo_test::StationSetup setup = Servers(2);
    setup.comspec = "C:\\STAMP.EXE";
    dos::ProgramImage image;
    image.maxExtraParagraphs = 0;
    setup.programs.push_back({"STAMP.EXE", image, [&started] { return std::make_shared<StartStamp>(started); }});
    quillo_test::LoginStation st(setup);
    st.Start();
    st.h.Type("Space");
    st.h.Type("Enter");
    st.h.TypeText("anna");
    const Clock::time_point pressed = Clock::now();
    st.h.Type("Ctrl+Enter");
    if (started == Clock::time_point{}) state.SkipWithError("the interpreter did not start");
    state.SetIterationTime(std::chrono::duration<double>(started - pressed).count());
  }
}
BENCHMARK(CtrlReturnToInterpreter)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
