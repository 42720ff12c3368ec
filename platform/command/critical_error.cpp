/*
 * Turns the registers of a critical error into a message and a question, then waits for a key that
 * names an answer. AH says what failed and which answers are allowed, DI holds the error code, and
 * AL the drive or BP:SI the device. Output and input both go through INT 21h on the Cpu passed in,
 * and nothing is kept between calls.
 */
#include "platform/command/critical_error.h"

#include <string>
#include <string_view>

#include "platform/command/messages.h"

namespace command {

namespace {
using namespace pc::literals;

constexpr uint16_t kDeviceName = 0x0A;  // in a device header
constexpr uint8_t kCodeMask = 0xFF;
// Clears bit 5, which turns a small letter into its capital: 'w' 0x77 becomes 'W' 0x57.
constexpr uint8_t kUpperCaseMask = 0xDF;

std::string_view ErrorText(uint8_t code) {
  switch (code) {
    case dos::critical::kWriteProtect: return "Schreibschutzfehler"_cp437;
    case dos::critical::kUnknownUnit: return "Unbekannte Einheit"_cp437;
    case dos::critical::kDriveNotReady: return "Nicht bereit"_cp437;
    case dos::critical::kDataError: return "Datenfehler"_cp437;
    case dos::critical::kSeekError: return "Suchfehler"_cp437;
    case dos::critical::kSectorNotFound: return "Sektor nicht gefunden"_cp437;
    case dos::critical::kOutOfPaper: return "Kein Papier"_cp437;
    case dos::critical::kWriteFault: return "Schreibfehler"_cp437;
    case dos::critical::kReadFault: return "Lesefehler"_cp437;
    default: return "Allgemeiner Fehler"_cp437;
  }
}

constexpr uint8_t kDirectConsole = 0x06;
constexpr uint8_t kReadRaw = 0x07;
constexpr uint8_t kEndOfFile = 0x1A;

// During a critical error DOS's console functions reach CON itself, whatever the standard
// handles are redirected to, and they are the only ones a handler may call.
void ConsoleOut(pc::Cpu& cpu, std::string_view text) {
  for (const char c : text) {
    pc::Regs r;
    // Function 06h takes DL = FFh as a request for input, so the text must not hold that
    // character.
    r.SetAH(kDirectConsole);
    r.SetDL(static_cast<uint8_t>(c));
    cpu.Int(0x21, r);
  }
}

uint8_t ConsoleKey(pc::Cpu& cpu) {
  pc::Regs r;
  // Function 07h waits for a key without echo and without a Ctrl+C check; AskCriticalError echoes
  // the accepted key itself.
  r.SetAH(kReadRaw);
  cpu.Int(0x21, r);
  return r.AL();
}
}  // namespace

dos::CriticalAnswer AskCriticalError(pc::Cpu& cpu, const pc::Memory& mem, const pc::Regs& regs) {
  const uint8_t flags = regs.AH();
  const bool retry = (flags & dos::critical::kAllowRetry) != 0;
  const bool ignore = (flags & dos::critical::kAllowIgnore) != 0;
  const bool fail = (flags & dos::critical::kAllowFail) != 0;
  std::string text = "\r\n";
  text += ErrorText(static_cast<uint8_t>(regs.di & kCodeMask));
  text += (flags & dos::critical::kWrite) != 0 ? msg::kWriting : msg::kReading;
  if ((flags & dos::critical::kNotDisk) != 0) {
    // BP:SI points to the device header, whose name field is 8 characters padded with blanks; the
    // padding is cut off below.
    std::string name = mem.ReadString(pc::Linear(regs.bp, static_cast<uint16_t>(regs.si + kDeviceName)), 8);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    text += msg::kDevice;
    text += name;
  } else {
    text += msg::kDrive;
    // AL counts drives from 0, so 2 gives C.
    text += static_cast<char>('A' + regs.AL());
  }
  text += "\r\n";
  text += msg::kAbort;
  if (retry) (text += ", ") += msg::kRetry;
  if (ignore) (text += ", ") += msg::kIgnore;
  if (fail) (text += ", ") += msg::kFail;
  text += "? ";
  ConsoleOut(cpu, text);
  while (true) {
    uint8_t key = ConsoleKey(cpu);
    if (key == kEndOfFile) {
      // No one is left to answer (the end of a headless session's input): give up on the
      // call rather than wait, as far as the call allows.
      key = static_cast<uint8_t>(fail ? msg::kFail[0] : msg::kAbort[0]);
    }
    const auto upper = static_cast<char>(key & kUpperCaseMask);
    dos::CriticalAnswer answer;
    // Abort needs no flag, so there is a key that ends the loop whatever DOS allows. A key for an
    // answer that is not allowed is passed over without output.
    if (upper == 'A') {
      answer = dos::CriticalAnswer::kAbort;
    } else if (upper == 'W' && retry) {
      answer = dos::CriticalAnswer::kRetry;
    } else if (upper == 'I' && ignore) {
      answer = dos::CriticalAnswer::kIgnore;
    } else if (upper == 'F' && fail) {
      answer = dos::CriticalAnswer::kFail;
    } else {
      continue;
    }
    ConsoleOut(cpu, std::string(1, static_cast<char>(key)) + "\r\n");
    return answer;
  }
}

}  // namespace command
