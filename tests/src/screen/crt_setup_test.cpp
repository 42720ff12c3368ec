// InitCRT's adapter and mode cases, the fatal errors of a unit used before InitCRT, and the
// cursor found at start.

#include <gtest/gtest.h>

#include "tests/src/screen/crt_fixture.h"

namespace {

using crt_test::Modules;
using crt_test::Rig;

// The second half of a row is what InitCRT leaves behind when it returns. A row with a status
// other than 0 holds zeros there, and the loop never compares them.
struct InitCase {
  const char* what;
  pc::VideoKind video;
  uint8_t biosMode;  // set before the program starts (0xFF: the boot mode)
  uint8_t adapter;
  uint8_t mode;
  int status;  // 0: InitCRT returned
  uint8_t cols;
  uint16_t segment;
  uint8_t currentMode;
};

// A refused mode ends the run with 252, an adapter number it does not take with 255. Mode 16 lets
// InitCRT choose and mode 8 keeps what is set: after BIOS mode 1, adapter 3 with mode 8 gives 40
// columns and current mode 1.
TEST(InitCrt, EveryAdapterAndModeCase) {
  const InitCase cases[] = {
      {"detect colour, choose", pc::VideoKind::kColour, 0xFF, 3, 16, 0, 80, 0xB800, 3},
      {"detect colour, keep 80", pc::VideoKind::kColour, 0xFF, 3, 8, 0, 80, 0xB800, 3},
      {"detect colour, keep 40", pc::VideoKind::kColour, 1, 3, 8, 0, 40, 0xB800, 1},
      {"detect colour, keep bw80 refused", pc::VideoKind::kColour, 2, 3, 8, 252, 0, 0, 0},
      {"detect colour, ask 40", pc::VideoKind::kColour, 0xFF, 3, 0, 0, 40, 0xB800, 0},
      {"detect colour, ask bw80 refused", pc::VideoKind::kColour, 0xFF, 3, 2, 252, 0, 0, 0},
      {"detect colour, ask 7 refused", pc::VideoKind::kColour, 0xFF, 3, 7, 252, 0, 0, 0},
      {"detect mono, choose", pc::VideoKind::kMonochrome, 0xFF, 3, 16, 0, 80, 0xB000, 2},
      {"detect mono, keep", pc::VideoKind::kMonochrome, 0xFF, 3, 8, 0, 80, 0xB000, 2},
      {"detect mono, ask colour refused", pc::VideoKind::kMonochrome, 0xFF, 3, 3, 252, 0, 0, 0},
      {"colour page named", pc::VideoKind::kColour, 0xFF, 2, 3, 0, 80, 0xB800, 3},
      {"mono page named", pc::VideoKind::kMonochrome, 0xFF, 1, 2, 0, 80, 0xB000, 2},
      {"unknown adapter", pc::VideoKind::kColour, 0xFF, 4, 3, 255, 0, 0, 0},
  };
  for (const InitCase& c : cases) {
    pc::MachineOptions machine = harness::DefaultMachineOptions();
    machine.video = c.video;
    Rig rig(crt_test::Options(machine));
    uint8_t cols = 0, current = 0;
    uint16_t segment = 0;
    const int status = rig.Run([&](Modules& m) {
      // AH is 0 because biosMode fits in AL, so INT 10h sets the video mode. This has to happen
      // before InitCRT, which reads the mode it finds.
      if (c.biosMode != 0xFF) {
        pc::Regs r;
        r.ax = c.biosMode;
        m.rt.Cpu().Int(0x10, r);
      }
      m.crt.InitCRT(c.adapter, c.mode, false);
      cols = m.crt.ScreenCols();
      segment = m.crt.VideoSegment();
      current = m.crt.CurrentMode();
      return 0;
    });
    EXPECT_EQ(status, c.status) << c.what;
    if (c.status != 0) continue;
    EXPECT_EQ(cols, c.cols) << c.what;
    EXPECT_EQ(segment, c.segment) << c.what;
    EXPECT_EQ(current, c.currentMode) << c.what;
  }
}

// The same adapter and mode succeed without the mouse in the table above, so the third argument
// alone brings the 250.
TEST(InitCrt, NamedAdapterWithTheMouseIsFatal) {
  Rig rig;
  EXPECT_EQ(rig.Run([](Modules& m) {
    m.crt.InitCRT(2, 3, true);
    return 0;
  }),
            250);
}

TEST(InitCrt, NamedAdapterOnTheOtherDisplaySetsTheSecondDisplayFlagAndClears) {
  Rig rig;
  // Starts as true, so the final check passes only when the body got as far as reading the flag.
  bool second = true;
  EXPECT_EQ(rig.Run([&](Modules& m) {
    m.crt.InitCRT(2, 3, false);
    second = m.crt.SecondDisplay();
    EXPECT_EQ(m.crt.GetTextAttr(), 7);
    EXPECT_TRUE(m.crt.CursorHidden());
    return 0;
  }),
            0);
  EXPECT_FALSE(second);
}

// The code depends on the kind of call: 255 for the colour query and the cursor calls, 254 for
// filling and clearing, 253 for output.
TEST(InitCrt, OperationsBeforeInitCrtAreFatalWithTheirCodes) {
  const struct {
    const char* what;
    std::function<void(screen::Crt&)> call;
    int status;
  } cases[] = {
      {"IsColourScreen", [](screen::Crt& c) { c.IsColourScreen(); }, 255},
      {"GotoXY", [](screen::Crt& c) { c.GotoXY(1, 1); }, 255},
      {"HideCursor", [](screen::Crt& c) { c.HideCursor(); }, 255},
      {"FillScreen", [](screen::Crt& c) { c.FillScreen('x'); }, 254},
      {"ClearWindow", [](screen::Crt& c) { c.ClearWindow(); }, 254},
      {"Write", [](screen::Crt& c) { c.Write("x"); }, 253},
      {"NewLine", [](screen::Crt& c) { c.NewLine(1); }, 253},
  };
  // A fatal error ends the program, so every call needs a fresh rig. The return of 0 is reached
  // only if the call came back, which fails the comparison.
  for (const auto& c : cases) {
    Rig rig;
    EXPECT_EQ(rig.Run([&](Modules& m) {
      c.call(m.crt);
      return 0;
    }),
              c.status)
        << c.what;
  }
}

// The offset counts cells, not bytes: 80 * 5 + 79 = 479 gives column 479 % 80 + 1 = 80 and row 479
// / 80 + 1 = 6. The last case, 2080, lies past the 2000 visible cells and must come out as row 25.
TEST(InitCrt, TakesTheCursorAndTheAttributeUnderItFromTheScreen) {
  const struct {
    uint16_t offset;
    uint8_t column, row;
  } cases[] = {{0, 1, 1}, {79, 80, 1}, {80 * 5 + 79, 80, 6}, {80 * 24 + 10, 11, 25}, {80 * 26, 1, 25}};
  for (const auto& c : cases) {
    Rig rig;
    uint8_t column = 0, row = 0, attr = 0;
    rig.Run([&](Modules& m) {
      pc::Cpu& cpu = m.rt.Cpu();
      // The CRT controller takes an index on port 3D4h and its value on 3D5h; 0Eh is the high byte
      // of the cursor position and 0Fh the low one. Offset 479 is written as 01h and DFh.
      cpu.Out(0x3D4, 0x0E);
      cpu.Out(0x3D5, static_cast<uint8_t>(c.offset >> 8));
      cpu.Out(0x3D4, 0x0F);
      cpu.Out(0x3D5, static_cast<uint8_t>(c.offset));
      // A cell is a character byte followed by its attribute, hence offset * 2 + 1. An offset past
      // the page has no visible cell, so neither the write here nor the attribute check below is
      // made for it.
      if (c.offset < 2000) m.rt.Mem().Write8(pc::Linear(0xB800, static_cast<uint16_t>(c.offset * 2 + 1)), 0x9E);
      m.crt.InitCRT(3, 16, false);
      column = m.crt.WhereX();
      row = m.crt.WhereY();
      attr = m.crt.GetTextAttr();
      return 0;
    });
    EXPECT_EQ(column, c.column) << c.offset;
    EXPECT_EQ(row, c.row) << c.offset;
    if (c.offset < 2000) {
      EXPECT_EQ(attr, 0x1E) << "bit 7 cleared, at " << c.offset;
    }
  }
}

}  // namespace
