/*
 * Turns a routine reference into the bytes placed in emulated memory and back again. Both
 * directions must keep the same byte order, low byte first: number 0123h is stored as 23h, 01h.
 */
#include "platform/pc/stub.h"

namespace pc {

void WriteStub(Memory& mem, FarPtr at, RoutineRef ref, StubKind kind) {
  const uint8_t bytes[kStubSize] = {kHostCall0,
                                    kHostCall1,
                                    static_cast<uint8_t>(ref.number),
                                    static_cast<uint8_t>(ref.number >> 8),
                                    static_cast<uint8_t>(ref.generation),
                                    static_cast<uint8_t>(ref.generation >> 8),
                                    static_cast<uint8_t>(kind)};
  mem.WriteBlock(at.ToLinear(), bytes, kStubSize);
}

std::optional<Stub> ReadStub(const Memory& mem, FarPtr at) {
  const uint8_t* b = mem.Span(at.ToLinear(), kStubSize);
  // Other contents are an ordinary outcome, not a fault. A match proves only the form;
  // RoutineTable::Call checks whether the number and generation are still current.
  if (b[0] != kHostCall0 || b[1] != kHostCall1) return std::nullopt;
  if (b[6] != kIret && b[6] != kRetf) return std::nullopt;
  return Stub{RoutineRef{static_cast<uint16_t>(b[2] | (b[3] << 8)),
                         static_cast<uint16_t>(b[4] | (b[5] << 8))},
              static_cast<StubKind>(b[6])};
}

}  // namespace pc
