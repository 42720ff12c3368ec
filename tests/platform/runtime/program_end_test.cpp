// How a program's end unwinds, wherever it is raised: in Main, in a hook of the parent
// while a child runs, in a pop-up, in an exit handler. Each end stops at the frame of the
// program that ended, and the program that goes on finds DOS as it left it.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "runtime_fixture.h"
#include "tests/platform/dos/dos_fixture.h"

namespace runtime_test {
namespace {

using runtime::Runtime;
using Routines = std::map<std::string, RoutineBody, std::less<>>;

constexpr uint8_t kHookVector = 0x60;
constexpr uint8_t kPopupVector = 0x61;

class ProgramEnds : public ::testing::Test {
 protected:
  // A program on the run-time support, with its routines' stubs in its code segment.
  void Register(const std::string& name, Body body, Routines routines = {}) {
    dos::ProgramImage image = runtime::RuntimeImage({{"CODE", 4}});
    image.maxExtraParagraphs = 0x80;
    uint16_t offset = 0x20;
    for (const auto& [stub, fn] : routines) {
      image.stubs.push_back(dos::StubSlot{runtime::kFirstProgramSegment, offset, stub,
                                          pc::StubKind::kInterrupt});
      offset = static_cast<uint16_t>(offset + 8);
    }
    m.files.files["C:\\" + name] = dos::ProgramRegistry::FileContents(name);
    m.dos->Programs().Register(dos::ProgramEntry{
        name, image, [body, routines] { return std::make_shared<TestProgram>(body, routines); }});
  }

  // What the program that goes on finds.
  struct State {
    uint16_t psp = 0;
    pc::FarPtr dta;
    uint8_t inDos = 0;
    std::string blocks;
  };
  State Now() {
    State s{m.Int21(0x6200).bx, m.dos->Dta(), m.dos->InDos(), {}};
    for (const dos::BlockInfo& b : m.dos->Blocks().Walk()) {
      char text[32];
      std::snprintf(text, sizeof text, "%04X:%04X:%04X ", b.mcb, b.owner, b.size);
      s.blocks += text;
    }
    return s;
  }
  void ExpectGoesOnAsBefore(const State& before, const State& after, uint16_t psp, pc::FarPtr dta,
                            const char* where) {
    EXPECT_EQ(after.psp, psp) << where;
    EXPECT_EQ(after.dta, dta) << where;
    EXPECT_EQ(after.inDos, 0) << where;
    EXPECT_EQ(after.blocks, before.blocks) << where << ": the memory chain as before";
    EXPECT_EQ(before.inDos, 0) << where;
  }

  Body Logged(const std::string& name, Body body) {
    return [this, name, body](Runtime& rt) {
      rt.AddExitHandler([this, name](Runtime&) { log += name + " "; });
      return body(rt);
    };
  }

