/*
 * Tests the client module against a scripted shell and IPX driver, checking the request bytes it
 * sends and how it turns reply bytes into values. In the tests that make calls, a FakeShell is
 * scripted first, then installed in the Rig's machine before the module is used, and the module is
 * called inside rig.Run. Results are copied to variables outside the lambda or left in the
 * FakeShell, and are checked once the run has ended. Cases in a table each get a new Rig and
 * FakeShell, so no request or reply carries over.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "src/netware/netware.h"
#include "tests/src/netware/fake_shell.h"
#include "tests/src/screen/crt_fixture.h"

namespace {

using crt_test::Modules;
using crt_test::Rig;
using netware_test::FakeShell;

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  char h[4];
  for (uint8_t b : bytes) {
    std::snprintf(h, sizeof h, "%02X ", b);
    out += h;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

TEST(NetWareRequests, EachCallSendsItsBytesAndAClearedReplyAreaOfItsLength) {
  // One call and what the fake shell should have recorded for it; requestStart is compared as a
  // prefix, so bytes after it are not checked.
  struct Case {
    const char* name;
    std::function<void(netware::NetWare&)> call;
    size_t requestSize;  // with the length word
    std::string requestStart;
    uint16_t replyLength;
  };
  // The table's lambda holds this by reference. Only 47 characters (2Fh) may go out: 51 bytes are
  // the subfunction, two for the type, the length byte and 47 for the name, and the length word
  // makes 53.
  const std::string sixtyA(60, 'A');
  const Case cases[] = {
      {"shell status", [](netware::NetWare& n) { bool in; n.NetShellStatus(in); }, 3, "01 00 46", 5},
      {"connection info", [](netware::NetWare& n) { n.NetConnectionInfo(7); }, 4, "02 00 16 07", 62},
      {"server info", [](netware::NetWare& n) { n.NetServerInfo(); }, 3, "01 00 11", 139},
      // The request is 51 bytes whatever the name's length.
      {"object connections", [](netware::NetWare& n) { n.NetObjectConnections("ANNA", 1); }, 53,
       "33 00 15 00 01 04 41 4E 4E 41 00", 101},
      {"a long name is cut to 47", [&](netware::NetWare& n) { n.NetObjectConnections(sixtyA, 1); },
       53, "33 00 15 00 01 2F 41 41", 101},
      // a-z only: the ü (81h) stays as it is.
      {"find user", [](netware::NetWare& n) { n.NetFindUserConnection(1, 255, "j\x81rgen"); }, 53,
       "33 00 15 00 01 06 4A 81 52 47 45 4E 00", 101},
  };
  for (const Case& c : cases) {
    Rig rig;
    FakeShell shell;
    rig.Run([&](Modules& m) {
      shell.Install(rig.h.GetMachine());
      netware::NetWare nw(m.rt);
      nw.Start();
      c.call(nw);
      return 0;
    });
    EXPECT_EQ(shell.request.size(), c.requestSize) << c.name;
    // Works on the hex text, not on bytes; a request shorter than the expected start also fails.
    EXPECT_EQ(Hex(shell.request).substr(0, c.requestStart.size()), c.requestStart) << c.name;
    EXPECT_EQ(shell.replyLength, c.replyLength) << c.name;
    EXPECT_TRUE(shell.replyCleared) << c.name;
  }
}

TEST(NetWareRequests, ShellStatusFollowsTheObjectIdAndTheCompletionCode) {
  // The reply is one byte and then a four-byte object id. An id of zero means no shell, FFFFFFFFh
  // attached without a login, and another id a logged-in user.
  struct Case {
    std::vector<uint8_t> reply;
    uint8_t code;
    bool loaded, loggedIn;
  };
  const Case cases[] = {
      {{}, 0, false, false},                                // no shell: the area stays cleared
      {{0x00, 0xFF, 0xFF, 0xFF, 0xFF}, 0, true, false},     // attached only
      {{0x02, 0x3C, 0x00, 0x00, 0x12}, 0, true, true},      // ANNA
      {{0x02, 0x3C, 0x00, 0x00, 0x12}, 0xFF, false, false}, // a failing shell
  };
  for (const Case& c : cases) {
    Rig rig;
    FakeShell shell;
    // An empty reply writes nothing, so the module reads back its own cleared area. A non-zero
    // code must override even a valid id, as in the last row.
    shell.reply = c.reply;
    shell.code = c.code;
    bool loaded = false, loggedIn = false;
    rig.Run([&](Modules& m) {
      shell.Install(rig.h.GetMachine());
      netware::NetWare nw(m.rt);
      loaded = nw.NetShellStatus(loggedIn);
      return 0;
    });
    EXPECT_EQ(loaded, c.loaded) << Hex(c.reply) << " code " << int{c.code};
    EXPECT_EQ(loggedIn, c.loggedIn) << Hex(c.reply) << " code " << int{c.code};
  }
}

TEST(NetWareReplies, ConnectionInfoComesInNativeOrderWithTheNameCutAt47) {
  Rig rig;
  FakeShell shell;
  // Id and type arrive high byte first: 8A 00 00 01 becomes 8A000001h and 00 01 becomes 1. With
  // the 48-byte name and 8 bytes of login time the reply fills all 62 bytes.
  shell.reply = {0x8A, 0x00, 0x00, 0x01, 0x00, 0x01};
  shell.reply.insert(shell.reply.end(), 48, 'G');  // a full name field, no NUL
  for (uint8_t b : {94, 3, 7, 8, 0, 0, 1, 0}) shell.reply.push_back(b);
  netware::ConnectionInfo info;
  rig.Run([&](Modules& m) {
    shell.Install(rig.h.GetMachine());
    netware::NetWare nw(m.rt);
    info = nw.NetConnectionInfo(3);
    return 0;
  });
  EXPECT_EQ(info.objectId, 0x8A000001u);
  EXPECT_EQ(info.objectType, 1);
  // The last of the 48 bytes is given up, since a field's text ends before its limit even without
  // a NUL.
  EXPECT_EQ(info.objectName, std::string(47, 'G'));
  EXPECT_EQ(info.loginTime, (std::array<uint8_t, 8>{94, 3, 7, 8, 0, 0, 1, 0}));
}

TEST(NetWareReplies, FindUserConnectionTakesTheFirstWithinTheBounds) {
  // The list is a count followed by connection numbers. The first one in list order within low and
  // high, both included, wins: 7 before 3 in the first row, and 2 in the last because 9 is too
  // high. Zero means none.
  struct Case {
    std::vector<uint8_t> list;
    uint8_t low, high, expected;
  };
  const Case cases[] = {
      {{2, 7, 3}, 1, 255, 7},
      {{0}, 1, 255, 0},
      {{1, 9}, 1, 8, 0},
      {{3, 9, 2, 4}, 2, 4, 2},
  };
  for (const Case& c : cases) {
    Rig rig;
    FakeShell shell;
    shell.reply = c.list;
    // A value that no row expects, so a result of 0 must come from the call.
    uint8_t found = 0xEE;
    rig.Run([&](Modules& m) {
      shell.Install(rig.h.GetMachine());
      netware::NetWare nw(m.rt);
      found = nw.NetFindUserConnection(c.low, c.high, "anna");
      return 0;
    });
    EXPECT_EQ(found, c.expected) << Hex(c.list) << " within " << int{c.low} << "-" << int{c.high};
  }
}

TEST(NetWareStation, NodeTextIsTheLastFourNodeBytesInUpperCaseHex) {
  // Ten address bytes, of which the text uses only the last four: AB CD in the third row is
  // dropped, and small values keep their leading zeros.
  struct Case {
    std::array<uint8_t, 10> address;
    const char* text;
  };
  const Case cases[] = {
      {{0, 0, 0, 1, 0x00, 0x00, 0x1B, 0x2C, 0x3D, 0x4E}, "1B2C3D4E"},
      {{0, 0, 0, 1, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0A}, "0000000A"},
      {{0, 0, 0, 1, 0xAB, 0xCD, 0xfe, 0xdc, 0xba, 0x98}, "FEDCBA98"},
  };
  for (const Case& c : cases) {
    Rig rig;
    FakeShell shell;
    shell.address = c.address;
    std::string text;
    bool ipx = false;
    rig.Run([&](Modules& m) {
      shell.Install(rig.h.GetMachine());
      netware::NetWare nw(m.rt);
      nw.Start();
      ipx = nw.NetIpxPresent();
      text = nw.NetNodeText();
      return 0;
    });
    EXPECT_TRUE(ipx);
    EXPECT_EQ(text, c.text);
  }
}

TEST(NetWareStation, WithoutTheIpxDriverTheModuleSaysSo) {
  Rig rig;
  FakeShell shell;
  shell.ipx = false;
  // Starts true so that the module has to report the absence itself; with shell.ipx false, the
  // driver query goes on to the previous handler.
  bool ipx = true;
  rig.Run([&](Modules& m) {
    shell.Install(rig.h.GetMachine());
    netware::NetWare nw(m.rt);
    nw.Start();
    ipx = nw.NetIpxPresent();
    return 0;
  });
  EXPECT_FALSE(ipx);
}

TEST(NetWareFields, FieldTextStopsAtNulOrBeforeTheLimit) {
  const uint8_t field[] = {'A', 'B', 'C', 0, 'D'};
  // The limit is larger than the array, which works because the NUL at index 3 ends the reading
  // first.
  EXPECT_EQ(netware::NetWare::FieldText(field, 48), "ABC");
  // The limit counts the place of a terminator, so at most limit minus one characters come back:
  // two for 3 and none for 1.
  EXPECT_EQ(netware::NetWare::FieldText(field, 3), "AB");
  EXPECT_EQ(netware::NetWare::FieldText(field, 1), "");
}

}  // namespace
