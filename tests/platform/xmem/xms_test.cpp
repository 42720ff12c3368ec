/*
 * Drives the XMS driver the way a DOS program does and compares the answers with the memory and
 * the log behind them. Every request goes through Multiplex, which raises Int 2Fh, and Call, which
 * asks for the entry point and far-calls it; Allocate and Move build on Call. The results come
 * back in AX, BL and DX, while Block and Conventional read the bytes directly, so a wrong copy
 * shows even when the call reports success. Each test has its own machine, so handles and logged
 * moves start from nothing.
 */
#include "platform/xmem/xms.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/netshell/shell.h"
#include "tests/platform/dos/dos_fixture.h"

namespace {

namespace xms = xmem::xms;

// The two segments lie 64 KB apart, so the 16-byte move record at linear 40000h never overlaps the
// 6000 bytes a test puts at 50010h.
constexpr uint16_t kScratch = 0x5000;  // conventional memory the moves use
constexpr uint16_t kMoveRecord = 0x4000;

// A machine with DOS, an XMS driver of 4096 KiB when asked, and the IPX driver hooked
// above it, as the session loads them.
class XmsTest : public ::testing::Test {
 protected:
  // The order of the installs matters: the IPX driver must come second to sit above the XMS driver
  // in the Int 2Fh chain. Only then does a 43xxh call have to pass through IPX to reach XMS.
  explicit XmsTest(bool withDriver = true) {
    if (withDriver) driver = &xmem::Xms::Install(*pc.dos, 4096);
    netshell::ShellOptions ipxOnly;
    ipxOnly.shell = false;
    netshell::Shell::Install(*pc.dos, ipxOnly);
  }

  pc::Regs Multiplex(uint16_t ax) {
    pc::Regs r;
    r.ax = ax;
    pc.machine.GetCpu().Int(0x2F, r);
    return r;
  }
  // DX carries kilobytes for an allocation and a handle for a free. DS:SI points at the move
  // record for every function, but only Move fills it in.
  pc::Regs Call(uint8_t ah, uint16_t dx = 0) {
    const pc::Regs found = Multiplex(0x4310);
    pc::Regs r;
    r.SetAH(ah);
    r.dx = dx;
    r.ds = kMoveRecord;
    r.si = 0;
    pc.machine.GetCpu().CallFar(pc::FarPtr(found.es, found.bx), r);
    return r;
  }
  // A refused allocation is reported by EXPECT and the test goes on with whatever DX held, so a
  // later failure may only follow from this one.
  uint16_t Allocate(uint16_t kib) {
    const pc::Regs r = Call(xms::kAllocate, kib);
    EXPECT_EQ(r.ax, 1) << "allocating " << kib << " KB: BL=" << int{r.BL()};
    return r.dx;
  }
  // 0Bh with the move structure at kMoveRecord:0; BL, or 0 for success.
  uint8_t Move(uint32_t length, uint16_t from, uint32_t fromOffset, uint16_t to, uint32_t toOffset) {
    pc::Memory& mem = pc.machine.Mem();
    const uint32_t at = pc::Linear(kMoveRecord, 0);
    // The record takes 16 bytes: length at 0, source handle at 4, source offset at 6, destination
    // handle at 10 and destination offset at 12. With handle 0 the offset is a segment:offset
    // pointer, which Far builds.
    mem.Write32(at, length);
    mem.Write16(at + 4, from);
    mem.Write32(at + 6, fromOffset);
    mem.Write16(at + 10, to);
    mem.Write32(at + 12, toOffset);
    const pc::Regs r = Call(xms::kMove);
    if (r.ax == 1) return 0;
    EXPECT_EQ(r.ax, 0);
    return r.BL();
  }
  static uint32_t Far(uint16_t segment, uint16_t offset) {
    return pc::FarPtr(segment, offset).Value();
  }
  // The step of 7 is odd, so the bytes repeat only after 256 and a copy that is off by a few bytes
  // cannot match. With seed 3 they run 3, 10, 17, and byte 37 wraps from 262 to 6.
  std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
  }
  std::vector<uint8_t> Conventional(uint32_t linear, size_t n) const {
    const uint8_t* at = pc.machine.Mem().Span(linear, n);
    return {at, at + n};
  }
  // Returns a copy, so a block's contents taken before a move can be compared after it.
  std::vector<uint8_t> Block(uint16_t handle, uint32_t offset, size_t n) const {
    const uint8_t* at = driver->BlockBytes(handle) + offset;
    return {at, at + n};
  }

  dos_test::DosMachine pc;
  // Stays null in NoXmsTest, so tests there must not use Block or the driver's log.
  xmem::Xms* driver = nullptr;
};

class NoXmsTest : public XmsTest {
 protected:
  NoXmsTest() : XmsTest(false) {}
};

