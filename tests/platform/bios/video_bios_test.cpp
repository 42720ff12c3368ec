/*
 * Calls the video BIOS through interrupt 10h on an emulated machine and compares the returned
 * registers with the BIOS data area, the adapter's registers and the page memory. The colour tests
 * share a fixture that gives each test a fresh machine with the BIOS installed. The monochrome
 * test builds its own machine, because the kind of adapter is fixed by the options at
 * construction.
 */
#include <gtest/gtest.h>

#include "platform/bios/bios.h"
#include "platform/pc/bios_data_area.h"

namespace {

using pc::bda::At;

class VideoBios : public ::testing::Test {
 protected:
  VideoBios() { bios::InstallBios(machine); }

  pc::Regs Video(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    pc::Regs r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    machine.GetCpu().Int(0x10, r);
    return r;
  }
  // The CRTC holds the cursor as a cell offset, not as row and column: row 5, column 16 reads back
  // as 416 (01A0h).
  uint16_t CrtcCursor() {
    return static_cast<uint16_t>((machine.Video().CrtcRegister(false, pc::crtc::kCursorHigh) << 8) |
                                 machine.Video().CrtcRegister(false, pc::crtc::kCursorLow));
  }
  // A cell is a word with the character in the low byte and the attribute in the high byte. The
  // factor 80 makes this valid only for 80-column modes.
  uint16_t Cell(int column, int row) {
    return machine.Mem().Read16(pc::Linear(pc::kColourSegment, 0) +
                                static_cast<uint32_t>(row * 80 + column) * 2);
  }

  // Must stay declared before the machine, which takes it in its initialiser.
  pc::VirtualClock clock;
  pc::Machine machine{pc::MachineOptions{}, clock, nullptr};
};

TEST_F(VideoBios, SetCursorMovesBothTheDataAreaAndTheCrtc) {
  Video(0x0200, 0, 0, 0x0510);  // row 5, column 16
  EXPECT_EQ(machine.Mem().Read16(At(pc::bda::kCursorPos)), 0x0510);
  EXPECT_EQ(CrtcCursor(), 5 * 80 + 16);
  EXPECT_EQ(Video(0x0300).dx, 0x0510);
}

TEST_F(VideoBios, ADirectCrtcWriteLeavesTheBiosCursorAlone) {
  Video(0x0200, 0, 0, 0x0203);
  pc::Cpu& cpu = machine.GetCpu();
  // A word write sends the low byte to the index port and the high byte to the data port after it,
  // so 070Eh loads register 0Eh with 07h.
  cpu.OutW(pc::video_port::kColourIndex, 0x070E);  // cursor high = 07h
  cpu.OutW(pc::video_port::kColourIndex, 0xD00F);  // cursor low = D0h: row 25, below the page
  EXPECT_EQ(CrtcCursor(), 0x07D0);
  // Function 03h answers from the data area, so the position set through the BIOS survives.
  EXPECT_EQ(Video(0x0300).dx, 0x0203);
  EXPECT_FALSE(machine.Video().Snapshot(machine.Mem()).cursorVisible);
}

TEST_F(VideoBios, BlinkFunctionSwitchesTheMeaningOfBit7) {
  EXPECT_TRUE(machine.Video().Blink());
  Video(0x1003, 0x0000);
  EXPECT_FALSE(machine.Video().Blink());
  EXPECT_EQ(machine.Mem().Read8(At(pc::bda::kModeSelect)) & pc::mode_select::kBlink, 0);
  Video(0x1003, 0x0001);
  EXPECT_TRUE(machine.Video().Blink());
  EXPECT_NE(machine.Mem().Read8(At(pc::bda::kModeSelect)) & pc::mode_select::kBlink, 0);
}

TEST_F(VideoBios, WriteAndReadCellsAtTheCursorWithoutMovingIt) {
  Video(0x0200, 0, 0, 0x0A04);
  Video(0x0941, 0x001E, 3);  // 'A' in yellow on blue, three times
  EXPECT_EQ(Cell(4, 10), 0x1E41);
  EXPECT_EQ(Cell(6, 10), 0x1E41);
  // The count of 3 covers columns 4 to 6, so column 7 is still a blank in attribute 07h.
  EXPECT_EQ(Cell(7, 10), 0x0720);
  EXPECT_EQ(Video(0x0800).ax, 0x1E41);
  EXPECT_EQ(Video(0x0300).dx, 0x0A04);
}

TEST_F(VideoBios, TeletypeWrapsScrollsAndRingsTheBell) {
  Video(0x0200, 0, 0, 0x184E);  // row 24, column 78
  // x and y fill columns 78 and 79 of row 24; the wrap scrolls them up to row 23, and z lands at
  // column 0 of row 24.
  for (char c : std::string("xyz")) Video(static_cast<uint16_t>(0x0E00 | static_cast<uint8_t>(c)));
  EXPECT_EQ(Cell(78, 23), 0x0778) << "the page scrolled up one row";
  EXPECT_EQ(Cell(79, 23), 0x0779);
  EXPECT_EQ(Cell(0, 24), 0x077A);
  EXPECT_EQ(Video(0x0300).dx, 0x1801);
  Video(0x0E0D);
  // On the last row a line feed keeps the cursor on row 24 (18h).
  Video(0x0E0A);
  EXPECT_EQ(Video(0x0300).dx, 0x1800);
  Video(0x0E07);
  // Asserted, because the next line indexes the first tone.
  ASSERT_EQ(machine.GetPit().Tones().size(), 1u);
  EXPECT_EQ(machine.GetPit().Tones()[0].frequency, 896u);
  EXPECT_EQ(Cell(1, 24), 0x0720) << "BEL writes nothing";
}

TEST_F(VideoBios, ModesSetGeometryAndGraphicsModesOnlyChangeTheModeByte) {
  struct Case {
    uint8_t mode;
    uint8_t columns;
  };
  // Mode 12h must stay last: the check after the loop expects it to be still in force when mode 7
  // is refused.
  for (const Case c : {Case{0, 40}, Case{1, 40}, Case{2, 80}, Case{3, 80}, Case{0x12, 80}}) {
    Video(c.mode);
    const pc::Regs r = Video(0x0F00);
    EXPECT_EQ(r.AL(), c.mode);
    EXPECT_EQ(r.AH(), c.mode == 0x12 ? machine.Mem().Read8(At(pc::bda::kColumns)) : c.columns);
    EXPECT_EQ(machine.Video().Snapshot(machine.Mem()).textMode, c.mode != 0x12);
  }
  Video(7);
  EXPECT_EQ(Video(0x0F00).AL(), 0x12) << "no monochrome adapter on a colour machine";
}

TEST(VideoBiosMono, AMonochromeMachineUsesPageB000AndMode7) {
  pc::VirtualClock clock;
  pc::MachineOptions options;
  options.video = pc::VideoKind::kMonochrome;
  pc::Machine machine(options, clock, nullptr);
  bios::InstallBios(machine);
  pc::Regs r;
  r.ax = 0x0F00;
  machine.GetCpu().Int(0x10, r);
  EXPECT_EQ(r.AL(), 7);
  EXPECT_EQ(machine.Mem().Read16(At(pc::bda::kEquipment)) & pc::bda::equipment::kVideoMask,
            pc::bda::equipment::kVideoMono80);
  r.ax = 0x0E41;
  machine.GetCpu().Int(0x10, r);
  EXPECT_EQ(machine.Mem().Read8(pc::Linear(pc::kMonoSegment, 0)), 'A');
}

}  // namespace
