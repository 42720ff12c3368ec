// Every buffer call of the shell as request bytes → completion code and reply bytes.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/platform/netshell/shell_fixture.h"

namespace netshell::test {
namespace {

// Two digits, a space and the NUL fill the four bytes of `b`. Comparing text makes a failed case
// print readable bytes.
std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  char b[4];
  for (uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%02X ", v);
    out += b;
  }
  return out;
}

// One call and its expected answer. `reply` may be shorter than `replyLength`, and then the rest
// is not compared; a kUntouched at its end states that the shell wrote nothing from there on.
struct WireCase {
  const char* name;
  uint8_t function;
  std::vector<uint8_t> request;
  uint16_t replyLength;
  uint8_t code;
  std::vector<uint8_t> reply;  // the first reply.size() bytes of the reply area
};

class WireFormat : public ShellTest {};

TEST_F(WireFormat, EachCallAnswersInItsByteOrder) {
  BootLoggedIn();
  // The end of the connection reply: 4 bytes of id, 2 of type, 48 of name and these 8 make the
  // declared 62.
  const std::vector<uint8_t> annaTime{0x5E, 0x03, 0x07, 0x08, 0x0F, 0x1E, 0x01, 0x00};
  // A member segment is 128 bytes of object ids, high byte first, filled up with zeros: here
  // 3C000012h, which is ANNA, and 00010004h. The case that uses it also compares the byte after
  // the segment.
  const std::vector<uint8_t> members = [] {
    std::vector<uint8_t> v{0x3C, 0x00, 0x00, 0x12, 0x00, 0x01, 0x00, 0x04};
    v.resize(128, 0);
    return v;
  }();
  // The cases share one session and run in this order. The first broadcast answers one code per
  // connection, for 5, 2 and 1, and leaves a message in connection 1; only because of that does
  // the next one find the slot full and answer FCh.
  const WireCase cases[] = {
      {"own connection information", 0xE3, {0x16, 0x01}, 62, 0x00,
       Cat({{0x3C, 0x00, 0x00, 0x12, 0x00, 0x01}, Field("ANNA", 48), annaTime})},
      {"a free connection has an empty name", 0xE3, {0x16, 0x02}, 62, 0x00,
       std::vector<uint8_t>(62, 0)},
      {"access level and own object id", 0xE3, {0x46}, 5, 0x00, {0x11, 0x3C, 0x00, 0x00, 0x12}},
      {"object connections", 0xE3, Cat({{0x15, 0x00, 0x01}, Text("BERND")}), 101, 0x00,
       {0x01, 0x05}},
      {"object connections of nobody logged in", 0xE3, Cat({{0x15, 0x00, 0x01}, Text("CLAUDIA")}),
       101, 0x00, {0x00}},
      {"server information", 0xE3, {0x11}, 139, 0x00,
       Cat({Field("FS1", 48), {0x03, 0x0C, 0x00, 0x0A, 0x00, 0x02, 0x00, 0x40}})},
      {"scan object", 0xE3, Cat({{0x37, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x03}, Text("LASER*")}), 57,
       0x00, Cat({{0x05, 0x00, 0x00, 0x10, 0x00, 0x03}, Field("LASER_1", 48)})},
      {"scan object past the last", 0xE3,
       Cat({{0x37, 0x05, 0x00, 0x00, 0x20, 0x00, 0x03}, Text("*")}), 57, 0xFC,
       std::vector<uint8_t>(57, kUntouched)},
      {"scan object with an empty name", 0xE3, {0x37, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x03, 0x00},
       57, 0xEF, {kUntouched}},
      {"scan property", 0xE3,
       Cat({{0x3C, 0x00, 0x02}, Text("BUCHHALTUNG"), {0xFF, 0xFF, 0xFF, 0xFF},
            Text("GROUP_MEMBERS")}),
       24, 0x00, Field("GROUP_MEMBERS", 16)},
      {"read property", 0xE3,
       Cat({{0x3D, 0x00, 0x02}, Text("BUCHHALTUNG"), {0x01}, Text("GROUP_MEMBERS")}), 130, 0x00,
       Cat({members, {0x00}})},
      {"read property past the last segment", 0xE3,
       Cat({{0x3D, 0x00, 0x02}, Text("BUCHHALTUNG"), {0x02}, Text("GROUP_MEMBERS")}), 130, 0xEC,
       {kUntouched}},
      {"broadcast to a refusing, a free and an own connection", 0xE1,
       Cat({{0x00, 0x03, 0x05, 0x02, 0x01}, Text("Hallo")}), 382, 0x00,
       {0x03, 0xFF, 0xFD, 0x00, kUntouched}},
      {"broadcast to a full slot", 0xE1, Cat({{0x00, 0x01, 0x01}, Text("Noch eine")}), 382, 0x00,
       {0x01, 0xFC}},
      {"reply cut to the declared length", 0xE3, {0x46}, 3, 0x00, {0x11, 0x3C, 0x00}},
      {"wrong password", 0xE3, Cat({{0x14, 0x00, 0x01}, Text("ANNA"), Text("falsch")}), 0, 0xFF,
       {}},
      {"unknown user", 0xE3, Cat({{0x14, 0x00, 0x01}, Text("NIEMAND"), Text("anna")}), 0, 0xFF,
       {}},
      {"right password", 0xE3, Cat({{0x14, 0x00, 0x01}, Text("ANNA"), Text("anna")}), 0, 0x00,
       {}},
  };
  for (const WireCase& c : cases) {
    const Answer a = Call(c.function, c.request, c.replyLength);
    EXPECT_EQ(a.al, c.code) << c.name;
    // Takes the shorter of the two lengths, so an expectation longer than the reply fails in the
    // comparison instead of reading past the end.
    std::vector<uint8_t> head(a.reply.begin(),
                              a.reply.begin() + static_cast<std::ptrdiff_t>(
                                                    std::min(a.reply.size(), c.reply.size())));
    // Only the cut reply declares 3 bytes. The byte behind them lies outside what Call returns, so
    // it is read from memory; it must still hold the prefill, or the shell wrote past the caller's
    // buffer.
    if (c.replyLength == 3) {
      head.push_back(Mem().Read8(kBufferSegment, kReplyOffset + 2 + 3));
      EXPECT_EQ(head.back(), kUntouched) << c.name;
      head.pop_back();
    }
    EXPECT_EQ(Hex(head), Hex(c.reply)) << c.name;
  }
}

// The bytes behind the names are compared with what the server itself answers to the same search,
// so the test does not depend on the values in the network definition.
TEST_F(WireFormat, ScanStepsCarryFlagSecurityAndTheNextSequence) {
  BootLoggedIn();
  const Answer object =
      Call(0xE3, Cat({{0x37, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x03}, Text("LASER*")}), 57);
  const auto entry = network_->Server("FS1")->ScanObject(shell_->Connection(), 0xFFFFFFFF, 3,
                                                         "LASER*");
  ASSERT_TRUE(entry.Ok());
  // The id takes 4 bytes, the type 2 and the name 48, so the flag is at 54, and the reply ends
  // with byte 56.
  EXPECT_EQ(object.reply[54], entry.value->flag);
  EXPECT_EQ(object.reply[55], entry.value->security);
  EXPECT_EQ(object.reply[56], entry.value->hasProperties ? 0xFF : 0x00);

  const Answer property = Call(
      0xE3,
      Cat({{0x3C, 0x00, 0x02}, Text("BUCHHALTUNG"), {0xFF, 0xFF, 0xFF, 0xFF},
           Text("GROUP_MEMBERS")}),
      24);
  const auto p = network_->Server("FS1")->ScanProperty(shell_->Connection(), 2, "BUCHHALTUNG",
                                                        0xFFFFFFFF, "GROUP_MEMBERS");
  ASSERT_TRUE(p.Ok());
  EXPECT_EQ(property.reply[16], p.value->flags);
  // The sequence is sent high byte first in bytes 18-21. Each byte is widened before its shift, as
  // a plain int could overflow when shifted by 24.
  const uint32_t sequence = (uint32_t{property.reply[18]} << 24) |
                            (uint32_t{property.reply[19]} << 16) |
                            (uint32_t{property.reply[20]} << 8) | property.reply[21];
  EXPECT_EQ(sequence, p.value->sequence);
  EXPECT_EQ(property.reply[22], 0xFF);  // has a value
}

// An attached station that is not logged in has access level 00h and the id FFFFFFFFh. A scan for
// type 4 finds the server, while one for users, type 1, answers FCh as if there were none.
TEST_F(WireFormat, BeforeLoginOnlyFileServersAreSeenAndTheIdIsAllOnes) {
  Shell& s = Boot();
  ASSERT_EQ(s.Attach("FS1"), Code::kOk);
  EXPECT_EQ(Hex(Call(0xE3, {0x46}, 5).reply), Hex({0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
  const Answer server =
      Call(0xE3, Cat({{0x37, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x04}, Text("*")}), 57);
  EXPECT_EQ(server.al, 0x00);
  // Skips the four id bytes and compares the type and the start of the name.
  EXPECT_EQ(Hex({server.reply.begin() + 4, server.reply.begin() + 9}),
            Hex({0x00, 0x04, 'F', 'S', '1'}));
  EXPECT_EQ(Call(0xE3, Cat({{0x37, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x01}, Text("*")}), 57).al, 0xFC);
}

// This call uses no buffers; the number comes back in the register alone.
TEST_F(WireFormat, ConnectionNumberComesInAl) {
  BootLoggedIn();
  pc::Regs r;
  r.ax = 0xDC00;
  EXPECT_EQ(Int(0x21, r).AL(), shell_->Connection());
  EXPECT_EQ(shell_->Connection(), 1);
}

}  // namespace
}  // namespace netshell::test
