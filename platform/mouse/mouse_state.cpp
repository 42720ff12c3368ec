/*
 * Keeps the mouse's position, limits, show counter, buttons and event handler, and turns driver
 * calls and real input into changes of them. OnInput moves the pointer, records buttons and queues
 * events; CallHandler later empties that queue into the program's routine. Input, new limits and
 * SetPosition go through MoveTo, which clamps and redraws, while Reset and Restore set the fields
 * directly. The pointer must be erased before it is drawn again, which Redraw takes care of.
 * Replacing the handler also empties the queue.
 */
#include "platform/mouse/mouse_state.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "platform/pc/bytes.h"
#include "platform/pc/far_ptr.h"

namespace mouse {

namespace {
constexpr int kHidden = -1;            // the show counter after a reset
// Hide stops here so that the counter survives Save and Restore: -32769 would be stored as 7FFFh,
// read back as 32767 and cut to 0, which means shown.
constexpr int kMostHidden = SHRT_MIN;  // the counter is a word in a real driver
// Motion in mickeys per pixel: the usual 8 per 8 pixels across and 16 per 8 pixels down.
constexpr int kMickeysPerPixelX = 1;
constexpr int kMickeysPerPixelY = 2;

// The buffer of functions 16h/17h. Words as a real driver keeps them.
struct SavedState {
  pc::Le16 x, y;
  pc::Le16 minX, maxX, minY, maxY;
  pc::Le16 showCount;
  pc::Le16 screenMask, cursorMask;
  pc::Le16 handlerMask;
  pc::FarPtrField handler;
  pc::Le16 mickeysX, mickeysY;
};

uint16_t Word(int v) { return static_cast<uint16_t>(v); }
int Signed(const pc::Le16& field) { return static_cast<int16_t>(field.Get()); }

// Counts modulo 65536 in both directions: from 0, a move of 8 pixels left gives 65528, and 8
// pixels down adds 16.
uint16_t AddMickeys(uint16_t counter, int pixels, int perPixel) {
  return static_cast<uint16_t>(counter + pixels * perPixel);
}
}  // namespace

MouseState::MouseState(pc::Machine& machine) : machine_(machine) { Reset(); }

void MouseState::Reset() {
  Erase();
  const TextGeometry g = ReadGeometry(machine_.Mem());
  minX_ = 0;
  // In an 80-column mode the width is 640, so x runs from 0 to 639 and starts at 320.
  maxX_ = g.Width() - 1;
  minY_ = 0;
  maxY_ = g.Height() - 1;
  x_ = g.Width() / 2;
  y_ = g.Height() / 2;
  showCount_ = kHidden;
  screenMask_ = kDefaultScreenMask;
  cursorMask_ = kDefaultCursorMask;
  mickeysX_ = 0;
  mickeysY_ = 0;
  handler_ = {};
  pending_.clear();
  buttons_.Clear();
}

void MouseState::Show() {
  // From -2 the first call gives -1 and draws nothing; the second reaches 0 and draws. Calls at 0
  // change nothing, so extra ones cannot offset a later Hide.
  if (showCount_ < 0 && ++showCount_ == 0) Draw();
}

void MouseState::Hide() {
  if (Shown()) Erase();
  if (showCount_ > kMostHidden) --showCount_;
}

ButtonSample MouseState::ReadButtons() {
  if (const auto next = buttons_.TakeNext()) return *next;
  return {buttons_.Held(), x_, y_};
}

void MouseState::SetPosition(int x, int y) {
  // Redrawn even in place: the program may have written over the pointer's cell.
  if (!MoveTo(x, y)) Redraw();
}

void MouseState::SetHorizontalLimits(int a, int b) {
  minX_ = std::min(a, b);
  maxX_ = std::max(a, b);
  // The old position may lie outside the new range: with limits 50 to 100, x = 200 becomes 100.
  // This queues no event and counts no motion, as OnInput does both.
  MoveTo(x_, y_);
}

void MouseState::SetVerticalLimits(int a, int b) {
  minY_ = std::min(a, b);
  maxY_ = std::max(a, b);
  MoveTo(x_, y_);
}

void MouseState::SetTextCursor(uint16_t screenMask, uint16_t cursorMask) {
  screenMask_ = screenMask;
  cursorMask_ = cursorMask;
  Redraw();
}

EventHandler MouseState::SwapHandler(EventHandler next) {
  // Events from before the change were asked for by the old handler, not this one.
  pending_.clear();
  return std::exchange(handler_, next);
}

uint16_t MouseState::StateSize() { return sizeof(SavedState); }

void MouseState::Save(uint32_t linear) const {
  SavedState s;
  s.x.Set(Word(x_));
  s.y.Set(Word(y_));
  s.minX.Set(Word(minX_));
  s.maxX.Set(Word(maxX_));
  s.minY.Set(Word(minY_));
  s.maxY.Set(Word(maxY_));
  s.showCount.Set(Word(showCount_));
  s.screenMask.Set(screenMask_);
  s.cursorMask.Set(cursorMask_);
  s.handlerMask.Set(handler_.mask);
  s.handler.Set(handler_.routine);
  s.mickeysX.Set(mickeysX_);
  s.mickeysY.Set(mickeysY_);
  machine_.Mem().WriteBlock(linear, &s, sizeof s);
}

void MouseState::Restore(uint32_t linear) {
  SavedState s;
  machine_.Mem().ReadBlock(linear, &s, sizeof s);
  Erase();
  // The buffer is in program memory and may hold the limits in either order; std::clamp below
  // needs the lower one first.
  minX_ = std::min(Signed(s.minX), Signed(s.maxX));
  maxX_ = std::max(Signed(s.minX), Signed(s.maxX));
  minY_ = std::min(Signed(s.minY), Signed(s.maxY));
  maxY_ = std::max(Signed(s.minY), Signed(s.maxY));
  x_ = std::clamp(Signed(s.x), minX_, maxX_);
  y_ = std::clamp(Signed(s.y), minY_, maxY_);
  // Show acts on negative counts alone, so a positive one would leave the pointer hidden for good;
  // it is taken as 0.
  showCount_ = std::min(Signed(s.showCount), 0);
  screenMask_ = s.screenMask.Get();
  cursorMask_ = s.cursorMask.Get();
  handler_ = {s.handlerMask.Get(), s.handler.Get()};
  mickeysX_ = s.mickeysX.Get();
  mickeysY_ = s.mickeysY.Get();
  pending_.clear();
  if (Shown()) Draw();
}

void MouseState::OnInput(const pc::MouseInput& input) {
  const TextGeometry g = ReadGeometry(machine_.Mem());
  const int oldX = x_;
  const int oldY = y_;
  uint16_t conditions = 0;
  if (MoveTo((input.column - 1) * g.cellWidth, (input.row - 1) * g.cellHeight)) {
    conditions |= event::kMoved;
    mickeysX_ = AddMickeys(mickeysX_, x_ - oldX, kMickeysPerPixelX);
    mickeysY_ = AddMickeys(mickeysY_, y_ - oldY, kMickeysPerPixelY);
  }
  const uint16_t before = buttons_.Held();
  buttons_.Record(input.buttons, x_, y_);
  const uint16_t now = buttons_.Held();
  for (int n = 0; n < ButtonHistory::kButtons; ++n) {
    const uint16_t bit = static_cast<uint16_t>(1u << n);
    // With before 01b and now 10b, bit 0 gives a release and bit 1 a press.
    if (((before ^ now) & bit) == 0) continue;
    conditions |= (now & bit) != 0 ? PressedEvent(n) : ReleasedEvent(n);
  }
  QueueEvent(conditions);
}

void MouseState::CallHandler() {
  // The handler may itself lead back here. The flag keeps a second run from starting inside the
  // first, and Leave clears it even when CallFar throws.
  if (pending_.empty() || inHandler_) return;
  inHandler_ = true;
  struct Leave {
    bool& flag;
    ~Leave() { flag = false; }
  } leave{inHandler_};
  while (!pending_.empty()) {
    // Copied and removed before the call, because the handler can replace itself or reset the
    // driver, which empties the queue.
    const PendingEvent e = pending_.front();
    pending_.pop_front();
    pc::Regs r;
    r.ax = e.conditions;
    r.bx = e.buttons;
    r.cx = Word(e.x);
    r.dx = Word(e.y);
    r.si = e.mickeysX;
    r.di = e.mickeysY;
    machine_.GetCpu().CallFar(handler_.routine, r);
  }
}

void MouseState::Draw() {
  const TextGeometry g = ReadGeometry(machine_.Mem());
  if (!g.textMode) return;
  pointer_.Draw(machine_.Mem(), g.CellAt(x_, y_), screenMask_, cursorMask_);
}

void MouseState::Erase() { pointer_.Erase(machine_.Mem()); }

void MouseState::Redraw() {
  if (!Shown()) return;
  Erase();
  Draw();
}

bool MouseState::MoveTo(int x, int y) {
  const int oldX = x_;
  const int oldY = y_;
  x_ = std::clamp(x, minX_, maxX_);
  y_ = std::clamp(y, minY_, maxY_);
  if (x_ == oldX && y_ == oldY) return false;
  Redraw();
  return true;
}

void MouseState::QueueEvent(uint16_t conditions) {
  // Masked first, so a press together with a move counts as a plain move when the handler asked
  // for moves alone.
  const auto wanted = static_cast<uint16_t>(conditions & handler_.mask);
  if (wanted == 0 || handler_.routine.IsNull()) return;
  PendingEvent e{wanted, buttons_.Held(), x_, y_, mickeysX_, mickeysY_};
  if (!pending_.empty() &&
      ((wanted == event::kMoved && pending_.back().conditions == event::kMoved) ||
       pending_.size() == kPendingLimit)) {
    // A run of moves only needs its last position; a handler that falls far behind gets the
    // rest folded into its last call.
    e.conditions = static_cast<uint16_t>(e.conditions | pending_.back().conditions);
    pending_.back() = e;
    return;
  }
  pending_.push_back(e);
}

}  // namespace mouse
