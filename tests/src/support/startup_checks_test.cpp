/*
 * Starts a probe program on machines that differ in CPU class and DOS version and checks whether
 * its body is reached. A refused start skips the body, leaves a message on the screen and ends
 * with status 0. An accepted start runs the body, whose return value 9 comes back as the exit
 * status.
 */
#include "src/support/startup_checks.h"

#include <gtest/gtest.h>

#include "tests/src/screen/crt_fixture.h"

namespace {

using crt_test::Modules;
using crt_test::Rig;

struct CheckCase {
  const char* what;
  pc::CpuClass cpu;
  uint8_t dosMajor;
  const char* rows;  // rows 1-3 of the screen
};

TEST(StartupChecks, RefuseOldDosAndThe8086ClassWithTheirMessagesInOrder) {
  const CheckCase cases[] = {
      {"8086 under DOS 5", pc::CpuClass::k8086, 5,
       "\nCPU Error, PROBE.EXE benötigt mindestens 80286 CPU.\nPROBE.EXE abgebrochen!\n"},
      {"286 under DOS 2", pc::CpuClass::k286, 2,
       "\nDas Programm kann mit dieser DOS-Version nicht gestartet werden.\nProgramm abgebrochen!\n"},
      {"8086 under DOS 2: the DOS check comes first", pc::CpuClass::k8086, 2,
       "\nDas Programm kann mit dieser DOS-Version nicht gestartet werden.\nProgramm abgebrochen!\n"},
  };
  for (const CheckCase& c : cases) {
    pc::MachineOptions machine = harness::DefaultMachineOptions();
    machine.cpu = c.cpu;
    machine.dos = {c.dosMajor, 0};
    Rig rig(crt_test::Options(machine));
    bool ran = false;
    EXPECT_EQ(rig.Run([&](Modules&) {
      ran = true;
      // 9 differs from the 0 of a refused start, so the status alone would already show that the
      // body ran.
      return 9;
    }),
              0)
        << c.what;
    EXPECT_FALSE(ran) << c.what;
    // c.rows holds three rows, each ended by a newline; the one added here requires row 4 to be
    // empty.
    EXPECT_EQ(rig.Rows(1, 4), std::string(c.rows) + "\n") << c.what;
  }
}

TEST(StartupChecks, PassOnA286AndA386UnderDos3) {
  for (pc::CpuClass cpu : {pc::CpuClass::k286, pc::CpuClass::k386}) {
    pc::MachineOptions machine = harness::DefaultMachineOptions();
    machine.cpu = cpu;
    machine.dos = {3, 0};
    Rig rig(crt_test::Options(machine));
    std::string name;
    EXPECT_EQ(rig.Run([&](Modules& m) {
      name = m.checks.ProgramFileName();
      return 9;
    }),
              9);
    EXPECT_EQ(name, "PROBE.EXE");
    // Two bare newlines mean that checks which pass write nothing to the top rows.
    EXPECT_EQ(rig.Rows(1, 2), "\n\n");
  }
}

}  // namespace
