/*
 * Checks how the emulated FLAGS register reads back after a popf, by way of Popf and Pushf on a
 * bare machine without BIOS or DOS. The upper four bits depend on the processor class, and
 * programs use that to tell the classes apart.
 */
#include <gtest/gtest.h>

#include "platform/pc/machine.h"

namespace {

// The classic processor test: what the upper four FLAGS bits read back as after popf.
struct FlagsCase {
  pc::CpuClass cpu;
  uint16_t pushed;
  uint16_t upperNibble;
};

class CpuFlags : public ::testing::TestWithParam<FlagsCase> {};

TEST_P(CpuFlags, UpperBitsFollowTheProcessorClass) {
  const FlagsCase& c = GetParam();
  pc::VirtualClock clock;
  pc::MachineOptions options;
  options.cpu = c.cpu;
  pc::Machine machine(options, clock, nullptr);
  machine.GetCpu().Popf(c.pushed);
  EXPECT_EQ(machine.GetCpu().Pushf() & 0xF000, c.upperNibble)
      << "cpu " << static_cast<int>(c.cpu) << " pushed " << std::hex << c.pushed;
}

// Two pushes are enough: the 8086 reads ones whatever was pushed, the 286 zeros, and the 386 keeps
// bits 12-14 but not bit 15, so F000h comes back as 7000h.
INSTANTIATE_TEST_SUITE_P(
    Classes, CpuFlags,
    ::testing::Values(FlagsCase{pc::CpuClass::k8086, 0x0000, 0xF000},
                      FlagsCase{pc::CpuClass::k8086, 0xF000, 0xF000},
                      FlagsCase{pc::CpuClass::k286, 0x0000, 0x0000},
                      FlagsCase{pc::CpuClass::k286, 0xF000, 0x0000},
                      FlagsCase{pc::CpuClass::k386, 0x0000, 0x0000},
                      FlagsCase{pc::CpuClass::k386, 0xF000, 0x7000}));

TEST(CpuFlags, PopfSetsTheInterruptFlag) {
  pc::VirtualClock clock;
  pc::Machine machine(pc::MachineOptions{}, clock, nullptr);
  pc::Cpu& cpu = machine.GetCpu();
  // The two values differ only in bit 9, 0200h, the interrupt flag.
  cpu.Popf(0x0002);
  EXPECT_FALSE(cpu.InterruptsEnabled());
  cpu.Popf(0x0202);
  EXPECT_TRUE(cpu.InterruptsEnabled());
  EXPECT_EQ(cpu.Pushf() & 0x0002, 0x0002) << "bit 1 always reads as 1";
}

}  // namespace
