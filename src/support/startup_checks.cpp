/*
 * Runs two checks that return silently when the machine qualifies and otherwise write a German
 * message and halt the program. Both look at the machine through the runtime held by reference:
 * the program path is found by way of the PSP, the processor class by an experiment on the FLAGS
 * register.
 */
#include "src/support/startup_checks.h"

#include "platform/pc/cp437.h"
#include "platform/runtime/report.h"
#include "src/screen/program_file.h"

namespace support {

using namespace pc::literals;

namespace {
// FLAGS bits 12-15 cannot be cleared on an 8086/8088 (or 80186): they read back as ones.
constexpr uint16_t kUpperFlags = 0xF000;
constexpr const char* kLineEnd = "\r\n";
}  // namespace

void StartupChecks::Init() {
  CheckDosVersion();
  CheckCpu();
}

void StartupChecks::Refuse(const std::string& text) {
  runtime::ReportWriter(runtime_).Write(text);
  runtime_.Halt(0);
}

void StartupChecks::CheckDosVersion() {
  if (!screen::ProgramPath(runtime_.Mem(), runtime_.Psp()).empty()) return;
  Refuse(std::string(kLineEnd) +
         std::string("Das Programm kann mit dieser DOS-Version nicht gestartet werden."_cp437) +
         kLineEnd + "Programm abgebrochen!" + kLineEnd);
}

void StartupChecks::CheckCpu() {
  pc::Cpu& cpu = runtime_.Cpu();
  cpu.Popf(static_cast<uint16_t>(cpu.Pushf() & ~kUpperFlags));
  // A single upper bit that reads back as zero is enough to pass. On an 8086 a written 0x0002
  // comes back as 0xF002, all four bits set, and the program is refused.
  if ((cpu.Pushf() & kUpperFlags) != kUpperFlags) return;
  const std::string name = ProgramFileName();
  Refuse(std::string(kLineEnd) + "CPU Error, " + name +
         std::string(" benötigt mindestens 80286 CPU."_cp437) + kLineEnd + name + " abgebrochen!" +
         kLineEnd);
}

std::string StartupChecks::ProgramFileName() const {
  return screen::FileNamePart(screen::ProgramPath(runtime_.Mem(), runtime_.Psp()));
}

}  // namespace support
