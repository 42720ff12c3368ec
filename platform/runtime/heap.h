#pragma once
// The heap between the end of a program's image and the end of its block. Blocks are
// handed out in 8-byte granules as normalised pointers (offset 0 or 8); the bytes are the
// machine's memory, the free list is kept on the host side, sorted and merged.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/pc/far_ptr.h"

namespace runtime {

class Heap {
 public:
  static constexpr uint32_t kGranule = 8;
  // The largest block: a normalised pointer plus the size must stay inside one segment.
  static constexpr uint32_t kLargestBlock = 0x10000 - 16 + kGranule;

  // `org` and `end` are paragraphs (end is the first paragraph beyond the heap).
  Heap(uint16_t org, uint16_t end);

  pc::FarPtr Org() const { return Normalised(org_); }
  pc::FarPtr Ptr() const { return Normalised(ptr_); }
  pc::FarPtr End() const { return Normalised(end_); }

  // Nothing when no free block and not the space above HeapPtr can take `bytes`.
  std::optional<pc::FarPtr> Allocate(uint32_t bytes);
  // False for a block that is not a live block of this heap (outside it, or overlapping
  // free space).
  bool Release(pc::FarPtr block, uint32_t bytes);

  uint32_t MemAvail() const;
  uint32_t MaxAvail() const;

  // Moves the end to `segment`; refused below HeapPtr.
  bool SetEnd(uint16_t segment);
  uint16_t EndSegment() const { return static_cast<uint16_t>(end_ >> 4); }

  static uint32_t Rounded(uint32_t bytes);

 private:
  struct Span {
    uint32_t start;  // linear
    uint32_t size;
  };
  static pc::FarPtr Normalised(uint32_t linear) {
    return pc::FarPtr(static_cast<uint16_t>(linear >> 4), static_cast<uint16_t>(linear & 0xF));
  }

  uint32_t org_;
  uint32_t ptr_;
  uint32_t end_;
  std::vector<Span> free_;  // below ptr_, by address, never touching each other
};

}  // namespace runtime
