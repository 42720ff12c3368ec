/*
 * Keeps the environment twice: as a list of NAME=value strings to search and change, and as the
 * block in DOS memory that the PSP points to. Init has to come first, to take over the inherited
 * strings and allocate the block. Set changes the list and writes the whole block anew, while Get
 * reads the list alone.
 */
#include "platform/command/environment.h"

#include <algorithm>

#include "platform/dos/psp.h"

namespace command {

namespace {
constexpr uint16_t kPspEnvironment = 0x2C;
constexpr size_t kMaxString = 0x8000;
}  // namespace

std::vector<std::string> Environment::Read(const pc::Memory& mem, uint16_t segment) {
  std::vector<std::string> out;
  if (segment == 0) return out;
  uint32_t at = pc::Linear(segment, 0);
  const uint32_t limit = at + kMaxString;
  // An empty string closes the block, and what follows it is not read. The limit ends the scan
  // after 32 KB if no such end turns up.
  while (at < limit && mem.Read8(at) != 0) {
    std::string s = mem.ReadAsciiz(at, kMaxString);
    at += static_cast<uint32_t>(s.size()) + 1;
    out.push_back(std::move(s));
  }
  return out;
}

bool Environment::Init(DosApi& dos, uint16_t psp, uint16_t inherited, uint16_t size) {
  mem_ = &dos.Mem();
  strings_ = Read(*mem_, inherited);
  const size_t need = Bytes(strings_);
  // The size asked for, or the strings rounded up to full paragraphs if that is more: 300 bytes
  // need (300 + 15) / 16 * 16 = 304.
  size_ = static_cast<uint16_t>(std::max<size_t>(size, (need + 15) / 16 * 16));
  const auto block = dos.Allocate(static_cast<uint16_t>((size_ + 15u) / 16u));
  if (!block) return false;
  segment_ = *block;
  WriteBlock();
  // Freed only once its strings are copied and the new block exists; if the allocation fails, the
  // PSP keeps the inherited block.
  if (inherited != 0) dos.Free(inherited);
  mem_->Write16(pc::Linear(psp, kPspEnvironment), segment_);
  return true;
}

std::optional<std::string> Environment::Get(std::string_view upperName) const {
  for (const std::string& s : strings_) {
    const size_t eq = s.find('=');
    if (eq != std::string::npos && std::string_view(s).substr(0, eq) == upperName) {
      return s.substr(eq + 1);
    }
  }
  return std::nullopt;
}

bool Environment::Set(std::string_view upperName, std::string_view value) {
  std::vector<std::string> next;
  for (const std::string& s : strings_) {
    const size_t eq = s.find('=');
    if (eq != std::string::npos && std::string_view(s).substr(0, eq) == upperName) continue;
    next.push_back(s);
  }
  if (!value.empty()) next.push_back(std::string(upperName) + "=" + std::string(value));
  // The change is made on a copy, so one that does not fit leaves list and block as they were.
  if (Bytes(next) > size_) return false;
  strings_ = std::move(next);
  WriteBlock();
  return true;
}

size_t Environment::Bytes(const std::vector<std::string>& strings) const {
  size_t n = 1;  // the closing zero
  for (const std::string& s : strings) n += s.size() + 1;
  return n;
}

void Environment::WriteBlock() {
  if (mem_ == nullptr || segment_ == 0) return;
  uint32_t at = pc::Linear(segment_, 0);
  // The fill supplies the zero after each string and the one that closes the block.
  mem_->Fill(at, 0, size_);
  for (const std::string& s : strings_) {
    mem_->WriteBlock(at, s.data(), s.size());
    at += static_cast<uint32_t>(s.size()) + 1;
  }
}

}  // namespace command
