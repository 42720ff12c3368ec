#pragma once
// The driver's state and what each INT 33h function does to it: pointer position and limits,
// the show counter with the text pointer, the buttons, and the program's event handler.

#include <cstdint>
#include <deque>

#include "platform/mouse/button_history.h"
#include "platform/mouse/mouse_driver.h"
#include "platform/mouse/text_pointer.h"
#include "platform/pc/console.h"
#include "platform/pc/machine.h"

namespace mouse {

struct EventHandler {
  uint16_t mask = 0;
  pc::FarPtr routine;
};

class MouseState {
 public:
  explicit MouseState(pc::Machine& machine);

  // Functions 0 and 21h: pointer hidden in the middle of the screen, full-screen limits,
  // default masks, no handler, no unseen button changes.
  void Reset();
  void Show();
  void Hide();
  // Function 3: the oldest button change not yet seen, else the buttons held now.
  ButtonSample ReadButtons();
  void SetPosition(int x, int y);
  ButtonTally TakePresses(int button) { return buttons_.TakePresses(button); }
  ButtonTally TakeReleases(int button) { return buttons_.TakeReleases(button); }
  uint16_t Held() const { return buttons_.Held(); }
  void SetHorizontalLimits(int a, int b);
  void SetVerticalLimits(int a, int b);
  void SetTextCursor(uint16_t screenMask, uint16_t cursorMask);
  // Functions 0Ch and 14h; returns the handler it replaced.
  EventHandler SwapHandler(EventHandler next);

  // Functions 15h-17h: the state a program saves before it runs another that resets the
  // driver, in a buffer in program memory.
  static uint16_t StateSize();
  void Save(uint32_t linear) const;
  void Restore(uint32_t linear);

  // The front end's pointer and buttons.
  void OnInput(const pc::MouseInput& input);
  // The service hook: calls the handler for the events it asked for, oldest first.
  void CallHandler();

 private:
  struct PendingEvent {
    uint16_t conditions;
    uint16_t buttons;
    int x;
    int y;
    uint16_t mickeysX;
    uint16_t mickeysY;
  };
  static constexpr size_t kPendingLimit = 16;

  bool Shown() const { return showCount_ == 0; }
  void Draw();
  void Erase();
  void Redraw();
  // Clamps to the limits; true when the pointer moved.
  bool MoveTo(int x, int y);
  void QueueEvent(uint16_t conditions);

  pc::Machine& machine_;
  int x_ = 0;
  int y_ = 0;
  int minX_ = 0;
  int maxX_ = 0;
  int minY_ = 0;
  int maxY_ = 0;
  int showCount_ = -1;
  uint16_t screenMask_ = kDefaultScreenMask;
  uint16_t cursorMask_ = kDefaultCursorMask;
  uint16_t mickeysX_ = 0;  // running motion counters, handed to the handler in SI/DI
  uint16_t mickeysY_ = 0;
  ButtonHistory buttons_;
  TextPointer pointer_;
  EventHandler handler_;
  std::deque<PendingEvent> pending_;
  bool inHandler_ = false;
};

}  // namespace mouse
