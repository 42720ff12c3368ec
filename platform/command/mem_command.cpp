// MEM: the memory control block chain, who owns each block, and what is free, with the
// expanded and extended memory when their drivers answer.

#include <cstdio>
#include <optional>

#include "platform/command/internal_commands.h"
#include "platform/command/messages.h"
#include "platform/command/shell.h"
#include "platform/dos/psp.h"

namespace command::internal {

namespace {
constexpr int kMaxBlocks = 4096;
constexpr uint16_t kPspEnvironment = 0x2C;
using namespace pc::literals;

std::string OwnerName(const pc::Memory& mem, uint16_t owner) {
  if (owner == dos::kOwnerFree) return std::string(msg::kMemFree);
  if (owner == dos::kOwnerDos) return std::string(msg::kMemDos);
  const auto& mcb = mem.View<dos::Mcb>(pc::Linear(static_cast<uint16_t>(owner - 1), 0));
  std::string name(mcb.name.begin(), mcb.name.end());
  name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
  return name.empty() ? "?" : name;
}

// The free expanded memory in bytes, when an EMS driver answers INT 67h 42h.
std::optional<uint32_t> EmsFreeBytes(pc::Cpu& cpu) {
  constexpr uint8_t kPageCount = 0x42;
  constexpr uint32_t kPageBytes = 16384;
  constexpr uint8_t kIret = 0xCF;
  // A vector nobody serves is nil or points at a lone IRET.
  const pc::FarPtr vector = cpu.GetVector(0x67);
  if (vector.IsNull() || cpu.Mem().Read8(vector.ToLinear()) == kIret) return std::nullopt;
  pc::Regs r;
  r.SetAH(kPageCount);
  cpu.Int(0x67, r);
  if (r.AH() != 0) return std::nullopt;
  return uint32_t{r.bx} * kPageBytes;
}

// The largest free extended memory block in bytes, asked of the driver's entry (08h) as
// every program finds it: INT 2Fh 4300h, then 4310h.
std::optional<uint32_t> XmsLargestBytes(pc::Cpu& cpu) {
  constexpr uint16_t kInstallationCheck = 0x4300, kGetEntry = 0x4310;
  constexpr uint8_t kInstalled = 0x80, kQueryFree = 0x08, kNoMemory = 0xA0;
  pc::Regs r;
  r.ax = kInstallationCheck;
  cpu.Int(0x2F, r);
  if (r.AL() != kInstalled) return std::nullopt;
  r = pc::Regs{};
  r.ax = kGetEntry;
  cpu.Int(0x2F, r);
  const pc::FarPtr entry(r.es, r.bx);
  r = pc::Regs{};
  r.SetAH(kQueryFree);
  cpu.CallFar(entry, r);
  if (r.ax == 0 && r.BL() != kNoMemory) return std::nullopt;
  return uint32_t{r.ax} * 1024u;
}
}  // namespace

void Mem(Shell& shell, std::string_view) {
  const pc::Memory& mem = shell.Dos().Mem();
  const pc::FarPtr lists = shell.Dos().ListOfLists();
  uint16_t segment = mem.Read16(lists.ToLinear() - 2);
  shell.Line();
  shell.Line(msg::kMemHeader);
  uint32_t totalFree = 0, largest = 0;
  for (int i = 0; i < kMaxBlocks; ++i) {
    const auto& mcb = mem.View<dos::Mcb>(pc::Linear(segment, 0));
    const uint16_t owner = mcb.owner.Get();
    const uint32_t bytes = uint32_t{mcb.size.Get()} * 16u;
    const auto block = static_cast<uint16_t>(segment + 1);
    std::string name = OwnerName(mem, owner);
    if (owner > dos::kOwnerDos && owner != block &&
        mem.Read16(pc::Linear(owner, kPspEnvironment)) == block) {
      name += " (Umgebung)"_cp437;
    }
    char row[80];
    std::snprintf(row, sizeof row, " %04Xh  %8lu   %s", block, static_cast<unsigned long>(bytes),
                  name.c_str());
    shell.Line(row);
    if (owner == dos::kOwnerFree) {
      totalFree += bytes;
      if (bytes > largest) largest = bytes;
    }
    if (mcb.type != dos::kMcbMiddle) break;
    segment = static_cast<uint16_t>(segment + 1 + mcb.size.Get());
  }
  char line[80];
  shell.Line();
  std::snprintf(line, sizeof line, "%10lu", static_cast<unsigned long>(totalFree));
  shell.Line(line + std::string(msg::kMemTotalFree));
  std::snprintf(line, sizeof line, "%10lu", static_cast<unsigned long>(largest));
  shell.Line(line + std::string(msg::kMemLargest));
  pc::Cpu& cpu = shell.Dos().Cpu();
  if (const auto ems = EmsFreeBytes(cpu)) {
    std::snprintf(line, sizeof line, "%10lu", static_cast<unsigned long>(*ems));
    shell.Line(line + std::string(msg::kMemEmsFree));
  }
  if (const auto xms = XmsLargestBytes(cpu)) {
    std::snprintf(line, sizeof line, "%10lu", static_cast<unsigned long>(*xms));
    shell.Line(line + std::string(msg::kMemXmsLargest));
  }
}

}  // namespace command::internal
