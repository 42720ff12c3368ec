/*
 * Checks how a program on the runtime starts, fails and ends: its exit chain, run-time errors,
 * divide errors, interrupt vectors, critical errors and breaks. A test passes a body to Run, which
 * executes it as a program and returns DOS's exit word; what the body and its exit handlers saw
 * comes back through captured variables. Flags such as ranOn show whether control went past a call
 * that should end the program. The fake disk collects standard output, so the text of an error
 * report and the moment it appears can both be compared.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/runtime/report.h"
#include "platform/runtime/text_file.h"
#include "runtime_fixture.h"

namespace runtime_test {
namespace {

using runtime::Runtime;

// High bytes of the exit word; a test ORs the expected exit code into the low byte.
constexpr uint16_t kNormalEnd = 0x0000;
constexpr uint16_t kResidentEnd = 0x0300;

// Turns an address relative to the image's first segment, which follows the PSP, into a real one.
// Error reports go the other way: Absolute(rt, 0x12, 0x03AF) is reported as 0012:03AF again.
pc::FarPtr Absolute(const Runtime& rt, uint16_t relativeSegment, uint16_t offset) {
  return pc::FarPtr(static_cast<uint16_t>(rt.Psp() + dos::kPspParagraphs + relativeSegment), offset);
}

void CallDos(Runtime& rt, uint16_t ax, pc::Regs* out = nullptr) {
  pc::Regs regs;
  regs.ax = ax;
  rt.Cpu().Int(0x21, regs);
  if (out != nullptr) *out = regs;
}

using RuntimeEnd = RuntimeTest;

// Handlers a, b and c are added in that order, so c runs first, then b. The handler x that b adds
// becomes the newest and runs before a, giving "cbxa".
TEST_F(RuntimeEnd, ExitChainRunsNewestFirstAndEachHandsOnToTheOneItDisplaced) {
  std::string order;
  std::vector<uint16_t> codes;
  const uint16_t exit = Run([&](Runtime& rt) {
    rt.AddExitHandler([&](Runtime& r) { order += 'a'; codes.push_back(r.ExitCode()); });
    rt.AddExitHandler([&](Runtime& r) {
      order += 'b';
      // Installed while the chain runs: it comes next, before the one b displaced.
      r.AddExitHandler([&](Runtime&) { order += 'x'; });
    });
    rt.AddExitHandler([&](Runtime& r) { order += 'c'; codes.push_back(r.ExitCode()); });
    return 3;
  });
  EXPECT_EQ(order, "cbxa");
  EXPECT_EQ(codes, (std::vector<uint16_t>{3, 3}));
  EXPECT_EQ(exit, kNormalEnd | 3);
  EXPECT_EQ(disk.standardOutput, "");
}

TEST_F(RuntimeEnd, HaltFromDeepInsideEndsThereAndRunsTheChain) {
  bool ranOn = false;
  bool sawError = true;
  uint16_t sawCode = 0;
  // The std::function gives the lambda a name it can call itself by. Halt must not return at depth
  // 0, or the recursion would go on to -1 and below.
  std::function<void(Runtime&, int)> descend = [&](Runtime& rt, int depth) {
    if (depth == 0) rt.Halt(7);
    descend(rt, depth - 1);
    ranOn = true;
  };
  const uint16_t exit = Run([&](Runtime& rt) {
    rt.AddExitHandler([&](Runtime& r) {
      sawCode = r.ExitCode();
      sawError = r.ErrorAddr().has_value();
    });
    descend(rt, 5);
    ranOn = true;
    return 0;
  });
  EXPECT_FALSE(ranOn);
  EXPECT_EQ(sawCode, 7);
  EXPECT_FALSE(sawError);
  EXPECT_EQ(exit, kNormalEnd | 7);
}

TEST_F(RuntimeEnd, HaltInsideAnExitHandlerSetsTheCodeAndTheChainGoesOn) {
  std::string order;
  const uint16_t exit = Run([&](Runtime& rt) {
    // Appends the letter and the current exit code: "a9" here, since b's Halt has already replaced
    // the body's 1 by 9.
    rt.AddExitHandler([&](Runtime& r) { order += 'a' + std::to_string(r.ExitCode()); });
    rt.AddExitHandler([&](Runtime& r) {
      order += 'b';
      // Halt inside the chain doesn't start it over: it leaves this handler, and the next older
      // one follows.
      r.Halt(9);
    });
    return 1;
  });
  EXPECT_EQ(order, "ba9");
  EXPECT_EQ(exit, kNormalEnd | 9);
}

TEST_F(RuntimeEnd, RawTerminateCallsSkipTheExitChain) {
  struct Case {
    uint16_t ax;
    uint16_t expected;
  };
  // 4Ch ends the program normally and 31h leaves it resident; AL carries the exit code, so 3106h
  // gives 0306h. Both go straight to DOS, past the runtime's own ending.
  for (const Case c : {Case{0x4C05, kNormalEnd | 5}, Case{0x3106, kResidentEnd | 6}}) {
    bool chainRan = false;
    const uint16_t exit = Run([&](Runtime& rt) {
      rt.AddExitHandler([&](Runtime&) { chainRan = true; });
      pc::Regs regs;
      regs.ax = c.ax;
      regs.dx = 0x100;  // what 31h keeps
      rt.Cpu().Int(0x21, regs);
      return 0;
    });
    EXPECT_FALSE(chainRan) << std::hex << c.ax;
    EXPECT_EQ(exit, c.expected) << std::hex << c.ax;
  }
}

TEST_F(RuntimeEnd, RunErrorReportsRelativeAddressAfterTheChain) {
  std::optional<pc::FarPtr> seen;
  uint16_t seenCode = 0;
  // The return type has to be written out: without a return statement the lambda would be deduced
  // as void and wouldn't fit Body.
  const uint16_t exit = Run([&](Runtime& rt) -> int {
    rt.AddExitHandler([&](Runtime& r) {
      seen = r.ErrorAddr();
      seenCode = r.ExitCode();
      EXPECT_EQ(disk.standardOutput, "") << "the report comes after the exit chain";
    });
    rt.RunError(200, Absolute(rt, 0x12, 0x03AF));
  });
  EXPECT_EQ(disk.standardOutput, "Laufzeitfehler 200 bei 0012:03AF.\r\n");
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(*seen, pc::FarPtr(0x12, 0x03AF));
  EXPECT_EQ(seenCode, 200);
  EXPECT_EQ(exit & 0xFF, 200);
}

TEST_F(RuntimeEnd, HandlerClearingErrorAddrSuppressesTheReport) {
  const uint16_t exit = Run([&](Runtime& rt) -> int {
    // The error address decides whether a report is written. Clearing it silences the report but
    // leaves the exit code at 201.
    rt.AddExitHandler([](Runtime& r) { r.ClearErrorAddr(); });
    rt.RunError(201, Absolute(rt, 0, 0x10));
  });
  EXPECT_EQ(disk.standardOutput, "");
  EXPECT_EQ(exit & 0xFF, 201);
}

TEST(RunErrorReport, GivesTheLowByteAsThreeDigitsAndTheAddressInHex) {
  struct Case {
    uint16_t number;
    pc::FarPtr at;
    const char* text;
  };
  // 5 is padded to 005, and 01C8h is 456, whose low byte C8h prints as 200.
  const Case cases[] = {
      {200, pc::FarPtr(0x0012, 0x03AF), "Laufzeitfehler 200 bei 0012:03AF.\r\n"},
      {5, pc::FarPtr(0, 0), "Laufzeitfehler 005 bei 0000:0000.\r\n"},
      {0x01C8, pc::FarPtr(0xABCD, 0xEF01), "Laufzeitfehler 200 bei ABCD:EF01.\r\n"},
      {152, pc::FarPtr(0xFFFF, 0x000A), "Laufzeitfehler 152 bei FFFF:000A.\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(runtime::FormatRunErrorReport(c.number, c.at), c.text) << c.number;
  }
}

using DivideError = RuntimeTest;

TEST_F(DivideError, EndsTheProgramWithError200) {
  struct Case {
    const char* what;
    std::function<int32_t(Runtime&)> divide;
  };
  // The third case has a nonzero divisor, but 2147483648 doesn't fit into an int32_t, and that
  // overflow ends in the same error 200.
  const Case cases[] = {
      {"7 / 0", [](Runtime& rt) { return rt.Divide(7, 0); }},
      {"7 mod 0", [](Runtime& rt) { return rt.Remainder(7, 0); }},
      {"min / -1", [](Runtime& rt) { return rt.Divide(INT32_MIN, -1); }},
  };
  for (const Case& c : cases) {
    // The disk outlives the single runs, so an earlier report would otherwise still be in the
    // output.
    disk.standardOutput.clear();
    bool ranOn = false;
    const uint16_t exit = Run([&](Runtime& rt) {
      // Division truncates toward zero and the remainder takes the dividend's sign: -7 = -3 * 2 -
      // 1.
      EXPECT_EQ(rt.Divide(-7, 2), -3);
      EXPECT_EQ(rt.Remainder(-7, 2), -1);
      c.divide(rt);
      ranOn = true;
      return 0;
    });
    EXPECT_FALSE(ranOn) << c.what;
    EXPECT_EQ(exit, kNormalEnd | 200) << c.what;
    // The body isn't entered through a stub, so the report has no address to give and shows zeros.
    EXPECT_EQ(disk.standardOutput, "Laufzeitfehler 200 bei 0000:0000.\r\n") << c.what;
  }
}

TEST_F(DivideError, InsideARoutineReportsTheStubItWasEnteredThrough) {
  ProgramSetup setup;
  // The stub's place is what the report names: SYSTEM comes first in the image, so the segment
  // behind it starts at kParagraphs, and the offset is 20h.
  setup.stubs.push_back(dos::StubSlot{runtime::kFirstProgramSegment, 0x20, "WORK", pc::StubKind::kFar});
  setup.routines["WORK"] = [](Runtime& rt, pc::Regs&) { rt.Divide(1, 0); };
  Run(
      [](Runtime& rt) {
        pc::Regs regs;
        rt.Cpu().CallFar(rt.Context().Stub("WORK"), regs);
        return 0;
      },
      setup);
  EXPECT_EQ(disk.standardOutput,
            runtime::FormatRunErrorReport(200, pc::FarPtr(runtime::system_segment::kParagraphs, 0x20)));
}

// A program that needs its own code right after the PSP puts SYSTEM further up: the
// runtime's stubs, its data areas and the reported addresses follow the image.
TEST_F(DivideError, SystemWhereTheImageSaysAndAddressesFromTheFirstSegment) {
  constexpr uint16_t kKernel = 0x15;
  ProgramSetup setup;
  setup.segments = {{"KERNEL", kKernel}, {"CODE", 4}};
  // SYSTEM goes in at index 1, which moves CODE from index 1 to 2; that is why the WORK stub below
  // names segment 2.
  setup.systemIndex = 1;
  setup.stubs.push_back(dos::StubSlot{2, 0x20, "WORK", pc::StubKind::kFar});
  setup.routines["WORK"] = [](Runtime& rt, pc::Regs&) { rt.Divide(1, 0); };
  Run(
      [&](Runtime& rt) {
        const dos::ProgramContext& ctx = rt.Context();
        // KERNEL takes up the first 15h paragraphs after the PSP, so SYSTEM begins right behind
        // them.
        const uint16_t system = static_cast<uint16_t>(rt.Psp() + dos::kPspParagraphs + kKernel);
        EXPECT_EQ(ctx.segments.at(1), system);
        EXPECT_EQ(rt.SystemSegment(), system);
        EXPECT_EQ(rt.PathArea().Segment(), system);
        EXPECT_EQ(rt.TransferArea().Segment(), system);
        EXPECT_EQ(rt.Cpu().GetVector(0x00), pc::FarPtr(system, runtime::system_segment::kDivideErrorStub));
        EXPECT_EQ(rt.Cpu().GetVector(0x24), pc::FarPtr(system, runtime::system_segment::kCriticalErrorStub));
        EXPECT_EQ(ctx.Stub("WORK").Segment(), system + runtime::system_segment::kParagraphs);
        pc::Regs regs;
        rt.Cpu().CallFar(ctx.Stub("WORK"), regs);
        return 0;
      },
      setup);
  EXPECT_EQ(disk.standardOutput,
            runtime::FormatRunErrorReport(
                200, pc::FarPtr(kKernel + runtime::system_segment::kParagraphs, 0x20)))
      << "relative to the image's first segment, KERNEL";
}

using Vectors = RuntimeTest;

TEST_F(Vectors, TakenAtTheStartSwappedAroundAChildAndRestoredAtTheEnd) {
  const std::vector<uint8_t> watched = {0x00, 0x02, 0x1B, 0x23, 0x24, 0x3F, 0x75};
  pc::Cpu& cpu = machine.GetCpu();
  // Gives 75h a recognizable handler before the program starts, to show that the runtime leaves
  // this vector alone at startup. It must be set before the values are saved below.
  cpu.SetVector(0x75, machine.InstallRomRoutine("test 75h", [](pc::Regs&) {}));
  std::vector<pc::FarPtr> before;
  for (uint8_t v : watched) before.push_back(cpu.GetVector(v));

  Run([&](Runtime& rt) {
    const auto& ctx = rt.Context();
    EXPECT_EQ(cpu.GetVector(0x00), ctx.Stub(runtime::system_stub::kDivideError));
    EXPECT_EQ(cpu.GetVector(0x1B), ctx.Stub(runtime::system_stub::kCtrlBreak));
    EXPECT_EQ(cpu.GetVector(0x23), ctx.Stub(runtime::system_stub::kCtrlC));
    EXPECT_EQ(cpu.GetVector(0x24), ctx.Stub(runtime::system_stub::kCriticalError));
    EXPECT_EQ(cpu.GetVector(0x75), before.back());

    // The first swap puts back every watched vector as it was before the program, the second
    // brings the runtime's handlers in again.
    rt.SwapVectors();
    for (size_t i = 0; i < watched.size(); ++i) {
      EXPECT_EQ(cpu.GetVector(watched[i]), before[i]) << "swapped out: " << int{watched[i]};
    }
    rt.SwapVectors();
    EXPECT_EQ(cpu.GetVector(0x00), ctx.Stub(runtime::system_stub::kDivideError));

    // Index 4 of the watched list is 24h. Restoring also sets the state the next swap starts from,
    // so that swap installs the runtime's handler instead of the old one.
    rt.RestoreVectors();
    EXPECT_EQ(cpu.GetVector(0x24), before[4]);
    rt.SwapVectors();
    EXPECT_EQ(cpu.GetVector(0x24), ctx.Stub(runtime::system_stub::kCriticalError))
        << "after RestoreVectors a swap brings the runtime's handlers back";

    // The program now points 3Fh at 1234:5678 through DOS function 25h. Nothing calls that
    // address; the loop after Run checks that the end of the program undoes the change.
    pc::Regs regs;
    regs.ax = 0x253F;
    regs.ds = 0x1234;
    regs.dx = 0x5678;
    rt.Cpu().Int(0x21, regs);
    return 0;
  });
  for (size_t i = 0; i < watched.size(); ++i) {
    EXPECT_EQ(cpu.GetVector(watched[i]), before[i]) << "vector " << int{watched[i]};
  }
}

using CriticalError = RuntimeTest;

TEST_F(CriticalError, FailsTheDosCallWith150PlusCodeOrFFFFhForOldFunctions) {
  struct Case {
    uint8_t function;
    uint8_t code;
    uint16_t ax;
  };
  // The new-style function E7h gets 150 plus the critical code, so drive not ready, code 2, gives
  // 152. Function 1Dh gets FFFFh whatever the code.
  const Case cases[] = {
      {0xE7, dos::critical::kDriveNotReady, 152},
      {0xE7, dos::critical::kWriteProtect, 150},
      {0xE7, dos::critical::kGeneralFailure, 162},
      {0x1D, dos::critical::kDriveNotReady, 0xFFFF},
  };
  for (const Case& c : cases) {
    bool returnedToDos = false;
    // The runtime's critical-error handler goes straight back to the program that made the DOS
    // call, so RaiseCriticalError doesn't return here and neither the flag nor Fail is reached.
    dos.RegisterFunction(c.function, [&](pc::Regs& r) {
      dos::CriticalErrorRequest request;
      request.ah = dos::critical::kAllowAll;
      request.code = c.code;
      (void)dos.RaiseCriticalError(request);
      returnedToDos = true;
      dos.Fail(r, dos::error::kFailOnInt24);
    });
    pc::Regs result;
    const uint16_t exit = Run([&](Runtime& rt) {
      pc::Regs regs;
      regs.SetAH(c.function);
      regs.bx = 0x4242;
      rt.Cpu().Int(0x21, regs);
      result = regs;
      return 0;
    });
    EXPECT_FALSE(returnedToDos);
    EXPECT_EQ(result.ax, c.ax) << std::hex << int{c.function} << " code " << int{c.code};
    EXPECT_TRUE(result.Carry());
    EXPECT_EQ(result.bx, 0x4242) << "the caller's other registers come back";
    EXPECT_EQ(exit, kNormalEnd);
  }
}

using Break = RuntimeTest;

TEST_F(Break, CtrlCEndsWith255ThroughTheExitChain) {
  constexpr uint8_t kNoticeCtrlC = 0xE8;
  dos.RegisterFunction(kNoticeCtrlC, [&](pc::Regs&) { dos.CtrlC(); });
  uint16_t seenCode = 0;
  bool ranOn = false;
  const uint16_t exit = Run([&](Runtime& rt) {
    rt.AddExitHandler([&](Runtime& r) { seenCode = r.ExitCode(); });
    // The shift puts the function number into AH and leaves AL zero.
    CallDos(rt, kNoticeCtrlC << 8);
    ranOn = true;
    return 0;
  });
  EXPECT_FALSE(ranOn);
  EXPECT_EQ(seenCode, 255);
  EXPECT_EQ(exit, kNormalEnd | 255) << "the program's own end, not DOS's Ctrl+C end";
  EXPECT_EQ(disk.standardOutput, "");
}

TEST_F(Break, CtrlBreakEndsAtTheNextRuntimeCallUnlessSwitchedOff) {
  struct Case {
    bool enabled;
    uint16_t exit;
    bool fileMade;
  };
  // Int 1Bh itself returns in both cases. With breaks enabled, a following file call ends the
  // program with 255 before MADE.TXT exists; with them disabled, the body runs on to its own exit
  // code 4.
  for (const Case c : {Case{true, kNormalEnd | 255, false}, Case{false, kNormalEnd | 4, true}}) {
    // The files outlast a run, so each case starts from an empty disk to make the count
    // meaningful.
    disk.files.clear();
    const uint16_t exit = Run([&](Runtime& rt) {
      rt.SetBreakEnabled(c.enabled);
      pc::Regs regs;
      rt.Cpu().Int(0x1B, regs);  // as the keyboard interrupt calls it
      runtime::TextFile f(rt);
      f.Assign("MADE.TXT");
      f.Rewrite();
      return 4;
    });
    EXPECT_EQ(exit, c.exit) << c.enabled;
    EXPECT_EQ(disk.files.count("MADE.TXT"), c.fileMade ? 1u : 0u) << c.enabled;
  }
}

}  // namespace
}  // namespace runtime_test
