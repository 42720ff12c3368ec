#include "platform/dos/dos_console.h"

#include <unistd.h>

#include <algorithm>
#include <memory>

#include "platform/pc/ascii.h"
#include "platform/pc/bios_data_area.h"
#include "platform/pc/cp437.h"
#include "platform/pc/typed_keys.h"

namespace dos {

namespace {
using pc::ascii::kCtrlC;
using pc::ascii::kBell;
using pc::ascii::kBackspace;
using pc::ascii::kTab;
using pc::ascii::kLineFeed;
using pc::ascii::kReturn;
using pc::ascii::kSpace;
constexpr uint8_t kKeyboardVector = 0x16;
constexpr uint8_t kVideoVector = 0x10;
constexpr uint8_t kIdleVector = 0x28;
constexpr uint8_t kFastOutputVector = 0x29;
constexpr uint16_t kKeyboardRead = 0x0000;
constexpr uint16_t kKeyboardPeek = 0x0100;
constexpr uint16_t kTeletype = 0x0E00;
constexpr uint8_t kStringEnd = '$';
constexpr uint16_t kCtrlBreakWord = 0x0000;  // what the BIOS stores for Ctrl+Break
constexpr int kTabWidth = 8;
constexpr uint8_t kDirectInput = 0xFF;  // 06h: DL asks for a key
constexpr uint8_t kStatusReady = 0xFF;
constexpr uint16_t kCookedLineMax = 128;  // DOS's own buffer for handle reads on CON

namespace fn {
constexpr uint8_t kReadWithEcho = 0x01;
constexpr uint8_t kWriteChar = 0x02;
constexpr uint8_t kDirectIo = 0x06;
constexpr uint8_t kReadRaw = 0x07;
constexpr uint8_t kReadNoEcho = 0x08;
constexpr uint8_t kWriteString = 0x09;
constexpr uint8_t kBufferedInput = 0x0A;
constexpr uint8_t kInputStatus = 0x0B;
constexpr uint8_t kFlushAndCall = 0x0C;
}  // namespace fn

constexpr const char* kInputEndedMessage = "Ende der Eingabe: die Sitzung wird beendet.\n";

constexpr uint16_t kEndOfFile = 0x1A;

// The stream a critical-error question is written to in a session without a screen.
bool OutputIsTerminal(const ConsoleOptions& o) {
  return o.outputStream == nullptr && o.outputFile != nullptr && isatty(fileno(o.outputFile)) != 0;
}
std::FILE* QuestionFile(const ConsoleOptions& o) {
  return OutputIsTerminal(o) ? o.outputFile : o.messageFile;
}
std::ostream* QuestionStream(const ConsoleOptions& o) {
  return OutputIsTerminal(o) ? nullptr : o.questionStream;
}

uint8_t Low(uint16_t word) { return static_cast<uint8_t>(word); }
uint8_t High(uint16_t word) { return static_cast<uint8_t>(word >> 8); }
bool IsCtrlC(uint16_t word) { return Low(word) == kCtrlC || word == kCtrlBreakWord; }
}  // namespace

DosConsole& DosConsole::Install(Dos& dos, ConsoleOptions options) {
  auto console = std::shared_ptr<DosConsole>(new DosConsole(dos, std::move(options)));
  DosConsole& ref = dos.GetMachine().Keep(console);
  ref.RegisterFunctions();
  if (ref.options_.hostInput) {
    dos.GetMachine().SetHeadlessKeyboard([&ref] { return ref.TypeHostKeys(); });
  }
  // INT 29h is CON's own output, so it goes where the console's output goes.
  dos.GetCpu().SetVector(kFastOutputVector,
                         dos.InstallRoutine("DOS fast console output",
                                            [&ref](pc::Regs& r) { ref.Emit(r.AL()); }));
  dos.AttachConsole(&ref);
  dos.SetCtrlCCheck([&ref] { ref.CheckCtrlC(); });
  return ref;
}

DosConsole::DosConsole(Dos& dos, ConsoleOptions options)
    : dos_(dos),
      options_(std::move(options)),
      hostOut_(options_.outputFile, options_.outputStream, options_.rawOutput),
      questionOut_(QuestionFile(options_), QuestionStream(options_), options_.rawOutput),
      hostIn_(options_.hostInput ? options_.inputFile : nullptr) {}

void DosConsole::RegisterFunctions() {
  const auto reg = [this](uint8_t f, void (DosConsole::*method)(pc::Regs&)) {
    dos_.RegisterFunction(f, [this, method](pc::Regs& r) { (this->*method)(r); });
  };
  reg(fn::kReadWithEcho, &DosConsole::ReadWithEcho);
  reg(fn::kWriteChar, &DosConsole::WriteChar);
  reg(fn::kDirectIo, &DosConsole::DirectIo);
  reg(fn::kReadRaw, &DosConsole::ReadRaw);
  reg(fn::kReadNoEcho, &DosConsole::ReadNoEcho);
  reg(fn::kWriteString, &DosConsole::WriteString);
  reg(fn::kBufferedInput, &DosConsole::BufferedInput);
  reg(fn::kInputStatus, &DosConsole::InputStatus);
  reg(fn::kFlushAndCall, &DosConsole::FlushAndCall);
}

// ---- Keys

std::optional<uint16_t> DosConsole::PollKey(bool mayIdle) {
  if (options_.hostInput) {
    if (const auto ch = hostIn_.Peek(false)) return *ch;
    return std::nullopt;
  }
  // A zero wait tells the machine this poll is not a program's idle loop.
  if (!mayIdle) dos_.GetMachine().Wait(pc::Nanos(0));
  pc::Regs r;
  r.ax = kKeyboardPeek;
  dos_.GetCpu().Int(kKeyboardVector, r);
  if (r.Zero()) return std::nullopt;
  return r.ax;
}

uint16_t DosConsole::TakeKey() {
  if (options_.hostInput) {
    const uint8_t ch = hostIn_.Peek(true).value_or(0);
    hostIn_.Pop();
    return ch;
  }
  pc::Regs r;
  r.ax = kKeyboardRead;
  dos_.GetCpu().Int(kKeyboardVector, r);
  return r.ax;
}

uint16_t DosConsole::WaitKey(bool checkCtrlC) {
  for (;;) {
    if (PollKey(true)) {
      const uint16_t word = TakeKey();
      if (checkCtrlC && IsCtrlC(word)) {
        EchoCtrlC();
        continue;
      }
      return word;
    }
    if (options_.hostInput && hostIn_.Ended()) {
      // A critical-error handler asking for its answer gets the end-of-file character, so
      // that it can give up (fail) instead of the session ending in the middle of DOS.
      if (dos_.InCriticalError()) {
        inputRanOut_ = true;
        return kEndOfFile;
      }
      InputEnded();
    }
    pc::Regs idle;
    dos_.GetCpu().Int(kIdleVector, idle);
    // The keyboard poll waits for the machine; a host stream needs a wait of its own (during
    // which the stream's keys stay here rather than going to the BIOS).
    if (options_.hostInput) {
      readingHost_ = true;
      struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
      } reset{readingHost_};
      dos_.GetMachine().IdlePoll();
    }
  }
}

