#pragma once
// The expanded memory manager: INT 67h and the device EMMXXXX0, as a CONFIG.SYS driver
// loads them. Pages of 16 KiB live in host storage; the page frame at D000h shows four of
// them. Bytes written through the frame belong to the logical page mapped there: a page
// is stored back from the frame when another page takes its place, and brought in when it
// is mapped.
//
// Tests reach the driver's state, its call log and its fault hooks through this class;
// programs only see INT 67h and the device.

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/pc/machine.h"

namespace xmem {

inline constexpr uint16_t kEmsFrameSegment = 0xD000;
inline constexpr uint16_t kEmsPageBytes = 16384;
inline constexpr int kEmsPhysicalPages = 4;
inline constexpr uint16_t kEmsFirstHandle = 1;
inline constexpr uint16_t kEmsLastHandle = 254;
inline constexpr char kEmsDeviceName[] = "EMMXXXX0";

// INT 67h functions (AH) and statuses (AH on return).
namespace ems {
inline constexpr uint8_t kPageFrame = 0x41;
inline constexpr uint8_t kPageCount = 0x42;
inline constexpr uint8_t kAllocate = 0x43;
inline constexpr uint8_t kMap = 0x44;
inline constexpr uint8_t kFree = 0x45;
inline constexpr uint8_t kSaveMap = 0x47;
inline constexpr uint8_t kRestoreMap = 0x48;

inline constexpr uint8_t kOk = 0x00;
inline constexpr uint8_t kSoftwareFailure = 0x80;
inline constexpr uint8_t kBadHandle = 0x83;
inline constexpr uint8_t kUnknownFunction = 0x84;
inline constexpr uint8_t kNoHandle = 0x85;
inline constexpr uint8_t kMapSavedForHandle = 0x86;
inline constexpr uint8_t kMoreThanTotal = 0x87;
inline constexpr uint8_t kMoreThanFree = 0x88;
inline constexpr uint8_t kZeroPages = 0x89;
inline constexpr uint8_t kLogicalPageOutOfRange = 0x8A;
inline constexpr uint8_t kPhysicalPageOutOfRange = 0x8B;
inline constexpr uint8_t kSaveHeld = 0x8D;
inline constexpr uint8_t kNoSaveHeld = 0x8E;
}  // namespace ems

struct EmsCall {
  pc::Regs entry;
  pc::Regs exit;
};

// What one physical page of the frame shows.
struct EmsMapping {
  uint16_t handle = 0;
  uint16_t logicalPage = 0;
  bool operator==(const EmsMapping&) const = default;
};

class Ems {
 public:
  // Installs the driver of `kib` KiB (a multiple of 16): INT 67h, the device header.
  static Ems& Install(dos::Dos& dos, uint32_t kib);
  Ems(const Ems&) = delete;
  Ems& operator=(const Ems&) = delete;

  // For tests.
  uint16_t FreePages() const { return freePages_; }
  uint16_t TotalPages() const { return totalPages_; }
  // Open handles and their sizes in pages.
  std::map<uint16_t, uint16_t> Handles() const;
  const std::array<std::optional<EmsMapping>, kEmsPhysicalPages>& Frame() const { return frame_; }
  // The bytes of a logical page as a program would see them through the frame.
  std::vector<uint8_t> PageBytes(uint16_t handle, uint16_t logicalPage) const;
  const std::deque<EmsCall>& Calls() const { return calls_; }
  void ClearCalls() { calls_.clear(); }
  // The nth call of `function` (43h, 44h, 47h or 48h) from now answers `status` and does
  // nothing else; the call after it works again.
  void ArmFault(uint8_t function, int nth, uint8_t status);
  pc::FarPtr Entry() const { return entry_; }

 private:
  using Page = std::array<uint8_t, kEmsPageBytes>;
  struct Handle {
    uint64_t serial = 0;  // tells a reused handle number from the one a saved map names
    std::vector<std::unique_ptr<Page>> pages;  // null: never stored, all zeros
    std::optional<std::array<std::optional<EmsMapping>, kEmsPhysicalPages>> savedMap;
    std::array<uint64_t, kEmsPhysicalPages> savedSerials{};
  };
  struct Fault {
    int countdown = 0;
    uint8_t status = 0;
  };

  Ems(dos::Dos& dos, uint32_t kib);
  void Int67(pc::Regs& regs);
  uint8_t Answer(pc::Regs& regs);
  uint8_t Allocate(pc::Regs& regs);
  uint8_t Map(const pc::Regs& regs);
  uint8_t Free(uint16_t handle);
  uint8_t SaveMap(uint16_t handle);
  uint8_t RestoreMap(uint16_t handle);
  Handle* Find(uint16_t handle);
  const Handle* Find(uint16_t handle) const;
  uint8_t* FrameBytes(int physical);
  const uint8_t* FrameBytes(int physical) const;
  // Puts `mapping` (or nothing) at a physical page, storing the old page back first.
  void Show(int physical, const std::optional<EmsMapping>& mapping);
  std::optional<uint8_t> TakeFault(uint8_t function);

  pc::Machine& machine_;
  pc::FarPtr entry_;
  uint16_t totalPages_;
  uint16_t freePages_;
  uint64_t nextSerial_ = 1;
  std::map<uint16_t, Handle> handles_;
  std::array<std::optional<EmsMapping>, kEmsPhysicalPages> frame_{};
  std::deque<EmsCall> calls_;
  std::map<uint8_t, Fault> faults_;
};

}  // namespace xmem
