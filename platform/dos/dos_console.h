#pragma once
// The DOS console: INT 21h functions 01h-0Ch, the CON device behind handle reads and
// writes, Ctrl+C checking and INT 28h while a console read waits. Keys come through the
// INT 16h vector and text goes out through INT 10h, so that hooks on either see DOS's
// traffic; a session without a console uses the host's standard input and output instead.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/dos/console_device.h"
#include "platform/dos/console_line_editor.h"
#include "platform/dos/dos.h"
#include "platform/dos/host_stdio.h"

namespace dos {

struct ConsoleOptions {
  // Output to the host's standard output instead of the screen, as UTF-8 (or the CP437
  // bytes as they are with rawOutput). A stream, when given, wins over the file.
  bool hostOutput = false;
  std::FILE* outputFile = stdout;
  std::ostream* outputStream = nullptr;
  bool rawOutput = false;
  // Keys from the host's standard input instead of the keyboard. The host's terminal
  // shows what is typed, so the line editor does not echo unless echoHostInput.
  bool hostInput = false;
  std::FILE* inputFile = stdin;
  bool echoHostInput = false;
  // Where the end of host input is announced, and where a critical-error question goes when
  // standard output is no terminal (a stream, when given, wins over the file).
  std::FILE* messageFile = stderr;
  std::ostream* questionStream = nullptr;
};

// Thrown by a console read when the host's standard input has ended: the session has no
// more keys to give its program. It unwinds everything, DOS's calls and programs included;
// the session layer catches it and ends with exit status 3. Programs never catch it.
struct ConsoleInputEnded {};

class DosConsole final : public ConsoleDevice, private LineConsole {
 public:
  // Registers 01h-0Ch, takes INT 29h and attaches itself as DOS's CON. The machine keeps it.
  static DosConsole& Install(Dos& dos, ConsoleOptions options = {});

  // ConsoleDevice.
  std::string ReadCooked(uint16_t max) override;
  void Write(std::string_view bytes) override;
  bool InputReady() override;

  // DOS's Ctrl+C check: a Ctrl+C (or Ctrl+Break) waiting in the keyboard buffer is taken
  // out, echoed as ^C and INT 23h is called. With BREAK ON the dispatcher calls this at
  // every DOS call.
  void CheckCtrlC() { CheckCtrlC(false); }

  // True once a read during a critical error met the end of the host's input and was given
  // the end-of-file character instead (the session then ends as one whose input ran out).
  bool InputRanOut() const { return inputRanOut_; }

 private:
  DosConsole(Dos& dos, ConsoleOptions options);
  void RegisterFunctions();

  // Functions; each keeps its state in locals (a DOS call inside INT 28h may run another).
  void ReadWithEcho(pc::Regs& r);     // 01h
  void WriteChar(pc::Regs& r);        // 02h
  void DirectIo(pc::Regs& r);         // 06h
  void ReadRaw(pc::Regs& r);          // 07h
  void ReadNoEcho(pc::Regs& r);       // 08h
  void WriteString(pc::Regs& r);      // 09h
  void BufferedInput(pc::Regs& r);    // 0Ah
  void InputStatus(pc::Regs& r);      // 0Bh
  void FlushAndCall(pc::Regs& r);     // 0Ch

  // Keys. A poll that may idle is one a program would loop on; checks between output
  // must not cost the machine a timer tick each.
  std::optional<uint16_t> PollKey(bool mayIdle);
  uint16_t TakeKey();
  uint16_t WaitKey(bool checkCtrlC);
  uint8_t ReadChar(bool checkCtrlC);
  void CheckCtrlC(bool mayIdle);
  void EchoCtrlC();
  [[noreturn]] void InputEnded();
  // Standard output for 02h and 09h: the redirected handle, but CON itself during a
  // critical error (the handle may lead to the failing device).
  void WriteOut(std::string_view text);
  // A program that reads the BIOS keyboard itself in a session without a console gets the
  // host's standard input typed as keys (the machine asks where a poll would sleep).
  bool TypeHostKeys();

  // Output: `Output` expands tabs as DOS does, `Emit` sends one byte as it is (INT 29h).
  void Output(std::string_view text);
  void Emit(uint8_t ch);
  void Advance(uint8_t ch);  // the column after showing ch
  int ScreenColumns() const;

  // LineConsole.
  uint16_t ReadKeyWord() override { return WaitKey(false); }
  void Echo(uint8_t ch) override;
  int Column() const override { return column_; }
  void CtrlC() override { EchoCtrlC(); }

  bool EchoLines() const { return !options_.hostInput || options_.echoHostInput; }

  Dos& dos_;
  ConsoleOptions options_;
  HostOutput hostOut_;
  // Where a critical-error question goes without a screen: standard output when that is a
  // terminal, else standard error, so that it is seen when the output goes to a file.
  HostOutput questionOut_;
  HostInput hostIn_;
  bool inputRanOut_ = false;
  // The console's own state, shared by all calls as DOS shares it.
  std::optional<uint8_t> pendingScan_;  // the second byte of an extended key
  bool readingHost_ = false;  // DOS's own console wait has the host stream
  std::string cooked_;                  // the rest of a line a handle read did not take
  std::string lastLine_;                // the template of the line editor
  int column_ = 0;                      // where DOS thinks the output stands
};

}  // namespace dos
