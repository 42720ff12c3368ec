/*
 * Checks the bindery calls at two depths: against a fake shell that records raw requests and
 * replays scripted or computed answers, and against the demo network's server through the network
 * shell. A test hands a body to `RunOn` or `RunOnServer`, which builds a `Bindery` and passes it
 * in, so the calls run inside that body and the results are captured by reference and compared
 * afterwards or on the spot. Requests are compared as hex text, including the length word in
 * front. The fake bindery and the demo network share the ids and names below, so the same look-ups
 * must give the same results on both.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fileserver/network.h"
#include "platform/fileserver/password.h"
#include "platform/netshell/shell.h"
#include "src/netware/bindery.h"
#include "tests/src/netware/fake_bindery.h"
#include "tests/src/netware/demo_network.h"
#include "tests/src/netware/fake_shell.h"
#include "tests/src/screen/crt_fixture.h"

namespace {

using crt_test::Modules;
using crt_test::Rig;
using netware::Bindery;
using netware::ObjectId;
using netware_test::FakeBindery;
using netware_test::FakeShell;
using netware_test::DemoNetwork;
using netware_test::Requests;
using netware_test::RunOnServer;
namespace type = netware::object_type;

// The ids matter by their order as well as their value, because a scan goes on from the last id.
// ANNA's 3C000012h lies behind CLAUDIA's 00010005h, so a scan of the users meets CLAUDIA first.
constexpr ObjectId kFs1 = 0x00010001;
constexpr ObjectId kFs2 = 0x00010002;
constexpr ObjectId kSupervisor = 0x00010003;
constexpr ObjectId kAnna = 0x3C000012;
constexpr ObjectId kBernd = 0x00010004;
constexpr ObjectId kClaudia = 0x00010005;
constexpr ObjectId kGast = 0x8A000001;
constexpr ObjectId kLaser1 = 0x05000010;
constexpr ObjectId kMatrix2 = 0x05000020;
constexpr ObjectId kLongQueue = 0x05000030;
constexpr uint8_t kReadProperty = 0x3D;

// Each byte becomes two digits and a blank, and the last blank is dropped so that pieces can be
// joined with a blank of the caller's own. The buffer of four holds the digits, the blank and the
// terminating zero.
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

// The hex of `text` as CP437 bytes, for request tables.
std::string HexText(const std::string& text) { return Hex(std::vector<uint8_t>(text.begin(), text.end())); }

// `start` followed by zero bytes up to `size` bytes.
std::string Padded(const std::string& start, size_t size) {
  // A hex text of n bytes has 3n - 1 characters, so (length + 1) / 3 gives n: "37 00 37" has 8
  // characters and counts as 3 bytes. A text that already has `size` bytes or more comes back
  // unchanged.
  std::string out = start;
  for (size_t n = (start.size() + 1) / 3; n < size; ++n) out += " 00";
  return out;
}

// The demo network's FS1 as a NetWare server keeps it, with three groups for the tests:
// PROJEKT (40 members, ANNA the 35th), VERKÄUFER and LEER (GROUP_MEMBERS without a value).
FakeBindery DemoBindery() {
  // PROJEKT is filled in steps: CLAUDIA first, 33 made-up ids up to 34 entries, ANNA as the 35th,
  // then five more ids up to 40. A segment holds 32 ids, so CLAUDIA is in the first and ANNA is
  // the third entry of the second.
  FakeBindery b;
  std::vector<ObjectId> projekt;
  projekt.push_back(kClaudia);
  for (ObjectId id = 0x00020001; projekt.size() < 34; ++id) projekt.push_back(id);
  projekt.push_back(kAnna);
  for (ObjectId id = 0x00020100; projekt.size() < 40; ++id) projekt.push_back(id);
  // The list is not in id order: FS2 stands before FS1 and MATRIX_2 before LASER_1. A scan that
  // returns FS1 first therefore follows the ids and not the order of this list.
  b.objects = {
      {kFs2, type::kFileServer, "FS2"},
      {kFs1, type::kFileServer, "FS1"},
      {kSupervisor, type::kUser, "SUPERVISOR"},
      {kAnna, type::kUser, "ANNA"},
      {kBernd, type::kUser, "BERND"},
      {kClaudia, type::kUser, "CLAUDIA"},
      {kGast, type::kUser, "GAST"},
      {0x00010006, type::kGroup, "EVERYONE", true, {kSupervisor, kAnna, kBernd, kClaudia, kGast}},
      {0x00010007, type::kGroup, "BUCHHALTUNG", true, {kAnna, kClaudia}},
      {0x00010008, type::kGroup, "TECHNIK", true, {kBernd, kClaudia}},
      {0x00010009, type::kGroup, "PROJEKT", true, projekt},
      {0x0001000A, type::kGroup, "VERK\x8E" "UFER", true, {kBernd, kAnna}},
      {0x0001000B, type::kGroup, "LEER", true, {}},
      {kMatrix2, type::kPrintQueue, "MATRIX_2"},
      {kLaser1, type::kPrintQueue, "LASER_1"},
      {kLongQueue, type::kPrintQueue, "WARTESCHLANGE_IM_ERDGESCHOSS"},
  };
  return b;
}

// Runs `body` on a Bindery whose shell answers from `server` (or from the shell's script
// when there is none).
void RunOn(FakeShell& shell, const FakeBindery* server, const std::function<void(Bindery&)>& body) {
  // The lambda keeps just the pointer, so the bindery must live as long as the shell may answer
  // from it. With a null `server` whatever the test put into `shell.server` or `shell.replies`
  // stays in force.
  if (server) shell.server = [server](const std::vector<uint8_t>& r) { return server->Respond(r); };
  Rig rig;
  rig.Run([&](Modules& m) {
    // The shell is installed in the machine before the `NetWare` object is made, so it is in place
    // before the body can make a call.
    shell.Install(rig.h.GetMachine());
    netware::NetWare nw(m.rt);
    Bindery bindery(nw);
    body(bindery);
    return 0;
  });
}

// The segment numbers of the Read Property Value requests (with their length words), in order.
std::vector<int> SegmentsRead(const std::vector<std::vector<uint8_t>>& requests) {
  std::vector<int> out;
  for (const std::vector<uint8_t>& r : requests) {
    // Bytes 0 and 1 are the length word, 2 is the function, 3 and 4 the object type, 5 the length
    // of the name and 6 its first character. The segment number follows the name: for BUCHHALTUNG,
    // with 11 characters, it is byte 6 + 11 = 17.
    if (r[2] == kReadProperty) out.push_back(r[6 + r[5]]);
  }
  return out;
}

std::vector<int> SegmentsRead(const FakeShell& shell) { return SegmentsRead(shell.log); }

// The length word is stored low byte first and does not count itself, while types, ids and
// sequence numbers go out high byte first. For the object scan 37h is 55, and with the two bytes
// of the word that makes the 57 in the table. The scan has a name field of fixed size, but the
// property requests close up behind each name, so their length varies.
TEST(BinderyRequests, EachRequestGoesOutByteForByteWithAClearedReplyArea) {
  struct Case {
    const char* name;
    std::function<void(Bindery&)> call;
    std::string request;  // with the length word
    size_t size;          // the rest up to this many bytes is zero
    uint16_t replyLength;
  };
  // Names beyond the limit are sent as empty ones, not cut, so that a long name cannot match an
  // object that merely shares its beginning. The object scan still takes 47 characters and drops
  // 48; property names pass at 15 and are dropped at 16.
  const std::string sixty(60, 'A');
  const std::string name47(47, 'N');
  const std::string name48(48, 'N');
  netware::ObjectEntry o;
  netware::PropertyEntry p;
  netware::PropertySegment s;
  const Case cases[] = {
      {"scan object", [&](Bindery& b) { b.NetScanObject(0xFFFFFFFF, 3, "*", o); },
       "37 00 37 FF FF FF FF 00 03 01 2A", 57, 57},
      {"scan object after an id", [&](Bindery& b) { b.NetScanObject(kAnna, 0x0102, "LASER_1", o); },
       "37 00 37 3C 00 00 12 01 02 07 " + HexText("LASER_1"), 57, 57},
      {"scan object, 47 characters", [&](Bindery& b) { b.NetScanObject(1, 1, name47, o); },
       "37 00 37 00 00 00 01 00 01 2F " + HexText(name47), 57, 57},
      {"scan object, 48 characters go out empty", [&](Bindery& b) { b.NetScanObject(1, 1, name48, o); },
       "37 00 37 00 00 00 01 00 01", 57, 57},
      // Nothing moves: the type and the id stay where they are and the name field is empty.
      {"scan object, 60 characters go out empty", [&](Bindery& b) { b.NetScanObject(kAnna, 2, sixty, o); },
       "37 00 37 3C 00 00 12 00 02", 57, 57},
      {"scan property",
       [&](Bindery& b) { b.NetScanProperty(2, "BUCHHALTUNG", 0xFFFFFFFF, "GROUP_MEMBERS", p); },
       "21 00 3C 00 02 0B " + HexText("BUCHHALTUNG") + " FF FF FF FF 0D " + HexText("GROUP_MEMBERS"),
       35, 24},
      {"scan property from a sequence number",
       [&](Bindery& b) { b.NetScanProperty(0x0104, "FS1", 0x01020304, "*", p); },
       "0D 00 3C 01 04 03 " + HexText("FS1") + " 01 02 03 04 01 2A", 15, 24},
      {"scan property, 60-character object name",
       [&](Bindery& b) { b.NetScanProperty(2, sixty, 0xFFFFFFFF, "GROUP_MEMBERS", p); },
       "16 00 3C 00 02 00 FF FF FF FF 0D " + HexText("GROUP_MEMBERS"), 24, 24},
      {"scan property, 16-character property name",
       [&](Bindery& b) { b.NetScanProperty(1, "ANNA", 7, std::string(16, 'P'), p); },
       "0D 00 3C 00 01 04 " + HexText("ANNA") + " 00 00 00 07 00", 15, 24},
      {"read property",
       [&](Bindery& b) { b.NetReadProperty(2, "BUCHHALTUNG", 2, "GROUP_MEMBERS", s); },
       "1E 00 3D 00 02 0B " + HexText("BUCHHALTUNG") + " 02 0D " + HexText("GROUP_MEMBERS"), 32, 130},
      {"read property, 60-character object name",
       [&](Bindery& b) { b.NetReadProperty(2, sixty, 1, "GROUP_MEMBERS", s); },
       "13 00 3D 00 02 00 01 0D " + HexText("GROUP_MEMBERS"), 21, 130},
      {"read property, 15 and 16-character property names",
       [&](Bindery& b) {
         // The comparison sees the second call, whose 15 characters go out with the length 0Fh.
         // The refused name before it must leave no trace in that request.
         b.NetReadProperty(1, "ANNA", 1, std::string(16, 'P'), s);
         b.NetReadProperty(1, "ANNA", 1, std::string(15, 'P'), s);
       },
       "19 00 3D 00 01 04 " + HexText("ANNA") + " 01 0F " + HexText(std::string(15, 'P')), 27, 130},
  };
  for (const Case& c : cases) {
    // A new shell for each case keeps the recorded request and reply length from being those of an
    // earlier case.
    FakeShell shell;
    RunOn(shell, nullptr, c.call);
    EXPECT_EQ(Hex(shell.request), Padded(c.request, c.size)) << c.name;
    EXPECT_EQ(shell.replyLength, c.replyLength) << c.name;
    EXPECT_TRUE(shell.replyCleared) << c.name;
  }
}

TEST(BinderyReplies, NumbersAreNativeAfterTheCallAndUnfilledFieldsReadZero) {
  FakeShell shell;
  // The scripted replies start behind the length word. Here the id and type come high byte first,
  // the name is filled with zeros to 48 bytes, and flag, security and the properties mark follow:
  // 4 + 2 + 48 + 3 = 57 bytes.
  std::vector<uint8_t> object = {0x3C, 0x00, 0x00, 0x12, 0x00, 0x01, 'A', 'N', 'N', 'A'};
  object.resize(4 + 2 + 48, 0);
  object.insert(object.end(), {0x00, 0x31, 0xFF});
  shell.replies[0x37] = object;
  std::vector<uint8_t> property(16, 0);
  std::copy_n("GROUP_MEMBERS", 13, property.begin());
  // Behind the 16-byte name come the flags, the security byte, the four-byte sequence number, the
  // value mark and the mark for more properties, 24 bytes in all. The sequence number 00 00 01 02
  // must read as 0102h after the call.
  property.insert(property.end(), {0x02, 0x31, 0x00, 0x00, 0x01, 0x02, 0xFF, 0x00});
  shell.replies[0x3C] = property;
  // The reply ends after 8 of the 130 bytes the caller has room for. The last id slot and the
  // `moreSegments` mark are therefore not written by it and read zero just because the area was
  // cleared first.
  shell.replies[0x3D] = {0x3C, 0x00, 0x00, 0x12, 0x00, 0x01, 0x00, 0x05};  // two ids, then nothing
  netware::ObjectEntry o;
  netware::PropertyEntry p;
  netware::PropertySegment s;
  // Left-overs of an earlier call must not survive the clearing.
  o.objectFlag = 0x77;
  o.objectName.fill('X');
  s.value[31].Set(0xDEADBEEF);
  s.moreSegments = 0xFF;
  // The codes start at 1, so the zero expected below has to come from the calls themselves.
  uint8_t codes[3] = {1, 1, 1};
  RunOn(shell, nullptr, [&](Bindery& b) {
    codes[0] = b.NetScanObject(0xFFFFFFFF, 1, "ANNA", o);
    codes[1] = b.NetScanProperty(2, "BUCHHALTUNG", 0xFFFFFFFF, "GROUP_MEMBERS", p);
    codes[2] = b.NetReadProperty(2, "BUCHHALTUNG", 1, "GROUP_MEMBERS", s);
  });
  EXPECT_EQ(codes[0] | codes[1] | codes[2], 0);
  EXPECT_EQ(o.length.Get(), 57);
  EXPECT_EQ(o.objectId.Get(), kAnna);
  EXPECT_EQ(o.objectType.Get(), 1);
  EXPECT_EQ(o.Name(), "ANNA");
  EXPECT_EQ(o.objectFlag, 0);
  EXPECT_EQ(o.objectSecurity, 0x31);
  EXPECT_EQ(o.hasProperties, 0xFF);
  EXPECT_EQ(p.length.Get(), 24);
  EXPECT_EQ(p.propertyFlags, 0x02);
  EXPECT_EQ(p.sequenceNumber.Get(), 0x0102u);
  EXPECT_EQ(p.hasValue, 0xFF);
  EXPECT_EQ(p.moreProperties, 0);
  EXPECT_EQ(s.length.Get(), 130);
  EXPECT_EQ(s.value[0].Get(), kAnna);
  EXPECT_EQ(s.value[1].Get(), 0x00010005u);
  EXPECT_EQ(s.value[31].Get(), 0u);
  EXPECT_EQ(s.moreSegments, 0);
}

// A name of 48 characters leaves no room for a terminating zero in the field, so reading it must
// stop at the end of the field and not run into the bytes behind.
TEST(BinderyReplies, ANameFillingTheWholeFieldIsTakenInFull) {
  netware::ObjectEntry o{};
  o.objectName.fill('Q');
  EXPECT_EQ(o.Name(), std::string(48, 'Q'));
}

TEST(BinderyGroups, MembershipOnTheDemoNetwork) {
  struct Case {
    ObjectId id;
    std::string group;
    bool member;
    std::vector<int> segments;  // the segments read, in order
  };
  // The segment list shows how much was read as well as the result. A match ends the reads, a miss
  // goes through the segments to the last, and a group that is unknown, too long in name or
  // without a value causes no read at all.
  const Case cases[] = {
      {kAnna, "BUCHHALTUNG", true, {1}},
      {kAnna, "buchhaltung", true, {1}},
      {kAnna, "EVERYONE", true, {1}},
      {kAnna, "TECHNIK", false, {1}},
      {kAnna, "PROJEKT", true, {1, 2}},     // the 35th of 40: the second segment
      {kClaudia, "PROJEKT", true, {1}},     // the first match ends the reads
      {kGast, "PROJEKT", false, {1, 2}},    // every segment read
      {kAnna, "verk\x84ufer", true, {1}},   // ä becomes Ä
      {kAnna, "LEER", false, {}},           // GROUP_MEMBERS without a value
      {kAnna, "NIEMAND", false, {}},        // no such group
      {kAnna, std::string(60, 'G'), false, {}},
      {netware::kNoObject, "PROJEKT", false, {}},  // no object is in the free slots
  };
  const FakeBindery demo = DemoBindery();
  for (const Case& c : cases) {
    FakeShell shell;
    // Starting from the opposite of the expected result means that a body that never ran would
    // fail the case.
    bool member = !c.member;
    RunOn(shell, &demo, [&](Bindery& b) { member = b.NetIsGroupMember(c.id, c.group); });
    EXPECT_EQ(member, c.member) << c.group << " " << std::hex << c.id;
    EXPECT_EQ(SegmentsRead(shell), c.segments) << c.group << " " << std::hex << c.id;
  }
}

TEST(BinderyScan, BeforeLoginTheFileServersComeInIdOrderAndNothingElse) {
  FakeBindery demo = DemoBindery();
  demo.loggedIn = false;
  FakeShell shell;
  std::vector<std::string> servers;
  std::vector<ObjectId> ids;
  bool anyQueue = true;
  size_t serverScanRequests = 0;
  RunOn(shell, &demo, [&](Bindery& b) {
    b.ScanAll(type::kFileServer, [&](const netware::ObjectEntry& e) {
      servers.push_back(e.Name());
      ids.push_back(e.objectId.Get());
      return netware::ScanStep::kGoOn;
    });
    // The count is taken before the queue look-up, which adds requests of its own to the same log.
    serverScanRequests = shell.log.size();
    anyQueue = b.NetAnyQueue();
  });
  EXPECT_EQ(servers, (std::vector<std::string>{"FS1", "FS2"}));
  EXPECT_EQ(ids, (std::vector<ObjectId>{kFs1, kFs2}));
  EXPECT_FALSE(anyQueue);
  // Each step goes on from the id before; the third is answered with FCh and ends the scan.
  ASSERT_EQ(serverScanRequests, 3u);
  // Nine bytes in hex take 9 * 3 - 1 = 26 characters: the length word, the function, the id to go
  // on from and the type. The first scan starts at FFFFFFFFh, and the next ones carry the id just
  // returned.
  EXPECT_EQ(Hex(shell.log[0]).substr(0, 26), "37 00 37 FF FF FF FF 00 04");
  EXPECT_EQ(Hex(shell.log[1]).substr(0, 26), "37 00 37 00 01 00 01 00 04");
  EXPECT_EQ(Hex(shell.log[2]).substr(0, 26), "37 00 37 00 01 00 02 00 04");
}

TEST(BinderyScan, AVisitThatStopsEndsTheScanAtOnce) {
  const FakeBindery demo = DemoBindery();
  FakeShell shell;
  std::vector<std::string> users;
  RunOn(shell, &demo, [&](Bindery& b) {
    b.ScanAll(type::kUser, [&](const netware::ObjectEntry& e) {
      users.push_back(e.Name());
      return e.Name() == "CLAUDIA" ? netware::ScanStep::kStop : netware::ScanStep::kGoOn;
    });
  });
  // ANNA and GAST are missing because their ids lie behind CLAUDIA's. Three users take three
  // requests; a stop sends no fourth one to look for the end.
  EXPECT_EQ(users, (std::vector<std::string>{"SUPERVISOR", "BERND", "CLAUDIA"}));
  EXPECT_EQ(shell.log.size(), 3u);
}

TEST(BinderyQueues, LookUpsOnTheDemoNetwork) {
  const FakeBindery demo = DemoBindery();
  FakeShell shell;
  ObjectId laser = 0, matrix = 1, missing = 1;
  bool existsTyped = true, existsExact = false, any = false, named = false, unnamed = true, cut = false;
  std::string name, unknownName = "X", cutName;
  RunOn(shell, &demo, [&](Bindery& b) {
    // Looking up an id trims the name and makes it upper case, but `NetQueueExists` takes it as
    // typed, so the same " laser_1 " is found by one and not by the other. "LASER" finds nothing,
    // as the beginning of a name is no match.
    laser = b.NetFindQueueId(" laser_1 ");
    matrix = b.NetFindQueueId("matrix_2");
    missing = b.NetFindQueueId("LASER");
    existsTyped = b.NetQueueExists(" laser_1 ");
    existsExact = b.NetQueueExists("LASER_1");
    any = b.NetAnyQueue();
    named = b.NetFindQueueName(kMatrix2, name);
    // ANNA's id exists but belongs to a user, so it does not count as a queue, and the name is
    // emptied rather than left at "X".
    unnamed = b.NetFindQueueName(kAnna, unknownName);
    // With a limit of 20 the name is cut to its first 20 characters and the call still succeeds.
    cut = b.NetFindQueueName(kLongQueue, cutName, 20);
  });
  EXPECT_EQ(laser, kLaser1);
  EXPECT_EQ(matrix, kMatrix2);
  EXPECT_EQ(missing, 0u);
  EXPECT_FALSE(existsTyped);
  EXPECT_TRUE(existsExact);
  EXPECT_TRUE(any);
  EXPECT_TRUE(named);
  EXPECT_EQ(name, "MATRIX_2");
  EXPECT_FALSE(unnamed);
  EXPECT_EQ(unknownName, "");
  EXPECT_TRUE(cut);
  EXPECT_EQ(cutName, "WARTESCHLANGE_IM_ERD");
}

TEST(BinderyQueues, AnEmptyOrRefusingBinderyGivesTheNegativeResultEverywhere) {
  for (const uint8_t code : {uint8_t{0xFC}, uint8_t{0xFF}}) {
    FakeShell shell;
    // Each request gets an empty reply with the failing code. `RunOn` is called without a bindery,
    // so it does not replace this answer.
    shell.server = [code](const std::vector<uint8_t>&) { return FakeShell::Answer{{}, code}; };
    uint8_t scanCode = 0;
    ObjectId id = 1;
    bool member = true, exists = true, any = true, named = true;
    int visits = 0;
    std::string name = "X";
    RunOn(shell, nullptr, [&](Bindery& b) {
      netware::ObjectEntry e;
      scanCode = b.NetScanObject(0xFFFFFFFF, type::kPrintQueue, "*", e);
      b.ScanAll(type::kPrintQueue, [&](const netware::ObjectEntry&) {
        ++visits;
        return netware::ScanStep::kGoOn;
      });
      id = b.NetFindQueueId("LASER_1");
      named = b.NetFindQueueName(kLaser1, name);
      exists = b.NetQueueExists("LASER_1");
      any = b.NetAnyQueue();
      member = b.NetIsGroupMember(kAnna, "EVERYONE");
    });
    EXPECT_EQ(scanCode, code);
    EXPECT_EQ(visits, 0) << int{code};
    EXPECT_EQ(id, 0u) << int{code};
    EXPECT_FALSE(named) << int{code};
    EXPECT_EQ(name, "") << int{code};
    EXPECT_FALSE(exists) << int{code};
    EXPECT_FALSE(any) << int{code};
    EXPECT_FALSE(member) << int{code};
    // One request each: nothing is retried.
    EXPECT_EQ(shell.log.size(), 7u) << int{code};
  }
}

TEST(BinderyOnTheDemoNetwork, AnnaIsInHerGroupsAndFoundInTheSecondSegment) {
  struct Case {
    std::string group;
    bool member;
    std::vector<int> segments;
  };
  // These are expectations already met on the fake bindery, now asked of the demo server,
  // including the two reads that PROJEKT needs.
  const Case cases[] = {
      {"BUCHHALTUNG", true, {1}},
      {"buchhaltung", true, {1}},
      {"EVERYONE", true, {1}},
      {"TECHNIK", false, {1}},
      {"PROJEKT", true, {1, 2}},
      {"verk\x84ufer", true, {1}},
      {"LEER", false, {}},
      {"NIEMAND", false, {}},
  };
  const DemoNetwork demo;
  RunOnServer(demo, "FS1", true, [&](Bindery& b, netshell::Shell& shell) {
    for (const Case& c : cases) {
      // The recorded calls are cleared before each case, or the segments of earlier groups would
      // be counted with this one.
      shell.ClearCalls();
      EXPECT_EQ(b.NetIsGroupMember(kAnna, c.group), c.member) << c.group;
      EXPECT_EQ(SegmentsRead(Requests(shell)), c.segments) << c.group;
    }
  });
}

TEST(BinderyOnTheDemoNetwork, QueueLookUpsFindLaser1) {
  const DemoNetwork demo;
  RunOnServer(demo, "FS1", true, [&](Bindery& b, netshell::Shell&) {
    EXPECT_EQ(b.NetFindQueueId(" laser_1 "), kLaser1);
    EXPECT_FALSE(b.NetQueueExists(" laser_1 "));
    EXPECT_TRUE(b.NetQueueExists("LASER_1"));
    EXPECT_TRUE(b.NetAnyQueue());
    std::string name;
    EXPECT_TRUE(b.NetFindQueueName(kMatrix2, name));
    EXPECT_EQ(name, "MATRIX_2");
  });
}

TEST(BinderyOnTheDemoNetwork, BeforeLoginOnlyTheFileServersAnswer) {
  const DemoNetwork demo;
  // `false` leaves the station attached but not logged in. The queue and the group exist on this
  // server, so the negative results come from the missing login and not from missing objects.
  RunOnServer(demo, "FS1", false, [&](Bindery& b, netshell::Shell&) {
    std::vector<std::string> servers;
    b.ScanAll(type::kFileServer, [&](const netware::ObjectEntry& e) {
      servers.push_back(e.Name());
      return netware::ScanStep::kGoOn;
    });
    EXPECT_EQ(servers, (std::vector<std::string>{"FS1", "FS2"}));
    EXPECT_FALSE(b.NetAnyQueue());
    EXPECT_EQ(b.NetFindQueueId("LASER_1"), 0u);
    EXPECT_FALSE(b.NetIsGroupMember(kAnna, "EVERYONE"));
  });
}

TEST(BinderyOnTheDemoNetwork, AServerWithoutQueuesGivesNone) {
  const DemoNetwork demo;
  // The login is in place here, so the negative results mean that FS2 has no queues. The id of
  // LASER_1 comes from FS1 and names no queue on this server, and the failed look-up empties
  // `name`.
  RunOnServer(demo, "FS2", true, [&](Bindery& b, netshell::Shell&) {
    std::string name = "X";
    EXPECT_FALSE(b.NetAnyQueue());
    EXPECT_EQ(b.NetFindQueueId("LASER_1"), 0u);
    EXPECT_FALSE(b.NetQueueExists("LASER_1"));
    EXPECT_FALSE(b.NetFindQueueName(kLaser1, name));
    EXPECT_EQ(name, "");
  });
}

}  // namespace
