/*
 * Tests the interrupt controller alone, through Raise and its two ports. Acknowledge moves a
 * raised request into service, where it holds back itself and lower priorities until an
 * end-of-interrupt is written.
 */
#include <gtest/gtest.h>

#include "platform/pc/pic.h"

namespace {

TEST(Pic, HigherPriorityFirstAndNothingEqualOrLowerWhileInService) {
  pc::Pic pic;
  pic.Raise(1);
  pic.Raise(0);
  EXPECT_EQ(pic.Acknowledge(), 0);
  EXPECT_EQ(pic.Pending(), std::nullopt) << "IRQ 1 waits for IRQ 0's end";
  pic.Raise(0);
  EXPECT_EQ(pic.Pending(), std::nullopt) << "IRQ 0 is not delivered again before its EOI";
  pic.Write(pc::pic_port::kCommand, pc::kNonSpecificEoi);
  EXPECT_EQ(pic.Acknowledge(), 0);
  pic.Write(pc::pic_port::kCommand, pc::kNonSpecificEoi);
  EXPECT_EQ(pic.Acknowledge(), 1);
  pic.Raise(1);
  EXPECT_EQ(pic.Pending(), std::nullopt) << "IRQ 1 neither";
}

TEST(Pic, MaskedIrqWaitsAndInServiceReadsBack) {
  pc::Pic pic;
  // Mask bits count from IRQ 0, so 02h (1 << 1) holds back IRQ 1. The request is kept and
  // delivered after unmasking.
  pic.Write(pc::pic_port::kData, 0x02);
  pic.Raise(1);
  EXPECT_EQ(pic.Pending(), std::nullopt);
  EXPECT_EQ(pic.Read(pc::pic_port::kData), 0x02);
  pic.Write(pc::pic_port::kData, 0x00);
  EXPECT_EQ(pic.Acknowledge(), 1);
  // The selection lasts, so the read after the EOI needs no second command.
  pic.Write(pc::pic_port::kCommand, pc::kReadIsr);
  EXPECT_EQ(pic.Read(pc::pic_port::kCommand), 0x02);
  int ended = -1;
  pic.OnEoi([&](int irq) { ended = irq; });
  pic.Write(pc::pic_port::kCommand, pc::kNonSpecificEoi);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(pic.Read(pc::pic_port::kCommand), 0x00);
}

}  // namespace
