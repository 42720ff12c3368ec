/*
 * Exercises a block allocator whose chain of control blocks lies inside the emulated memory, here
 * the paragraphs from 1000h up to but not including 2000h. Each block takes one control paragraph
 * and then its data, and a caller gets the segment of the data. The tests therefore look at
 * returned values and at bytes in memory.
 */
#include <gtest/gtest.h>

#include "platform/dos/dos_types.h"
#include "platform/dos/memory_blocks.h"

namespace {

constexpr uint16_t kFirst = 0x1000;
constexpr uint16_t kEnd = 0x2000;

class MemoryBlocksTest : public ::testing::Test {
 protected:
  MemoryBlocksTest() { blocks.Initialize(); }
  pc::Memory mem;
  dos::MemoryBlocks blocks{mem, kFirst, kEnd};
};

TEST_F(MemoryBlocksTest, AllocateFreeAndResizeWalkTheChainInMemory) {
  const auto a = blocks.Allocate(0x100, 0x0500);
  const auto b = blocks.Allocate(0x200, 0x0500);
  ASSERT_EQ(a.error, 0);
  ASSERT_EQ(b.error, 0);
  EXPECT_EQ(a.segment, kFirst + 1);
  EXPECT_EQ(b.segment, kFirst + 1 + 0x100 + 1);
  EXPECT_EQ(mem.Read8(pc::Linear(kFirst, 0)), 'M');
  EXPECT_EQ(blocks.Largest(), kEnd - kFirst - 1 - 0x100 - 1 - 0x200 - 1);

  EXPECT_EQ(blocks.Resize(a.segment, 0x80).error, 0);
  // The shrink to 80h left 7Fh free paragraphs and their control paragraph behind the block: 80h +
  // 1 + 7Fh = 100h, so 101h is one too many.
  const auto grow = blocks.Resize(a.segment, 0x101);
  EXPECT_EQ(grow.error, dos::error::kInsufficientMemory);
  EXPECT_EQ(grow.largest, 0x100) << "what the block and the free space after it give";

  EXPECT_EQ(blocks.Free(0x1234), dos::error::kInvalidBlock);
  EXPECT_EQ(blocks.Allocate(0xFFFF, 1).largest, blocks.Largest());
}

TEST_F(MemoryBlocksTest, FreedNeighboursMergeAndTheFreedBytesStay) {
  const auto a = blocks.Allocate(0x10, 0x0500);
  const auto b = blocks.Allocate(0x10, 0x0600);
  const auto c = blocks.Allocate(0x10, 0x0500);
  mem.Write8(pc::Linear(b.segment, 5), 0xAB);
  EXPECT_EQ(blocks.Free(b.segment), 0);
  EXPECT_EQ(mem.Read8(pc::Linear(b.segment, 5)), 0xAB);
  EXPECT_EQ(blocks.Free(a.segment), 0);
  // Only c is still held by 0500h here; with it gone, everything joins into one block of FFFh
  // paragraphs.
  blocks.FreeAllOwnedBy(0x0500);
  (void)c;
  const auto walk = blocks.Walk();
  ASSERT_EQ(walk.size(), 1u);
  EXPECT_EQ(walk[0].owner, dos::kOwnerFree);
  EXPECT_TRUE(walk[0].last);
  EXPECT_EQ(walk[0].size, kEnd - kFirst - 1);
}

TEST_F(MemoryBlocksTest, ADamagedChainIsReportedNotFollowed) {
  const auto a = blocks.Allocate(0x10, 0x0500);
  mem.Write8(pc::Linear(a.segment - 1, 0), 'X');
  bool damaged = false;
  EXPECT_TRUE(blocks.Walk(&damaged).empty());
  EXPECT_TRUE(damaged);
  EXPECT_EQ(blocks.Allocate(1, 1).error, dos::error::kMcbDestroyed);
}

TEST_F(MemoryBlocksTest, GivingAPspBlockAwayTellsTheHook) {
  std::vector<uint16_t> released;
  blocks.OnPspReleased([&](uint16_t psp) { released.push_back(psp); });
  const auto a = blocks.Allocate(0x10, 0);
  // A block whose owner is its own segment counts as a PSP. That segment is known only after the
  // allocation, so the owner is set in a second step.
  blocks.SetOwner(a.segment, a.segment);
  const auto b = blocks.Allocate(0x10, a.segment);
  blocks.Free(b.segment);
  EXPECT_TRUE(released.empty()) << "a block the program owns is not its PSP";
  blocks.Free(a.segment);
  EXPECT_EQ(released, std::vector<uint16_t>{a.segment});
}

}  // namespace
