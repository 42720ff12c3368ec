#pragma once
// The extended memory driver: INT 2Fh AX=4300h (installed) and 4310h (its entry in ES:BX),
// and the entry, a far call with the function in AH. Extended memory is host storage of
// the configured size, given out in blocks of whole KiB, first fit, free neighbours merged.
//
// Tests reach the driver's state, its move log and its fault hooks through this class;
// programs only see INT 2Fh and the entry.

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <optional>

#include "platform/dos/dos.h"
#include "platform/pc/machine.h"

namespace xmem {

inline constexpr int kXmsHandles = 32;

// Entry functions (AH) and errors (BL when AX = 0).
namespace xms {
inline constexpr uint8_t kQueryFree = 0x08;
inline constexpr uint8_t kAllocate = 0x09;
inline constexpr uint8_t kFree = 0x0A;
inline constexpr uint8_t kMove = 0x0B;

inline constexpr uint8_t kNotImplemented = 0x80;
inline constexpr uint8_t kNoMemory = 0xA0;
inline constexpr uint8_t kNoHandle = 0xA1;
inline constexpr uint8_t kBadHandle = 0xA2;
inline constexpr uint8_t kBadSourceHandle = 0xA3;
inline constexpr uint8_t kBadSourceOffset = 0xA4;
inline constexpr uint8_t kBadDestinationHandle = 0xA5;
inline constexpr uint8_t kBadDestinationOffset = 0xA6;
inline constexpr uint8_t kBadLength = 0xA7;
}  // namespace xms

// One 0Bh call as the driver read its move structure; result 0 for success, else BL.
struct XmsMove {
  uint32_t length = 0;
  uint16_t sourceHandle = 0;
  uint32_t sourceOffset = 0;
  uint16_t destinationHandle = 0;
  uint32_t destinationOffset = 0;
  uint8_t result = 0;
};

class Xms {
 public:
  // Installs the driver of `kib` KiB (1 to 65535): hooks INT 2Fh, chaining the rest on.
  static Xms& Install(dos::Dos& dos, uint32_t kib);
  Xms(const Xms&) = delete;
  Xms& operator=(const Xms&) = delete;

  // For tests.
  uint32_t TotalKiB() const { return totalKiB_; }
  uint32_t FreeKiB() const;
  uint32_t LargestFreeKiB() const;
  // Open handles and their sizes in KiB.
  std::map<uint16_t, uint32_t> Handles() const;
  const std::deque<XmsMove>& Moves() const { return moves_; }
  void ClearMoves() { moves_.clear(); }
  // The nth call of `function` (09h or 0Bh) from now answers AX = 0, BL = `error` and does
  // nothing else; the call after it works again.
  void ArmFault(uint8_t function, int nth, uint8_t error);
  // The bytes of a block (for tests).
  const uint8_t* BlockBytes(uint16_t handle) const;
  pc::FarPtr Entry() const { return entry_; }

 private:
  struct Block {
    uint32_t startKiB = 0;
    uint32_t sizeKiB = 0;
  };
  struct Fault {
    int countdown = 0;
    uint8_t error = 0;
  };
  struct FreeStorage {
    void operator()(uint8_t* p) const { std::free(p); }
  };

  Xms(dos::Dos& dos, uint32_t kib);
  void Int2F(pc::Regs& regs);
  void Call(pc::Regs& regs);
  // 0 on success, else the error for BL.
  uint8_t Allocate(pc::Regs& regs);
  uint8_t Free(uint16_t handle);
  XmsMove ReadMove(const pc::Regs& regs) const;
  uint8_t Move(const XmsMove& move);
  std::optional<uint8_t> TakeFault(uint8_t function);

  pc::Machine& machine_;
  pc::FarPtr entry_;
  pc::FarPtr previous2F_;
  uint32_t totalKiB_;
  // Zero-filled by the host as it is touched, so a large driver costs nothing until used.
  std::unique_ptr<uint8_t, FreeStorage> storage_;
  std::map<uint32_t, uint32_t> free_;  // start KiB → size KiB, neighbours always merged
  std::map<uint16_t, Block> handles_;
  std::deque<XmsMove> moves_;
  std::map<uint8_t, Fault> faults_;
};

}  // namespace xmem
