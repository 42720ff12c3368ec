/*
 * Tests the printer capture calls of the client module: the registers they hand to the shell, the
 * capture record the shell then holds, and the codes they return. Registers are read from the
 * shell's call log and the stored bytes from its per-port records, while return values come
 * straight from the calls. A capture needs its steps in order: a queue is set for the port first,
 * then the flags, then the capture is started and finally ended. Ports count from 1 in the
 * module's calls but from 0 in DH and in the shell's records.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "src/netware/bindery.h"
#include "src/netware/netware.h"
#include "tests/src/netware/demo_network.h"

namespace {

using netware::CaptureFlags;
using netware_test::Client;
using netware_test::DemoNetwork;
using netware_test::RunClient;

constexpr netware::ObjectId kLaser1 = 0x05000010;
// A queue whose id has four different bytes, so that their order across BX and CX shows.
const char kEtage3Queue[] = "[[server.queue]]\nname = \"ETAGE_3\"\nid = 0x00012345\n";

std::string Hex(const uint8_t* bytes, size_t size) {
  std::string out;
  char h[4];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(h, sizeof h, "%02X ", bytes[i]);
    out += h;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

// Searches from the newest call backwards, because setting a queue by name also logs bindery
// requests that are of no interest here. Gives nullptr when the function was not called; the
// pointer is good only until the log is cleared.
const netshell::CallRecord* LastCall(const netshell::Shell& shell, uint8_t function) {
  for (auto it = shell.Calls().rbegin(); it != shell.Calls().rend(); ++it) {
    if (it->key.function == function) return &*it;
  }
  return nullptr;
}

TEST(CaptureCalls, EachCallPassesThePortMinusOneAndItsRegisters) {
  // One call and the registers expected from it. BX counts only where checkBx is set and CX only
  // for function B8h, so the zeros elsewhere in the table are fillers.
  struct Case {
    const char* name;
    std::function<uint8_t(Client&)> call;
    uint16_t ax, bx, cx, dx;  // at the shell's entry; BX of B802h/B803h is the record's offset
    bool checkBx;
  };
  // Shared by reference among the get and set rows, so it must outlive the table; the set row
  // sends whatever the gets before it left here.
  CaptureFlags flags{};
  const Case cases[] = {
      {"get, port 1", [&](Client& c) { return c.netWare.NetGetCaptureFlags(1, flags); },
       0xB802, 0, 63, 0x0000, false},
      {"get, port 3", [&](Client& c) { return c.netWare.NetGetCaptureFlags(3, flags); },
       0xB802, 0, 63, 0x0200, false},
      {"set, port 2", [&](Client& c) { return c.netWare.NetSetCaptureFlags(2, flags); },
       0xB803, 0, 63, 0x0100, false},
      {"queue, port 1", [](Client& c) { return c.netWare.NetSetCaptureQueue(1, "etage_3", c.bindery); },
       0xB806, 0x0100, 0x4523, 0x0000, true},
      {"queue, port 3", [](Client& c) { return c.netWare.NetSetCaptureQueue(3, " ETAGE_3 ", c.bindery); },
       0xB806, 0x0100, 0x4523, 0x0200, true},
      // DFh takes its subfunction in DL; AL is not looked at.
      {"start, port 1", [](Client& c) { return c.netWare.NetStartCapture(1); }, 0xDF00, 0, 0, 0x0004, false},
      {"end, port 3", [](Client& c) { return c.netWare.NetEndCapture(3); }, 0xDF00, 0, 0, 0x0205, false},
  };
  // The id 00012345h is sent high byte first with the low half of each register leading: 00 01
  // gives BX 0100h, and 23 45 gives CX 4523h. Both spellings of the name, lower case and padded
  // with blanks, must find this queue.
  const DemoNetwork demo(kEtage3Queue);
  RunClient(demo, "FS1", true, [&](Client& client) {
    for (const Case& c : cases) {
      // Without this, LastCall could find the record of an earlier row with the same function.
      client.shell.ClearCalls();
      c.call(client);
      const netshell::CallRecord* call = LastCall(client.shell, static_cast<uint8_t>(c.ax >> 8));
      // A failed ASSERT leaves only the lambda, which skips the remaining rows.
      ASSERT_NE(call, nullptr) << c.name;
      EXPECT_EQ(call->entry.ax, c.ax) << c.name;
      EXPECT_EQ(call->entry.dx, c.dx) << c.name;
      if (c.ax >> 8 == 0xB8) {
        EXPECT_EQ(call->entry.cx, c.cx) << c.name;
      }
      if (c.checkBx) {
        EXPECT_EQ(call->entry.bx, c.bx) << c.name;
      }
    }
  });
}

TEST(CaptureCalls, AQueueNameNoQueueHasGivesOneAndNoRequest) {
  const DemoNetwork demo;
  // Starts at 0 so that the 1 checked at the end can only come from the call.
  uint8_t code = 0;
  RunClient(demo, "FS1", true, [&](Client& c) {
    code = c.netWare.NetSetCaptureQueue(1, "NIRGENDWO", c.bindery);
    EXPECT_EQ(LastCall(c.shell, 0xB8), nullptr);
    // The bindery was asked, the shell's capture never.
    EXPECT_FALSE(c.shell.Calls().empty());
  });
  EXPECT_EQ(code, 1);
}

TEST(CaptureCalls, ARoundTripOnLpt2KeepsTheFieldsAndTheCallersOrder) {
  const DemoNetwork demo;
  RunClient(demo, "FS1", true, [&](Client& c) {
    CaptureFlags flags{};
    ASSERT_EQ(c.netWare.NetGetCaptureFlags(2, flags), 0);
    // Get reads the id through the record's accessor; zero means that no queue is set for the
    // port.
    EXPECT_EQ(flags.queueId.Get(), 0u) << "a port not captured";

    ASSERT_EQ(c.netWare.NetSetCaptureQueue(2, "laser_1", c.bindery), 0);
    ASSERT_EQ(c.netWare.NetGetCaptureFlags(2, flags), 0);
    EXPECT_EQ(flags.queueId.Get(), kLaser1) << "native after Get";

    flags.printFlags = netware::print_flag::kPrintBanner | netware::print_flag::kExpandTabs;
    flags.tabSize = 4;
    flags.copies = 2;
    flags.formType = 7;
    std::memcpy(flags.bannerText.data(), "ANNA", 5);
    flags.flushTimeout.Set(1800);  // 100 seconds
    // The shell's record holds the queue id high byte first while the caller's is native, so a
    // conversion done in place and not undone would show in the comparison after the set.
    const CaptureFlags before = flags;
    ASSERT_EQ(c.netWare.NetSetCaptureFlags(2, flags), 0);
    EXPECT_EQ(std::memcmp(&flags, &before, sizeof flags), 0) << "the caller's record is untouched";
    ASSERT_EQ(c.netWare.NetStartCapture(2), 0);

    // Index 1 is LPT2. Being a reference, it shows the shell's current record, which lets the
    // check after NetEndCapture see the queue id go to zero.
    const netshell::CaptureRecord& lpt2 = c.shell.Capture(1);
    // From offset 1: the two flags combined as C0h, tab size 4, an untouched zero, 2 copies and
    // form type 7.
    EXPECT_EQ(Hex(&lpt2[1], 6), "C0 04 00 02 07 00");
    EXPECT_EQ(Hex(&lpt2[7], 5), "41 4E 4E 41 00");
    // 1800 is 0708h, stored low byte first, unlike the queue id further down.
    EXPECT_EQ(Hex(&lpt2[22], 2), "08 07");
    EXPECT_EQ(Hex(&lpt2[57], 4), "05 00 00 10") << "high byte first in the shell's record";
    EXPECT_EQ(Hex(&c.shell.Capture(0)[57], 4), "00 00 00 00") << "LPT1 untouched";

    CaptureFlags read{};
    ASSERT_EQ(c.netWare.NetGetCaptureFlags(2, read), 0);
    EXPECT_EQ(read.flushTimeout.Get(), 1800);
    EXPECT_EQ(read.copies, 2);
    EXPECT_EQ(read.queueId.Get(), kLaser1);

    ASSERT_EQ(c.netWare.NetEndCapture(2), 0);
    EXPECT_EQ(Hex(&lpt2[57], 4), "00 00 00 00");
    ASSERT_EQ(c.netWare.NetGetCaptureFlags(2, read), 0);
    EXPECT_EQ(read.queueId.Get(), 0u);
  });
}

TEST(CaptureCalls, EveryCallReturnsTheShellsCodeAndAFailedGetLeavesTheRecord) {
  // The shell call to be made to fail, and the module call that must pass its code on.
  struct Case {
    netshell::CallKey key;
    std::function<uint8_t(Client&, CaptureFlags&)> call;
  };
  const Case cases[] = {
      {{0xB8, 0x02}, [](Client& c, CaptureFlags& f) { return c.netWare.NetGetCaptureFlags(1, f); }},
      {{0xB8, 0x03}, [](Client& c, CaptureFlags& f) { return c.netWare.NetSetCaptureFlags(1, f); }},
      {{0xB8, 0x06}, [](Client& c, CaptureFlags&) { return c.netWare.NetSetCaptureQueue(1, "LASER_1", c.bindery); }},
      {{0xDF, 0x04}, [](Client& c, CaptureFlags&) { return c.netWare.NetStartCapture(1); }},
      {{0xDF, 0x05}, [](Client& c, CaptureFlags&) { return c.netWare.NetEndCapture(1); }},
  };
  const DemoNetwork demo;
  RunClient(demo, "FS1", true, [&](Client& c) {
    for (const Case& k : cases) {
      // Only one shell function fails at a time. In the queue row the bindery lookup therefore
      // still succeeds, and 9Ch can come only from B806h.
      c.shell.ClearFaults();
      c.shell.SetFault(k.key, 0x9C);
      CaptureFlags flags{};
      // Non-zero values, so that a get that cleared or filled the record despite the failure would
      // be noticed.
      flags.copies = 3;
      flags.queueId.Set(kLaser1);
      const CaptureFlags before = flags;
      // A uint8_t would be printed as a character; int{} makes the key readable as hex numbers.
      EXPECT_EQ(k.call(c, flags), 0x9C) << std::hex << int{k.key.function} << " " << int{k.key.subfunction};
      EXPECT_EQ(std::memcmp(&flags, &before, sizeof flags), 0)
          << std::hex << int{k.key.function} << " " << int{k.key.subfunction};
    }
    c.shell.ClearFaults();
    // Starting a port that has no queue is the shell's refusal, passed on as it is.
    EXPECT_EQ(c.netWare.NetStartCapture(3), 0xD0);
  });
}

}  // namespace
