#pragma once
// The console interface: what the machine asks of a front end. The terminal and the
// headless harness are its two implementations; the machine never knows which it has.

#include <array>
#include <cstdint>
#include <variant>
#include <vector>

#include "platform/pc/clock.h"

namespace pc {

// One typed key as scan-code bytes (E0 prefixes included). `releaseWhenTaken` holds the
// modifier breaks that wait until the program has taken the key (see KeyboardController).
struct KeyInput {
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> releaseWhenTaken;
};

// The pointer over a text cell (1-based) and the buttons held (bit 0 left, 1 right, 2 middle).
struct MouseInput {
  int column = 1;
  int row = 1;
  uint16_t buttons = 0;
};

// The user asked to leave the session (the host key).
struct HostKeyInput {};

using InputEvent = std::variant<KeyInput, MouseInput, HostKeyInput>;

// Why the machine waits; the harness treats the first two as idle points.
enum class WaitKind {
  kKeyboardPoll,  // an empty keyboard poll
  kHalt,          // Cpu::Hlt: waiting for the next interrupt
  kTimed,         // a timed wait (INT 15h 86h, a disk call): not idle
};

// What the front end shows: the active text page as it is in memory.
struct Screen {
  std::array<uint8_t, 80 * 25 * 2> cells{};  // character, attribute; row after row
  int columns = 80;
  int rows = 25;
  bool cursorVisible = true;
  int cursorColumn = 0;  // 0-based
  int cursorRow = 0;
  bool blink = true;  // attribute bit 7 blinks (else: bright background)
  bool textMode = true;

  bool operator==(const Screen&) const = default;
};

class Console {
 public:
  virtual ~Console() = default;
  // Blocks until input arrives or the machine time `deadline` is reached; returns what
  // arrived (possibly nothing). A virtual-clock front end moves the clock here.
  virtual std::vector<InputEvent> WaitForInput(Nanos deadline, WaitKind kind) = 0;
  virtual void Present(const Screen& screen) = 0;
  virtual void Tone(unsigned frequency, Nanos duration) = 0;
};

}  // namespace pc
