#pragma once
// Routine stubs: the 7 bytes that put a host routine at an address.
//   0Fh 0Bh  host-call opcode (an invalid instruction on a real CPU)
//   nn nn    routine number, low byte first
//   gg gg    generation, low byte first
//   CFh|CBh  interrupt return or far return: how the routine is entered

#include <cstdint>
#include <optional>

#include "platform/pc/memory.h"
#include "platform/pc/routine_table.h"

namespace pc {

constexpr uint8_t kHostCall0 = 0x0F;
constexpr uint8_t kHostCall1 = 0x0B;
constexpr uint8_t kIret = 0xCF;
constexpr uint8_t kRetf = 0xCB;
constexpr uint16_t kStubSize = 7;

enum class StubKind : uint8_t { kInterrupt = kIret, kFar = kRetf };

struct Stub {
  RoutineRef ref;
  StubKind kind;
};

void WriteStub(Memory& mem, FarPtr at, RoutineRef ref, StubKind kind);
std::optional<Stub> ReadStub(const Memory& mem, FarPtr at);

}  // namespace pc
