/*
 * Sets up the BIOS side of a virtual PC: it fills the data area from the machine's options and
 * start time, then points interrupt vectors at ROM routines written in C++. Each routine works on
 * the caller's registers and reports through them, while the tick count, equipment word and memory
 * size live in the data area, where programs can read them too. Disk calls and waits only spend
 * machine time. The data area has to be filled before the keyboard part is installed, because
 * filling starts by zeroing it.
 */
#include "platform/bios/bios.h"

#include <cstdint>

#include "platform/bios/private/video_bios.h"
#include "platform/pc/bios_data_area.h"
#include "platform/pc/pit.h"

namespace bios {

namespace {
using pc::bda::At;

constexpr uint32_t kTicksPerDay = 0x1800B0;
constexpr uint16_t kLpt1 = 0x378;
constexpr uint8_t kDefaultIrqMask = 0xB8;  // IRQ 3, 4, 5 and 7 stay off until a program asks
constexpr pc::Nanos kDiskCallTime = std::chrono::milliseconds(12);

namespace int13 {
constexpr uint8_t kReset = 0x00;
constexpr uint8_t kStatus = 0x01;
constexpr uint8_t kRead = 0x02;
constexpr uint8_t kWrite = 0x03;
constexpr uint8_t kInvalidFunction = 0x01;
}  // namespace int13

namespace int15 {
constexpr uint8_t kWait = 0x86;
constexpr uint8_t kUnsupported = 0x86;  // AH after a function the BIOS does not offer
}  // namespace int15

uint16_t EquipmentWord(const pc::Machine& m) {
  const pc::MachineOptions& o = m.Options();
  uint16_t w = 0;
  if (o.floppyDrives > 0) {
    w |= pc::bda::equipment::kFloppiesPresent;
    // The field holds the count less one, so two drives store 1. With no drives it stays 0 and the
    // present bit is clear.
    w |= static_cast<uint16_t>((o.floppyDrives - 1) << pc::bda::equipment::kFloppyCountShift);
  }
  w |= o.video == pc::VideoKind::kMonochrome ? pc::bda::equipment::kVideoMono80
                                              : pc::bda::equipment::kVideoColour80;
  w |= static_cast<uint16_t>(m.Uarts().size() << pc::bda::equipment::kSerialShift);
  w |= 1u << 14;  // one printer port
  return w;
}

// Converts the start time of day to timer ticks, about 18.2 a second: 01:00:00.00 is 360000
// hundredths and gives 65543. The product needs 64 bits, as late in the day it is far beyond 32.
uint32_t TicksAtBoot(const pc::Clock& clock) {
  const pc::DateTime& t = clock.Start();
  const uint64_t cs =
      ((t.hour * 60ull + t.minute) * 60 + t.second) * 100 + static_cast<uint64_t>(t.hundredths);
  return static_cast<uint32_t>(cs * pc::kPitHz / (65536ull * 100));
}

void FillDataArea(pc::Machine& m) {
  pc::Memory& mem = m.Mem();
  // Clears the whole area first, so a port slot without a UART reads 0, meaning no port.
  mem.Fill(pc::bda::kBase, 0, 0x100);
  const auto& uarts = m.Uarts();
  for (size_t i = 0; i < uarts.size(); ++i) {
    mem.Write16(At(static_cast<uint16_t>(pc::bda::kComBase + 2 * i)), uarts[i].Base());
  }
  mem.Write16(At(pc::bda::kLptBase), kLpt1);
  mem.Write16(At(pc::bda::kEquipment), EquipmentWord(m));
  mem.Write16(At(pc::bda::kMemorySizeKiB), static_cast<uint16_t>(m.Options().conventionalKiB));
  mem.Write32(At(pc::bda::kTimerTicks), TicksAtBoot(m.GetClock()));
  mem.Write8(pc::bda::kSingleFloppyDrive, 0);
}

// INT 08h, IRQ 0: counts the tick, runs the user tick INT 1Ch, ends the interrupt.
void TimerTick(pc::Machine& m, pc::Regs& regs) {
  pc::Memory& mem = m.Mem();
  uint32_t ticks = mem.Read32(At(pc::bda::kTimerTicks)) + 1;
  // The >= also wraps a count that already lies past the limit, for instance one a program wrote
  // there.
  if (ticks >= kTicksPerDay) {
    ticks = 0;
    mem.Write8(At(pc::bda::kMidnight), 1);
  }
  mem.Write32(At(pc::bda::kTimerTicks), ticks);
  // The new count is stored before this call, so a hooked 1Ch sees it. The end of interrupt
  // follows, so the controller holds back the next tick until the hook returns.
  m.GetCpu().Int(0x1C, regs);
  m.GetCpu().Out(pc::pic_port::kCommand, pc::kNonSpecificEoi);
}

// IRQ 2-7 that nobody claimed: end the interrupt so lower ones are not blocked.
void SpuriousIrq(pc::Machine& m) { m.GetCpu().Out(pc::pic_port::kCommand, pc::kNonSpecificEoi); }

void Disk(pc::Machine& m, pc::Regs& regs) {
  // Interrupts go back on so that timer ticks and keys are still served during the wait.
  m.GetCpu().Sti();
  switch (regs.AH()) {
    case int13::kReset:
      m.Wait(kDiskCallTime);
      regs.SetAH(0);
      regs.SetCarry(false);
      return;
    case int13::kStatus:
      regs.SetAH(0);
      regs.SetCarry(false);
      return;
    case int13::kRead:
    case int13::kWrite:
      // AL is the sector count: 5 sectors take 60 ms, and 0 is charged as one. No data is moved;
      // the call only takes its time and reports success.
      m.Wait(kDiskCallTime * (regs.AL() == 0 ? 1 : regs.AL()));
      regs.SetAH(0);
      regs.SetCarry(false);
      return;
    default:
      regs.SetAH(int13::kInvalidFunction);
      regs.SetCarry(true);
      return;
  }
}

void System(pc::Machine& m, pc::Regs& regs) {
  if (regs.AH() == int15::kWait) {
    m.GetCpu().Sti();
    // CX:DX is the wait in microseconds: CX=000Fh and DX=4240h make 1000000, one second.
    const uint32_t micros = (static_cast<uint32_t>(regs.cx) << 16) | regs.dx;
    m.Wait(std::chrono::microseconds(micros));
    regs.SetCarry(false);
    return;
  }
  // This equals the number of the wait function, so callers must go by the carry flag.
  regs.SetAH(int15::kUnsupported);
  regs.SetCarry(true);
}

void Install(pc::Machine& m, uint8_t vector, const char* name, pc::RoutineFn fn) {
  m.GetCpu().SetVector(vector, m.InstallRomRoutine(name, std::move(fn)));
}
}  // namespace

void InstallBios(pc::Machine& machine) {
  pc::Machine& m = machine;
  FillDataArea(m);
  m.GetCpu().Out(pc::pic_port::kData, kDefaultIrqMask);
  // The routines keep a reference to the machine itself, so it must outlive them.
  Install(m, 0x08, "BIOS timer tick", [&m](pc::Regs& r) { TimerTick(m, r); });
  // Until a program hooks them, a tick only counts in the data area.
  m.ExpectQuiet(0x08);
  m.ExpectQuiet(0x1C);
  // Vectors 0Ah to 0Fh are IRQ 2 to 7. IRQ 1, vector 09h, is left to InstallKeyboardBios.
  for (uint8_t v = 0x0A; v <= 0x0F; ++v) {
    Install(m, v, "BIOS spurious IRQ", [&m](pc::Regs&) { SpuriousIrq(m); });
  }
  Install(m, 0x11, "BIOS equipment", [&m](pc::Regs& r) {
    // Read at each call rather than captured, so a program that patches the word gets its own
    // value back.
    r.ax = m.Mem().Read16(At(pc::bda::kEquipment));
  });
  Install(m, 0x12, "BIOS memory size", [&m](pc::Regs& r) {
    r.ax = m.Mem().Read16(At(pc::bda::kMemorySizeKiB));
  });
  Install(m, 0x13, "BIOS disk", [&m](pc::Regs& r) { Disk(m, r); });
  Install(m, 0x15, "BIOS system services", [&m](pc::Regs& r) { System(m, r); });
  InstallVideoBios(m);
  InstallKeyboardBios(m);
}

}  // namespace bios
