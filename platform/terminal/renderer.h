#pragma once
// The text page to terminal output: CP437 as Unicode, the 16 PC colours, and only what
// changed since the last frame (the cells, the attribute, the cursor).

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/pc/console.h"

namespace terminal {

class Renderer {
 public:
  using Output = std::function<void(std::string_view)>;
  explicit Renderer(Output output) : output_(std::move(output)) {}

  // Sends what differs from the last frame; nothing when nothing does.
  void Draw(const pc::Screen& screen);
  // The terminal's contents are unknown (a resize, a return from the background): the next
  // Draw sends everything.
  void Invalidate() { valid_ = false; }
  // Wrap each frame in synchronized output (when the terminal said it supports it).
  void SetSynchronized(bool on) { synchronized_ = on; }

  // The SGR sequence for a PC attribute byte (exposed for tests).
  static std::string AttributeSequence(uint8_t attribute, bool blink);

 private:
  void MoveTo(std::string& out, int column, int row);
  void SetAttribute(std::string& out, uint8_t attribute, bool blink);

  Output output_;
  bool valid_ = false;
  bool synchronized_ = false;
  std::array<uint16_t, 80 * 25> cells_{};
  int columns_ = 0;
  bool blink_ = true;
  int attribute_ = -1;  // what the terminal has now; -1 unknown
  int column_ = -1, row_ = -1;  // where the terminal's cursor is; -1 unknown
  bool cursorShown_ = true;
  int cursorColumn_ = -1, cursorRow_ = -1;
};

}  // namespace terminal
