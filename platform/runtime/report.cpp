/*
 * Formats the run-time error line and sends text to standard output, in blocks through the
 * transfer area and then character by character for whatever DOS did not take.
 */
#include "platform/runtime/report.h"

#include <algorithm>
#include <cstdio>

#include "platform/runtime/runtime.h"
#include "platform/runtime/system_image.h"

namespace runtime {

namespace {
constexpr uint8_t kWriteHandle = 0x40;
constexpr uint8_t kDisplayChar = 0x02;
constexpr uint16_t kStandardOutput = 1;
constexpr uint8_t kDosVector = 0x21;
constexpr unsigned kLowByte = 0xFF;
}  // namespace

std::string FormatRunErrorReport(uint16_t number, pc::FarPtr address) {
  char text[64];
  // Error 3 prints as 003, and 0102h as 002. The longest line is 35 characters, well within the
  // buffer.
  std::snprintf(text, sizeof text, "Laufzeitfehler %03u bei %04X:%04X.\r\n",
                static_cast<unsigned>(number & kLowByte), static_cast<unsigned>(address.Segment()),
                static_cast<unsigned>(address.Offset()));
  return text;
}

void ReportWriter::Write(std::string_view text) {
  pc::Memory& mem = runtime_.Mem();
  const pc::FarPtr area = runtime_.TransferArea();
  size_t done = 0;
  while (done < text.size()) {
    const size_t piece = std::min<size_t>(text.size() - done, system_segment::kTransferAreaSize);
    mem.WriteBlock(area.ToLinear(), text.data() + done, piece);
    pc::Regs regs;
    regs.SetAH(kWriteHandle);
    regs.bx = kStandardOutput;
    regs.cx = static_cast<uint16_t>(piece);
    regs.ds = area.Segment();
    regs.dx = area.Offset();
    // Goes straight to the interrupt, as Int21 would check for a pending break first.
    runtime_.Cpu().Int(kDosVector, regs);
    // With carry set AX is an error code, not a count, so the whole piece is left to the loop
    // below.
    const size_t written = regs.Carry() ? 0 : std::min<size_t>(regs.ax, piece);
    done += written;
    if (written < piece) break;
  }
  for (; done < text.size(); ++done) {
    pc::Regs regs;
    regs.SetAH(kDisplayChar);
    regs.SetDL(static_cast<uint8_t>(text[done]));
    runtime_.Cpu().Int(kDosVector, regs);
  }
}

}  // namespace runtime