TEST_F(XmsTest, TheMultiplexFindsTheDriverAndStillAnswersIpx) {
  EXPECT_EQ(Multiplex(0x4300).AL(), 0x80);
  const pc::Regs entry = Multiplex(0x4310);
  EXPECT_EQ(pc::FarPtr(entry.es, entry.bx), driver->Entry());
  EXPECT_EQ(Multiplex(0x7A00).AL(), 0xFF) << "IPX, hooked above the driver";
}

TEST_F(NoXmsTest, WithoutTheDriverTheMultiplexLeavesAlAndStillAnswersIpx) {
  // All of AX is compared: with nobody answering, the caller's own 4300h comes back.
  EXPECT_EQ(Multiplex(0x4300).ax, 0x4300);
  EXPECT_EQ(Multiplex(0x7A00).AL(), 0xFF);
}

TEST_F(XmsTest, QueryAllocateAndFreeFollowFirstFitWithNeighboursMerged) {
  struct Free {
    uint16_t largest, total;
  };
  const auto query = [&]() {
    const pc::Regs r = Call(xms::kQueryFree);
    return Free{r.ax, r.dx};
  };
  const auto expect = [&](Free want, const char* when) {
    const Free got = query();
    EXPECT_EQ(got.largest, want.largest) << when;
    EXPECT_EQ(got.total, want.total) << when;
  };
  expect({4096, 4096}, "before");
  const uint16_t a = Allocate(1000);
  const uint16_t b = Allocate(1000);
  const uint16_t c = Allocate(1000);
  // 4096 less three blocks of 1000 leaves a tail of 1096.
  expect({1096, 1096}, "three blocks");
  ASSERT_EQ(Call(xms::kFree, b).ax, 1);
  expect({1096, 2096}, "a hole in the middle");
  const uint16_t small = Allocate(500);
  EXPECT_EQ(small, b) << "the freed handle number is given out again";
  // The total would be 1596 wherever the 500 KB went. The largest block tells: taken from the tail
  // it would be the 1000 KB hole, taken from the hole it is still the 1096 KB tail.
  expect({1096, 1596}, "first fit: the hole, not the tail");
  ASSERT_EQ(Call(xms::kFree, small).ax, 1);
  // c lies between the hole and the tail, so freeing it has to merge on both sides: 1000 + 1000 +
  // 1096 = 3096.
  ASSERT_EQ(Call(xms::kFree, c).ax, 1);
  expect({3096, 3096}, "the hole, c and the tail merged");
  ASSERT_EQ(Call(xms::kFree, a).ax, 1);
  expect({4096, 4096}, "all merged again");

  struct Refusal {
    const char* what;
    uint8_t ah;
    uint16_t dx;
    uint8_t bl;
  };
  const Refusal refusals[] = {
      {"more than the largest block", xms::kAllocate, 4097, xms::kNoMemory},
      {"free a bad handle", xms::kFree, 9, xms::kBadHandle},
      {"an unknown function", 0x10, 0, xms::kNotImplemented},
  };
  for (const Refusal& r : refusals) {
    const pc::Regs out = Call(r.ah, r.dx);
    EXPECT_EQ(out.ax, 0) << r.what;
    EXPECT_EQ(out.BL(), r.bl) << r.what;
  }

  const uint16_t all = Allocate(4096);
  const pc::Regs none = Call(xms::kQueryFree);
  EXPECT_EQ(none.ax, 0);
  EXPECT_EQ(none.dx, 0);
  EXPECT_EQ(none.BL(), xms::kNoMemory);
  // The whole memory must be free again, or the one-kilobyte blocks below would fail for lack of
  // memory before the handles run out.
  ASSERT_EQ(Call(xms::kFree, all).ax, 1);
  for (int i = 0; i < xmem::kXmsHandles; ++i) Allocate(1);
  const pc::Regs full = Call(xms::kAllocate, 1);
  EXPECT_EQ(full.ax, 0);
  EXPECT_EQ(full.BL(), xms::kNoHandle);
}

