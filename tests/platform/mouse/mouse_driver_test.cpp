/*
 * Checks the mouse driver the way a program meets it: functions go in through the interrupt with
 * Call, mouse reports arrive through Input, and results are read from the returned registers and
 * from the words of video memory. Input takes 1-based cells, the driver's functions speak in
 * pixels, and Cell takes 0-based cells, so in 80 columns Input(11, 6), pixel (80, 40) and Cell(10,
 * 5) are one place. The cases of a table share one machine; where a case must start afresh it
 * calls a reset, which restores limits, masks, position and the hidden state but leaves held
 * buttons held.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pc/far_ptr.h"
#include "tests/platform/mouse/mouse_fixture.h"

namespace {

using mouse_test::MouseTest;
namespace fn = mouse::fn;
namespace button = mouse::button;

// After a reset the pointer is at pixel (320, 100): cell 40 of row 12.
constexpr int kCentreColumn = 40;
// 100 / 8 is 12.5, cut down to the row that contains the pixel.
constexpr int kCentreRow = 12;
constexpr uint16_t kBlank = 0x0720;         // grey on black space
constexpr uint16_t kBlankPointer = 0x7020;  // the same, colours inverted

// Works out the word the driver should draw. Bits clear in the screen mask are lost first, then
// bits set in the cursor mask are flipped: 0x1E41 with masks 0xFF00 and 0x0018 keeps 0x1E00 and
// becomes 0x1E18.
uint16_t Pointed(uint16_t word, uint16_t screenMask = mouse::kDefaultScreenMask,
                 uint16_t cursorMask = mouse::kDefaultCursorMask) {
  return static_cast<uint16_t>((word & screenMask) ^ cursorMask);
}

// Each pass first moves limits, masks, handler, visibility and buttons away from their defaults,
// so a default found afterwards must come from the reset.
TEST_F(MouseTest, BothResetsAnswerInstalledAndRestoreTheDefaults) {
  for (const uint16_t reset : {fn::kReset, fn::kSoftwareReset}) {
    SCOPED_TRACE(testing::Message() << "function " << reset);
    Fill(kBlank);
    Call(fn::kHorizontalLimits, 0, 100, 200);
    Call(fn::kVerticalLimits, 0, 16, 32);
    Call(fn::kTextCursor, mouse::kSoftwareTextCursor, 0, 0x1F18);
    Call(fn::kSetHandler, 0, mouse::event::kAll, 0x1234, 0x3000);
    Call(fn::kShow);
    // Cell 2,2 is pixel (8, 8), which the limits push to (100, 16): column 100 / 8 = 12 and row 16
    // / 8 = 2.
    Input(2, 2, button::kLeft);
    ASSERT_EQ(Cell(12, 2), 0x1F18);

    const pc::Regs r = Call(reset);
    EXPECT_EQ(r.ax, mouse::kInstalled);
    EXPECT_EQ(r.bx, mouse::kButtonCount);
    EXPECT_EQ(Cell(12, 2), kBlank) << "a reset hides the pointer";
    const pc::Regs status = Call(fn::kStatus);
    EXPECT_EQ(status.bx, button::kLeft) << "the held button stays held";
    EXPECT_EQ(status.cx, 320);
    EXPECT_EQ(status.dx, 100);
    EXPECT_EQ(Call(fn::kStatus).bx, button::kLeft) << "no press is left over from before";
    // Swapping in a zero mask and address reads the current handler by taking it out. A mask of 0
    // with the null address means none was set.
    const pc::Regs old = Call(fn::kSwapHandler);
    EXPECT_EQ(old.cx, 0);
    EXPECT_EQ(pc::FarPtr(old.es, old.dx), pc::FarPtr());
    // The bottom right pixel lies beyond the old limits of 200 and 32, so it can be reached only
    // if the reset widened them. It falls in cell (79, 24).
    Call(fn::kSetPosition, 0, 639, 199);
    EXPECT_EQ(Call(fn::kStatus).cx, 639) << "the limits are the whole screen again";
    EXPECT_EQ(Call(fn::kStatus).dx, 199);
    Call(fn::kShow);
    EXPECT_EQ(Cell(79, 24), kBlankPointer) << "one show draws it, with the default masks";
    // Lets go of the left button, which a reset would otherwise leave held into the second pass.
    Input(1, 1);
  }
}

// Turns the machine's mouse option off. The fixture still calls InstallMouseDriver, so these tests
// cover what that call does on a machine without a mouse.
class NoMouseTest : public MouseTest {
 protected:
  NoMouseTest() : MouseTest(false) {}
};

// A bare IRET hands the registers back as they went in, so both calls answer with their own
// function number. For the hardware reset that number is 0, which a program reads as "no mouse".
TEST_F(NoMouseTest, WithoutAMouseInt33StaysAnIretAndResetLeavesAxZero) {
  EXPECT_EQ(cpu.GetVector(mouse::kMouseVector), pc::kDummyIret);
  Input(5, 5, button::kLeft);  // nobody listens; nothing breaks
  EXPECT_EQ(Call(fn::kReset).ax, 0);
  EXPECT_EQ(Call(fn::kSoftwareReset).ax, fn::kSoftwareReset);
}

TEST_F(MouseTest, UnknownFunctionsLeaveTheRegistersAlone) {
  // The last two values have a low byte of 0. A driver that picked the function by AL alone would
  // take them for a reset and change AX and BX.
  for (const uint16_t function : {0x09, 0x0B, 0x10, 0x1A, 0x24, 0x0100, 0xFF00}) {
    const pc::Regs r = Call(function, 0x1111, 0x2222, 0x3333, 0x4444);
    EXPECT_EQ(r.ax, function) << function;
    EXPECT_EQ(r.bx, 0x1111) << function;
    EXPECT_EQ(r.cx, 0x2222) << function;
    EXPECT_EQ(r.dx, 0x3333) << function;
    EXPECT_EQ(r.es, 0x4444) << function;
  }
}

// 's' show, 'h' hide, starting from the hidden state of a reset.
TEST_F(MouseTest, TheShowCounterDrawsOnlyAtZero) {
  struct Case {
    const char* ops;
    bool drawn;
  };
  // The results follow from a counter that starts at -1, goes down with each hide and up with each
  // show, but never above 0. "ss" therefore stops at 0 and one more hide is enough to remove the
  // pointer, while "shhs" runs 0, -1, -2, -1 and ends hidden.
  const Case cases[] = {
      {"", false},   {"s", true},   {"ss", true},    {"ssh", false},  {"hs", false},
      {"hss", true}, {"shs", true}, {"shhs", false}, {"hhsss", true}, {"sssh", false},
  };
  for (const Case& c : cases) {
    Fill(kBlank);
    Call(fn::kReset);
    for (const char* op = c.ops; *op != '\0'; ++op) Call(*op == 's' ? fn::kShow : fn::kHide);
    EXPECT_EQ(Cell(kCentreColumn, kCentreRow), c.drawn ? kBlankPointer : kBlank)
        << "\"" << c.ops << "\"";
  }
}

TEST_F(MouseTest, ThePointerCellIsTheWordThroughTheMasksAndComesBackOnHide) {
  struct Case {
    const char* name;
    uint16_t screenMask, cursorMask;
    uint16_t under;
  };
  // The last two cases do not depend on the default masks: 0x1E41 through 0x0000 and 0x4FDB gives
  // 0x4FDB whatever lay beneath, and through 0xFF00 and 0x0018 it gives 0x1E18, a new character in
  // the old colours.
  const Case cases[] = {
      {"default masks invert the colours", mouse::kDefaultScreenMask, mouse::kDefaultCursorMask,
       0x1E41},
      {"default masks drop blink and intensity", mouse::kDefaultScreenMask,
       mouse::kDefaultCursorMask, 0x8F41},
      {"a fixed block", 0x0000, 0x4FDB, 0x1E41},
      {"the character replaced, colours kept", 0xFF00, 0x0018, 0x1E41},
  };
  for (const Case& c : cases) {
    Call(fn::kReset);
    // Written while the pointer is hidden, so this is the word the show must save and the hide
    // must bring back.
    mem.Write16(CellAddress(kCentreColumn, kCentreRow), c.under);
    Call(fn::kTextCursor, mouse::kSoftwareTextCursor, c.screenMask, c.cursorMask);
    Call(fn::kShow);
    EXPECT_EQ(Cell(kCentreColumn, kCentreRow), Pointed(c.under, c.screenMask, c.cursorMask))
        << c.name;
    Call(fn::kHide);
    EXPECT_EQ(Cell(kCentreColumn, kCentreRow), c.under) << c.name;
  }
  // The loop compares the driver with the helper's own formula; this literal ties the helper and
  // the default masks to a fixed value.
  EXPECT_EQ(Pointed(0x1E41), 0x6141) << "blue on yellow over 'A' becomes yellow on blue";
}

TEST_F(MouseTest, ChangingTheMasksWhileShownRedrawsFromTheSavedCell) {
  Fill(kBlank);
  Call(fn::kShow);
  Call(fn::kTextCursor, mouse::kSoftwareTextCursor, 0x0000, 0x4FDB);
  EXPECT_EQ(Cell(kCentreColumn, kCentreRow), 0x4FDB);
  // With a screen mask of 0 the block looks the same whatever it was computed from. The hide tells
  // the difference: had the redraw saved the old pointer word, 0x7020 would come back here.
  Call(fn::kHide);
  EXPECT_EQ(Cell(kCentreColumn, kCentreRow), kBlank);
}

TEST_F(MouseTest, TheHardwareTextCursorRequestLeavesTheSoftwarePointer) {
  Fill(kBlank);
  // BX = 1 asks for the hardware cursor, and CX and DX are then no masks. Taken as masks, 6 and 7
  // would turn the blank 0x0720 into 0x0007 below.
  Call(fn::kTextCursor, 1, 6, 7);
  Call(fn::kShow);
  EXPECT_EQ(Cell(kCentreColumn, kCentreRow), kBlankPointer);
}

TEST_F(MouseTest, AMovingPointerRestoresWhereItWasUnlessTheProgramWroteThere) {
  Fill(kBlank);
  Call(fn::kShow);
  // Cell 11,6 counts from 1, so the pointer lands in Cell(10, 5).
  Input(11, 6);
  EXPECT_EQ(Cell(kCentreColumn, kCentreRow), kBlank);
  EXPECT_EQ(Cell(10, 5), kBlankPointer);

  mem.Write16(CellAddress(10, 5), 0x1F41);  // the program draws over the pointer
  // When the pointer leaves, the old word goes back only if the cell still holds what the driver
  // drew. It now holds 0x1F41, so putting back the saved blank would destroy the program's output.
  Input(12, 6);
  EXPECT_EQ(Cell(10, 5), 0x1F41) << "the program's cell is not overwritten by the old one";
  EXPECT_EQ(Cell(11, 5), kBlankPointer);

  mem.Write16(CellAddress(11, 5), 0x1F42);
  // Pixel (88, 40) is the cell the pointer is already in. Even without a move the driver must
  // notice the new word, save it and draw over it; the hide below then returns 0x1F42 and not the
  // earlier blank.
  Call(fn::kSetPosition, 0, 88, 40);
  EXPECT_EQ(Cell(11, 5), Pointed(0x1F42)) << "redrawn in place over the program's new cell";
  Call(fn::kHide);
  EXPECT_EQ(Cell(11, 5), 0x1F42);
}

TEST_F(MouseTest, APointerHiddenByTheProgramDoesNotFollowTheMouse) {
  Fill(kBlank);
  Input(11, 6);
  Input(20, 7);
  // Scans the whole page, because a stray pointer could be at the centre, at either reported cell,
  // or elsewhere.
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) ASSERT_EQ(Cell(column, row), kBlank);
  }
  // The position was followed while hidden, so the show draws at the last report, 20,7, and not at
  // the centre.
  Call(fn::kShow);
  EXPECT_EQ(Cell(19, 6), kBlankPointer);
}

TEST_F(MouseTest, CellsBecomePixelsByTheModeAndThePointerIsDrawnOnItsPage) {
  struct Case {
    uint8_t mode;
    int column, row;
    uint16_t x, y;
    int columns;
    uint16_t segment;
  };
  // A cell is 8 pixels high, and 8 wide in 80 columns but 16 wide in 40, so both widths span the
  // same pixel range. Column 40 of a 40-column mode is 39 * 16 = 624, and column 80 of an
  // 80-column mode is 79 * 8 = 632.
  const Case cases[] = {
      {mouse_test::kColour80, 1, 1, 0, 0, 80, pc::kColourSegment},
      {mouse_test::kColour80, 80, 25, 632, 192, 80, pc::kColourSegment},
      {mouse_test::kColour80, 41, 13, 320, 96, 80, pc::kColourSegment},
      {2, 3, 4, 16, 24, 80, pc::kColourSegment},
      {0, 2, 2, 16, 8, 40, pc::kColourSegment},
      {mouse_test::kColour40, 1, 1, 0, 0, 40, pc::kColourSegment},
      {mouse_test::kColour40, 40, 25, 624, 192, 40, pc::kColourSegment},
      {mouse_test::kColour40, 21, 13, 320, 96, 40, pc::kColourSegment},
      {pc::kMonoTextMode, 80, 1, 632, 0, 80, pc::kMonoSegment},
      {pc::kMonoTextMode, 7, 9, 48, 64, 80, pc::kMonoSegment},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "mode " << int{c.mode} << " cell " << c.column << "," << c.row);
    SetMode(c.mode);
    Fill(kBlank, c.segment);
    Call(fn::kReset);
    Call(fn::kShow);
    Input(c.column, c.row);
    const pc::Regs r = Call(fn::kStatus);
    EXPECT_EQ(r.cx, c.x);
    EXPECT_EQ(r.dx, c.y);
    // The row length matters as much as the segment: cell 40,25 lies at byte (24 * 40 + 39) * 2 =
    // 1998 in a 40-column mode, but at 3918 if rows were taken as 80 wide.
    const uint32_t at = CellAddress(c.column - 1, c.row - 1, c.columns, c.segment);
    EXPECT_EQ(mem.Read16(at), kBlankPointer);
    // Leaves no pointer on the screen when the next case changes the mode byte.
    Call(fn::kHide);
    EXPECT_EQ(mem.Read16(at), kBlank);
  }
}

TEST_F(MouseTest, ThePointerIsDrawnOnTheActivePage) {
  constexpr uint16_t kSecondPage = 0x1000;
  // Moves the page start in the BIOS data area without a reset, so the driver has to look the
  // offset up when it draws.
  mem.Write16(pc::bda::At(pc::bda::kPageOffset), kSecondPage);
  mem.Write16(pc::Linear(pc::kColourSegment, kSecondPage), kBlank);
  mem.Write16(pc::Linear(pc::kColourSegment, 0), kBlank);
  // The top left cell is the first word of its page, so preparing one word on each page is enough.
  Input(1, 1);
  Call(fn::kShow);
  EXPECT_EQ(mem.Read16(pc::Linear(pc::kColourSegment, kSecondPage)), kBlankPointer);
  EXPECT_EQ(mem.Read16(pc::Linear(pc::kColourSegment, 0)), kBlank);
}

TEST_F(MouseTest, GraphicsModesGetNoTextPointer) {
  constexpr uint8_t kGraphics640 = 6;
  SetMode(kGraphics640);
  // The text words serve as a marker in graphics memory: one changed at the centre or at cell 3,3
  // would mean that the show or the move had drawn a text pointer.
  Fill(kBlank);
  Call(fn::kReset);
  Call(fn::kShow);
  Input(3, 3);
  EXPECT_EQ(Cell(kCentreColumn, kCentreRow), kBlank);
  EXPECT_EQ(Cell(2, 2), kBlank);
  EXPECT_EQ(Call(fn::kStatus).cx, 16) << "the position is still followed";
}

// Positions use the same pixel range in both widths, so the centre is x = 320 in each, which is
// column 40 of 80 or column 20 of 40.
TEST_F(MouseTest, ResetCentresThePointerInEitherWidth) {
  for (const uint8_t mode : {mouse_test::kColour80, mouse_test::kColour40}) {
    SetMode(mode);
    Call(fn::kReset);
    const pc::Regs r = Call(fn::kStatus);
    EXPECT_EQ(r.cx, 320) << int{mode};
    EXPECT_EQ(r.dx, 100) << int{mode};
  }
}

// Each script runs between two reads of function 3; every change must show at some read.
TEST_F(MouseTest, EveryPressAndReleaseIsSeenByOneStatusRead) {
  struct Step {
    int column, row;
    uint16_t buttons;
  };
  struct Case {
    const char* name;
    std::vector<Step> script;
    std::vector<uint16_t> reads;  // BX of the reads that follow
  };
  // Each button change waits in order and one status read takes one of them; with none left, a
  // read answers the present state. The overlapping case has four changes, so four reads step
  // through them and the fifth repeats the final 0.
  const Case cases[] = {
      {"a click between two reads", {{5, 5, button::kLeft}, {5, 5, 0}}, {button::kLeft, 0, 0}},
      {"a press held", {{5, 5, button::kRight}}, {button::kRight, button::kRight}},
      {"two buttons overlapping",
       {{5, 5, button::kLeft},
        {5, 5, button::kLeft | button::kRight},
        {5, 5, button::kRight},
        {5, 5, 0}},
       {button::kLeft, button::kLeft | button::kRight, button::kRight, 0, 0}},
      {"a double click",
       {{5, 5, button::kLeft}, {5, 5, 0}, {5, 5, button::kLeft}, {5, 5, 0}},
       {button::kLeft, 0, button::kLeft, 0, 0}},
      {"moves alone add nothing", {{5, 5, 0}, {9, 9, 0}}, {0, 0}},
      {"the middle button", {{5, 5, button::kMiddle}, {5, 5, 0}}, {button::kMiddle, 0}},
  };
  for (const Case& c : cases) {
    // Drops waiting changes but not held buttons. After "a press held" the right button is still
    // down, so the next script's first step swaps right for left in one report, and its first read
    // is still left alone.
    Call(fn::kReset);
    for (const Step& s : c.script) Input(s.column, s.row, s.buttons);
    for (size_t i = 0; i < c.reads.size(); ++i) {
      EXPECT_EQ(Call(fn::kStatus).bx, c.reads[i]) << c.name << ", read " << i;
    }
  }
}

TEST_F(MouseTest, AQueuedChangeReportsWhereItHappened) {
  Input(3, 2, button::kLeft);
  Input(11, 4, button::kLeft);
  Input(21, 6, 0);
  Input(31, 8, 0);
  struct Read {
    uint16_t buttons, x, y;
  };
  // The move to pixel (80, 24) changed no button, so it takes no read of its own. The release is
  // reported at (160, 40), where it happened, although the mouse had already gone on to (240, 56).
  for (const Read expected : {Read{1, 16, 8}, Read{0, 160, 40}, Read{0, 240, 56}}) {
    const pc::Regs r = Call(fn::kStatus);
    EXPECT_EQ(r.bx, expected.buttons);
    EXPECT_EQ(r.cx, expected.x);
    EXPECT_EQ(r.dx, expected.y);
  }
}

TEST_F(MouseTest, PressAndReleaseCountsAreTakenPerButton) {
  Input(3, 2, button::kLeft);
  Input(3, 2, 0);
  Input(5, 4, button::kLeft | button::kRight);
  Input(6, 4, button::kRight);
  struct Case {
    uint16_t function, which;
    uint16_t count, x, y;
  };
  // The order counts, since asking for a count sets it back to 0 while the place of the last press
  // stays: the second question about button 0 gets 0 at (32, 24). A button never pressed or
  // released, and a number with no button, answer zeros.
  const Case cases[] = {
      {fn::kPresses, 0, 2, 32, 24}, {fn::kPresses, 0, 0, 32, 24}, {fn::kReleases, 0, 2, 40, 24},
      {fn::kPresses, 1, 1, 32, 24}, {fn::kReleases, 1, 0, 0, 0},  {fn::kPresses, 2, 0, 0, 0},
      {fn::kPresses, 7, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const pc::Regs r = Call(c.function, c.which);
    SCOPED_TRACE(testing::Message() << "function " << c.function << " button " << c.which);
    EXPECT_EQ(r.ax, button::kRight) << "AX is the buttons held now";
    EXPECT_EQ(r.bx, c.count);
    EXPECT_EQ(r.cx, c.x);
    EXPECT_EQ(r.dx, c.y);
  }
}

TEST_F(MouseTest, LimitsClampThePositionFromEverySource) {
  struct Case {
    const char* name;
    uint16_t cx7, dx7, cx8, dx8;  // arguments of functions 7 and 8
    uint16_t setX, setY;          // function 4
    uint16_t wantX, wantY;
  };
  // Limits and positions are signed 16-bit values. In the last case 0xFFF0 is -16 and 0xFF00 is
  // -256, so the position is raised to -16; compared as unsigned, 0xFF00 would lie between 8 and
  // 0xFFF0 and come back unclamped.
  const Case cases[] = {
      {"inside", 100, 300, 50, 150, 200, 60, 200, 60},
      {"below both", 100, 300, 50, 150, 10, 10, 100, 50},
      {"above both", 100, 300, 50, 150, 600, 190, 300, 150},
      {"reversed limits are swapped", 300, 100, 150, 50, 600, 10, 300, 50},
      {"a single point", 64, 64, 32, 32, 0, 199, 64, 32},
      {"negative limits", 0xFFF0, 8, 0xFFF0, 8, 0xFF00, 0xFF00, 0xFFF0, 0xFFF0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Call(fn::kReset);
    Call(fn::kHorizontalLimits, 0, c.cx7, c.dx7);
    Call(fn::kVerticalLimits, 0, c.cx8, c.dx8);
    Call(fn::kSetPosition, 0, c.setX, c.setY);
    pc::Regs r = Call(fn::kStatus);
    EXPECT_EQ(r.cx, c.wantX);
    EXPECT_EQ(r.dx, c.wantY);
  }
}

TEST_F(MouseTest, NewLimitsPullThePointerInAndHoldTheMouseInside) {
  Fill(kBlank);
  Call(fn::kShow);
  // Setting a limit moves a pointer that is outside it at once, with no mouse report: (320, 100)
  // becomes (400, 160), cell (50, 20), and the old cell is restored.
  Call(fn::kHorizontalLimits, 0, 400, 480);
  Call(fn::kVerticalLimits, 0, 160, 176);
  pc::Regs r = Call(fn::kStatus);
  EXPECT_EQ(r.cx, 400);
  EXPECT_EQ(r.dx, 160);
  EXPECT_EQ(Cell(kCentreColumn, kCentreRow), kBlank);
  EXPECT_EQ(Cell(50, 20), kBlankPointer);

  Input(1, 1);
  r = Call(fn::kStatus);
  EXPECT_EQ(r.cx, 400);
  EXPECT_EQ(r.dx, 160);
  // Cell 80,25 is pixel (632, 192), cut back to (480, 176) and so drawn in cell (60, 22).
  Input(80, 25);
  r = Call(fn::kStatus);
  EXPECT_EQ(r.cx, 480);
  EXPECT_EQ(r.dx, 176);
  EXPECT_EQ(Cell(60, 22), kBlankPointer);
}

TEST_F(MouseTest, SavedStateLivesInProgramMemoryAndRestoresTheDriver) {
  constexpr uint16_t kSegment = 0x2000;
  constexpr uint16_t kFirst = 0x0010;
  constexpr uint16_t kGuard = 0xA5;
  const uint16_t size = Call(fn::kStateSize).bx;
  ASSERT_GT(size, 0);
  // The gap of 4 bytes keeps the second state clear of the guard byte checked just after the
  // first.
  const uint16_t second = static_cast<uint16_t>(kFirst + size + 4);
  mem.Fill(pc::Linear(kSegment, 0), kGuard, 0x200);
  Fill(kBlank);

  // State one: shown at (80, 48) inside limits, block pointer, a handler.
  Call(fn::kHorizontalLimits, 0, 16, 300);
  Call(fn::kVerticalLimits, 0, 8, 120);
  Call(fn::kSetPosition, 0, 80, 48);
  Call(fn::kTextCursor, mouse::kSoftwareTextCursor, 0x0000, 0x4FDB);
  Call(fn::kSetHandler, 0, mouse::event::kLeftPressed, 0x0100, 0x3000);
  Call(fn::kShow);
  Call(fn::kSaveState, 0, 0, kFirst, kSegment);
  EXPECT_EQ(mem.Read8(pc::Linear(kSegment, static_cast<uint16_t>(kFirst - 1))), kGuard);
  EXPECT_EQ(mem.Read8(pc::Linear(kSegment, static_cast<uint16_t>(kFirst + size))), kGuard);
  // State two, saved next to it.
  Call(fn::kReset);
  Call(fn::kSetPosition, 0, 600, 190);
  Call(fn::kSaveState, 0, 0, second, kSegment);
  // Two saved states that differ side by side show that the state is in the program's buffers, not
  // in one slot inside the driver.
  EXPECT_NE(mem.ReadString(pc::Linear(kSegment, kFirst), size),
            mem.ReadString(pc::Linear(kSegment, second), size));

  Call(fn::kRestoreState, 0, 0, kFirst, kSegment);
  EXPECT_EQ(Cell(10, 6), 0x4FDB) << "shown again with its own masks";
  pc::Regs r = Call(fn::kStatus);
  EXPECT_EQ(r.cx, 80);
  EXPECT_EQ(r.dx, 48);
  // Besides testing the limits, this moves the shown pointer to pixel (16, 8), cell (2, 1), which
  // the second restore must then clean up.
  Call(fn::kSetPosition, 0, 0, 0);
  r = Call(fn::kStatus);
  EXPECT_EQ(r.cx, 16) << "the limits came back";
  EXPECT_EQ(r.dx, 8);
  const pc::Regs old = Call(fn::kSwapHandler);
  EXPECT_EQ(old.cx, mouse::event::kLeftPressed);
  EXPECT_EQ(pc::FarPtr(old.es, old.dx), pc::FarPtr(0x3000, 0x0100));

  Call(fn::kRestoreState, 0, 0, second, kSegment);
  EXPECT_EQ(Cell(2, 1), kBlank) << "the pointer of state one was taken away";
  EXPECT_EQ(Cell(10, 6), kBlank);
  r = Call(fn::kStatus);
  EXPECT_EQ(r.cx, 600);
  EXPECT_EQ(r.dx, 190);
  // The pointer appears after a single show at pixel (600, 190), cell 600 / 8 = 75 of row 190 / 8
  // = 23.
  Call(fn::kShow);
  EXPECT_EQ(Cell(75, 23), kBlankPointer) << "state two was hidden, with the default masks";
}

TEST_F(MouseTest, SwapHandlerReturnsTheHandlerItReplaces) {
  Call(fn::kSetHandler, 0, mouse::event::kMoved, 0x0100, 0x3000);
  pc::Regs r = Call(fn::kSwapHandler, 0, mouse::event::kAll, 0x0200, 0x4000);
  EXPECT_EQ(r.cx, mouse::event::kMoved);
  EXPECT_EQ(pc::FarPtr(r.es, r.dx), pc::FarPtr(0x3000, 0x0100));
  // Swapping in zeros removes the handler, so the next swap has nothing to return but a zero mask
  // and the null address.
  r = Call(fn::kSwapHandler, 0, 0, 0, 0);
  EXPECT_EQ(r.cx, mouse::event::kAll);
  EXPECT_EQ(pc::FarPtr(r.es, r.dx), pc::FarPtr(0x4000, 0x0200));
  r = Call(fn::kSwapHandler, 0, mouse::event::kMoved, 0x0100, 0x3000);
  EXPECT_EQ(r.cx, 0);
  EXPECT_EQ(pc::FarPtr(r.es, r.dx), pc::FarPtr());
}

}  // namespace
