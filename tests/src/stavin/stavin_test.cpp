// STAVIN.EXE against a scripted shell: the seven lines, the three refusals; and once on the
// real shell, file server and demo network.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/stavin/stavin.h"
#include "tests/src/netware/fake_shell.h"
#include "tests/platform/netshell/station_fixture.h"
#include "tests/src/screen/crt_fixture.h"

namespace {

using crt_test::Rig;
using netware_test::FakeShell;

// The keys under which the fake shell keeps its prepared replies.
constexpr uint8_t kAccessLevel = 0x46;
constexpr uint8_t kConnectionInfo = 0x16;

// One leading byte, then the id with its high byte first: 0x3C000012 becomes 02 3C 00 00 12.
std::vector<uint8_t> AccessReply(uint32_t id) {
  return {0x02, static_cast<uint8_t>(id >> 24), static_cast<uint8_t>(id >> 16),
          static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)};
}

// Drops the leading byte of the access reply to keep the id, then adds two bytes, the name in a
// field of 48 padded with zeros, and 8 more zeros: 62 bytes in all. The name must not be longer
// than 48, since the copy does not check the field's end.
std::vector<uint8_t> InfoReply(uint32_t id, const std::string& name) {
  std::vector<uint8_t> r = AccessReply(id);
  r.erase(r.begin());
  r.push_back(0x00);
  r.push_back(0x01);
  std::vector<uint8_t> field(48, 0);
  std::copy(name.begin(), name.end(), field.begin());
  r.insert(r.end(), field.begin(), field.end());
  r.insert(r.end(), 8, 0);
  return r;
}

// Runs STAVIN.EXE with the shell answering as `shell` says; returns the first eight rows.
std::string RunStavin(FakeShell& shell) {
  Rig rig;
  shell.Install(rig.h.GetMachine());
  rig.Register(stavin::Entry());
  rig.StartCommand("C:\\APPS\\STAVIN.EXE");
  // At most 50 ticks, so a program that hangs fails the check below instead of blocking the test.
  for (int i = 0; i < 50 && rig.h.Outcome().end == pc::RunEnd::kRunning; ++i) {
    rig.h.RunFor(pc::TickTime(1));
  }
  EXPECT_EQ(rig.h.Outcome().end, pc::RunEnd::kExited) << rig.h.Outcome().message;
  EXPECT_EQ(rig.h.Outcome().exitCode, 0);
  return rig.Rows(1, 8);
}

TEST(Stavin, PrintsTheUserTheObjectIdSignedAndTheNodeText) {
  struct Case {
    uint32_t id;
    std::string name;
    std::array<uint8_t, 10> address;
    std::string lines;
  };
  // Values are set right in 15 columns after one space; the name of 20 characters is longer and is
  // printed whole. The id is read as signed, so 0x8A000001 becomes 2315255809 - 4294967296 =
  // -1979711487. Of the ten address bytes the last four are printed, leading zeros included.
  const Case cases[] = {
      {0x3C000012, "ANNA", {0, 0, 0, 1, 0, 0, 0x1B, 0x2C, 0x3D, 0x4E},
       "\n*** Stavin V2.13 ***\n\nUserName  :            ANNA\nUserID    :      1006632978\n\n"
       "Stavin    :        1B2C3D4E\n\n"},
      {0x8A000001, "GAST", {0, 0, 0, 1, 0, 0, 0, 0, 0, 0x0A},
       "\n*** Stavin V2.13 ***\n\nUserName  :            GAST\nUserID    :     -1979711487\n\n"
       "Stavin    :        0000000A\n\n"},
      {0x00010005, "ABCDEFGHIJKLMNOPQRST", {0, 0, 0, 1, 0, 0, 1, 2, 3, 4},
       "\n*** Stavin V2.13 ***\n\nUserName  : ABCDEFGHIJKLMNOPQRST\nUserID    :           65541\n\n"
       "Stavin    :        01020304\n\n"},
  };
  for (const Case& c : cases) {
    FakeShell shell;
    shell.connection = 3;
    shell.address = c.address;
    shell.replies[kAccessLevel] = AccessReply(c.id);
    shell.replies[kConnectionInfo] = InfoReply(c.id, c.name);
    EXPECT_EQ(RunStavin(shell), c.lines) << c.name;
  }
}

TEST(Stavin, RefusesWithoutIpxShellOrLoginAndStillEndsWithZero) {
  struct Case {
    bool ipx;
    std::vector<uint8_t> access;
    std::string message;
  };
  // The checks run in this order: driver, shell, login. The first row has a valid access reply, so
  // the missing driver alone must cause its refusal. An empty reply stands for no shell, and the
  // id 0xFFFFFFFF for nobody logged in.
  const Case cases[] = {
      {false, AccessReply(0x3C000012), "Fehler: IPX-Treiber ist nicht geladen!"},
      {true, {}, "Fehler: Netware Shell nicht geladen!"},
      {true, AccessReply(0xFFFFFFFF), "Fehler: User ist nicht eingeloggt!"},
  };
  for (const Case& c : cases) {
    FakeShell shell;
    shell.ipx = c.ipx;
    shell.replies[kAccessLevel] = c.access;
    EXPECT_EQ(RunStavin(shell),
              "\n*** Stavin V2.13 ***\n\n" + c.message + "\nProgramm beendet.\n\n\n\n")
        << c.message;
    if (!c.ipx) {
      EXPECT_EQ(shell.requests, 0) << "without IPX no shell call is made";
    }
  }
}

// The demo network's ANNA on FS1, through the NetWare shell and the file server: the id
// and the node address come from the network definition and the station's configuration.
class StavinOnTheDemoNetwork : public netshell::test::Stations {};

TEST_F(StavinOnTheDemoNetwork, ShowsTheLoggedInUserHerIdAndTheStationsNode) {
  // The demo definition has to be in place before Boot starts the station.
  std::filesystem::copy_file(std::filesystem::path(SUITE_SOURCE_DIR) / "demo" / "network.toml",
                             root_ / "net.toml", std::filesystem::copy_options::overwrite_existing);
  // 0x4E comes back as the last byte of the node text, 1B2C3D4E.
  const Station st = Boot(0x4E, "ANNA");
  session::Session::WriteProgramFile(root_ / "c", stavin::kFileName);
  st.s->Dos().Programs().Register(stavin::Entry());
  st.h->Start([st](pc::Machine&) { return st.s->RunCommand("C:\\STAVIN.EXE"); });
  for (int i = 0; i < 50 && st.h->Outcome().end == pc::RunEnd::kRunning; ++i) {
    st.h->RunFor(pc::TickTime(1));
  }
  ASSERT_EQ(st.h->Outcome().end, pc::RunEnd::kExited) << st.h->Outcome().message;
  EXPECT_EQ(st.h->Outcome().exitCode, 0);
  std::string rows;
  for (int r = 1; r <= 8; ++r) {
    std::string text = st.h->RowText(r);
    // On a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole row is
    // erased and just the line break stays.
    text.erase(text.find_last_not_of(' ') + 1);
    rows += text + "\n";
  }
  // The same text as the first scripted case, this time with the id and node taken from the demo
  // network instead of prepared replies.
  EXPECT_EQ(rows,
            "\n*** Stavin V2.13 ***\n\nUserName  :            ANNA\nUserID    :      1006632978\n\n"
            "Stavin    :        1B2C3D4E\n\n");
}

}  // namespace
