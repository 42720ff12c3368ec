#pragma once
// The terminal front end: the machine's console on a real terminal. Raw mode on the
// alternate screen; keys and mouse reports decoded into PC events; the text page drawn with
// only the changed cells; the terminal restored on every way out (a normal end, a fatal
// signal, a suspend).

#include <chrono>
#include <optional>
#include <string>
#include <termios.h>

#include "platform/pc/clock.h"
#include "platform/pc/console.h"
#include "platform/terminal/input_decoder.h"
#include "platform/terminal/renderer.h"

namespace terminal {

struct TerminalOptions {
  int inputFd = 0;
  int outputFd = 1;
  bool bell = true;  // the speaker's tones as the terminal bell
  // The host key asks before it ends the session.
  bool confirmHostKey = true;
  std::chrono::milliseconds escapeTimeout{20};
};

// The used rows of a page as text for a terminal's normal screen: trailing blanks and rows
// dropped, CP437 as Unicode.
std::string PageText(const pc::Screen& screen);
// Text broken between words to lines of at most `width` columns.
std::string WrapWords(std::string_view text, int width);

class TerminalConsole final : public pc::Console {
 public:
  // Takes over the terminal. Only one can be active in a process (signals restore it).
  TerminalConsole(const pc::RealClock& clock, TerminalOptions options = {});
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;
  ~TerminalConsole() override;

  // True when both ends are terminals.
  static bool Usable(int inputFd = 0, int outputFd = 1);

  std::vector<pc::InputEvent> WaitForInput(pc::Nanos deadline, pc::WaitKind kind) override;
  void Present(const pc::Screen& screen) override;
  void Tone(unsigned frequency, pc::Nanos duration) override;

  // A line on the bottom row (the machine halted, how to leave) over the last screen.
  void ShowStatus(std::string_view utf8);
  // Waits for the host key alone (after the machine halted or faulted).
  void WaitForHostKey();
  // At the end, the page's used rows stay on the terminal's normal screen, as a DOS
  // program's output stays on a PC's screen (for a one-command run).
  void KeepPageAtEnd() { keepPage_ = true; }

 private:
  void Enter();
  void Leave();
  void Write(std::string_view bytes);
  void HandleSignals();
  bool LargeEnough();
  void Redraw();
  // Asks on the bottom row whether to leave; reads the answer from the terminal itself.
  bool ConfirmLeave();

  const pc::RealClock& clock_;
  TerminalOptions options_;
  InputDecoder decoder_;
  Renderer renderer_;
  termios saved_{};
  bool active_ = false;
  std::optional<pc::Screen> last_;
  bool tooSmallShown_ = false;
  std::optional<bool> largeEnough_;  // until the next resize
  bool keepPage_ = false;
  std::chrono::steady_clock::time_point lastBell_{};
};

}  // namespace terminal