  dos_test::DosMachine m;
  std::string log;
};

TEST_F(ProgramEnds, EachEndStopsAtTheFrameOfTheProgramThatEnded) {
  struct Case {
    const char* where;
    std::string handlersRun;  // exit handlers, in the order they ran
    uint16_t exit;            // what 4Dh gives the program that goes on
  } cases[] = {
      {"in Main", "CHILD PARENT ", 0x00C9},
      {"in a hook of the parent while a child runs", "PARENT ", 0x00CA},
      {"in an exit handler", "CHILD+ CHILD PARENT ", 0x0007},
  };
  for (const Case& k : cases) {
    const std::string where = k.where;
    log.clear();
    Register("CHILD.EXE", Logged("CHILD", [&](Runtime& rt) -> int {
               if (where == "in Main") rt.RunError(201);
               if (where == "in a hook of the parent while a child runs") {
                 pc::Regs r;
                 rt.Cpu().Int(kHookVector, r);
                 ADD_FAILURE() << "the child goes on after its parent's end";
               }
               if (where == "in an exit handler") {
                 rt.AddExitHandler([&](Runtime& self) {
                   log += "CHILD+ ";
                   self.Halt(7);
                 });
               }
               return 0;
             }));
    State parentBefore, parentAfter;
    uint16_t parentPsp = 0, parentSaw = 0;
    Register("PARENT.EXE",
             Logged("PARENT",
                    [&](Runtime& rt) -> int {
                      rt.Cpu().SetVector(kHookVector, rt.Context().Stub("HOOK"));
                      parentPsp = rt.Psp();
                      parentBefore = Now();
                      m.Exec("C:\\CHILD.EXE");
                      parentAfter = Now();
                      parentSaw = m.Int21(0x4D00).ax;
                      return 0;
                    }),
             Routines{{"HOOK", [](Runtime& rt, pc::Regs&) { rt.RunError(202); }}});
    State before, after;
    uint16_t topPsp = 0, topSaw = 0;
    m.Register("TOP.EXE", [&](dos::ProgramContext& c) -> int {
      topPsp = c.psp;
      before = Now();
      EXPECT_FALSE(m.Exec("C:\\PARENT.EXE").Carry());
      after = Now();
      topSaw = m.Int21(0x4D00).ax;
      return 0;
    });
    m.dos->RunProgram("C:\\TOP.EXE");

    EXPECT_EQ(log, k.handlersRun) << k.where;
    if (where == "in a hook of the parent while a child runs") {
      EXPECT_EQ(topSaw, k.exit) << "the parent ended; TOP goes on";
      ExpectGoesOnAsBefore(before, after, topPsp, pc::FarPtr(topPsp, 0x80), k.where);
    } else {
      EXPECT_EQ(parentSaw, k.exit) << k.where << ": the child ended; its parent goes on";
      ExpectGoesOnAsBefore(parentBefore, parentAfter, parentPsp, pc::FarPtr(parentPsp, 0x80),
                           k.where);
      EXPECT_EQ(topSaw, 0) << k.where;
    }
  }
}

// The resident program relies on this: an end inside a pop-up runs that program's exit
// chain, unwinds to the resume point and no further, and the interrupted program goes on
// untouched.
TEST_F(ProgramEnds, AnEndInsideAPopUpStopsAtItsResumePoint) {
  Register("TSR.EXE", Logged("TSR",
                             [&](Runtime& rt) -> int {
                               rt.Cpu().SetVector(kPopupVector, rt.Context().Stub("POPUP"));
                               m.Int21(0x3100, 0, 0, 0x60);
                               return 0;
                             }),
           Routines{{"POPUP", [&](Runtime& rt, pc::Regs&) {
                       // The pop-up runs without making itself the current program.
                       m.dos->RunResumable(rt.Psp(), [&] {
                         rt.RunError(204);
                         ADD_FAILURE() << "the pop-up goes on after its program's end";
                       });
                       log += "resumed ";
                     }}});
  State beforeTsr, before, after;
  uint16_t topPsp = 0;
  bool wentOn = false;
  m.Register("TOP.EXE", [&](dos::ProgramContext& c) -> int {
    topPsp = c.psp;
    beforeTsr = Now();
    m.Exec("C:\\TSR.EXE");
    m.Int21(0x1A00, 0, 0, 0x0100);  // a DTA of its own
    before = Now();
    pc::Regs r;
    m.machine.GetCpu().Int(kPopupVector, r);
    after = Now();
    wentOn = true;
    return 0;
  });
  m.dos->RunProgram("C:\\TOP.EXE");
  EXPECT_TRUE(wentOn);
  EXPECT_EQ(log, "TSR resumed ");
  EXPECT_EQ(after.psp, topPsp);
  EXPECT_EQ(after.dta, before.dta) << "the interrupted program's own DTA";
  EXPECT_EQ(after.inDos, 0);
  EXPECT_EQ(after.blocks, beforeTsr.blocks) << "the resident program's memory is free again";
}

// An exit handler that leaves the chain for the pop-up's own frame (as the resident
// manager resumes its pop-up) leaves a run-time that the next pop-up finds whole.
TEST_F(ProgramEnds, AHandlerThatResumesThePopUpLeavesTheRuntimeWhole) {
  struct Resume {};
  int popups = 0;
  Register("TSR.EXE",
           [&](Runtime& rt) -> int {
             rt.Cpu().SetVector(kPopupVector, rt.Context().Stub("POPUP"));
             m.Int21(0x3100, 0, 0, 0x60);
             return 0;
           },
           Routines{{"POPUP", [&](Runtime& rt, pc::Regs&) {
                       const int n = ++popups;
                       rt.AddExitHandler([&, n](Runtime&) {
                         log += "exit" + std::to_string(n) + " ";
                         if (n == 1) throw Resume{};
                       });
                       try {
                         m.dos->RunResumable(rt.Psp(), [&] { rt.RunError(204); });
                       } catch (const Resume&) {
                         log += "resumed ";
                       }
                     }}});
  State beforeTsr, after;
  m.Register("TOP.EXE", [&](dos::ProgramContext&) -> int {
    beforeTsr = Now();
    m.Exec("C:\\TSR.EXE");
    pc::Regs r;
    m.machine.GetCpu().Int(kPopupVector, r);
    m.machine.GetCpu().Int(kPopupVector, r);
    after = Now();
    return 0;
  });
  m.dos->RunProgram("C:\\TOP.EXE");
  EXPECT_EQ(log, "exit1 resumed exit2 ") << "the second end ran its chain and ended the program";
  EXPECT_EQ(after.blocks, beforeTsr.blocks);
}

// Routines keep what the program knows of itself after it went resident.
TEST_F(ProgramEnds, AResidentRoutineStillReadsItsProgramContext) {
  std::string seen;
  m.Register(
      "TSR.EXE",
      [&](dos::ProgramContext& c) -> int {
        m.machine.GetCpu().SetVector(kPopupVector, c.Stub("SHOW"));
        m.Int21(0x3100, 0, 0, 0x40);
        return 0;
      },
      [] {
        dos::ProgramImage image = dos_test::DosMachine::SmallImage();
        image.stubs.push_back(dos::StubSlot{0, 0, "SHOW", pc::StubKind::kInterrupt});
        return image;
      }(),
      {{"SHOW", [&](dos::ProgramContext& c) -> pc::RoutineFn {
          return [&c, &seen](pc::Regs&) { seen = c.path + c.tail; };
        }}});
  m.Register("OTHER.EXE", [&](dos::ProgramContext&) -> int { return 0; });
  m.Register("TOP.EXE", [&](dos::ProgramContext&) -> int {
    m.Exec("C:\\TSR.EXE", " /R");
    m.Exec("C:\\OTHER.EXE", " reuses the stack the loader had");
    pc::Regs r;
    m.machine.GetCpu().Int(kPopupVector, r);
    return 0;
  });
  m.dos->RunProgram("C:\\TOP.EXE");
  EXPECT_EQ(seen, "C:\\TSR.EXE /R");
}

// The vectors a program takes go out around a child that really runs in between, and the
// child takes (and gives back) what was there before its parent.
TEST_F(ProgramEnds, SwappedVectorsAreWhatAChildStartedInBetweenFindsAndGivesBack) {
  pc::Cpu& cpu = m.machine.GetCpu();
  const uint8_t watched[] = {0x00, 0x1B, 0x23, 0x24};
  std::vector<pc::FarPtr> original, inChild, afterChild, swappedBack, parentStubs;
  const auto read = [&](std::vector<pc::FarPtr>& into) {
    into.clear();
    for (uint8_t v : watched) into.push_back(cpu.GetVector(v));
  };
  Register("CHILD.EXE", [&](Runtime&) -> int {
    read(inChild);
    return 0;
  });
  Register("PARENT.EXE", [&](Runtime& rt) -> int {
    read(parentStubs);
    rt.SwapVectors();
    m.Exec("C:\\CHILD.EXE");
    read(afterChild);
    rt.SwapVectors();
    read(swappedBack);
    return 0;
  });
  m.Register("TOP.EXE", [&](dos::ProgramContext&) -> int {
    read(original);
    m.Exec("C:\\PARENT.EXE");
    return 0;
  });
  m.dos->RunProgram("C:\\TOP.EXE");
  ASSERT_EQ(inChild.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_NE(inChild[i], parentStubs[i]) << "the child runs on its own handlers";
    EXPECT_NE(parentStubs[i], original[i]);
    EXPECT_EQ(afterChild[i], original[i]) << "the child gave back what it found";
    EXPECT_EQ(swappedBack[i], parentStubs[i]) << "the parent's handlers are back";
  }
}

// A machine stopped under a waiting program ends it without its exit chain.
TEST(ProgramEndsOnAStoppedMachine, ExitHandlersDoNotRun) {
  std::string log;
  bool afterWait = false;
  {
    harness::Harness h;
    h.Start([&](pc::Machine& machine) {
      dos::Dos& dos = dos::Dos::Install(machine);
      FakeDisk disk{dos};
      dos.Programs().Register(dos::ProgramEntry{
          FakeDisk::kProgramName, runtime::RuntimeImage({{"CODE", 4}}), [&] {
            return std::make_shared<TestProgram>(
                [&](Runtime& rt) -> int {
                  rt.AddExitHandler([&](Runtime&) { log += "exit "; });
                  pc::Regs r;
                  r.ax = 0x0000;
                  rt.Cpu().Int(0x16, r);  // waits for a key that never comes
                  afterWait = true;
                  return 0;
                },
                Routines{});
          }});
      machine.GetCpu().Sti();
      return dos.RunProgram(FakeDisk::kProgramPath);
    });
    h.RunUntilIdle();
  }
  EXPECT_FALSE(afterWait);
  EXPECT_EQ(log, "");
}

}  // namespace
}  // namespace runtime_test
