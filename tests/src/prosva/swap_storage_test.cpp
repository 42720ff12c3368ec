// The storage sizes: both slots of the extended memory block must fit in it.

#include <gtest/gtest.h>

#include "src/prosva/swap_storage.h"

namespace {

TEST(SwapStorageSizes, SlotBEndsInsideTheBlock) {
  struct Case {
    uint32_t size;
    uint16_t pages;
    uint16_t kilobytes;
  };
  const Case cases[] = {
      {2, 1, 1},
      {512, 1, 2},  // 2 x S = 1024: slot B's last byte is byte 1024
      {16384, 1, 33},
      {16386, 2, 33},
      {65536, 4, 129},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(prosva::EmsPages(c.size), c.pages) << c.size;
    EXPECT_EQ(prosva::XmsKilobytes(c.size), c.kilobytes) << c.size;
    EXPECT_GE(prosva::XmsKilobytes(c.size) * 1024u, 2 * c.size + 1) << c.size;
  }
}

}  // namespace
