// The hand-over: the three lines, then the command interpreter with the login program on
// its command line, run with the run-time's vectors handed back.

#include "platform/pc/cp437.h"
#include "src/quillo/private/quillo_program.h"
#include "src/quillo/quillo.h"
#include "src/screen/program_file.h"

namespace quillo {

using namespace pc::literals;

namespace {
constexpr uint8_t kDosVector = 0x21;
constexpr uint8_t kVideoVector = 0x10;
constexpr uint16_t kExecLoadAndRun = 0x4B00;
constexpr uint8_t kGetCursor = 0x03;
constexpr uint16_t kFileNotFound = 2;
constexpr uint16_t kNoMemory = 8;
constexpr uint8_t kTailEnd = 0x0D;

// The data area: the EXEC parameter block and what it points at.
namespace area {
constexpr uint16_t kExecBlock = 0x0000;
constexpr uint16_t kTail = 0x0010;  // length byte, 126 characters, CR
constexpr uint16_t kFcb1 = 0x0090;
constexpr uint16_t kFcb2 = 0x00B8;
constexpr uint16_t kFcbBytes = 0x25;
constexpr uint16_t kFcbName = 11;
constexpr uint16_t kPath = 0x0100;  // ASCIIZ
constexpr size_t kPathMax = 0x7F;
}  // namespace area
static_assert(area::kPath + area::kPathMax + 1 <= kDataParagraphs * 16);
}  // namespace

std::string Quillo::CommandTail(const Settings& settings, std::string_view server, std::string_view user) {
  return "/E:1024 /C " + settings.loginProgram + " " + std::string(server) + settings.loginSymbol +
         std::string(user);
}

void Quillo::RunLogin(const std::string& server, const std::string& user) {
  const std::string tail = CommandTail(settings_, server, user);
  // DOS would cut a longer tail, and LOGIN would get another server or user.
  if (tail.size() > kTailMax) LoginFatal(fatal::kCommandTooLong);
  screen::Crt& crt = *crt_;
  crt.HideMouse();
  crt.ShowCursor();
  // Removed for good: a resident program the login script loads may hook the tick after us.
  crt.RemoveTimerHook();
  crt.WriteLine("ServerName: " + server);
  crt.WriteLine("UserName  : " + user);
  crt.WriteLine("Login wird ausgeführt!"_cp437);
  crt.MoveDosCursorToLogical();
  const std::string comspec = screen::EnvironmentValue(rt_->Mem(), rt_->Psp(), "COMSPEC");
  const uint16_t error = comspec.empty() ? kFileNotFound : Exec(comspec, tail);
  if (error != 0) {
    crt.WriteLine("Kommandointerpreter nicht gefunden!"_cp437);
    crt.WriteLine("Programm beendet."_cp437);
    return;
  }
  CursorFromDos();
}

uint16_t Quillo::Exec(std::string_view program, std::string_view tail) {
  if (dataSegment_ == 0) return kNoMemory;
  if (program.size() > area::kPathMax) return kFileNotFound;
  pc::Memory& mem = rt_->Mem();
  const auto at = [this](uint16_t offset) { return pc::Linear(dataSegment_, offset); };
  mem.Write8(at(area::kTail), static_cast<uint8_t>(tail.size()));
  mem.WriteBlock(at(area::kTail) + 1, tail.data(), tail.size());
  mem.Write8(at(area::kTail) + 1 + static_cast<uint32_t>(tail.size()), kTailEnd);
  for (const uint16_t fcb : {area::kFcb1, area::kFcb2}) {
    mem.Fill(at(fcb), 0, area::kFcbBytes);
    mem.Fill(at(fcb) + 1, ' ', area::kFcbName);
  }
  mem.WriteBlock(at(area::kPath), program.data(), program.size());
  mem.Write8(at(area::kPath) + static_cast<uint32_t>(program.size()), 0);
  mem.Write16(at(area::kExecBlock), 0);  // the child gets a copy of our environment
  mem.WriteFarPtr(at(area::kExecBlock) + 2, pc::FarPtr(dataSegment_, area::kTail));
  mem.WriteFarPtr(at(area::kExecBlock) + 6, pc::FarPtr(dataSegment_, area::kFcb1));
  mem.WriteFarPtr(at(area::kExecBlock) + 10, pc::FarPtr(dataSegment_, area::kFcb2));
  pc::Regs regs;
  regs.ax = kExecLoadAndRun;
  regs.ds = dataSegment_;
  regs.dx = area::kPath;
  regs.es = dataSegment_;
  regs.bx = area::kExecBlock;
  rt_->SwapVectors();
  rt_->Cpu().Int(kDosVector, regs);
  rt_->SwapVectors();
  return regs.Carry() ? regs.ax : 0;
}

void Quillo::CursorFromDos() {
  pc::Regs regs;
  regs.SetAH(kGetCursor);
  regs.SetBH(0);
  rt_->Cpu().Int(kVideoVector, regs);
  const screen::TextState state = crt_->GetTextState();
  crt_->GotoXY(regs.DL() + 2 - state.left, regs.DH() + 2 - state.top);
}

}  // namespace quillo
