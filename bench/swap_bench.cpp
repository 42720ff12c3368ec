// The swap kernel's costs, host time on the harness's virtual clock, with SWAPTEST resident
// at the prompt and a 64 KiB image (/RESERVE=58: S = 65070 bytes; 6 and 512 KB of reserve
// for the growth, S = 11822 and 529966 bytes):
// - one pop-up through EMS, XMS and the disk, from the kernel's first DOS call to its
//   last (swap in, the box, the Esc waiting in the buffer, swap out): the machine thread's
//   CPU time ("Time"; wall_us adds the harness's hand-over of the keys and the host's
//   load). Goal under 2 ms through EMS or XMS, under 10 ms through the disk;
// - the same pop-up as the harness drives it (hotkey and Esc typed, until the prompt is idle
//   again), next to two keys typed at the prompt, which costs the same driving;
// - an INT 16h 01h poll that finds a key, through the kernel's handler and through the BIOS
//   alone. Goal: at most twice the BIOS's cost ("ratio").

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <time.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "platform/command/command_interpreter.h"
#include "platform/harness/harness.h"
#include "platform/pc/bios_data_area.h"
#include "platform/session/session.h"
#include "platform/utilities/utilities.h"
#include "src/prosva/swap_kernel.h"
#include "src/prosva/swaptest.h"

namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

const std::string kBox = "SWAPTEST: Muster in Ordnung - weiter mit Esc";

double Seconds(Steady::duration d) { return std::chrono::duration<double>(d).count(); }

// The calling thread's CPU time: the pop-up runs on the harness's machine thread, which
// also waits there for the harness to hand it the queued Esc; that wait is no work.
double ThreadCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A demo-like station at its prompt with SWAPTEST resident; the kernel's DOS calls pass a
// hook that notes when a pop-up starts (51h, its first) and ends (50h with the interrupted
// PSP, its last).
class Station {
 public:
  explicit Station(const std::string& tail) {
    root_ = fs::temp_directory_path() / ("swap_bench_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "c");
    harness::HarnessOptions options;
    options.machine.emsKiB = 2048;
    options.machine.xmsKiB = 2048;
    h_ = std::make_unique<harness::Harness>(options);
    session::SessionConfig config;
    dos::DriveConfig c;
    c.letter = 'C';
    c.hostFolder = root_ / "c";
    config.drives = {c};
    config.stateFolder = root_ / "state";
    config.machine = options.machine;
    s_ = &session::Session::Boot(h_->GetMachine(), config);
    command::RegisterCommandInterpreter(s_->Dos().Programs());
    utilities::RegisterUtilities(s_->Dos().Programs());
    s_->Dos().Programs().Register(prosva::SwapTestEntry());
    session::Session::WriteProgramFile(root_ / "c", "COMMAND.COM");
    session::Session::WriteProgramFile(root_ / "c", prosva::kSwapTestFileName);
    h_->Start([this](pc::Machine&) { return s_->RunCommand("C:\\COMMAND.COM /P"); });
    h_->RunUntilIdle();
    pc::Machine& m = h_->GetMachine();
    const pc::FarPtr dos = m.GetCpu().GetVector(0x21);
    m.GetCpu().SetVector(0x21, m.InstallRomRoutine("bench pop-up span", [this, &m, dos](pc::Regs& r) {
      if (r.AH() == 0x51 && !inPopup_) {
        inPopup_ = true;
        started_ = Steady::now();
        startedCpu_ = ThreadCpu();
      }
      m.GetCpu().CallInterruptHandler(dos, r);
      if (r.AH() == 0x50 && inPopup_ && r.bx != swapTestPsp_) {
        inPopup_ = false;
        span_ += Steady::now() - started_;
        cpuSpan_ += ThreadCpu() - startedCpu_;
      }
    }));
    h_->TypeText("swaptest" + tail + "\n");
    ok_ = Shows("SWAPTEST resident geladen");
    swapTestPsp_ = ResidentPsp();
  }
  ~Station() {
    h_.reset();
    fs::remove_all(root_);
  }

  bool Ok() const { return ok_ && swapTestPsp_ != 0; }
  bool Shows(const std::string& text) const {
    for (int row = 1; row <= 25; ++row) {
      if (h_->RowText(row).find(text) != std::string::npos) return true;
    }
    return false;
  }
  // The PSP of the resident copy: its MCB is the one named SWAPTEST.
  uint16_t ResidentPsp() const {
    const pc::Memory& mem = h_->GetMachine().Mem();
    uint16_t mcb = dos::kFirstMcbSegment;
    for (int guard = 0; guard < 100; ++guard) {
      const auto& m = mem.View<dos::Mcb>(pc::Linear(mcb, 0));
      if (m.owner.Get() == mcb + 1 && std::string(reinterpret_cast<const char*>(m.name.data()), 8) == "SWAPTEST") {
        return static_cast<uint16_t>(mcb + 1);
      }
      if (m.type == dos::kMcbLast) return 0;
      mcb = static_cast<uint16_t>(mcb + 1 + m.size.Get());
    }
    return 0;
  }
  uint32_t SwapSize() const {
    const uint16_t kernel = static_cast<uint16_t>(swapTestPsp_ + 16 + prosva::layout::kEntryParagraphs);
    return h_->GetMachine().Mem().View<prosva::TsrControl>(pc::Linear(kernel, prosva::layout::kControl)).size.Get();
  }
  // One pop-up with Esc already waiting; false when the box never came.
  bool Popup() {
    h_->Queue("Ctrl+Alt+T");
    h_->Queue("Esc");
    h_->RunUntilIdle();
    return !Shows(kBox);
  }
  void TwoKeys() {
    h_->Queue("a");
    h_->Queue("Backspace");
    h_->RunUntilIdle();
  }
  // Wall time and the machine thread's CPU time of the pop-ups since the last call.
  Steady::duration TakeSpan() { return std::exchange(span_, Steady::duration{}); }
  double TakeCpuSpan() { return std::exchange(cpuSpan_, 0.0); }
  harness::Harness& H() { return *h_; }

 private:
  fs::path root_;
  std::unique_ptr<harness::Harness> h_;
  session::Session* s_ = nullptr;
  bool ok_ = false;
  uint16_t swapTestPsp_ = 0;
  bool inPopup_ = false;
  Steady::time_point started_;
  Steady::duration span_{};
  double startedCpu_ = 0, cpuSpan_ = 0;
};

void SwapOutAndIn(benchmark::State& state, const std::string& tail) {
  Station st(" /RESERVE=" + std::to_string(state.range(0)) + tail);
  if (!st.Ok()) {
    state.SkipWithError("SWAPTEST did not go resident");
    return;
  }
  st.Popup();  // the first pop-up pays for storage coming into use
  st.TakeSpan();
  st.TakeCpuSpan();
  double wall = 0;
  for (auto _ : state) {
    if (!st.Popup()) state.SkipWithError("the box stayed");
    wall += Seconds(st.TakeSpan());
    state.SetIterationTime(st.TakeCpuSpan());
  }
  state.counters["S_bytes"] = st.SwapSize();
  state.counters["wall_us"] = 1e6 * wall / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * st.SwapSize());
}
// The reserve in KB: 58 gives the 64 KiB image; 6 and 512 show how the cost grows with S.
BENCHMARK_CAPTURE(SwapOutAndIn, ems, std::string())->Arg(6)->Arg(58)->Arg(512)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(SwapOutAndIn, xms, std::string(" /NOEMS"))->Arg(6)->Arg(58)->Arg(512)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(SwapOutAndIn, disk, std::string(" /NOEMS /NOXMS"))->Arg(6)->Arg(58)->Arg(512)->UseManualTime()->Unit(benchmark::kMicrosecond);

