#pragma once
// The run-time error report and the way it reaches standard output.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/pc/far_ptr.h"

namespace runtime {

class Runtime;

// "Laufzeitfehler NNN bei SSSS:OOOO." with CR LF: NNN the low byte of the number.
std::string FormatRunErrorReport(uint16_t number, pc::FarPtr address);

// Text to standard output: INT 21h 40h on handle 1, and what that does not take through
// INT 21h 02h (handle 1 may be closed or redirected to a full disk).
class ReportWriter {
 public:
  explicit ReportWriter(Runtime& runtime) : runtime_(runtime) {}
  void Write(std::string_view text);

 private:
  Runtime& runtime_;
};

}  // namespace runtime