uint8_t DosConsole::ReadChar(bool checkCtrlC) {
  if (pendingScan_) {
    const uint8_t scan = *pendingScan_;
    pendingScan_.reset();
    return scan;
  }
  const uint16_t word = WaitKey(checkCtrlC);
  // DOS hands Ctrl+Break to a read that does not check as the Ctrl+C it stands for.
  if (word == kCtrlBreakWord) return kCtrlC;
  if (Low(word) == 0) pendingScan_ = High(word);
  return Low(word);
}

void DosConsole::CheckCtrlC(bool mayIdle) {
  if (pendingScan_) return;  // the next byte is half of a key already taken
  const std::optional<uint16_t> word = PollKey(mayIdle);
  if (!word || !IsCtrlC(*word)) return;
  TakeKey();
  EchoCtrlC();
}

void DosConsole::EchoCtrlC() {
  pc::Cpu& cpu = dos_.GetCpu();
  for (const uint8_t ch : {uint8_t{'^'}, uint8_t{'C'}, kReturn, kLineFeed}) {
    pc::Regs r;
    r.SetAL(ch);
    cpu.Int(kFastOutputVector, r);
  }
  dos_.CtrlC();
}

bool DosConsole::TypeHostKeys() {
  if (readingHost_) return false;
  bool typed = false;
  while (const auto ch = hostIn_.Peek(false)) {
    hostIn_.Pop();
    // CP437 back to the character a person typed; CR is the Enter key.
    const char32_t c = *ch < 0x80 ? static_cast<char32_t>(*ch == '\r' ? '\n' : *ch)
                                  : pc::kCp437Glyphs[*ch];
    if (auto key = pc::keys::TypeCharacter(c)) {
      dos_.GetMachine().AcceptInput(std::move(*key));
      typed = true;
    }
  }
  if (!typed && hostIn_.Ended()) InputEnded();
  return typed;
}

