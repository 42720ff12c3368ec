/*
 * Receives bytes on a serial port of a whole machine. A byte put into the UART raises IRQ 4, the
 * interrupt controller passes it on, and a handler reads it back through the ports. Delivery waits
 * for ServicePoint, so the checks come after that call.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/pc/machine.h"

namespace {

constexpr uint16_t kCom1 = 0x3F8;
// The PC maps IRQ 0 to 7 to vectors 08h to 0Fh, so IRQ 4 is 8 + 4 = 0Ch.
constexpr uint8_t kCom1Vector = 0x0C;  // IRQ 4

// A program that receives on COM1 with interrupts, as a terminal program would.
TEST(Uart, ReceivesWithInterruptsWhileEnabledAndStaysQuietWhenItsEnableRegisterIsCleared) {
  pc::VirtualClock clock;
  pc::Machine machine(pc::MachineOptions{}, clock, nullptr);
  pc::Cpu& cpu = machine.GetCpu();
  std::vector<uint8_t> received;
  cpu.SetVector(kCom1Vector, machine.InstallRomRoutine("com1", [&](pc::Regs&) {
    // Two bytes may be waiting behind one interrupt, so the handler reads until the UART is empty.
    // Without the EOI that follows, IRQ 4 would stay in service and C could not be delivered
    // later.
    while (cpu.In(kCom1 + pc::uart_reg::kLineStatus) & pc::uart_bits::kLsrDataReady) {
      received.push_back(cpu.In(kCom1 + pc::uart_reg::kData));
    }
    cpu.Out(pc::pic_port::kCommand, pc::kNonSpecificEoi);
  }));
  // An interrupt has to pass four gates: OUT2, the UART's enable register, the controller's mask
  // (EFh leaves only IRQ 4 open) and the CPU's IF.
  cpu.Out(kCom1 + pc::uart_reg::kModemControl, pc::uart_bits::kMcrOut2);
  cpu.Out(kCom1 + pc::uart_reg::kInterruptEnable, pc::uart_bits::kIerReceive);
  cpu.Out(pc::pic_port::kData, static_cast<uint8_t>(~(1u << 4)));
  cpu.Sti();

  machine.Uarts()[0].Receive('A');
  machine.Uarts()[0].Receive('B');
  machine.ServicePoint();
  EXPECT_EQ(received, (std::vector<uint8_t>{'A', 'B'}));

  // Quieted as a resident program does before it swaps: no interrupt, the byte waits.
  cpu.Out(kCom1 + pc::uart_reg::kInterruptEnable, 0);
  machine.Uarts()[0].Receive('C');
  machine.ServicePoint();
  EXPECT_EQ(received.size(), 2u);
  EXPECT_EQ(cpu.In(kCom1 + pc::uart_reg::kInterruptId), pc::uart_bits::kIirNonePending);

  // Enabling the interrupt with a byte already waiting is enough to raise it; no new byte arrives
  // here.
  cpu.Out(kCom1 + pc::uart_reg::kInterruptEnable, pc::uart_bits::kIerReceive);
  machine.ServicePoint();
  EXPECT_EQ(received, (std::vector<uint8_t>{'A', 'B', 'C'}));
}

TEST(Uart, PortsThatTheMachineLacksReadAsAnOpenBus) {
  pc::VirtualClock clock;
  pc::MachineOptions options;
  options.serialPorts = 1;
  pc::Machine machine(options, clock, nullptr);
  // 2F8h is COM2, which a machine with one port does not have. COM1's register reads 00h, so FFh
  // does mark absence.
  EXPECT_EQ(machine.GetCpu().In(0x2F8 + pc::uart_reg::kInterruptEnable), 0xFF);
  EXPECT_EQ(machine.GetCpu().In(kCom1 + pc::uart_reg::kInterruptEnable), 0x00);
}

}  // namespace
