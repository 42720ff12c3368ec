/*
 * Sends keys and mouse actions through the harness and checks what a program learns of them from
 * the keyboard and mouse interrupts. Each fixture starts an endless program that stores its
 * findings in the fixture's members, and runs it to its first idle point. Type, TypeText and the
 * clicks step the program themselves, while queued keys and a moved pointer wait for the next
 * step. The tests read the members between steps, when the program stands still.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/harness/harness.h"
#include "platform/mouse/mouse_driver.h"
#include "platform/pc/bios_data_area.h"

namespace {

using pc::bda::At;

constexpr uint8_t kKeyboardVector = 0x16;
constexpr uint16_t kReadKey = 0x0000;
constexpr uint16_t kCheckKey = 0x0100;
constexpr uint16_t kShiftState = 0x0200;

struct KeyRead {
  uint16_t ax;
  uint8_t shifts;
};

// A program that reads keys with INT 16h 00h and, after each, asks 02h for the shift state.
class HarnessKeyboard : public ::testing::Test {
 protected:
  HarnessKeyboard() {
    h.Start([this](pc::Machine& m) -> int {
      for (;;) {
        pc::Regs key;
        key.ax = kReadKey;
        // Function 00h waits until a key is there, so with no input left the program is idle here.
        m.GetCpu().Int(kKeyboardVector, key);
        pc::Regs state;
        state.ax = kShiftState;
        m.GetCpu().Int(kKeyboardVector, state);
        reads.push_back({key.ax, state.AL()});
      }
    });
    h.RunUntilIdle();
  }
  uint8_t ShiftFlags() { return h.Mem().Read8(At(pc::bda::kShiftFlags)); }

  // Declared before h so that it outlives the harness, whose program writes into it.
  std::vector<KeyRead> reads;
  harness::Harness h;
};

TEST_F(HarnessKeyboard, TypedKeyIsReadAsItsBiosWord) {
  h.Type("a");
  ASSERT_EQ(reads.size(), 1u);
  // The high byte is the scan code and the low byte the character: 1Eh and 61h, an 'a'.
  EXPECT_EQ(reads[0].ax, 0x1E61);
}

TEST_F(HarnessKeyboard, ModifierOfAChordIsStillHeldWhenTheProgramAsksRightAfterTheKey) {
  h.Type("RightShift+Up");
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].ax, 0x4800);
  EXPECT_TRUE(reads[0].shifts & pc::bda::shift::kRightShift);
  // The next read released it.
  EXPECT_FALSE(ShiftFlags() & pc::bda::shift::kRightShift);
  h.Type("a");
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[1].ax, 0x1E61);
  EXPECT_FALSE(reads[1].shifts & pc::bda::shift::kEitherShift);
}

TEST_F(HarnessKeyboard, TextArrivesWithShiftAndAltKeypadCodes) {
  h.TypeText("Aä!");
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_EQ(reads[0].ax, 0x1E41);
  // A character entered as an Alt keypad code has scan code 0; 84h is ä in CP437, decimal 132.
  EXPECT_EQ(reads[1].ax, 0x0084);
  EXPECT_EQ(reads[2].ax, 0x0221);
  EXPECT_EQ(ShiftFlags() & (pc::bda::shift::kEitherShift | pc::bda::shift::kAlt), 0);
}

TEST_F(HarnessKeyboard, QueuedKeysWaitForTheNextStep) {
  h.Queue("b");
  h.QueueText("c");
  EXPECT_TRUE(reads.empty());
  h.RunUntilIdle();
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].ax, 0x3062);
  EXPECT_EQ(reads[1].ax, 0x2E63);
}

TEST_F(HarnessKeyboard, TypingDoesNotMoveTheClock) {
  h.TypeText("hello");
  EXPECT_EQ(reads.size(), 5u);
  EXPECT_EQ(h.Now(), pc::Nanos(0));
}

// A program that polls the keyboard and, between polls, asks the mouse driver for the
// pointer (03h) and the left button's presses (05h).
class HarnessMouse : public ::testing::Test {
 protected:
  HarnessMouse() : h(Options()) {
    h.Start([this](pc::Machine& m) -> int {
      pc::Regs reset;
      reset.ax = mouse::fn::kReset;
      m.GetCpu().Int(mouse::kMouseVector, reset);
      installed = reset.ax == mouse::kInstalled;
      for (;;) {
        pc::Regs poll;
        // Function 01h returns at once even when no key waits, so the loop goes on to the mouse.
        poll.ax = kCheckKey;
        m.GetCpu().Int(kKeyboardVector, poll);
        pc::Regs status;
        status.ax = mouse::fn::kStatus;
        m.GetCpu().Int(mouse::kMouseVector, status);
        x = status.cx;
        y = status.dx;
        pc::Regs p;
        p.ax = mouse::fn::kPresses;
        // BX = 0 asks for the left button. The driver returns the presses since the last such call
        // and resets its count, so the results are added up.
        p.bx = 0;
        m.GetCpu().Int(mouse::kMouseVector, p);
        if (p.bx != 0) {
          presses += p.bx;
          pressX = p.cx;
          pressY = p.dx;
        }
      }
    });
    h.RunUntilIdle();
  }
  static harness::HarnessOptions Options() {
    harness::HarnessOptions o;
    o.machine.mouse = true;
    return o;
  }

  // These stand before h so that they outlive the program that writes them; -1 marks a position
  // not yet reported.
  bool installed = false;
  int x = -1, y = -1;
  int presses = 0;
  int pressX = -1, pressY = -1;
  harness::Harness h;
};

TEST_F(HarnessMouse, MovedPointerIsSeenAfterTheNextStep) {
  ASSERT_TRUE(installed);
  h.MoveMouse(41, 13);
  h.RunUntilIdle();
  // The driver reports pixels of 8 by 8 cells: (41 - 1) * 8 = 320 and (13 - 1) * 8 = 96.
  EXPECT_EQ(x, 320);
  EXPECT_EQ(y, 96);
}

TEST_F(HarnessMouse, ClickAndDoubleClickAreCountedWhereTheyHappened) {
  h.Click(10, 5);
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(pressX, 72);
  EXPECT_EQ(pressY, 32);
  const pc::Nanos before = h.Now();
  h.DoubleClick(20, 7, 3);
  EXPECT_EQ(presses, 3);
  EXPECT_EQ(pressX, 152);
  EXPECT_EQ(pressY, 48);
  // Two holds of a tick each and the gap.
  EXPECT_EQ(h.Now() - before, 2 * pc::TickTime(1) + pc::TickTime(3));
}

}  // namespace
