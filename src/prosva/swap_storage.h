#pragma once
// Sizes of the swap storage for a region of S bytes.

#include <cstdint>

#include "platform/pc/far_ptr.h"

namespace prosva {

// Logical pages of 16 KiB.
uint16_t EmsPages(uint32_t size);
// One block holding two slots, the second starting at S + 1.
uint16_t XmsKilobytes(uint32_t size);
// From the region's start up to the boundary; 0 when the boundary is not above it.
uint32_t SwapSize(pc::FarPtr regionStart, pc::FarPtr boundary);

}  // namespace prosva
