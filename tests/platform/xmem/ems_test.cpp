/*
 * Calls the expanded memory driver through INT 67h and checks both the returned registers and what
 * the driver reports about its own state. A test allocates pages to a handle, maps them into the
 * windows of the page frame and then reads or writes ordinary machine memory there, so a mapping
 * is proved by the bytes that show up. The helpers Allocate, Map, Fill and Shows are these steps;
 * Call is the raw interrupt beneath the first two. Saving and restoring the map, reused handle
 * numbers and armed faults build on the same path.
 */
#include "platform/xmem/ems.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "tests/platform/dos/dos_fixture.h"

namespace {

using xmem::EmsMapping;
namespace ems = xmem::ems;

// A machine with DOS and an EMS driver, called through INT 67h as a program calls it.
class EmsTest : public ::testing::Test {
 protected:
  // The size is in KB and a page is 16 KB, so the default 1024 gives 64 pages.
  explicit EmsTest(uint32_t kib = 1024) : driver(xmem::Ems::Install(*pc.dos, kib)) {}

  // What BX and DX mean depends on the function: for an allocation BX is the page count, for a
  // mapping it is the handle's page and DX the handle.
  pc::Regs Call(uint8_t ah, uint8_t al = 0, uint16_t bx = 0, uint16_t dx = 0) {
    pc::Regs r;
    r.SetAH(ah);
    r.SetAL(al);
    r.bx = bx;
    r.dx = dx;
    pc.machine.GetCpu().Int(0x67, r);
    return r;
  }
  uint16_t Allocate(uint16_t pages) {
    const pc::Regs r = Call(ems::kAllocate, 0, pages);
    // ASSERT cannot be used in a function that returns a value, so after a failure the caller goes
    // on with whatever DX holds.
    EXPECT_EQ(r.AH(), ems::kOk);
    return r.dx;
  }
  void Map(uint8_t physical, uint16_t handle, uint16_t page) {
    // A failure here leaves only Map; the calling test goes on.
    ASSERT_EQ(Call(ems::kMap, physical, page, handle).AH(), ems::kOk);
  }
  // Windows lie one after the other in a single segment: window 1 starts at D000:4000. The offset
  // has 16 bits, so window 3 (C000h) is the last that fits and 4 would wrap round to window 0.
  uint32_t FrameAt(int physical, uint16_t offset = 0) const {
    return pc::Linear(xmem::kEmsFrameSegment,
                      static_cast<uint16_t>(physical * xmem::kEmsPageBytes + offset));
  }
  // A page's worth of one byte value, written through the frame.
  void Fill(int physical, uint8_t value) {
    pc.machine.Mem().Fill(FrameAt(physical), value, xmem::kEmsPageBytes);
  }
  bool Shows(int physical, uint8_t value) const {
    const uint8_t* bytes = pc.machine.Mem().Span(FrameAt(physical), xmem::kEmsPageBytes);
    for (size_t i = 0; i < xmem::kEmsPageBytes; ++i) {
      if (bytes[i] != value) return false;
    }
    return true;
  }

