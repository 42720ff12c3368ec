/*
 * Drives DOS's critical error handling with a made-up DOS function that fails like a write to a
 * protected diskette. A parent program runs a writer, the writer installs an INT 24h handler
 * supplied by the test and calls the function, and the handler's answer decides how the call ends.
 * Registers, the number of tries and the writer's exit code come back through the fixture's
 * members, which outlive the programs. The tests cover the plain answers as well as handlers that
 * call DOS themselves or return straight to the caller.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/pc/fault.h"
#include "tests/platform/dos/dos_fixture.h"

namespace {

using dos_test::DosMachine;

constexpr uint8_t kTestWrite = 0xE7;  // a DOS function of the test that hits a critical error

// A write on a write-protected diskette that succeeds once `failures` tries have failed.
class CriticalErrors : public ::testing::Test {
 protected:
  CriticalErrors() {
    m.dos->RegisterFunction(kTestWrite, [this](pc::Regs& r) {
      // Each round is one try at the I/O. With `failures` at 1 the first try raises the error, and
      // a second, reached only by a retry, succeeds with AX = 1234h.
      for (;;) {
        ++attempts;
        if (attempts > failures) {
          r.ax = 0x1234;
          dos::Dos::Succeed(r);
          return;
        }
        const pc::FarPtr device = m.dos->BlockDeviceHeader(0);
        const auto answer = m.dos->RaiseCriticalError(
            {dos::critical::kWrite | dos::critical::kAreaData | dos::critical::kAllowAll, 0,
             dos::critical::kWriteProtect, device.Offset(), device.Segment()});
        if (answer == dos::CriticalAnswer::kRetry) continue;
        // Ignoring reports success without touching AX, so the caller finds its own E700h there.
        if (answer == dos::CriticalAnswer::kIgnore) {
          dos::Dos::Succeed(r);
          return;
        }
        m.dos->Fail(r, dos::error::kFailOnInt24);
        return;
      }
    });
    // Gives the image an entry point at 0000:0010 within the program, which INT 24h can be pointed
    // at. RunWithHandler ties the test's handler to it by the name "int24".
    image.stubs = {{0, 0x10, "int24", pc::StubKind::kInterrupt}};
  }

  // Runs a program whose INT 24h handler is `handler`; returns the registers its write got.
  pc::Regs RunWithHandler(std::function<void(pc::Regs&)> handler, uint16_t callerAx = 0xE700) {
    pc::Regs result;
    m.Register(
        "WRITER.EXE",
        [&](dos::ProgramContext& c) -> int {
          pc::Regs r;
          // 2524h sets interrupt vector 24h to DS:DX.
          r.ax = 0x2524;
          r.ds = c.Stub("int24").Segment();
          r.dx = c.Stub("int24").Offset();
          m.Int21(r);
          pc::Regs call;
          call.ax = callerAx;
          // Marker values that a test can look for afterwards to see that the caller's registers
          // survived.
          call.bx = 0xBEEF;
          call.si = 0x5151;
          // Assigned only if the call comes back. When the handler aborts the writer, `result`
          // keeps its initial state.
          result = m.Int21(call);
          return 0;
        },
        image, {{"int24", [handler](dos::ProgramContext&) { return handler; }}});
    // The writer needs a parent, because 4Dh gives the exit code of a finished child to the
    // program that started it. Its high byte tells how the child ended: 02h is an abort after a
    // critical error, hence 0200h.
    m.Register("PARENT.EXE", [&](dos::ProgramContext&) -> int {
      m.Exec("C:\\WRITER.EXE");
      writerExit = m.Int21(0x4D00).ax;
      return 0;
    });
    m.dos->RunProgram("C:\\PARENT.EXE");
    return result;
  }

  DosMachine m;
  dos::ProgramImage image = DosMachine::SmallImage();
  int attempts = 0;
  int failures = 1;
  uint16_t writerExit = 0xFFFF;
};

TEST_F(CriticalErrors, TheHandlerGetsDosRegistersWithInDosLoweredAndTheFlagSet) {
  pc::Regs seen;
  // Both start at FFh, so the expected 0 and 1 can only come from a handler that really ran.
  uint8_t inDos = 0xFF, flag = 0xFF;
  RunWithHandler([&](pc::Regs& r) {
    seen = r;
    inDos = m.dos->InDos();
    flag = m.dos->CriticalErrorFlag();
    // 3 is the answer "fail". It ends the write after one try, so the handler runs just once.
    r.SetAL(3);
  });
  EXPECT_EQ(seen.AH() & dos::critical::kWrite, dos::critical::kWrite);
  EXPECT_EQ(seen.AL(), 0);
  EXPECT_EQ(seen.di, dos::critical::kWriteProtect);
  // BP:SI points to the header of the device that failed.
  EXPECT_EQ(pc::FarPtr(seen.bp, seen.si), m.dos->BlockDeviceHeader(0));
  EXPECT_EQ(inDos, 0);
  EXPECT_EQ(flag, 1);
}

TEST_F(CriticalErrors, EachAnswerHasItsEffect) {
  struct Case {
    uint8_t answer;
    bool carry;
    uint16_t ax;
    int attempts;
    uint16_t exit;  // 4Dh of the writer
  };
  const Case cases[] = {
      {0, false, 0xE700, 1, 0x0000},  // ignore: the call "succeeds"
      {1, false, 0x1234, 2, 0x0000},  // retry: DOS repeats the I/O
      {3, true, dos::error::kFailOnInt24, 1, 0x0000},
      {2, false, 0, 1, 0x0200},  // abort ends the program
  };
  for (const Case& c : cases) {
    // The fixture is shared by all four cases, so the count has to start over for each.
    attempts = 0;
    const pc::Regs r = RunWithHandler([c](pc::Regs& regs) { regs.SetAL(c.answer); });
    // An aborted writer never gets its registers back, which leaves only the tries and the exit
    // code to compare.
    if (c.answer != 2) {
      EXPECT_EQ(r.Carry(), c.carry) << "answer " << int{c.answer};
      EXPECT_EQ(r.ax, c.ax) << "answer " << int{c.answer};
    }
    EXPECT_EQ(attempts, c.attempts) << "answer " << int{c.answer};
    EXPECT_EQ(writerExit, c.exit) << "answer " << int{c.answer};
  }
}

TEST_F(CriticalErrors, HandlersThatCallDosAsTheyMayAndMayNot) {
  // A handler that opens a file (3Dh) has ended DOS's critical state and may not return.
  const pc::RunOutcome outcome = m.machine.Run([&] {
    RunWithHandler([&](pc::Regs& r) {
      m.Int21(0x3D00);
      r.SetAL(3);
    });
    return 0;
  });
  EXPECT_EQ(outcome.end, pc::RunEnd::kFaulted);
  EXPECT_NE(outcome.message.find("3Dh"), std::string::npos) << outcome.message;
}

TEST_F(CriticalErrors, ReturnToCallerGivesTheCallerItsRegistersWithTheHandlersAxAndCarry) {
  uint8_t callerAh = 0;
  const pc::Regs r = RunWithHandler([&](pc::Regs& regs) {
    callerAh = m.dos->CriticalErrorCaller().AH();
    m.Int21(0x5400);  // leaves DOS's critical state, as a real handler does
    pc::Regs out;
    // Adding 19 to the code in DI gives the DOS error number; for write protection DI is 0 and the
    // result is 19.
    out.ax = 19 + regs.di;
    out.SetCarry(true);
    // Control goes from here to the program that made the DOS call, and the retry loop in the
    // registered function is not resumed. AX and carry come from `out`, while BX and SI are the
    // caller's.
    m.dos->ReturnToCaller(out);
  });
  EXPECT_EQ(callerAh, kTestWrite);
  EXPECT_TRUE(r.Carry());
  EXPECT_EQ(r.ax, 19);
  EXPECT_EQ(r.bx, 0xBEEF);
  EXPECT_EQ(r.si, 0x5151);
  // The write was left halfway, so the InDOS count and the error flag must have been put back on
  // the way out.
  EXPECT_EQ(m.dos->InDos(), 0);
  EXPECT_EQ(m.dos->CriticalErrorFlag(), 0);
}

TEST_F(CriticalErrors, AHandlerThatOnlyUsesTheAllowedFunctionsMayRetry) {
  int versionCalls = 0;
  const pc::Regs r = RunWithHandler([&](pc::Regs& regs) {
    // 30h returns the major DOS version in AL. Unlike the file open in the test above, it leaves
    // the critical state alone, so the retry answer still counts.
    if (m.Int21(0x3000).AL() == 5) ++versionCalls;
    regs.SetAL(1);
  });
  EXPECT_EQ(versionCalls, 1);
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(r.ax, 0x1234);
}

}  // namespace
