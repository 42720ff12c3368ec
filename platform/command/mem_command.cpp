// MEM: the memory control block chain, who owns each block, and what is free.

#include <cstdio>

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
}

}  // namespace command::internal
