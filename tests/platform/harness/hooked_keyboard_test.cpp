// Keys through a program's own INT 09h, as a resident hotkey handler sees them: it reads
// port 60h and the shift byte, swallows its hotkey and chains everything else to the BIOS.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/harness/harness.h"
#include "platform/pc/bios_data_area.h"

namespace {

using pc::bda::At;

constexpr uint8_t kScanP = 0x19;
constexpr uint8_t kCtrlAlt = pc::bda::shift::kCtrl | pc::bda::shift::kAlt;

struct Read {
  uint16_t word;
  uint8_t shifts;
};

class HookedKeyboard : public ::testing::Test {
 protected:
  HookedKeyboard() {
    h.Start([this](pc::Machine& m) -> int {
      pc::Cpu& cpu = m.GetCpu();
      // The old vector must be read before it is replaced, and it is captured by value for
      // chaining.
      const pc::FarPtr bios = cpu.GetVector(0x09);
      // No keyboard interrupt may arrive while the vector is being changed.
      cpu.Cli();
      cpu.SetVector(0x09, m.InstallRomRoutine("hotkey filter", [&, bios](pc::Regs& r) {
        const uint8_t scan = cpu.In(0x60);
        // The low four bits are the two Shift keys, Ctrl and Alt. Masking drops the lock states,
        // so Caps Lock cannot spoil the comparison.
        const uint8_t shifts = m.Mem().Read8(At(pc::bda::kShiftFlags)) & 0x0F;
        // Only the make code with exactly Ctrl and Alt held matches. The break of P, 99h, goes on
        // to the BIOS.
        if (scan == kScanP && shifts == kCtrlAlt) {
          ++hotkeys;
          // Raising and lowering bit 7 acknowledges the byte to the keyboard. The BIOS handler is
          // skipped on this path, so this and the end of interrupt must be done here, or later
          // keys would be blocked.
          cpu.Out(pc::pit_port::kSystemControl,
                  static_cast<uint8_t>(cpu.In(pc::pit_port::kSystemControl) | 0x80));
          cpu.Out(pc::pit_port::kSystemControl,
                  static_cast<uint8_t>(cpu.In(pc::pit_port::kSystemControl) & 0x7F));
          cpu.Out(pc::pic_port::kCommand, pc::kNonSpecificEoi);
          return;
        }
        cpu.CallInterruptHandler(bios, r);
      }));
      cpu.Sti();
      for (;;) {
        pc::Regs key;
        key.ax = 0x0000;
        cpu.Int(0x16, key);
        pc::Regs state;
        state.ax = 0x0200;
        cpu.Int(0x16, state);
        reads.push_back({key.ax, state.AL()});
      }
    });
    h.RunUntilIdle();
  }

  // Declared before h, like hotkeys, because the running program refers to both.
  std::vector<Read> reads;
  int hotkeys = 0;
  harness::Harness h;
};

struct Case {
  std::vector<std::string> chords;  // typed in order; "text:" types text
  uint16_t word;                    // the last word read
  uint8_t shiftsAtRead;             // INT 16h 02h right after reading it
  int hotkeys;
};

TEST_F(HookedKeyboard, KeysArriveAsAPcDeliversThem) {
  // In the second row the hotkey is swallowed, so only x reaches the reader: word 2D78h, no
  // shifts, one hotkey.
  const Case cases[] = {
      {{"RightShift+Up"}, 0x4800, pc::bda::shift::kRightShift, 0},
      {{"Ctrl+Alt+P", "x"}, 0x2D78, 0, 1},
      {{"text:ä"}, 0x0084, 0, 0},
      {{"Alt+E"}, 0x1200, pc::bda::shift::kAlt, 0},
      {{"Ctrl+Enter"}, 0x1C0A, pc::bda::shift::kCtrl, 0},
  };
  for (const Case& c : cases) {
    // All rows share one running program, so reads and hotkeys are compared with their counts
    // before the row.
    const size_t before = reads.size();
    const int hotkeysBefore = hotkeys;
    for (const std::string& chord : c.chords) {
      if (chord.rfind("text:", 0) == 0) {
        h.TypeText(chord.substr(5));
      } else {
        h.Type(chord);
      }
    }
    const std::string name = c.chords.back();
    ASSERT_EQ(reads.size(), before + 1) << name;
    EXPECT_EQ(reads.back().word, c.word) << name;
    EXPECT_EQ(reads.back().shifts & 0x0F, c.shiftsAtRead) << name;
    EXPECT_EQ(hotkeys - hotkeysBefore, c.hotkeys) << name;
  }
}

TEST_F(HookedKeyboard, TheBiosStoresTheWordForTheByteTheHookReadAndChained) {
  h.Type("q");
  ASSERT_EQ(reads.size(), 1u);
  // Scan code 10h and 'q', 71h: the BIOS must still find the make byte when it reads the port
  // after the hook.
  EXPECT_EQ(reads[0].word, 0x1071);
  EXPECT_EQ(h.GetMachine().Keyboard().LastByte(), 0x90) << "port 60h keeps the break of q";
}

}  // namespace
