/*
 * Checks how mouse events reach a handler the program has set. Input only records what happened;
 * the handler runs when machine.ServicePoint() is called, and the fixture's handler keeps a copy
 * of the registers of each call for the tests to compare. A test therefore sets the handler, feeds
 * input, reaches a service point and then looks at the recorded calls, in that order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "platform/pc/far_ptr.h"
#include "platform/pc/routine_table.h"
#include "platform/pc/stub.h"
#include "tests/platform/mouse/mouse_fixture.h"

namespace {

namespace fn = mouse::fn;
namespace button = mouse::button;
namespace event = mouse::event;

// The program's handler: a far routine in program memory that records how it was called.
class MouseEventTest : public mouse_test::MouseTest {
 protected:
  static constexpr pc::FarPtr kHandler{0x3000, 0x0100};

  // Places a routine at kHandler that ends in a far return, so the driver can call it like program
  // code.
  MouseEventTest() {
    machine.InstallRoutine(
        pc::RoutineTable::kMachine, kHandler, "program.mouse",
        [this](pc::Regs& r) {
          // Recorded before onCall runs, so the hook already finds the current call counted in
          // calls.size().
          calls.push_back(r);
          if (onCall) onCall();
        },
        pc::StubKind::kFar);
  }

  // Function 12 of the driver takes the mask in CX and the handler's address in ES:DX.
  void SetHandler(uint16_t mask) {
    Call(fn::kSetHandler, 0, mask, kHandler.Offset(), kHandler.Segment());
  }

  std::vector<pc::Regs> calls;
  std::function<void()> onCall;
};

// One mouse report: a 1-based cell and the full set of buttons held, not the change since the last
// report.
struct Step {
  int column, row;
  uint16_t buttons;
};

// What the handler receives: the conditions that caused the call in AX, the buttons held in BX and
// the pixel position in CX and DX.
struct Expected {
  uint16_t ax, bx, cx, dx;
};

TEST_F(MouseEventTest, TheHandlerGetsTheEventsItAskedForAtTheNextServicePoint) {
  struct Case {
    const char* name;
    uint16_t mask;
    std::vector<Step> script;  // starts from the pointer at cell 1,1 with no buttons
    std::vector<Expected> calls;
  };
  // One report gives at most one call, with its conditions combined in AX, and conditions outside
  // the mask are left out of AX as well. Button changes keep their own calls, while moves in a row
  // merge: cells 2,1 then 3,1 then 4,2 arrive as one call at (24, 8).
  const Case cases[] = {
      {"a move", event::kAll, {{3, 2, 0}}, {{event::kMoved, 0, 16, 8}}},
      {"a press in place",
       event::kAll,
       {{1, 1, button::kLeft}},
       {{event::kLeftPressed, button::kLeft, 0, 0}}},
      {"a move with a press",
       event::kAll,
       {{2, 1, button::kRight}},
       {{event::kMoved | event::kRightPressed, button::kRight, 8, 0}}},
      {"only the conditions in the mask",
       event::kRightPressed,
       {{2, 1, button::kRight}},
       {{event::kRightPressed, button::kRight, 8, 0}}},
      {"a click between service points is two calls",
       event::kAll,
       {{1, 1, button::kLeft}, {1, 1, 0}},
       {{event::kLeftPressed, button::kLeft, 0, 0}, {event::kLeftReleased, 0, 0, 0}}},
      {"the middle button",
       event::kMiddlePressed | event::kMiddleReleased,
       {{1, 1, button::kMiddle}, {4, 1, 0}},
       {{event::kMiddlePressed, button::kMiddle, 0, 0}, {event::kMiddleReleased, 0, 24, 0}}},
      {"moves in a row are one call at the last place",
       event::kMoved,
       {{2, 1, 0}, {3, 1, 0}, {4, 2, 0}},
       {{event::kMoved, 0, 24, 8}}},
      {"events outside the mask call nothing",
       event::kRightPressed | event::kRightReleased,
       {{5, 5, button::kLeft}, {5, 5, 0}},
       {}},
      {"a mask of nothing", 0, {{5, 5, button::kLeft}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Call(fn::kReset);
    // Comes before SetHandler, so the move from the centre to the first cell is not taken for part
    // of the script.
    Input(1, 1);
    SetHandler(c.mask);
    for (const Step& s : c.script) Input(s.column, s.row, s.buttons);
    ASSERT_TRUE(calls.empty()) << "not before a service point";
    machine.ServicePoint();
    // An assertion and not an expectation, because the loop below indexes both lists by the same
    // count.
    ASSERT_EQ(calls.size(), c.calls.size());
    for (size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].ax, c.calls[i].ax) << "call " << i;
      EXPECT_EQ(calls[i].bx, c.calls[i].bx) << "call " << i;
      EXPECT_EQ(calls[i].cx, c.calls[i].cx) << "call " << i;
      EXPECT_EQ(calls[i].dx, c.calls[i].dx) << "call " << i;
    }
    calls.clear();
    machine.ServicePoint();
    EXPECT_TRUE(calls.empty()) << "each event is handed over once";
    Input(1, 1);
  }
}

TEST_F(MouseEventTest, MotionCountersFollowTheMouse) {
  SetHandler(event::kMoved);
  // A service point after each report keeps the moves from merging. The first call only gives the
  // starting values for the differences below.
  for (const Step& s : {Step{1, 1, 0}, Step{3, 1, 0}, Step{3, 2, 0}, Step{1, 1, 0}}) {
    Input(s.column, s.row);
    machine.ServicePoint();
  }
  ASSERT_EQ(calls.size(), 4u);
  const auto delta = [&](size_t i, uint16_t pc::Regs::*counter) {
    // The counters are 16 bits wide and may wrap. The cast keeps a small difference right across
    // the wrap: from 0xFFF8 to 8 is 16, not -65520.
    return static_cast<int16_t>(calls[i].*counter - calls[i - 1].*counter);
  };
  EXPECT_EQ(delta(1, &pc::Regs::si), 16);
  EXPECT_EQ(delta(1, &pc::Regs::di), 0);
  EXPECT_EQ(delta(2, &pc::Regs::si), 0);
  EXPECT_EQ(delta(2, &pc::Regs::di), 16) << "twice the mickeys per pixel down";
  EXPECT_EQ(calls[3].si, calls[0].si) << "back where it was";
  EXPECT_EQ(calls[3].di, calls[0].di);
}

TEST_F(MouseEventTest, TheHandlerWaitsWhileInterruptsAreDisabled) {
  SetHandler(event::kAll);
  Input(5, 5, button::kLeft);
  cpu.Cli();
  // With interrupts off the service point must keep the event, not drop it; the one after Sti
  // delivers it.
  machine.ServicePoint();
  EXPECT_TRUE(calls.empty());
  cpu.Sti();
  machine.ServicePoint();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].ax, event::kMoved | event::kLeftPressed);
}

TEST_F(MouseEventTest, TheHandlerIsNotEnteredAgainWhileItRuns) {
  SetHandler(event::kAll);
  int depth = 0;
  int deepest = 0;
  onCall = [&] {
    ++depth;
    deepest = std::max(deepest, depth);
    // Only the first call feeds new input and asks for service from inside the handler. A nested
    // call would raise deepest to 2; instead the event waits and is delivered by the outer service
    // point, which is why two calls are found without another one.
    if (calls.size() == 1) {
      Input(9, 9, button::kLeft);
      machine.ServicePoint();
    }
    --depth;
  };
  Input(5, 5);
  machine.ServicePoint();
  EXPECT_EQ(deepest, 1);
  ASSERT_EQ(calls.size(), 2u) << "the event that came during the call follows it";
  EXPECT_EQ(calls[1].ax, event::kMoved | event::kLeftPressed);
}

TEST_F(MouseEventTest, ANewHandlerGetsNoEventsFromBeforeItAndNoHandlerGetsNone) {
  SetHandler(event::kAll);
  Input(5, 5, button::kLeft);
  // Setting a handler discards what was waiting, even when it is the same handler with the same
  // mask.
  SetHandler(event::kAll);
  machine.ServicePoint();
  EXPECT_TRUE(calls.empty());

  Input(6, 5, 0);
  // A null address means no handler, even with a full mask, so neither the waiting release nor the
  // later press may lead to a call.
  Call(fn::kSwapHandler, 0, event::kAll, 0, 0);
  Input(7, 5, button::kLeft);
  machine.ServicePoint();
  EXPECT_TRUE(calls.empty());
}

TEST_F(MouseEventTest, AHandlerFarBehindGetsTheRestFoldedIntoItsLastCall) {
  SetHandler(event::kLeftPressed | event::kLeftReleased);
  constexpr int kClicks = 20;
  // 20 clicks make 40 button events, but no more than 16 calls are kept. The first 15 events have
  // a call each, and the other 25 share the last one, which therefore shows both a press and a
  // release.
  for (int i = 0; i < kClicks; ++i) {
    Input(1, 1, button::kLeft);
    Input(1, 1, 0);
  }
  machine.ServicePoint();
  ASSERT_EQ(calls.size(), 16u);
  EXPECT_EQ(calls.front().ax, event::kLeftPressed);
  EXPECT_EQ(calls.back().ax, event::kLeftPressed | event::kLeftReleased);
  EXPECT_EQ(calls.back().bx, 0) << "with the buttons as they are last";
}

}  // namespace
