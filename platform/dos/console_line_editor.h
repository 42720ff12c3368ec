#pragma once
// The line editor of INT 21h 0Ah and of handle reads on CON: echo, Backspace, Esc, the
// template keys F1 and F3, Ctrl+C, and a beep when the line is full.

#include <cstdint>
#include <string>

namespace dos {

// What the editor needs of the console. Implementations keep no state of one edit: the
// editor may run inside another edit (a DOS call from an INT 28h handler).
class LineConsole {
 public:
  virtual ~LineConsole() = default;
  // The next key as INT 16h gives it (ASCII low, scan code high; Ctrl+Break as 0000h),
  // waiting as a console wait does.
  virtual uint16_t ReadKeyWord() = 0;
  // A character through the console output (tabs expanded on screen).
  virtual void Echo(uint8_t ch) = 0;
  // The column the console output has reached.
  virtual int Column() const = 0;
  // Ctrl+C seen at the line: echoes it and calls INT 23h. Returns when INT 23h returned.
  virtual void CtrlC() = 0;
};

// Edits one line of at most `max` - 1 characters (the CR takes the last byte of a buffer
// of `max`) and returns it without the CR, which is echoed. `lastLine` is the template the
// F keys copy from; the line entered replaces it. Without `echo` nothing is shown and the
// full line does not beep (host input, whose own terminal shows the typing).
std::string EditLine(LineConsole& console, uint8_t max, std::string& lastLine, bool echo);

}  // namespace dos
