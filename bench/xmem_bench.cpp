// The memory drivers' hot calls: what a swapping program pays per 16 KiB page and per
// block move, and what MEM and the start-up checks pay to ask how much is free.

#include <benchmark/benchmark.h>

#include "platform/bios/bios.h"
#include "platform/dos/dos.h"
#include "platform/xmem/ems.h"
#include "platform/xmem/xms.h"

namespace {

struct Pc {
  Pc() : machine(pc::MachineOptions{}, clock, nullptr) {
    bios::InstallBios(machine);
    dos = &dos::Dos::Install(machine);
  }
  pc::VirtualClock clock;
  pc::Machine machine;
  dos::Dos* dos = nullptr;
};

// 44h alternating two logical pages at physical page 0: each call stores the frame back
// and brings the other page in.
void BM_EmsMapOnePage(benchmark::State& state) {
  Pc pc;
  xmem::Ems::Install(*pc.dos, 1024);
  pc::Cpu& cpu = pc.machine.GetCpu();
  pc::Regs r;
  r.SetAH(xmem::ems::kAllocate);
  r.bx = 2;
  cpu.Int(0x67, r);
  const uint16_t handle = r.dx;
  uint16_t page = 0;
  for (auto _ : state) {
    r.SetAH(xmem::ems::kMap);
    r.SetAL(0);
    r.bx = page;
    r.dx = handle;
    cpu.Int(0x67, r);
    page ^= 1;
    benchmark::DoNotOptimize(r.ax);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * xmem::kEmsPageBytes);
}
BENCHMARK(BM_EmsMapOnePage);

void BM_EmsPageCount(benchmark::State& state) {
  Pc pc;
  xmem::Ems::Install(*pc.dos, 1024);
  pc::Cpu& cpu = pc.machine.GetCpu();
  pc::Regs r;
  for (auto _ : state) {
    r.SetAH(xmem::ems::kPageCount);
    cpu.Int(0x67, r);
    benchmark::DoNotOptimize(r.bx);
  }
}
BENCHMARK(BM_EmsPageCount);

pc::FarPtr XmsEntry(pc::Cpu& cpu) {
  pc::Regs r;
  r.ax = 0x4310;
  cpu.Int(0x2F, r);
  return pc::FarPtr(r.es, r.bx);
}

// 43h and 45h of a run of pages: what a swapping program pays to set up and give back its
// storage, which grows with the pages (each starts as zeros).
void BM_EmsAllocateAndFree(benchmark::State& state) {
  Pc pc;
  xmem::Ems::Install(*pc.dos, 32768);
  pc::Cpu& cpu = pc.machine.GetCpu();
  pc::Regs r;
  for (auto _ : state) {
    r.SetAH(xmem::ems::kAllocate);
    r.bx = static_cast<uint16_t>(state.range(0));
    cpu.Int(0x67, r);
    r.SetAH(xmem::ems::kFree);
    cpu.Int(0x67, r);
    benchmark::DoNotOptimize(r.ax);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_EmsAllocateAndFree)->Arg(10)->Arg(100)->Arg(1000)->Complexity();

// 0Bh from conventional memory into a block: 100, 1000, 10000 bytes and the 64 KiB of a
// swapping program's move.
void BM_XmsMove(benchmark::State& state) {
  Pc pc;
  xmem::Xms::Install(*pc.dos, 4096);
  pc::Cpu& cpu = pc.machine.GetCpu();
  const pc::FarPtr entry = XmsEntry(cpu);
  pc::Regs r;
  r.SetAH(xmem::xms::kAllocate);
  r.dx = 64;
  cpu.CallFar(entry, r);
  constexpr uint16_t kRecord = 0x9000;
  pc::Memory& mem = pc.machine.Mem();
  const uint32_t at = pc::Linear(kRecord, 0);
  mem.Write32(at, static_cast<uint32_t>(state.range(0)));
  mem.Write16(at + 4, 0);
  mem.Write32(at + 6, pc::FarPtr(0x2000, 0).Value());
  mem.Write16(at + 10, r.dx);
  mem.Write32(at + 12, 0);
  for (auto _ : state) {
    r.SetAH(xmem::xms::kMove);
    r.ds = kRecord;
    r.si = 0;
    cpu.CallFar(entry, r);
    benchmark::DoNotOptimize(r.ax);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_XmsMove)->Arg(100)->Arg(1000)->Arg(10000)->Arg(65536)->Complexity();

void BM_XmsQueryFree(benchmark::State& state) {
  Pc pc;
  xmem::Xms::Install(*pc.dos, 4096);
  pc::Cpu& cpu = pc.machine.GetCpu();
  const pc::FarPtr entry = XmsEntry(cpu);
  pc::Regs r;
  for (auto _ : state) {
    r.SetAH(xmem::xms::kQueryFree);
    cpu.CallFar(entry, r);
    benchmark::DoNotOptimize(r.ax);
  }
}
BENCHMARK(BM_XmsQueryFree);

}  // namespace
