// Two workstation sessions on one database: a broadcast message from one shows at the
// other's next keyboard read and goes away with Ctrl+Enter, which the program never sees.

#include <gtest/gtest.h>

#include <vector>

#include "tests/platform/dos/dos_fixture.h"
#include "tests/platform/netshell/station_fixture.h"

namespace netshell::test {
namespace {

// Runs small programs written as lambdas on booted stations. A sender passes a request to INT 21h
// on one station, and a program on the other reads keys through INT 16h, which is where the
// message appears.
class Broadcast : public Stations {
 protected:
  // Puts a program on drive C: in two steps: a file so that the command finds the name, and an
  // entry that tells DOS which body to run for it. The body is copied, but what it captures by
  // reference must outlive the run.
  void AddProgram(Station st, const std::string& name, dos_test::LambdaProgram::Body body) {
    session::Session::WriteProgramFile(root_ / "c", name);
    dos::ProgramImage image;
    image.segments = {{"CODE", 0x20}};
    image.maxExtraParagraphs = 0x40;
    st.s->Dos().Programs().Register(dos::ProgramEntry{
        name, image, [body] { return std::make_shared<dos_test::LambdaProgram>(body, dos_test::LambdaProgram::Routines{}); }});
  }
};

TEST_F(Broadcast, AMessageFromOneStationShowsAtTheOtherUntilCtrlEnter) {
  Station a = Boot(0x01, "ANNA");
  Station b = Boot(0x02, "ANNA");
  // Both stations log in under the same name, so only the connection number can tell the message's
  // target from its sender.
  const uint8_t toB = b.s->NetShell()->Connection();
  ASSERT_NE(toB, a.s->NetShell()->Connection());

  std::vector<uint8_t> results;
  AddProgram(a, "SEND.EXE", [&](dos::ProgramContext& c) {
    const uint16_t seg = c.segments[0];
    // The first two bytes are a little-endian length of what follows: 0x00, a count of 1, the
    // target connection, the text length 5 and the five letters make 9. A longer text must change
    // both lengths.
    const std::vector<uint8_t> request{9, 0, 0x00, 1, toB, 5, 'H', 'a', 'l', 'l', 'o'};
    c.mem.WriteBlock(pc::Linear(seg, 0), request.data(), request.size());
    c.mem.Write16(pc::Linear(seg, 0x100), 382);
    pc::Regs r;
    r.ax = 0xE100;
    r.ds = r.es = seg;
    r.si = 0;
    r.di = 0x100;
    c.cpu.Int(0x21, r);
    // The answer follows the leading word at 0x100: one target, then its result, where 0 is
    // success.
    results = {c.mem.Read8(pc::Linear(seg, 0x102)), c.mem.Read8(pc::Linear(seg, 0x103))};
    return 0;
  });
  std::vector<uint16_t> keys;
  AddProgram(b, "KEYS.EXE", [&](dos::ProgramContext& c) {
    // Records each key it gets, so a key meant for the message box would show up in the list.
    for (;;) {
      pc::Regs r;
      r.ax = 0x0000;
      c.cpu.Int(0x16, r);
      keys.push_back(r.ax);
      if (r.AL() == 'q') return 0;
    }
  });

  // The sender finishes before the other station starts its program, so the message is already
  // waiting at the first keyboard read.
  a.h->Start([&](pc::Machine&) { return a.s->RunCommand("C:\\SEND.EXE"); });
  a.h->RunUntilIdle();
  ASSERT_EQ(results, (std::vector<uint8_t>{1, 0x00}));

  // Taken before the message can appear, as the state that Ctrl+Enter has to bring back, cursor
  // included.
  const std::string screenBefore = b.h->Dump();
  b.h->Start([&](pc::Machine&) { return b.s->RunCommand("C:\\KEYS.EXE"); });
  b.h->RunUntilIdle();
  EXPECT_EQ(b.h->RowText(25).substr(0, 5), "Hallo");
  EXPECT_EQ(b.h->Cursor().row, 25);
  b.h->Type("a");
  EXPECT_EQ(b.h->RowText(25).substr(0, 5), "Hallo") << "other keys are dropped";
  b.h->Type("Ctrl+Enter");
  EXPECT_EQ(b.h->Dump(), screenBefore) << "row and cursor put back";
  b.h->Type("x");
  b.h->Type("q");
  EXPECT_EQ(b.h->Outcome().end, pc::RunEnd::kExited);
  // Four keys were typed before the final q or with it, yet only x and q arrive: neither the
  // dropped "a" nor Ctrl+Enter reached the program.
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0] & 0xFF, 'x');
  EXPECT_FALSE(b.s->NetShell()->Server()->HasMessage(toB));
}

