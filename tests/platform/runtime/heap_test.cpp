/*
 * Tests the heap first as bare address arithmetic with no memory behind it, then inside a running
 * program, where it lies in the program's own block and a failure becomes an exit code. A request
 * takes the first hole that fits, or else space at the top from HeapPtr on, and freed space
 * touching HeapPtr rejoins the top. MemAvail therefore sums holes and top, while MaxAvail gives
 * the largest single piece.
 */
#include "platform/runtime/heap.h"

#include <gtest/gtest.h>

#include "runtime_fixture.h"

namespace runtime_test {
namespace {

using runtime::Heap;
using runtime::Runtime;

constexpr uint16_t kOrg = 0x1000;
constexpr uint16_t kEnd = 0x1100;
// 100h paragraphs of 16 bytes, 4096 in all.
constexpr uint32_t kSize = (kEnd - kOrg) * 16u;

TEST(Heap, HandsOutGranulesAsNormalisedPointersAndReusesFreedBlocks) {
  Heap heap(kOrg, kEnd);
  // Sizes round up to 8 bytes: 10 takes 16, and 1 takes 8, so the third block starts at 1001:0008
  // and HeapPtr ends 32 bytes up, at 1002:0000. Offsets stay below 16.
  EXPECT_EQ(heap.Allocate(10), pc::FarPtr(0x1000, 0x0));
  EXPECT_EQ(heap.Allocate(1), pc::FarPtr(0x1001, 0x0));
  EXPECT_EQ(heap.Allocate(8), pc::FarPtr(0x1001, 0x8));
  EXPECT_EQ(heap.Ptr(), pc::FarPtr(0x1002, 0x0));
  EXPECT_EQ(heap.MemAvail(), kSize - 32);

  ASSERT_TRUE(heap.Release(pc::FarPtr(0x1000, 0), 10));
  EXPECT_EQ(heap.MemAvail(), kSize - 16);
  EXPECT_EQ(heap.MaxAvail(), kSize - 32) << "the hole is smaller than the top";
  EXPECT_EQ(heap.Allocate(17), pc::FarPtr(0x1002, 0x0)) << "too big for the hole";
  EXPECT_EQ(heap.Allocate(16), pc::FarPtr(0x1000, 0x0)) << "first fit fills the hole";
}

TEST(Heap, FreeingNextToHeapPtrGivesTheSpaceBackToTheTop) {
  Heap heap(kOrg, kEnd);
  const auto a = heap.Allocate(24);
  const auto b = heap.Allocate(24);
  const auto c = heap.Allocate(24);
  ASSERT_TRUE(a && b && c);
  // Three blocks of 24 put HeapPtr at 72 bytes (48h), which is 1004:0008. Freeing the middle one
  // leaves a hole and does not move it. Freeing c then takes both off the top, back to 24 bytes
  // (18h).
  ASSERT_TRUE(heap.Release(*b, 24));
  EXPECT_EQ(heap.Ptr(), pc::FarPtr(0x1004, 0x8));
  ASSERT_TRUE(heap.Release(*c, 24));
  EXPECT_EQ(heap.Ptr(), pc::FarPtr(0x1001, 0x8)) << "c and the hole of b merge into the top";
  ASSERT_TRUE(heap.Release(*a, 24));
  EXPECT_EQ(heap.Ptr(), heap.Org());
  EXPECT_EQ(heap.MemAvail(), kSize);
  EXPECT_EQ(heap.MaxAvail(), kSize);
}

TEST(Heap, RefusesWhatItCannotServeOrDidNotGive) {
  Heap heap(kOrg, kEnd);
  const auto a = heap.Allocate(64);
  const auto b = heap.Allocate(64);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(heap.Release(*a, 64));
  struct Case {
    const char* what;
    pc::FarPtr at;
    uint32_t bytes;
  };
  // Here a is a 64-byte hole at the bottom, b is in use above it, and HeapPtr stands at 1008:0000.
  // The refused releases must leave this layout alone, as the sums at the end depend on it.
  const Case cases[] = {
      {"twice", *a, 64},
      {"overlapping a free block", *a + 8, 8},
      {"below the heap", pc::FarPtr(0x0FFF, 0), 8},
      {"above HeapPtr", heap.Ptr(), 8},
      {"off the granule", *b + 4, 8},
      {"running past HeapPtr", *b, 72},
  };
  for (const Case& c : cases) EXPECT_FALSE(heap.Release(c.at, c.bytes)) << c.what;
  EXPECT_FALSE(heap.Allocate(kSize)) << "more than the space left";
  // This heap spans 2000h paragraphs, 128 KB, so the limit on a single block is what refuses the
  // request, not a lack of space.
  EXPECT_FALSE(Heap(0x1000, 0x3000).Allocate(Heap::kLargestBlock + 1)) << "more than a segment";
  EXPECT_TRUE(Heap(0x1000, 0x3000).Allocate(Heap::kLargestBlock));
  EXPECT_FALSE(heap.SetEnd(0x1007)) << "below HeapPtr";
  // One paragraph stays above HeapPtr at 1008h, which gives the 16 in the sum below; the 64 is the
  // hole.
  EXPECT_TRUE(heap.SetEnd(0x1009));
  EXPECT_EQ(heap.MemAvail(), 64u + 16u);
  EXPECT_EQ(heap.MaxAvail(), 64u) << "the hole of a, not the top";
}

using RuntimeHeap = RuntimeTest;

TEST_F(RuntimeHeap, LiesBetweenTheImageAndTheBlockEndInMachineMemory) {
  Run([&](Runtime& rt) {
    const auto& ctx = rt.Context();
    EXPECT_EQ(rt.HeapOrg(), pc::FarPtr(ctx.ImageEnd(), 0));
    EXPECT_EQ(rt.HeapEnd(), pc::FarPtr(ctx.BlockEnd(), 0));
    EXPECT_EQ(rt.MemAvail(), (ctx.BlockEnd() - ctx.ImageEnd()) * 16u);
    const pc::FarPtr p = rt.GetMem(100);
    EXPECT_EQ(p, rt.HeapOrg());
    // Writes the last of the 100 bytes through the run-time and reads it through the machine,
    // which shows that both see the same memory.
    rt.Mem().Write8(p.ToLinear() + 99, 0x5A);
    EXPECT_EQ(machine.Mem().Read8(pc::Linear(ctx.ImageEnd(), 99)), 0x5A);
    rt.FreeMem(p, 100);
    EXPECT_EQ(rt.HeapPtr(), rt.HeapOrg());
    return 0;
  });
}

TEST_F(RuntimeHeap, ExhaustionIsError203UnlessTheProgramAsksForNull) {
  struct Case {
    runtime::HeapErrorMode mode;
    uint16_t exit;
    const char* report;
  };
  const Case cases[] = {
      {runtime::HeapErrorMode::kRunError, 203, "Laufzeitfehler 203 bei 0000:0000.\r\n"},
      {runtime::HeapErrorMode::kReturnNull, 0, ""},
  };
  for (const Case& c : cases) {
    disk.standardOutput.clear();
    // A value that is not null, so a null found later must have come from GetMem. In the run-error
    // case GetMem ends the program and this value stays.
    pc::FarPtr second(0xFFFF, 0xFFFF);
    const uint16_t exit = Run([&](Runtime& rt) {
      rt.SetHeapError(c.mode);
      // Cuts the heap to 10h paragraphs, 256 bytes. After 200 are taken 56 remain, too few for the
      // next 100.
      EXPECT_TRUE(rt.SetHeapEnd(static_cast<uint16_t>(rt.HeapOrg().Segment() + 0x10)));
      EXPECT_FALSE(rt.GetMem(200).IsNull());
      EXPECT_EQ(rt.MaxAvail(), 56u);
      second = rt.GetMem(100);
      return 0;
    });
    EXPECT_EQ(exit, c.exit);
    EXPECT_EQ(disk.standardOutput, c.report);
    if (c.mode == runtime::HeapErrorMode::kReturnNull) {
      EXPECT_TRUE(second.IsNull());
    }
  }
}

TEST_F(RuntimeHeap, FreeingWhatWasNotGivenIsError204) {
  const uint16_t exit = Run([](Runtime& rt) {
    const pc::FarPtr p = rt.GetMem(16);
    rt.FreeMem(p, 16);
    // The block is already free, so this call ends the program with 204 and the return below is
    // not reached.
    rt.FreeMem(p, 16);
    return 0;
  });
  EXPECT_EQ(exit, 204);
}

TEST_F(RuntimeHeap, LoweredHeapEndLetsTheBlockShrinkForAChild) {
  uint16_t psp = 0;
  uint16_t newEnd = 0;
  Run([&](Runtime& rt) {
    psp = rt.Psp();
    const uint16_t blockEnd = rt.Context().BlockEnd();
    const pc::FarPtr p = rt.GetMem(0x100);
    // The 100h bytes at p fill 10h paragraphs, so HeapPtr is at p + 10h and an end at p + 0Fh
    // would cut into the block.
    EXPECT_FALSE(rt.SetHeapEnd(static_cast<uint16_t>(p.Segment() + 0x0F))) << "below HeapPtr";
    EXPECT_FALSE(rt.SetHeapEnd(static_cast<uint16_t>(blockEnd + 1))) << "beyond the block";
    newEnd = static_cast<uint16_t>(p.Segment() + 0x100);
    EXPECT_TRUE(rt.SetHeapEnd(newEnd));
    // Depends on the end set just before: the DOS block is cut down to it, so its size becomes
    // newEnd - psp.
    EXPECT_EQ(rt.ShrinkBlockToHeap(), 0);
    EXPECT_EQ(dos.Blocks().SizeOf(psp), newEnd - psp);
    // One paragraph of the space given back goes to the memory control block that heads the new
    // free block.
    EXPECT_GE(dos.Blocks().Largest(), blockEnd - newEnd - 1) << "the rest is free for a child";
    EXPECT_EQ(rt.MaxAvail(), (0x100u - 0x10u) * 16u);
    return 0;
  });
  // Still zero if the program ended before it set the new end, in which case the expectations
  // after that point would have been skipped unnoticed.
  EXPECT_NE(newEnd, 0);
}

}  // namespace
}  // namespace runtime_test