// What the harness adds around a pop-up: compare with TwoKeysAtThePrompt.
void PopupAsTyped(benchmark::State& state) {
  Station st(" /RESERVE=58");
  if (!st.Ok()) {
    state.SkipWithError("SWAPTEST did not go resident");
    return;
  }
  for (auto _ : state) st.Popup();
}
BENCHMARK(PopupAsTyped)->Unit(benchmark::kMicrosecond);

void TwoKeysAtThePrompt(benchmark::State& state) {
  Station st(" /RESERVE=58");
  for (auto _ : state) st.TwoKeys();
}
BENCHMARK(TwoKeysAtThePrompt)->Unit(benchmark::kMicrosecond);

// INT 16h 01h with a key waiting (so no poll sleeps), through the hooked vector and through
// the handler the kernel found, on the machine's own thread of calls while it is idle.
void KeyPoll(benchmark::State& state) {
  Station st(" /RESERVE=58");
  if (!st.Ok()) {
    state.SkipWithError("SWAPTEST did not go resident");
    return;
  }
  pc::Machine& m = st.H().GetMachine();
  pc::Cpu& cpu = m.GetCpu();
  pc::Memory& mem = m.Mem();
  const uint16_t kernel = static_cast<uint16_t>(st.ResidentPsp() + 16 + prosva::layout::kEntryParagraphs);
  const auto& control = mem.View<prosva::TsrControl>(pc::Linear(kernel, prosva::layout::kControl));
  const pc::FarPtr hooked = cpu.GetVector(0x16);
  const pc::FarPtr bios = control.chain[6].Get();
  // One word in the buffer: 'a'.
  const uint16_t head = mem.Read16(pc::bda::kSegment, pc::bda::kBufferHead);
  mem.Write16(pc::bda::kSegment, head, 0x1E61);
  const auto next = static_cast<uint16_t>(head + 2 == pc::bda::kBufferLimit ? pc::bda::kBufferFirst : head + 2);
  mem.Write16(pc::bda::kSegment, pc::bda::kBufferTail, next);
  constexpr int kPolls = 10'000;
  const auto polls = [&] {
    const auto start = Steady::now();
    for (int i = 0; i < kPolls; ++i) {
      pc::Regs r;
      r.ax = 0x0100;
      cpu.Int(0x16, r);
      benchmark::DoNotOptimize(r.ax);
    }
    return Seconds(Steady::now() - start);
  };
  double plain = 0, through = 0;
  for (auto _ : state) {
    cpu.SetVector(0x16, bios);
    plain += polls();
    cpu.SetVector(0x16, hooked);
    through += polls();
  }
  mem.Write16(pc::bda::kSegment, pc::bda::kBufferTail, head);
  const auto n = static_cast<double>(state.iterations()) * kPolls;
  state.counters["bios_ns"] = 1e9 * plain / n;
  state.counters["hooked_ns"] = 1e9 * through / n;
  state.counters["ratio"] = through / plain;
}
BENCHMARK(KeyPoll)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
