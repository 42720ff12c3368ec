#pragma once
// The interpreter's environment: the strings it keeps in its own block of the size /E
// asked for. Every change is written through to the block, which EXEC gives the children.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/command/dos_api.h"

namespace command {

constexpr uint16_t kDefaultEnvironmentSize = 256;
constexpr uint16_t kMinEnvironmentSize = 160;
constexpr uint16_t kMaxEnvironmentSize = 32768;

class Environment {
 public:
  // Takes the strings of the block at `inherited` into a block of `size` bytes of its own
  // (allocated through 48h) and makes it the PSP's environment.
  bool Init(DosApi& dos, uint16_t psp, uint16_t inherited, uint16_t size);

  uint16_t Segment() const { return segment_; }
  const std::vector<std::string>& Strings() const { return strings_; }
  std::optional<std::string> Get(std::string_view upperName) const;
  // Sets or (empty value) removes NAME; false when the block has no room.
  bool Set(std::string_view upperName, std::string_view value);

  // The strings of a block as they stand in memory.
  static std::vector<std::string> Read(const pc::Memory& mem, uint16_t segment);

 private:
  size_t Bytes(const std::vector<std::string>& strings) const;
  void WriteBlock();

  pc::Memory* mem_ = nullptr;
  uint16_t segment_ = 0;
  uint16_t size_ = 0;
  std::vector<std::string> strings_;
};

}  // namespace command
