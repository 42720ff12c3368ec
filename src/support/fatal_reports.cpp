/*
 * Reports fatal errors of the screen layer and of the run-time system in two lines, then leaves
 * the display usable for DOS. CrtError reports and halts; the exit handler reports a pending
 * run-time fault and restores mode and cursor. Both go through Report, and shown_ tells the exit
 * handler that a report is on the screen, so it leaves out SetBlink.
 */
#include "src/support/fatal_reports.h"

#include <array>
#include <cassert>
#include <cstdint>

#include "platform/runtime/report.h"
#include "src/screen/program_file.h"
#include "src/support/run_error_text.h"

namespace support {

namespace {
constexpr uint8_t kYellow = 14;
constexpr uint8_t kBlack = 0;
constexpr uint8_t kLightGrey = 7;
constexpr uint16_t kLowByte = 0x00FF;
constexpr const char* kLineEnd = "\r\n";

constexpr std::array<std::string_view, 6> kMessages = {
    "QZ_CRT InitCRT Error!",  "QZ_CRT FillScreen Error!", "QZ_CRT Write Error!",
    "QZ_CRT Error, falscher Videomodus!", "QZ_CRT Heap Error!", "QZ_CRT InitMouse Error!",
};
}  // namespace

std::string_view FatalReports::CrtErrorMessage(int code) {
  assert(code <= screen::crt_error::kInitCrt && code >= screen::crt_error::kInitMouse);
  // Codes count down from -1, so -1 gives index 0 and -6 gives index 5; the order of kMessages
  // must match.
  return kMessages[static_cast<size_t>(-code - 1)];
}

void FatalReports::Report(const std::string& first, bool secondLineEnds) {
  const std::string second = crt_.ProgramBaseName() + " abgebrochen!";
  const size_t text = first.find_first_not_of(kLineEnd);
  lastReport_ = (text == std::string::npos ? std::string() : first.substr(text)) + " " + second;
  if (!crt_.Initialised()) {
    runtime::ReportWriter(runtime_).Write("\r" + first + kLineEnd + second + kLineEnd);
    return;
  }
  // The report starts on the screen row the cursor is on, whatever window was current.
  const int row = crt_.GetTextState().top + crt_.WhereY() - 1;
  crt_.SetWindow(1, 1, crt_.ScreenCols(), crt_.ScreenRows());
  crt_.GotoXY(1, row);
  crt_.SetTextColor(kYellow);
  crt_.SetTextBackground(kBlack);
  crt_.WriteLine(first);
  if (secondLineEnds) {
    crt_.WriteLine(second);
  } else {
    crt_.Write(second);
  }
  crt_.SetTextAttr(kLightGrey);
  crt_.NewLine(1);
}

void FatalReports::CrtError(int code) {
  crt_.HideMouse();
  Report(std::string(kLineEnd) + std::string(CrtErrorMessage(code)), true);
  shown_ = true;
  // The low byte of -1 is 255 and that of -6 is 250, so these exit statuses run downward from 255.
  runtime_.Halt(static_cast<uint16_t>(code) & kLowByte);
}

void FatalReports::CrtExitHandler() {
  if (const auto address = runtime_.ErrorAddr()) {
    shown_ = true;
    const auto number = static_cast<int16_t>(runtime_.ExitCode());
    Report(std::string(kLineEnd) + "System Error! " + RunErrorText(number) + " at [" +
               screen::HexPointer(*address) + "]",
           false);
    // Cleared once reported, so the fault is no longer pending for whatever runs later in the exit
    // chain.
    runtime_.ClearErrorAddr();
  }
  crt_.HideMouse();
  crt_.RemoveTimerHook();
  if (!shown_) crt_.SetBlink();
  // Without InitCRT there is no logical cursor and no mode of the unit's to put back; the
  // DOS cursor stays where the program's output left it.
  if (!crt_.Initialised()) return;
  if (crt_.CurrentMode() != crt_.StartupMode()) {
    crt_.RestoreStartupMode();
  } else if (!crt_.SecondDisplay()) {
    crt_.MoveDosCursorToLogical();
  }
  crt_.ShowCursor();
}

}  // namespace support
