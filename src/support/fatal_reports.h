#pragma once
// The fatal error module of the screen layer: CrtError's numbered messages and the exit
// handler that reports a pending run-time fault and puts the display back.

#include <string>
#include <string_view>

#include "platform/runtime/runtime.h"
#include "src/screen/crt.h"

namespace support {

class FatalReports final : public screen::CrtFaults {
 public:
  FatalReports(runtime::Runtime& runtime, screen::Crt& crt) : runtime_(runtime), crt_(crt) {}

  // code -1 to -6; ends the program with the code's low byte as exit status.
  [[noreturn]] void CrtError(int code) override;
  // At every end, from the head of the exit chain (the runtime runs the displaced one next).
  void CrtExitHandler() override;
  bool CrtErrorShown() const { return shown_; }
  // The last report's two lines joined by a blank, for a program that must show it
  // elsewhere (a resident pop-up puts the screen it wrote on back); empty before one.
  const std::string& LastReport() const { return lastReport_; }

  static std::string_view CrtErrorMessage(int code);

 private:
  // Two report lines on the screen through the unit, or on standard output before InitCRT.
  void Report(const std::string& first, bool secondLineEnds);

  runtime::Runtime& runtime_;
  screen::Crt& crt_;
  bool shown_ = false;
  std::string lastReport_;
};

}  // namespace support
