/*
 * Serves INT 33h in host code by translating registers into calls on one MouseState. The interrupt
 * routine, the input sink and the service hook share that state: input arrives through the sink,
 * and the hook gives it the chance to call the program's handler. Unlisted functions leave the
 * registers as they were.
 */
#include "platform/mouse/mouse_driver.h"

#include <memory>

#include "platform/mouse/mouse_state.h"

namespace mouse {

namespace {

// Coordinates are signed words: 0xFFF8 means -8, not 65528.
int Signed(uint16_t word) { return static_cast<int16_t>(word); }
uint16_t Word(int v) { return static_cast<uint16_t>(v); }

void Int33(MouseState& s, pc::Regs& r) {
  switch (r.ax) {
    case fn::kReset:
    case fn::kSoftwareReset:
      s.Reset();
      r.ax = kInstalled;
      r.bx = kButtonCount;
      break;
    case fn::kShow:
      s.Show();
      break;
    case fn::kHide:
      s.Hide();
      break;
    case fn::kStatus: {
      const ButtonSample b = s.ReadButtons();
      r.bx = b.buttons;
      r.cx = Word(b.x);
      r.dx = Word(b.y);
      break;
    }
    case fn::kSetPosition:
      s.SetPosition(Signed(r.cx), Signed(r.dx));
      break;
    case fn::kPresses:
    case fn::kReleases: {
      const int n = r.bx;
      // AX and BX select the tally here and are overwritten with the answer below, so this has to
      // come first.
      const ButtonTally t = r.ax == fn::kPresses ? s.TakePresses(n) : s.TakeReleases(n);
      r.ax = s.Held();
      r.bx = t.count;
      r.cx = Word(t.x);
      r.dx = Word(t.y);
      break;
    }
    case fn::kHorizontalLimits:
      s.SetHorizontalLimits(Signed(r.cx), Signed(r.dx));
      break;
    case fn::kVerticalLimits:
      s.SetVerticalLimits(Signed(r.cx), Signed(r.dx));
      break;
    case fn::kTextCursor:
      // The hardware cursor (BX = 1) belongs to the program's own cursor; not taken over.
      if (r.bx == kSoftwareTextCursor) s.SetTextCursor(r.cx, r.dx);
      break;
    case fn::kSetHandler:
      s.SwapHandler({r.cx, pc::FarPtr(r.es, r.dx)});
      break;
    case fn::kSwapHandler: {
      // The new handler is built from CX and ES:DX before the old one is returned in the same
      // registers.
      const EventHandler old = s.SwapHandler({r.cx, pc::FarPtr(r.es, r.dx)});
      r.cx = old.mask;
      r.es = old.routine.Segment();
      r.dx = old.routine.Offset();
      break;
    }
    case fn::kStateSize:
      r.bx = MouseState::StateSize();
      break;
    case fn::kSaveState:
      s.Save(pc::Linear(r.es, r.dx));
      break;
    case fn::kRestoreState:
      s.Restore(pc::Linear(r.es, r.dx));
      break;
    default:
      break;
  }
}

}  // namespace

void InstallMouseDriver(pc::Machine& machine) {
  if (!machine.Options().mouse) return;
  // The lambdas below capture the state by reference, so it must live as long as the machine can
  // call them; Keep hands it to the machine.
  MouseState& state = machine.Keep(std::make_shared<MouseState>(machine));
  machine.GetCpu().SetVector(
      kMouseVector,
      machine.InstallRomRoutine("mouse.int33", [&state](pc::Regs& r) { Int33(state, r); }));
  machine.SetMouseSink([&state](const pc::MouseInput& input) { state.OnInput(input); });
  machine.AddServiceHook([&state] { state.CallHandler(); });
}

}  // namespace mouse