void DosConsole::WriteOut(std::string_view text) {
  if (dos_.InCriticalError()) {
    Output(text);
  } else {
    dos_.WriteStandardOutput(text);
  }
}

void DosConsole::InputEnded() {
  if (options_.messageFile != nullptr) {
    std::fputs(kInputEndedMessage, options_.messageFile);
    std::fflush(options_.messageFile);
  }
  throw ConsoleInputEnded{};
}

// ---- Output

int DosConsole::ScreenColumns() const {
  const int columns = dos_.GetMachine().Mem().Read16(pc::bda::At(pc::bda::kColumns));
  return columns > 0 ? columns : 80;
}

void DosConsole::Advance(uint8_t ch) {
  switch (ch) {
    case kReturn:
      column_ = 0;
      return;
    case kBackspace:
      column_ = std::max(0, column_ - 1);
      return;
    case kLineFeed:
    case kBell:
      return;
    default:
      break;
  }
  if (options_.hostOutput) {
    // The host's terminal expands tabs itself and shows no other control.
    if (ch == kTab) {
      column_ = (column_ / kTabWidth + 1) * kTabWidth;
    } else if (ch >= kSpace) {
      ++column_;
    }
    return;
  }
  // The teletype shows every other byte as its glyph and wraps at the right edge.
  if (++column_ >= ScreenColumns()) column_ = 0;
}

void DosConsole::Emit(uint8_t ch) {
  Advance(ch);
  if (options_.hostOutput) {
    const char c = static_cast<char>(ch);
    (dos_.InCriticalError() ? questionOut_ : hostOut_).Put(std::string_view(&c, 1));
    return;
  }
  pc::Regs r;
  r.ax = static_cast<uint16_t>(kTeletype | ch);
  dos_.GetCpu().Int(kVideoVector, r);
}

void DosConsole::Output(std::string_view text) {
  if (options_.hostOutput) {
    for (const char c : text) Advance(static_cast<uint8_t>(c));
    (dos_.InCriticalError() ? questionOut_ : hostOut_).Put(text);
    return;
  }
  for (const char c : text) {
    const auto ch = static_cast<uint8_t>(c);
    if (ch != kTab) {
      Emit(ch);
      continue;
    }
    do {
      Emit(kSpace);
    } while (column_ % kTabWidth != 0);
  }
}

void DosConsole::Echo(uint8_t ch) {
  const char c = static_cast<char>(ch);
  Output(std::string_view(&c, 1));
}

// ---- Functions

void DosConsole::ReadWithEcho(pc::Regs& r) {
  const bool secondByte = pendingScan_.has_value();
  const uint8_t ch = ReadChar(true);
  if (!secondByte && ch != 0 && EchoLines()) Echo(ch);
  r.SetAL(ch);
}

void DosConsole::WriteChar(pc::Regs& r) {
  CheckCtrlC(false);
  const char ch = static_cast<char>(r.DL());
  WriteOut(std::string_view(&ch, 1));
  r.SetAL(r.DL() == kTab ? kSpace : r.DL());
}