// A station that waits for a key looks for messages only when the database changed, and
// every few ticks: a message from another station, or one it sent itself, still shows
// within half a second.
TEST_F(Broadcast, AMessageSentWhileAProgramWaitsShowsWithinHalfASecond) {
  // Each pass boots its own pair of stations, so no message or hook is carried over.
  for (const bool fromItself : {false, true}) {
    Station a = Boot(0x01, "ANNA");
    Station b = Boot(0x02, "ANNA");
    const uint8_t toB = b.s->NetShell()->Connection();
    bool send = false;
    const auto sendTo = [toB](dos::ProgramContext& c) {
      const uint16_t seg = c.segments[0];
      const std::vector<uint8_t> request{9, 0, 0x00, 1, toB, 5, 'H', 'a', 'l', 'l', 'o'};
      c.mem.WriteBlock(pc::Linear(seg, 0), request.data(), request.size());
      c.mem.Write16(pc::Linear(seg, 0x100), 382);
      pc::Regs r;
      r.ax = 0xE100;
      r.ds = r.es = seg;
      r.si = 0;
      r.di = 0x100;
      c.cpu.Int(0x21, r);
    };
    AddProgram(a, "SEND.EXE", [&](dos::ProgramContext& c) {
      sendTo(c);
      return 0;
    });
    // Waits for a key; its INT 1Ch hook sends the message once the test says so, as a
    // resident program of this station would.
    AddProgram(b, "WAIT.EXE", [&](dos::ProgramContext& c) {
      const pc::FarPtr previous = c.cpu.GetVector(0x1C);
      // Runs on each timer tick. The flag is cleared before the send, so one request gives one
      // message even if a tick comes in during the call, and the previous handler is still called
      // to keep the chain whole.
      c.cpu.SetVector(0x1C, b.h->GetMachine().InstallRomRoutine("sender", [&, previous](pc::Regs& r) {
        if (send) {
          send = false;
          sendTo(c);
        }
        c.cpu.CallInterruptHandler(previous, r);
      }));
      for (;;) {
        pc::Regs r;
        r.ax = 0x0000;
        c.cpu.Int(0x16, r);
        if (r.AL() == 'q') break;
      }
      // The hook refers to this program's context and must be off the vector before the program
      // ends.
      c.cpu.SetVector(0x1C, previous);
      return 0;
    });
    b.h->Start([&](pc::Machine&) { return b.s->RunCommand("C:\\WAIT.EXE"); });
    // Gives WAIT.EXE time to settle in its keyboard read, so the message can only be found by a
    // look made during the wait.
    b.h->RunFor(std::chrono::seconds(3));
    ASSERT_EQ(b.h->RowText(25).find("Hallo"), std::string::npos);

    if (fromItself) {
      // Only sets the flag; the message goes out at the first tick of the run below.
      send = true;
    } else {
      a.h->Start([&](pc::Machine&) { return a.s->RunCommand("C:\\SEND.EXE"); });
      a.h->RunUntilIdle();
    }
    // At about 18.2 ticks a second this is some 9 ticks, in which the waiting read has to look
    // again.
    b.h->RunFor(std::chrono::milliseconds(500));
    EXPECT_EQ(b.h->RowText(25).substr(0, 5), "Hallo") << (fromItself ? "from itself" : "from another");
    b.h->Type("Ctrl+Enter");
    b.h->Type("q");
    EXPECT_EQ(b.h->Outcome().end, pc::RunEnd::kExited);
  }
}

// A critical-error handler that waits for a key (as the menu shell's box does) runs inside a
// disk call: the message waits until the call is over and shows at the next keyboard read.
TEST_F(Broadcast, AMessageWaitsWhileACriticalErrorHandlerReadsTheKeyboard) {
  Station a = Boot(0x01, "ANNA");
  Station b = Boot(0x02, "ANNA");
  const uint8_t toB = b.s->NetShell()->Connection();
  AddProgram(a, "SEND.EXE", [&](dos::ProgramContext& c) {
    const uint16_t seg = c.segments[0];
    const std::vector<uint8_t> request{9, 0, 0x00, 1, toB, 5, 'H', 'a', 'l', 'l', 'o'};
    c.mem.WriteBlock(pc::Linear(seg, 0), request.data(), request.size());
    c.mem.Write16(pc::Linear(seg, 0x100), 382);
    pc::Regs r;
    r.ax = 0xE100;
    r.ds = r.es = seg;
    r.si = 0;
    r.di = 0x100;
    c.cpu.Int(0x21, r);
    return 0;
  });
  pc::Machine& mb = b.h->GetMachine();
  // Reads a key in the middle of the failed disk call, then answers Fail, which lets the open
  // return to the program with an error.
  mb.GetCpu().SetVector(0x24, mb.InstallRomRoutine("waiting INT 24h", [&mb](pc::Regs& r) {
    pc::Regs key;
    key.ax = 0x0000;
    mb.GetCpu().Int(0x16, key);
    r.SetAL(static_cast<uint8_t>(dos::CriticalAnswer::kFail));
  }));
  pc::Regs opened;
  AddProgram(b, "OPEN.EXE", [&](dos::ProgramContext& c) {
    const uint16_t seg = c.segments[0];
    // Nine bytes are the eight characters of the path and the zero that ends it.
    c.mem.WriteBlock(pc::Linear(seg, 0), "C:\\X.TXT", 9);
    opened.ax = 0x3D00;
    opened.ds = seg;
    opened.dx = 0;
    c.cpu.Int(0x21, opened);
    for (;;) {
      pc::Regs r;
      r.ax = 0x0000;
      c.cpu.Int(0x16, r);
      if (r.AL() == 'q') return 0;
    }
  });
  a.h->Start([&](pc::Machine&) { return a.s->RunCommand("C:\\SEND.EXE"); });
  a.h->RunUntilIdle();
  // Makes the open fail with a critical error, which calls the handler above.
  b.s->Files().SetDriveNotReady('C', true);
  b.h->Start([&](pc::Machine&) { return b.s->RunCommand("C:\\OPEN.EXE"); });
  b.h->RunUntilIdle();
  EXPECT_EQ(b.h->RowText(25).find("Hallo"), std::string::npos) << "not while INT 24h runs";
  // This key goes to the handler's own read, since no message box is up to drop it. The open then
  // returns with carry set, and the program's next read shows the message.
  b.h->Type("x");
  EXPECT_TRUE(opened.Carry());
  EXPECT_EQ(b.h->RowText(25).substr(0, 5), "Hallo") << "at the first read after the call";
  b.h->Type("Ctrl+Enter");
  b.h->Type("q");
  EXPECT_EQ(b.h->Outcome().end, pc::RunEnd::kExited);
}

}  // namespace
}  // namespace netshell::test
