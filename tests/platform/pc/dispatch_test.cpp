/*
 * Runs interrupts and far calls on a whole machine with no console, and checks which registered
 * routine runs, which flags come back and what message a failed dispatch carries. Installing a
 * routine yields a far address, a vector is pointed at that address, and the code found there is
 * looked up again when Int is called. The tests therefore alter the vector, the bytes or the owner
 * between those steps. Each test builds its own machine, so vectors and owners do not carry over.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/pc/fault.h"
#include "platform/pc/machine.h"

namespace {

using pc::FarPtr;
using pc::Regs;

class DispatchTest : public ::testing::Test {
 protected:
  // Members are initialised in this order: the machine is given the clock, and the two references
  // bind to parts of the machine.
  pc::VirtualClock clock;
  pc::Machine machine{pc::MachineOptions{}, clock, nullptr};
  pc::Cpu& cpu = machine.GetCpu();
  pc::Memory& mem = machine.Mem();

  // Gives the fault's message, or an empty string when the interrupt returns normally. Searching
  // the empty string for a fragment finds nothing, so a fault that did not happen fails the
  // caller's expectation.
  std::string FaultOf(uint8_t vector) {
    Regs r;
    try {
      cpu.Int(vector, r);
    } catch (const pc::MachineFault& f) {
      return f.what();
    }
    return "";
  }
};

TEST_F(DispatchTest, EveryVectorReturnsAtBootAndLeavesTheFlags) {
  for (int v = 0; v < 256; ++v) {
    Regs r;
    r.ax = 0x1234;
    // Carry goes in set, so a default handler that handed back cleared status flags would show up,
    // just as the marker in AX exposes one that writes a result.
    r.flags = pc::flag::kCarry | pc::flag::kReserved1;
    cpu.Int(static_cast<uint8_t>(v), r);
    ASSERT_EQ(r.ax, 0x1234) << "vector " << v;
    ASSERT_TRUE(r.Carry()) << "vector " << v;
  }
}

TEST_F(DispatchTest, AVectorAtGarbageFaultsNamingVectorAddressAndBytes) {
  // Only linear 20010h is written; the second byte of the expected "90 00" is the untouched zero
  // after it.
  mem.Write8(pc::Linear(0x2000, 0x10), 0x90);
  cpu.SetVector(0x61, FarPtr(0x2000, 0x10));
  const std::string fault = FaultOf(0x61);
  EXPECT_NE(fault.find("INT 61h"), std::string::npos) << fault;
  EXPECT_NE(fault.find("2000:0010"), std::string::npos) << fault;
  EXPECT_NE(fault.find("90 00"), std::string::npos) << fault;
}

TEST_F(DispatchTest, AnInterruptReachingAFarReturnStubFaults) {
  const FarPtr at(0x2000, 0);
  // An interrupt pushes the flags besides the return address, and a far return removes only the
  // address, so a stub of this kind cannot end an interrupt.
  machine.InstallRoutine(pc::RoutineTable::kMachine, at, "far", [](Regs&) {}, pc::StubKind::kFar);
  cpu.SetVector(0x62, at);
  EXPECT_NE(FaultOf(0x62).find("far-call stub"), std::string::npos);
  Regs r;
  // The same stub works when entered by a far call, so the fault above comes from the way in and
  // not from a bad stub.
  EXPECT_NO_THROW(cpu.CallFar(at, r));
}

TEST_F(DispatchTest, InterruptClearsIfInsideAndGivesCallerStatusFlagsAndItsOwnIf) {
  // Starts as true so that the expectation also fails if the routine is never entered.
  bool ifInside = true;
  cpu.SetVector(0x60, machine.InstallRomRoutine("probe", [&](Regs& r) {
    ifInside = cpu.InterruptsEnabled();
    r.SetCarry(true);
    r.SetFlag(pc::flag::kDirection, true);  // not the routine's to hand back
    cpu.Sti();
  }));
  cpu.Sti();
  Regs r;
  cpu.Int(0x60, r);
  EXPECT_FALSE(ifInside);
  EXPECT_TRUE(r.Carry());
  EXPECT_FALSE(r.flags & pc::flag::kDirection);
  EXPECT_TRUE(cpu.InterruptsEnabled());

  // With IF on in the caller, the first call cannot tell a restored IF from one left on by the
  // routine's sti. Starting with IF off separates the two.
  cpu.Cli();
  cpu.Int(0x60, r);
  EXPECT_FALSE(cpu.InterruptsEnabled()) << "the routine's sti must not leak to the caller";
}

TEST_F(DispatchTest, AHandlerChainsToTheOneItDisplaced) {
  std::string trace;
  cpu.SetVector(0x1C, machine.InstallRomRoutine("first", [&](Regs&) { trace += "first "; }));
  // Has to be read before the vector is overwritten, since the second handler knows the first only
  // through this address.
  const FarPtr previous = cpu.GetVector(0x1C);
  cpu.SetVector(0x1C, machine.InstallRomRoutine("second", [&](Regs& r) {
    trace += "second ";
    cpu.CallInterruptHandler(previous, r);
  }));
  Regs r;
  cpu.Int(0x1C, r);
  EXPECT_EQ(trace, "second first ");
}

// Two programs' images at the same addresses: copying the bytes in and out switches whose
// routines run there, because the code is in the bytes.
TEST_F(DispatchTest, SwappingTheBytesSwapsTheCode) {
  pc::RoutineTable& table = machine.Routines();
  const pc::OwnerId a = table.CreateOwner("PROGA");
  const pc::OwnerId b = table.CreateOwner("PROGB");
  const uint32_t region = pc::Linear(0x3000, 0);
  constexpr size_t kSize = 0x20;
  std::string trace;
  // Both owners install at the same two addresses, so the later install overwrites the earlier
  // stubs. The name is captured by value because the parameter ends with this call, while the
  // trace outlives the routines' use.
  const auto install = [&](pc::OwnerId owner, const std::string& name) {
    machine.InstallRoutine(owner, FarPtr(0x3000, 0x00), name + ".tick",
                           [&trace, name](Regs&) { trace += name + ".tick "; });
    machine.InstallRoutine(owner, FarPtr(0x3000, 0x10), name + ".key",
                           [&trace, name](Regs&) { trace += name + ".key "; });
  };
  install(a, "A");
  // A's bytes must be saved before B is installed over them. The 20h bytes take in both stubs, at
  // offsets 00h and 10h.
  std::string imageA = mem.ReadString(region, kSize);
  install(b, "B");
  std::string imageB = mem.ReadString(region, kSize);
  cpu.SetVector(0x60, FarPtr(0x3000, 0x00));
  cpu.SetVector(0x61, FarPtr(0x3000, 0x10));
  Regs r;
  const auto callBoth = [&] {
    cpu.Int(0x60, r);
    cpu.Int(0x61, r);
  };

  // B was installed last, so its code is in place for the first round. The vectors stay the same
  // throughout; only the bytes under them change.
  callBoth();
  mem.WriteBlock(region, imageA.data(), kSize);
  callBoth();
  mem.WriteBlock(region, imageB.data(), kSize);
  callBoth();
  EXPECT_EQ(trace, "B.tick B.key A.tick A.key B.tick B.key ");
}

TEST_F(DispatchTest, AStubOutlivingItsOwnerFaultsNamingTheFormerOwner) {
  pc::RoutineTable& table = machine.Routines();
  const pc::OwnerId owner = table.CreateOwner("TSRPROG");
  cpu.SetVector(0x1C, machine.InstallRoutine(owner, FarPtr(0x3000, 0), "tick", [](Regs&) {}));
  // The release leaves the vector and the stub's bytes alone, so the interrupt below still arrives
  // at 3000:0000.
  table.ReleaseOwner(owner);
  // The number is given to somebody else; the old stub still names the old generation.
  const pc::OwnerId next = table.CreateOwner("NEXT");
  // Goes to another segment so that the old stub's bytes are not overwritten.
  machine.InstallRoutine(next, FarPtr(0x4000, 0), "other", [](Regs&) {});
  const std::string fault = FaultOf(0x1C);
  EXPECT_NE(fault.find("stale"), std::string::npos) << fault;
  EXPECT_NE(fault.find("TSRPROG"), std::string::npos) << fault;
  EXPECT_NE(fault.find("3000:0000"), std::string::npos) << fault;
}

TEST_F(DispatchTest, AStaleStubNamesItsOwnOwnerHoweverOftenItsNumberWasReused) {
  pc::RoutineTable& table = machine.Routines();
  // Each program hooks a vector of its own through the same routine number in turn.
  const char* names[] = {"FIRST", "SECOND", "THIRD"};
  const uint8_t vectors[] = {0x60, 0x61, 0x62};
  for (size_t i = 0; i < 3; ++i) {
    const pc::OwnerId owner = table.CreateOwner(names[i]);
    // The segments 3000h, 3001h and 3002h lie 16 bytes apart, which keeps all three stubs in
    // memory side by side.
    cpu.SetVector(vectors[i], machine.InstallRoutine(owner, FarPtr(static_cast<uint16_t>(0x3000 + i), 0),
                                                     "tick", [](Regs&) {}));
    // Releasing before the next owner is created frees the number for reuse, so the stubs differ
    // by generation and the fault must still find the right name for each.
    table.ReleaseOwner(owner);
  }
  machine.InstallRoutine(table.CreateOwner("NOW"), FarPtr(0x4000, 0), "other", [](Regs&) {});
  for (size_t i = 0; i < 3; ++i) {
    const std::string fault = FaultOf(vectors[i]);
    EXPECT_NE(fault.find(std::string("belonged to ") + names[i]), std::string::npos) << fault;
  }
}

TEST_F(DispatchTest, AnOwnerReleasedWhileItsRoutineRunsLivesUntilTheRoutineReturns) {
  pc::RoutineTable& table = machine.Routines();
  auto state = std::make_shared<int>(41);
  std::weak_ptr<int> watch = state;
  const pc::OwnerId owner = table.CreateOwner("SELFFREE", state);
  int* raw = state.get();
  // From here the owner holds the only strong reference, so the weak pointer expires exactly when
  // the owner's state is dropped, and the raw pointer is valid no longer than that.
  state.reset();
  bool aliveAfterRelease = false;
  cpu.SetVector(0x60, machine.InstallRoutine(owner, FarPtr(0x3000, 0), "release", [&](Regs&) {
    // The routine releases the owner that keeps its own closure and state. If the release took
    // effect at once, the lines after it would run on freed memory, so it has to wait until the
    // routine returns.
    table.ReleaseOwner(owner);
    aliveAfterRelease = table.OwnerAlive(owner) && !watch.expired();
    ++*raw;  // its module state is still there
  }));
  Regs r;
  cpu.Int(0x60, r);
  EXPECT_TRUE(aliveAfterRelease);
  EXPECT_FALSE(table.OwnerAlive(owner));
  EXPECT_TRUE(watch.expired());
}

TEST_F(DispatchTest, HltWithInterruptsDisabledHaltsTheMachine) {
  // HLT waits for an interrupt, and with IF clear no maskable one can end the wait, so the run has
  // to end instead of hanging.
  cpu.Cli();
  const pc::RunOutcome outcome = machine.Run([&] {
    cpu.Hlt();
    return 0;
  });
  EXPECT_EQ(outcome.end, pc::RunEnd::kHalted);
}

TEST_F(DispatchTest, ARunReportsAFaultWithItsMessage) {
  // No routine is installed at 2000:0000, so Int throws. Run turns that fault into an outcome
  // instead of letting it escape to the test.
  cpu.SetVector(0x70, FarPtr(0x2000, 0));
  const pc::RunOutcome outcome = machine.Run([&] {
    Regs r;
    cpu.Int(0x70, r);
    return 0;
  });
  EXPECT_EQ(outcome.end, pc::RunEnd::kFaulted);
  EXPECT_NE(outcome.message.find("INT 70h"), std::string::npos);
}

}  // namespace