TEST_F(XmsTest, MovesCarryEveryByteBetweenMemoryAndBlocks) {
  const uint16_t a = Allocate(64);
  const uint16_t b = Allocate(64);
  const std::vector<uint8_t> pattern = Pattern(6000, 3);
  pc::Memory& mem = pc.machine.Mem();
  mem.WriteBlock(pc::Linear(kScratch, 0x10), pattern.data(), pattern.size());

  ASSERT_EQ(Move(6000, 0, Far(kScratch, 0x10), a, 0), 0) << "memory to block";
  EXPECT_EQ(Block(a, 0, 6000), pattern);
  ASSERT_EQ(Move(6000, a, 0, 0, Far(0x6000, 0x0001)), 0) << "block to memory, odd address";
  EXPECT_EQ(Conventional(pc::Linear(0x6000, 1), 6000), pattern);
  ASSERT_EQ(Move(6000, a, 0, b, 12345), 0) << "block to block at an odd offset";
  EXPECT_EQ(Block(b, 12345, 6000), pattern);
  // These two check offsets 12344 and 18345, the direct neighbours of the copied range.
  EXPECT_EQ(Block(b, 12344, 1), std::vector<uint8_t>{0}) << "nothing before it";
  EXPECT_EQ(Block(b, 12345 + 6000, 1), std::vector<uint8_t>{0}) << "nothing after it";

  // Overlapping inside one block copies as memmove: forwards and backwards alike.
  ASSERT_EQ(Move(6000, b, 12345, b, 12347), 0);
  // The ranges share 5998 bytes. A plain ascending copy would overwrite source bytes before
  // reading them and repeat the first two throughout.
  EXPECT_EQ(Block(b, 12347, 6000), pattern);
  // Now the destination is 4 bytes lower, where a descending copy would spoil the source instead.
  ASSERT_EQ(Move(6000, b, 12347, b, 12343), 0);
  EXPECT_EQ(Block(b, 12343, 6000), pattern);

  ASSERT_EQ(driver->Moves().size(), 5u);
  const xmem::XmsMove& third = driver->Moves()[2];
  EXPECT_EQ(third.length, 6000u);
  EXPECT_EQ(third.sourceHandle, a);
  EXPECT_EQ(third.destinationHandle, b);
  EXPECT_EQ(third.destinationOffset, 12345u);
  EXPECT_EQ(third.result, 0);
}

TEST_F(XmsTest, BadMovesAreRefusedWithTheErrorThatNamesTheirFault) {
  const uint16_t a = Allocate(4);  // 4096 bytes
  const std::vector<uint8_t> before = Block(a, 0, 4096);
  struct Case {
    const char* what;
    uint32_t length;
    uint16_t from;
    uint32_t fromOffset;
    uint16_t to;
    uint32_t toOffset;
    uint8_t error;
  };
  // Offset and length errors are told apart by where the move starts. Offset 4097 is already
  // outside the 4096 bytes, while 4094 is inside and only its 4 bytes run to 4098. FFFF:FFF0 is
  // linear 10FFE0h, and 22h bytes from there end at 110002h.
  const Case cases[] = {
      {"odd length", 3, 0, Far(kScratch, 0), a, 0, xms::kBadLength},
      {"bad source handle", 2, 7, 0, a, 0, xms::kBadSourceHandle},
      {"source offset past the block", 2, a, 4097, 0, Far(kScratch, 0), xms::kBadSourceOffset},
      {"bad destination handle", 2, 0, Far(kScratch, 0), 7, 0, xms::kBadDestinationHandle},
      {"destination offset past the block", 2, 0, Far(kScratch, 0), a, 5000,
       xms::kBadDestinationOffset},
      {"length past the block's end", 4, 0, Far(kScratch, 0), a, 4094, xms::kBadLength},
      {"length past the top of memory", 0x22, 0, Far(0xFFFF, 0xFFF0), a, 0, xms::kBadLength},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(Move(k.length, k.from, k.fromOffset, k.to, k.toOffset), k.error) << k.what;
    // Refused moves are logged too, so the last entry belongs to this case.
    EXPECT_EQ(driver->Moves().back().result, k.error) << k.what;
  }
  EXPECT_EQ(Block(a, 0, 4096), before) << "no refused move wrote anything";
  EXPECT_EQ(Move(4096, 0, Far(kScratch, 0), a, 0), 0) << "to the very end is fine";
}

TEST_F(XmsTest, AnArmedFaultAnswersOnceAndTheLogShowsIt) {
  const uint16_t a = Allocate(4);
  pc.machine.Mem().Fill(pc::Linear(kScratch, 0), 0x77, 16);
  driver->ArmFault(xms::kMove, 1, 0xA9);
  // The armed code replaces the driver's answer for this move only; the same move below succeeds.
  EXPECT_EQ(Move(16, 0, Far(kScratch, 0), a, 0), 0xA9);
  EXPECT_EQ(Block(a, 0, 16), std::vector<uint8_t>(16, 0)) << "a faulted move moves nothing";
  EXPECT_EQ(Move(16, 0, Far(kScratch, 0), a, 0), 0);
  EXPECT_EQ(Block(a, 0, 16), std::vector<uint8_t>(16, 0x77));
  ASSERT_EQ(driver->Moves().size(), 2u);
  EXPECT_EQ(driver->Moves()[0].result, 0xA9);
  EXPECT_EQ(driver->Moves()[0].length, 16u);
  EXPECT_EQ(driver->Moves()[1].result, 0);

  driver->ArmFault(xms::kAllocate, 1, xms::kNoMemory);
  const pc::Regs refused = Call(xms::kAllocate, 1);
  EXPECT_EQ(refused.ax, 0);
  EXPECT_EQ(refused.BL(), xms::kNoMemory);
  Allocate(1);
  // Handle a and the last allocation: the refused one took no handle.
  EXPECT_EQ(driver->Handles().size(), 2u);
}

}  // namespace
