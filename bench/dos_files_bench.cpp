// File calls that go through the drive folder and the attribute table: 43h 01h (ATTRIB),
// 43h 00h, and 3Dh/3Eh on an upper-case and on a lower-case host name. Goal: a change grows
// with the table (it rewrites it), a look-up of one file by name does not grow with it, an
// open by a lower-case name grows with the folder; none faster.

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
constexpr uint16_t kHandles = 0x0400;

// C: holds `files` files F0000000.TXT on, every one of them read-only in the table, and one
// lower-case file low.txt.
class FilesMachine {
 public:
  explicit FilesMachine(int files) : machine_(pc::MachineOptions{}, clock_, nullptr) {
    char folder[] = "/tmp/dos_files_bench_XXXXXX";
    if (mkdtemp(folder) == nullptr) return;
    folder_ = folder;
    std::ofstream table(folder_ / dos::AttributeStore::kFileName);
    for (int i = 0; i < files; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "F%07d.TXT", i);
      std::ofstream(folder_ / name) << "x";
      table << "21\t" << name << "\n";
    }
    std::ofstream(folder_ / "low.txt") << "x";
    bios::InstallBios(machine_);
    dos_ = &dos::Dos::Install(machine_);
    dos::DriveConfig c;
    c.letter = 'C';
    c.hostFolder = folder_;
    files_ = &dos::FileSystem::Install(*dos_, {c}, 'C', 30);
    // A process with a handle table, as the loader makes one.
    const uint16_t psp = kScratch + 0x100;
    dos::Psp& p = machine_.Mem().View<dos::Psp>(pc::Linear(psp, 0));
    p.handles.fill(dos::kClosedHandle);
    p.handleCount.Set(dos::kDefaultHandleCount);
    p.handleTable.Set(pc::FarPtr(psp, 0x18));
    p.parent.Set(psp);
    files_->ProcessCreated(0, psp);
    dos_->SetCurrentPsp(psp);
    machine_.GetCpu().Sti();
  }
  ~FilesMachine() {
    std::error_code ec;
    if (!folder_.empty()) stdfs::remove_all(folder_, ec);
  }
  bool Ready() const { return files_ != nullptr; }

  pc::Regs PathCall(uint16_t ax, const std::string& path, uint16_t cx = 0) {
    machine_.Mem().WriteBlock(pc::Linear(kScratch, 0), path.c_str(), path.size() + 1);
    pc::Regs r;
    r.ax = ax;
    r.cx = cx;
    r.ds = kScratch;
    r.dx = 0;
    machine_.GetCpu().Int(0x21, r);
    return r;
  }
  bool OpenClose(const std::string& path) {
    const pc::Regs o = PathCall(0x3D00, path);
    if (o.Carry()) return false;
    pc::Regs c;
    c.ax = 0x3E00;
    c.bx = o.ax;
    machine_.GetCpu().Int(0x21, c);
    return !c.Carry();
  }

 private:
  pc::VirtualClock clock_;
  pc::Machine machine_;
  dos::Dos* dos_ = nullptr;
  dos::FileSystem* files_ = nullptr;
  stdfs::path folder_;
};

FilesMachine& MachineWith(int files) {
  static std::map<int, std::unique_ptr<FilesMachine>> machines;
  auto& m = machines[files];
  if (!m) m = std::make_unique<FilesMachine>(files);
  return *m;
}

// ATTRIB +R / -R of one file: the lock, the table read, a new table written and renamed.
void BM_ChangeAttributes(benchmark::State& state) {
  FilesMachine& m = MachineWith(static_cast<int>(state.range(0)));
  if (!m.Ready()) return state.SkipWithError("no folder");
  uint16_t value = 0x20;
  for (auto _ : state) {
    value ^= 0x01;
    if (m.PathCall(0x4301, "C:\\F0000000.TXT", value).Carry()) {
      return state.SkipWithError("43h 01h failed");
    }
  }
}
BENCHMARK(BM_ChangeAttributes)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// 43h 00h of one file after another, as a program checks a list of names: the table is not
// read again while no one changes it.
void BM_AttributesOfOneFileAfterAnother(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  FilesMachine& m = MachineWith(files);
  if (!m.Ready()) return state.SkipWithError("no folder");
  // F0000000.TXT is the one the change benchmark toggles.
  int next = 1;
  for (auto _ : state) {
    char name[24];
    std::snprintf(name, sizeof name, "C:\\F%07d.TXT", next);
    next = next % (files - 1) + 1;
    const pc::Regs r = m.PathCall(0x4300, name);
    if (r.Carry() || (r.cx & 0x01) == 0) return state.SkipWithError("43h 00h failed");
  }
}
BENCHMARK(BM_AttributesOfOneFileAfterAnother)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);

// Open and close through the drive folder's descriptor: the host name is found directly.
void BM_OpenUpperCaseName(benchmark::State& state) {
  FilesMachine& m = MachineWith(static_cast<int>(state.range(0)));
  if (!m.Ready()) return state.SkipWithError("no folder");
  for (auto _ : state) {
    if (!m.OpenClose("C:\\F0000050.TXT")) return state.SkipWithError("open failed");
  }
}
BENCHMARK(BM_OpenUpperCaseName)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A host name in lower case is looked for among all entries (its case twins included).
void BM_OpenLowerCaseName(benchmark::State& state) {
  FilesMachine& m = MachineWith(static_cast<int>(state.range(0)));
  if (!m.Ready()) return state.SkipWithError("no folder");
  for (auto _ : state) {
    if (!m.OpenClose("C:\\LOW.TXT")) return state.SkipWithError("open failed");
  }
}
BENCHMARK(BM_OpenLowerCaseName)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