void DosConsole::DirectIo(pc::Regs& r) {
  if (r.DL() != kDirectInput) {
    Echo(r.DL());
    r.SetAL(r.DL());
    return;
  }
  if (!pendingScan_ && !PollKey(true)) {
    if (options_.hostInput && hostIn_.Ended()) InputEnded();
    r.SetAL(0);
    r.SetZero(true);
    return;
  }
  r.SetAL(ReadChar(false));
  r.SetZero(false);
}

void DosConsole::ReadRaw(pc::Regs& r) { r.SetAL(ReadChar(false)); }

void DosConsole::ReadNoEcho(pc::Regs& r) { r.SetAL(ReadChar(true)); }

void DosConsole::WriteString(pc::Regs& r) {
  CheckCtrlC(false);
  const pc::Memory& mem = dos_.Mem();
  std::string text;
  // The string ends at '$'; a string without one ends at the end of its segment.
  for (uint32_t off = r.dx; off <= 0xFFFF; ++off) {
    const uint8_t ch = mem.Read8(pc::Linear(r.ds, static_cast<uint16_t>(off)));
    if (ch == kStringEnd) break;
    text.push_back(static_cast<char>(ch));
  }
  WriteOut(text);
  r.SetAL(kStringEnd);
}

void DosConsole::BufferedInput(pc::Regs& r) {
  pc::Memory& mem = dos_.Mem();
  const uint32_t buffer = pc::Linear(r.ds, r.dx);
  const uint8_t max = mem.Read8(buffer);
  if (max == 0) return;
  const std::string line = EditLine(*this, max, lastLine_, EchoLines());
  mem.Write8(buffer + 1, static_cast<uint8_t>(line.size()));
  mem.WriteBlock(buffer + 2, line.data(), line.size());
  mem.Write8(buffer + 2 + static_cast<uint32_t>(line.size()), kReturn);
}

void DosConsole::InputStatus(pc::Regs& r) {
  // One poll serves the check and the status: a Ctrl+C that arrives while it waits is
  // still taken as one.
  bool ready = !cooked_.empty() || pendingScan_.has_value();
  if (!ready) {
    std::optional<uint16_t> word = PollKey(true);
    if (word && IsCtrlC(*word)) {
      TakeKey();
      EchoCtrlC();
      word = PollKey(false);
    }
    ready = word.has_value() || (options_.hostInput && hostIn_.Ended());
  }
  r.SetAL(ready ? kStatusReady : 0);
}

void DosConsole::FlushAndCall(pc::Regs& r) {
  pendingScan_.reset();
  cooked_.clear();
  // Host input is the session's script: its keys are meant for the reads that follow.
  if (!options_.hostInput) {
    while (PollKey(false)) TakeKey();
  }
  switch (r.AL()) {
    case fn::kReadWithEcho:
      return ReadWithEcho(r);
    case fn::kDirectIo:
      return DirectIo(r);
    case fn::kReadRaw:
      return ReadRaw(r);
    case fn::kReadNoEcho:
      return ReadNoEcho(r);
    case fn::kBufferedInput:
      return BufferedInput(r);
    default:
      r.SetAL(0);
      return;
  }
}

// ---- The CON device

std::string DosConsole::ReadCooked(uint16_t max) {
  if (cooked_.empty()) {
    std::string line = EditLine(*this, kCookedLineMax, lastLine_, EchoLines());
    if (EchoLines()) Echo(kLineFeed);
    // Appended: a read made inside INT 28h during this one may have left a rest.
    cooked_ += line + "\r\n";
  }
  const size_t take = std::min<size_t>(max, cooked_.size());
  std::string result = cooked_.substr(0, take);
  cooked_.erase(0, take);
  return result;
}

void DosConsole::Write(std::string_view bytes) { Output(bytes); }

bool DosConsole::InputReady() {
  if (!cooked_.empty() || pendingScan_) return true;
  if (PollKey(true)) return true;
  // At the end of host input the next read ends the session; a status loop must get there.
  return options_.hostInput && hostIn_.Ended();
}

}  // namespace dos
