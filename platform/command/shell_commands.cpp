// ECHO, SET, PATH, PROMPT, CLS, VER, BREAK, DATE, TIME, EXIT, REM and PAUSE.

#include "platform/command/internal_commands.h"
#include "platform/command/messages.h"
#include "platform/command/prompt.h"
#include "platform/command/shell.h"
#include "platform/command/text.h"

namespace command::internal {

namespace {
// Unlike TrimLeft this leaves '=', ',' and ';' in place: Set must see a leading '=' to reject it,
// and Path gives '=' and ';' a meaning.
std::string_view SkipBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// ON or OFF as the whole argument; nothing otherwise.
std::optional<bool> OnOff(std::string_view args) {
  const std::string_view word = Trim(args);
  if (EqualsNoCase(word, "ON")) return true;
  if (EqualsNoCase(word, "OFF")) return false;
  return std::nullopt;
}
}  // namespace

void Echo(Shell& shell, std::string_view args) {
  if (!args.empty() && args[0] == '.') {
    shell.Line(args.substr(1));
    return;
  }
  // Trim also drops separators at the front, so "ECHO ," shows the state as well.
  if (Trim(args).empty()) {
    shell.Line(shell.Echo() ? msg::kEchoOn : msg::kEchoOff);
    return;
  }
  if (const auto on = OnOff(args)) {
    shell.SetEcho(*on);
    return;
  }
  // Drops only the one character between the command and its text; further blanks are part of the
  // output.
  shell.Line(args.substr(1));
}

void Set(Shell& shell, std::string_view args) {
  const std::string_view text = SkipBlanks(args);
  if (text.empty()) {
    for (const std::string& s : shell.Env().Strings()) shell.Line(s);
    return;
  }
  // The first '=' divides name and value, so "a=b=c" sets A to "b=c". Blanks are kept on both
  // sides: "A =1" sets a variable whose name ends in a blank.
  const size_t eq = text.find('=');
  if (eq == std::string_view::npos || eq == 0) {
    shell.Line(msg::kSyntaxError);
    return;
  }
  if (!shell.Env().Set(Upper(text.substr(0, eq)), text.substr(eq + 1))) {
    shell.Line(msg::kNoEnvironmentSpace);
  }
}

void Path(Shell& shell, std::string_view args) {
  std::string_view text = SkipBlanks(args);
  // Makes "PATH=C:\DOS" and "PATH C:\DOS" the same.
  if (!text.empty() && text[0] == '=') text = SkipBlanks(text.substr(1));
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty()) {
    const auto path = shell.Env().Get("PATH");
    shell.Line(path ? "PATH=" + *path : std::string(msg::kNoPath));
    return;
  }
  // A lone semicolon stores an empty path, while no argument at all shows the current one.
  const std::string value = text == ";" ? std::string() : Upper(text);
  if (!shell.Env().Set("PATH", value)) shell.Line(msg::kNoEnvironmentSpace);
}

void Prompt(Shell& shell, std::string_view args) {
  const std::string_view text = SkipBlanks(args);
  if (!shell.Env().Set("PROMPT", text)) shell.Line(msg::kNoEnvironmentSpace);
}

// Function 0Fh supplies the column count and the active page. Function 06h with AL=0 blanks the
// whole window from CX to DX, and function 02h then homes the cursor, which scrolling does not
// move.
void Cls(Shell& shell, std::string_view) {
  pc::Cpu& cpu = shell.Dos().Cpu();
  pc::Regs mode;
  mode.SetAH(0x0F);
  cpu.Int(0x10, mode);
  const uint8_t columns = mode.AH();
  const uint8_t page = mode.BH();
  constexpr uint8_t kRowsAddress = 0x84;  // the BIOS data area's last row
  const uint8_t lastRow = shell.Dos().Mem().Read8(pc::Linear(0x40, kRowsAddress));
  constexpr uint8_t kGreyOnBlack = 0x07;
  pc::Regs scroll;
  scroll.ax = 0x0600;
  scroll.SetBH(kGreyOnBlack);
  scroll.cx = 0;
  // A zero from the BIOS falls back to 25 rows and 80 columns. The corner counts from 0, so 80
  // columns give 79.
  scroll.SetDH(lastRow == 0 ? 24 : lastRow);
  scroll.SetDL(static_cast<uint8_t>(columns == 0 ? 79 : columns - 1));
  cpu.Int(0x10, scroll);
  pc::Regs cursor;
  cursor.SetAH(0x02);
  cursor.SetBH(page);
  cursor.dx = 0;
  cpu.Int(0x10, cursor);
  // Lets the prompt loop leave out its blank line if the cursor is still in the corner by then.
  shell.ScreenCleared();
}

void Ver(Shell& shell, std::string_view) {
  shell.Line();
  shell.Line(FormatVersion(shell.Dos().Version()));
}

void Break(Shell& shell, std::string_view args) {
  if (Trim(args).empty()) {
    shell.Line(shell.Dos().BreakChecking() ? msg::kBreakOn : msg::kBreakOff);
    return;
  }
  // Only ON or OFF as the whole argument gets here; "ON x" is an invalid parameter.
  if (const auto on = OnOff(args)) {
    shell.Dos().SetBreakChecking(*on);
    return;
  }
  shell.Line(msg::kInvalidParameter);
}

void Date(Shell& shell, std::string_view) {
  shell.Line(std::string(msg::kCurrentDate) + FormatDate(shell.Dos().Date()));
}

void Time(Shell& shell, std::string_view) {
  shell.Line(std::string(msg::kCurrentTime) + FormatTime(shell.Dos().Time()));
}

// Only sets a flag, which the batch and prompt loops test before their next line. The permanent
// interpreter ignores it.
void Exit(Shell& shell, std::string_view) { shell.RequestExit(); }

void Rem(Shell&, std::string_view) {}

void Pause(Shell& shell, std::string_view) {
  shell.Out(msg::kPause);
  shell.Dos().ReadKeyNoEcho();
  shell.Line();
}

}  // namespace command::internal
