/*
 * Runs DOS programs written as C++ functions and checks how they start, end and stay resident.
 * Tests register them under a path in a DosMachine; RunProgram starts the outermost one, which may
 * start others through Exec and read how they ended with 4Dh. Variables captured by reference
 * carry the results out to the checks. An ending call leaves the program's C++ frames and goes
 * back to whoever started it, so the code after such a call does not run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pc/fault.h"
#include "tests/platform/dos/dos_fixture.h"

namespace {

using dos_test::DosMachine;

// 4Dh returns the kind of end in AH and the code in AL: 0 for a normal end, 1 for Ctrl-C, 3 for
// staying resident. So 3105h gives 0305h.
TEST(DosExec, ExitCodesReachTheParentThrough4Dh) {
  struct Case {
    const char* how;
    uint16_t expected;  // AH = kind, AL = code
  };
  const Case cases[] = {{"return", 0x0007}, {"4Ch", 0x002A}, {"31h", 0x0305}, {"ctrl-c", 0x0100}};
  for (const Case& c : cases) {
    DosMachine m;
    const std::string how = c.how;
    m.Register("CHILD.EXE", [&](dos::ProgramContext&) -> int {
      // None of these calls comes back when it works; one that did would fall through to return 7
      // and show as 0007h.
      if (how == "4Ch") m.Int21(0x4C2A);
      if (how == "31h") m.Int21(0x3105, 0, 0, 0x20);
      if (how == "ctrl-c") m.dos->CtrlC();
      return 7;
    });
    uint16_t seen = 0xFFFF;
    m.Register("PARENT.EXE", [&](dos::ProgramContext&) -> int {
      const pc::Regs r = m.Exec("C:\\CHILD.EXE");
      EXPECT_FALSE(r.Carry()) << c.how;
      seen = m.Int21(0x4D00).ax;
      return 0;
    });
    m.dos->RunProgram("C:\\PARENT.EXE");
    EXPECT_EQ(seen, c.expected) << c.how;
  }
}

TEST(DosExec, TheChildSeesItsEnvironmentProgramPathTailAndParent) {
  DosMachine m;
  std::vector<std::string> env;
  std::string path, tail;
  uint16_t parentSeen = 0, parentPsp = 0;
  m.Register("CHILD.EXE", [&](dos::ProgramContext& c) -> int {
    const uint16_t envSeg = c.mem.Read16(pc::Linear(c.psp, 0x2C));
    env = m.dos->EnvironmentStrings(envSeg);
    // Each string counts its zero byte: 23 + 9 = 32 here. The empty string that closes the list
    // takes one byte more, so the word before the program path is at 33 and the path at 35.
    size_t at = 0;
    for (const std::string& s : env) at += s.size() + 1;
    const uint32_t after = pc::Linear(envSeg, static_cast<uint16_t>(at + 1));
    EXPECT_EQ(c.mem.Read16(after), 1);
    path = c.mem.ReadAsciiz(after + 2);
    // 80h holds the length of the tail and 81h its text, here 17 characters with the leading
    // space.
    tail = c.mem.ReadString(pc::Linear(c.psp, 0x81), c.mem.Read8(pc::Linear(c.psp, 0x80)));
    parentSeen = c.mem.Read16(pc::Linear(c.psp, 0x16));
    EXPECT_EQ(m.Int21(0x6200).bx, c.psp);
    return 0;
  });
  m.Register("PARENT.EXE", [&](dos::ProgramContext& c) -> int {
    parentPsp = c.psp;
    m.Exec("C:\\CHILD.EXE", " /E:1024 /C LOGIN");
    return 0;
  });
  m.dos->RunProgram("C:\\PARENT.EXE");
  EXPECT_EQ(env, (std::vector<std::string>{"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\"}));
  EXPECT_EQ(path, "C:\\CHILD.EXE");
  EXPECT_EQ(tail, " /E:1024 /C LOGIN");
  EXPECT_EQ(parentSeen, parentPsp);
}

TEST(DosExec, TheFirstProgramsEnvironmentIsABlockOfItsOwnBelowItsPsp) {
  DosMachine m;
  uint16_t env = 0, psp = 0, owner = 0, size = 0;
  m.Register("FIRST.EXE", [&](dos::ProgramContext& c) -> int {
    psp = c.psp;
    env = c.mem.Read16(pc::Linear(c.psp, 0x2C));
    owner = m.dos->Blocks().OwnerOf(env);
    size = m.dos->Blocks().SizeOf(env);
    return 0;
  });
  m.dos->RunProgram("C:\\FIRST.EXE");
  EXPECT_EQ(owner, psp);
  EXPECT_GT(size, 0);
  // env + size is the first paragraph after the environment. The program's own control block has
  // to fit before its PSP, hence strictly less.
  EXPECT_LT(env + size, psp) << "the program's block does not overlap it";
}

TEST(DosExec, LoadErrorsAreDosErrorsNeverFaults) {
  DosMachine m;
  m.files.files["C:\\DATA.EXE"] = "just some bytes";
  dos::ProgramImage huge = DosMachine::SmallImage();
  huge.segments = {{"CODE", 0xF000}};
  m.Register("HUGE.EXE", [](dos::ProgramContext&) { return 0; }, huge);
  // Each file fails for a different reason: not there, not a program, too large for memory. A 0
  // would stand for a load that went through.
  std::vector<uint16_t> errors;
  m.Register("PARENT.EXE", [&](dos::ProgramContext&) -> int {
    for (const char* p : {"C:\\MISSING.EXE", "C:\\DATA.EXE", "C:\\HUGE.EXE"}) {
      const pc::Regs r = m.Exec(p);
      errors.push_back(r.Carry() ? r.ax : 0);
    }
    return 0;
  });
  m.dos->RunProgram("C:\\PARENT.EXE");
  EXPECT_EQ(errors, (std::vector<uint16_t>{dos::error::kFileNotFound, dos::error::kBadFormat,
                                           dos::error::kInsufficientMemory}));
}

TEST(DosExec, AProgramEndingDeepInsideItsCallsEndsThereAndItsParentGoesOn) {
  DosMachine m;
  bool afterEnd = false;
  std::function<void(int)> dig = [&](int depth) {
    // At depth 0 the call must not return; if it did, the recursion would go on below zero without
    // end.
    if (depth == 0) m.Int21(0x4C03);
    dig(depth - 1);
    afterEnd = true;
  };
  m.Register("DEEP.EXE", [&](dos::ProgramContext&) -> int {
    dig(10);
    return 0;
  });
  uint16_t code = 0;
  m.Register("PARENT.EXE", [&](dos::ProgramContext&) -> int {
    m.Exec("C:\\DEEP.EXE");
    code = m.Int21(0x4D00).ax;
    // The end leaves from inside an INT 21h call, so the busy count has to be brought back to 0 on
    // the way out.
    EXPECT_EQ(m.dos->InDos(), 0);
    return 0;
  });
  m.dos->RunProgram("C:\\PARENT.EXE");
  EXPECT_FALSE(afterEnd);
  EXPECT_EQ(code, 3);
}

TEST(DosExec, SavedCtrlCAndCriticalVectorsComeBackWhenAChildEndsByCtrlC) {
  DosMachine m;
  pc::Cpu& cpu = m.machine.GetCpu();
  // Taken before any program runs. The child points 24h at its own stub, whose memory is given up
  // when it ends, so a vector left behind would lead into freed space.
  const pc::FarPtr int23 = cpu.GetVector(0x23);
  const pc::FarPtr int24 = cpu.GetVector(0x24);
  dos::ProgramImage image = DosMachine::SmallImage();
  image.stubs = {{0, 0x10, "crit", pc::StubKind::kInterrupt}};
  m.Register(
      "CHILD.EXE",
      [&](dos::ProgramContext& c) -> int {
        pc::Regs r;
        r.ax = 0x2524;
        r.ds = c.Stub("crit").Segment();
        r.dx = c.Stub("crit").Offset();
        m.Int21(r);
        m.dos->CtrlC();
        return 0;
      },
      image, {{"crit", [](dos::ProgramContext&) { return [](pc::Regs&) {}; }}});
  m.Register("PARENT.EXE", [&](dos::ProgramContext&) -> int {
    m.Exec("C:\\CHILD.EXE");
    return 0;
  });
  m.dos->RunProgram("C:\\PARENT.EXE");
  EXPECT_EQ(cpu.GetVector(0x23), int23);
  EXPECT_EQ(cpu.GetVector(0x24), int24);
}

TEST(DosResidency, AResidentProgramKeepsWhatItAskedAndTheNextLoadsRightAbove) {
  DosMachine m;
  uint16_t tsrPsp = 0, nextPsp = 0;
  m.Register("TSR.EXE", [&](dos::ProgramContext& c) -> int {
    tsrPsp = c.psp;
    m.Int21(0x3100, 0, 0, 0x30);
    return 0;
  });
  m.Register("NEXT.EXE", [&](dos::ProgramContext& c) -> int {
    nextPsp = c.psp;
    return 0;
  });
  m.Register("PARENT.EXE", [&](dos::ProgramContext&) -> int {
    m.Exec("C:\\TSR.EXE");
    m.Exec("C:\\NEXT.EXE");
    return 0;
  });
  m.dos->RunProgram("C:\\PARENT.EXE");
  EXPECT_EQ(m.dos->Blocks().SizeOf(tsrPsp), 0x30);
  // NEXT's environment sits right above the resident block, then NEXT itself.
  const auto blocks = m.dos->Blocks().Walk();
  auto tsr = std::find_if(blocks.begin(), blocks.end(), [&](const dos::BlockInfo& b) { return b.mcb == tsrPsp - 1; });
  ASSERT_NE(tsr, blocks.end());
  // The resident block's control paragraph is at tsrPsp - 1 and 30h paragraphs of data follow it,
  // so the next one is at tsrPsp - 1 + 1 + 30h.
  EXPECT_EQ((tsr + 1)->mcb, tsrPsp + 0x30);
  EXPECT_GT(nextPsp, tsrPsp);
}

TEST(DosResidency, FreeingAResidentProgramsBlocksLeavesOneMergedFreeBlockAndItsBytes) {
  DosMachine m;
  uint16_t tsrPsp = 0;
  m.Register("TSR.EXE", [&](dos::ProgramContext& c) -> int {
    tsrPsp = c.psp;
    // Offset 200h is paragraph 20h, within the 40h kept, so the byte belongs to the resident block
    // until the remover frees it.
    c.mem.Write8(pc::Linear(c.psp, 0x200), 0x5A);
    m.Int21(0x3100, 0, 0, 0x40);
    return 0;
  });
  m.Register("REMOVER.EXE", [&](dos::ProgramContext& c) -> int {
    // The environment is a block of its own and needs its own 49h. Its segment is read from the
    // PSP before that block is given back.
    const uint16_t env = c.mem.Read16(pc::Linear(tsrPsp, 0x2C));
    pc::Regs r;
    r.ax = 0x4900;
    r.es = env;
    EXPECT_FALSE(m.Int21(r).Carry());
    r.ax = 0x4900;
    r.es = tsrPsp;
    EXPECT_FALSE(m.Int21(r).Carry());
    return 0;
  });
  m.Register("PARENT.EXE", [&](dos::ProgramContext&) -> int {
    m.Exec("C:\\TSR.EXE");
    m.Exec("C:\\REMOVER.EXE");
    return 0;
  });
  m.dos->RunProgram("C:\\PARENT.EXE");
  EXPECT_EQ(m.machine.Mem().Read8(pc::Linear(tsrPsp, 0x200)), 0x5A);
  // From the first MCB (the word before 52h's ES:BX): the boot program and one free block.
  const uint16_t first = m.machine.Mem().Read16(pc::Linear(dos::kDosSegment, dos::dosdata::kListOfLists - 2));
  EXPECT_EQ(first, dos::kFirstMcbSegment);
  size_t freeBlocks = 0;
  for (const dos::BlockInfo& b : m.dos->Blocks().Walk()) freeBlocks += b.owner == dos::kOwnerFree;
  EXPECT_EQ(freeBlocks, 1u);
}

TEST(DosResidency, AProgramThatEndsWithTheTickHookedFaultsAtTheNextTickNamingIt) {
  DosMachine m;
  dos::ProgramImage image = DosMachine::SmallImage();
  image.stubs = {{0, 0x20, "tick", pc::StubKind::kInterrupt}};
  m.Register(
      "CARELESS.EXE",
      [&](dos::ProgramContext& c) -> int {
        pc::Regs r;
        r.ax = 0x251C;
        r.ds = c.Stub("tick").Segment();
        r.dx = c.Stub("tick").Offset();
        m.Int21(r);
        return 0;
      },
      image, {{"tick", [](dos::ProgramContext&) { return [](pc::Regs&) {}; }}});
  // Run reports the fault as an outcome, so the test can read its message.
  const pc::RunOutcome outcome = m.machine.Run([&] {
    m.Register("PARENT.EXE", [&](dos::ProgramContext&) -> int {
      m.Exec("C:\\CARELESS.EXE");
      // A tick comes about every 55 ms, so this wait covers at least one after the program has
      // gone.
      m.machine.Wait(std::chrono::milliseconds(100));
      return 0;
    });
    return m.dos->RunProgram("C:\\PARENT.EXE");
  });
  EXPECT_EQ(outcome.end, pc::RunEnd::kFaulted);
  EXPECT_NE(outcome.message.find("CARELESS.EXE"), std::string::npos) << outcome.message;
}

TEST(DosFunctions, AFunctionNobodyOffersAnswersAlZeroAndChangesNothingElse) {
  DosMachine m;
  pc::Regs r;
  r.ax = 0xE3FF;  // the NetWare shell's group, with no shell loaded
  r.bx = 0x1234;
  r.si = 0x5678;
  r.flags = pc::flag::kReserved1 | pc::flag::kCarry;
  const pc::Regs out = m.Int21(r);
  // Only AL is cleared: E3FFh becomes E300h.
  EXPECT_EQ(out.ax, 0xE300);
  EXPECT_EQ(out.bx, 0x1234);
  EXPECT_EQ(out.si, 0x5678);
  EXPECT_TRUE(out.Carry()) << "the carry the caller had stays";
}

TEST(DosTermination, A4ChWithNothingThatStartedTheProgramIsAMachineFault) {
  DosMachine m;
  EXPECT_THROW(m.Int21(0x4C00), pc::MachineFault);
}

TEST(DosTermination, AResumePointCatchesItsProgramsEndAfterTheTerminationWork) {
  DosMachine m;
  bool rest = false;
  uint16_t pspSeen = 0;
  m.Register("POPUP.EXE", [&](dos::ProgramContext& c) -> int {
    pspSeen = c.psp;
    m.Int21(0x3100, 0, 0, 0x20);
    return 0;
  });
  m.Register("PARENT.EXE", [&](dos::ProgramContext& c) -> int {
    m.Exec("C:\\POPUP.EXE");
    // Later the resident program runs again as the current one, and ends from inside.
    m.Int21(0x5000, pspSeen);
    // RunResumable gives the end inside it a place to land: 4C09h stops the body before rest is
    // set, and control goes on after this call instead of leaving PARENT.EXE.
    m.dos->RunResumable(pspSeen, [&] {
      m.Int21(0x4C09);
      rest = true;
    });
    EXPECT_EQ(m.Int21(0x6200).bx, c.psp) << "its parent is current again";
    // A normal end with code 9, in place of the resident end the program had the first time.
    EXPECT_EQ(m.Int21(0x4D00).ax, 0x0009);
    return 0;
  });
  m.dos->RunProgram("C:\\PARENT.EXE");
  EXPECT_FALSE(rest);
}

}  // namespace