  // Must stay declared before the driver, because members are initialised in this order and the
  // driver is installed into this machine's DOS.
  dos_test::DosMachine pc;
  xmem::Ems& driver;
};

TEST_F(EmsTest, EachFunctionAnswersItsRegistersAndEachErrorItsOwnCause) {
  struct Step {
    const char* what;
    uint8_t ah, al;
    uint16_t bx, dx;
    uint8_t status;
    // An empty value means the register is not checked for that step.
    std::optional<uint16_t> bxOut, dxOut;
  };
  // The steps build on each other and cannot be reordered. Handle 1 gets three pages, leaving 61,
  // so asking for 62 exceeds the free pages and 65 the total. Its pages are 0 to 2, so page 3 is
  // out of range. While its map is saved it cannot be freed, and after the restore it can.
  const Step steps[] = {
      {"the frame", ems::kPageFrame, 0, 0, 0, ems::kOk, 0xD000, {}},
      {"free and total", ems::kPageCount, 0, 0, 0, ems::kOk, 64, 64},
      {"three pages", ems::kAllocate, 0, 3, 0, ems::kOk, {}, 1},
      {"61 free", ems::kPageCount, 0, 0, 0, ems::kOk, 61, 64},
      {"no pages", ems::kAllocate, 0, 0, 0, ems::kZeroPages, {}, {}},
      {"more than there are", ems::kAllocate, 0, 65, 0, ems::kMoreThanTotal, {}, {}},
      {"more than are free", ems::kAllocate, 0, 62, 0, ems::kMoreThanFree, {}, {}},
      {"map with a bad handle", ems::kMap, 0, 0, 9, ems::kBadHandle, {}, {}},
      {"map past the handle's pages", ems::kMap, 0, 3, 1, ems::kLogicalPageOutOfRange, {}, {}},
      {"map above physical page 3", ems::kMap, 4, 0, 1, ems::kPhysicalPageOutOfRange, {}, {}},
      {"save", ems::kSaveMap, 0, 0, 1, ems::kOk, {}, {}},
      {"a second save", ems::kSaveMap, 0, 0, 1, ems::kSaveHeld, {}, {}},
      {"free while saved", ems::kFree, 0, 0, 1, ems::kMapSavedForHandle, {}, {}},
      {"restore", ems::kRestoreMap, 0, 0, 1, ems::kOk, {}, {}},
      {"restore with none held", ems::kRestoreMap, 0, 0, 1, ems::kNoSaveHeld, {}, {}},
      {"save for a bad handle", ems::kSaveMap, 0, 0, 7, ems::kBadHandle, {}, {}},
      {"free", ems::kFree, 0, 0, 1, ems::kOk, {}, {}},
      {"free again", ems::kFree, 0, 0, 1, ems::kBadHandle, {}, {}},
      {"all free again", ems::kPageCount, 0, 0, 0, ems::kOk, 64, 64},
  };
  for (const Step& s : steps) {
    const pc::Regs r = Call(s.ah, s.al, s.bx, s.dx);
    EXPECT_EQ(r.AH(), s.status) << s.what;
    EXPECT_EQ(r.AL(), s.al) << s.what;
    if (s.bxOut) {
      EXPECT_EQ(r.bx, *s.bxOut) << s.what;
    }
    if (s.dxOut) {
      EXPECT_EQ(r.dx, *s.dxOut) << s.what;
    }
  }

  pc::Regs unknown;
  unknown.ax = 0x4012;
  unknown.bx = 0x1111;
  unknown.cx = 0x2222;
  unknown.dx = 0x3333;
  unknown.ds = 0x4444;
  unknown.es = 0x5555;
  // Copied before the call, which overwrites the registers; AH is the only part that may differ
  // afterwards.
  pc::Regs expected = unknown;
  expected.SetAH(ems::kUnknownFunction);
  pc.machine.GetCpu().Int(0x67, unknown);
  EXPECT_EQ(unknown.ax, expected.ax);
  EXPECT_EQ(unknown.bx, expected.bx);
  EXPECT_EQ(unknown.cx, expected.cx);
  EXPECT_EQ(unknown.dx, expected.dx);
  EXPECT_EQ(unknown.ds, expected.ds);
  EXPECT_EQ(unknown.es, expected.es);

  const pc::FarPtr vector = pc.machine.GetCpu().GetVector(0x67);
  EXPECT_NE(pc.machine.Mem().Read8(vector.ToLinear()), pc::kIret) << "a driver, not a lone IRET";
}

class LargeEmsTest : public EmsTest {
 protected:
  // 4096 KB are 256 pages, so one-page allocations use up the 254 handles while two pages are
  // still free.
  LargeEmsTest() : EmsTest(4096) {}
};

TEST_F(LargeEmsTest, HandlesRunOutAfter254) {
  // Numbers are given out upwards from 1.
  for (uint16_t i = 1; i <= xmem::kEmsLastHandle; ++i) ASSERT_EQ(Allocate(1), i);
  EXPECT_EQ(Call(ems::kAllocate, 0, 1).AH(), ems::kNoHandle);
  EXPECT_EQ(driver.FreePages(), 256 - 254);
}

TEST_F(EmsTest, BytesWrittenThroughTheFrameBelongToTheMappedPage) {
  const uint16_t a = Allocate(2);
  Map(0, a, 0);
  EXPECT_TRUE(Shows(0, 0x00)) << "a new page reads as zeros";
  Fill(0, 0x5A);
  Map(0, a, 1);
  EXPECT_TRUE(Shows(0, 0x00)) << "page 1 is still zeros";
  Map(0, a, 0);
  EXPECT_TRUE(Shows(0, 0x5A)) << "page 0 kept what was written through the frame";
  // Mapping a page over itself is a case of its own: the newest bytes are those in the frame and
  // must not be replaced by older ones.
  Map(0, a, 0);
  EXPECT_TRUE(Shows(0, 0x5A)) << "mapping the page that is there keeps its bytes";
  EXPECT_EQ(driver.Frame()[0], (EmsMapping{a, 0}));
}

TEST_F(EmsTest, RestoringASavedMapBringsBackThePagesAndTheirBytes) {
  const uint16_t a = Allocate(2);
  // The save is made under one handle but covers the whole frame, so the second handle's page has
  // to come back as well.
  const uint16_t b = Allocate(2);
  Map(0, a, 0);
  Map(1, b, 0);
  Fill(0, 0xA0);
  Fill(1, 0xB0);
  ASSERT_EQ(Call(ems::kSaveMap, 0, 0, a).AH(), ems::kOk);

  // Both windows now show other pages with other bytes, so the restore has something to undo and
  // these pages something to keep.
  Map(0, a, 1);
  Map(1, b, 1);
  Fill(0, 0xA1);
  Fill(1, 0xB1);
  ASSERT_EQ(Call(ems::kRestoreMap, 0, 0, a).AH(), ems::kOk);

  EXPECT_EQ(driver.Frame()[0], (EmsMapping{a, 0}));
  EXPECT_EQ(driver.Frame()[1], (EmsMapping{b, 0}));
  EXPECT_TRUE(Shows(0, 0xA0));
  EXPECT_TRUE(Shows(1, 0xB0));
  EXPECT_EQ(driver.PageBytes(a, 1), std::vector<uint8_t>(xmem::kEmsPageBytes, 0xA1))
      << "the pages mapped in between kept their own bytes";
  EXPECT_EQ(driver.PageBytes(b, 1), std::vector<uint8_t>(xmem::kEmsPageBytes, 0xB1));
  EXPECT_EQ(Call(ems::kFree, 0, 0, a).AH(), ems::kOk) << "the save is gone with the restore";
  EXPECT_FALSE(driver.Frame()[0]) << "a freed handle's page leaves the frame";
}

TEST_F(EmsTest, ARestoreDoesNotBringBackAPageFreedSinceTheSave) {
  // A handle that holds a save cannot be freed, so one handle keeps the save and another owns the
  // page that goes away.
  const uint16_t keeper = Allocate(1);
  const uint16_t gone = Allocate(1);
  Map(0, gone, 0);
  ASSERT_EQ(Call(ems::kSaveMap, 0, 0, keeper).AH(), ems::kOk);
  ASSERT_EQ(Call(ems::kFree, 0, 0, gone).AH(), ems::kOk);
  const uint16_t reused = Allocate(1);
  ASSERT_EQ(reused, gone) << "the number is given out again";
  // The saved map still names the old handle number, which is valid again but has a new owner;
  // comparing numbers alone would map the wrong page.
  ASSERT_EQ(Call(ems::kRestoreMap, 0, 0, keeper).AH(), ems::kOk);
  EXPECT_FALSE(driver.Frame()[0]) << "the new owner's page must not appear in its place";
}

TEST_F(EmsTest, AnArmedFaultAnswersOnceAndTheLogShowsIt) {
  const uint16_t a = Allocate(2);
  // Removes the allocation from the log, so that it holds just the two map calls counted below.
  driver.ClearCalls();
  // The second argument says which coming call of that function fails: 1 is the next one, 2 the
  // one after it.
  driver.ArmFault(ems::kMap, 1, ems::kSoftwareFailure);
  EXPECT_EQ(Call(ems::kMap, 0, 1, a).AH(), ems::kSoftwareFailure);
  EXPECT_FALSE(driver.Frame()[0]) << "a faulted map maps nothing";
  EXPECT_EQ(Call(ems::kMap, 0, 1, a).AH(), ems::kOk);
  EXPECT_EQ(driver.Frame()[0], (EmsMapping{a, 1}));
  ASSERT_EQ(driver.Calls().size(), 2u);
  // An entry keeps the registers from before and after the call, so AH is the function in one and
  // the status in the other.
  EXPECT_EQ(driver.Calls()[0].entry.AH(), ems::kMap);
  EXPECT_EQ(driver.Calls()[0].exit.AH(), ems::kSoftwareFailure);
  EXPECT_EQ(driver.Calls()[1].exit.AH(), ems::kOk);

  driver.ArmFault(ems::kAllocate, 2, ems::kMoreThanFree);
  EXPECT_EQ(Call(ems::kAllocate, 0, 1).AH(), ems::kOk);
  EXPECT_EQ(Call(ems::kAllocate, 0, 1).AH(), ems::kMoreThanFree) << "the second call from now";
  EXPECT_EQ(Call(ems::kAllocate, 0, 1).AH(), ems::kOk);
  // The first allocation and the two that succeeded here; the faulted call left no handle behind.
  EXPECT_EQ(driver.Handles().size(), 3u);
}

}  // namespace
