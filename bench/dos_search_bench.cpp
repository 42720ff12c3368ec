// Directory searches through INT 21h 4Eh/4Fh, the way DIR, wildcard COPY and DEL and every
// file picker list a folder. Goal: a whole search of 10,000 files under 0.1 s, growing
// with the folder, not faster.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "platform/bios/bios.h"
#include "platform/dos/dos.h"
#include "platform/dos/file_system.h"
#include "platform/dos/psp.h"

namespace {

namespace stdfs = std::filesystem;

constexpr uint16_t kScratch = 0x8000;
constexpr uint16_t kDtaOffset = 0x0200;

// A machine whose C: is a folder of `files` files named F0000000.TXT on; every hundredth
// one but the last is F*.DAT instead, so that *.DAT matches 99 of 10,000.
class SearchMachine {
 public:
  explicit SearchMachine(int files) : machine_(pc::MachineOptions{}, clock_, nullptr) {
    char folder[] = "/tmp/dos_search_bench_XXXXXX";
    if (mkdtemp(folder) == nullptr) return;
    folder_ = folder;
    for (int i = 0; i < files; ++i) {
      char name[16];
      const bool data = i % 100 == 50 && i < 9900;
      std::snprintf(name, sizeof name, "F%07d.%s", i, data ? "DAT" : "TXT");
      std::ofstream(folder_ / name) << "x";
    }
    bios::InstallBios(machine_);
    dos_ = &dos::Dos::Install(machine_);
    dos::DriveConfig c;
    c.letter = 'C';
    c.hostFolder = folder_;
    dos::FileSystem::Install(*dos_, {c}, 'C', 30);
    machine_.GetCpu().Sti();
    dos_->SetDta(pc::FarPtr(kScratch, kDtaOffset));
  }
  ~SearchMachine() {
    std::error_code ec;
    if (!folder_.empty()) stdfs::remove_all(folder_, ec);
  }
  bool Ready() const { return dos_ != nullptr; }

  // One whole search; returns the entries found.
  int Search(const std::string& pattern) {
    machine_.Mem().WriteBlock(pc::Linear(kScratch, 0), pattern.c_str(), pattern.size() + 1);
    pc::Regs r;
    r.ax = 0x4E00;
    r.ds = kScratch;
    r.dx = 0;
    machine_.GetCpu().Int(0x21, r);
    int found = 0;
    while (!r.Carry()) {
      ++found;
      r = pc::Regs{};
      r.ax = 0x4F00;
      machine_.GetCpu().Int(0x21, r);
    }
    return found;
  }

 private:
  pc::VirtualClock clock_;
  pc::Machine machine_;
  dos::Dos* dos_ = nullptr;
  stdfs::path folder_;
};

SearchMachine& MachineWith(int files) {
  static std::map<int, std::unique_ptr<SearchMachine>> machines;
  auto& m = machines[files];
  if (!m) m = std::make_unique<SearchMachine>(files);
  return *m;
}

// DIR's search: every entry of the folder.
void BM_SearchWholeFolder(benchmark::State& state) {
  SearchMachine& m = MachineWith(static_cast<int>(state.range(0)));
  if (!m.Ready()) return state.SkipWithError("no folder");
  int found = 0;
  for (auto _ : state) found = m.Search("C:\\*.*");
  if (found != state.range(0)) state.SkipWithError("wrong number of entries found");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SearchWholeFolder)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A pattern that matches 99 of 10,000 entries.
void BM_SearchFewMatches(benchmark::State& state) {
  SearchMachine& m = MachineWith(10000);
  if (!m.Ready()) return state.SkipWithError("no folder");
  int found = 0;
  for (auto _ : state) found = m.Search("C:\\*.DAT");
  if (found != 99) state.SkipWithError("wrong number of entries found");
}
BENCHMARK(BM_SearchFewMatches)->Unit(benchmark::kMillisecond);

// One name without wildcards: what an existence check costs in a large folder.
void BM_SearchOneName(benchmark::State& state) {
  SearchMachine& m = MachineWith(10000);
  if (!m.Ready()) return state.SkipWithError("no folder");
  int found = 0;
  for (auto _ : state) found = m.Search("C:\\F0005000.TXT");
  if (found != 1) state.SkipWithError("the file was not found");
}
BENCHMARK(BM_SearchOneName)->Unit(benchmark::kMicrosecond);

}  // namespace
