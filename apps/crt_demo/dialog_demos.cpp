/*
 * Splits the command tail into words and runs the dialog scenario that the first word names. The
 * scenario only returns its lines; RunDialogDemo writes them after the windows are closed, so that
 * they land on the restored screen. A name without a match changes nothing on the screen.
 */
#include "apps/crt_demo/dialog_demos.h"

#include <algorithm>

#include "platform/dos/psp.h"
#include "platform/runtime/text_file.h"
#include "src/support/string_helpers.h"

namespace crt_demo {

std::vector<std::string> TailWords(runtime::Runtime& rt) {
  const auto& psp = rt.Mem().View<dos::Psp>(pc::Linear(rt.Psp(), 0));
  // The length byte can exceed the array, so it is capped at the array's size.
  const size_t length = std::min<size_t>(psp.tailLength, psp.tail.size());
  std::string tail(reinterpret_cast<const char*>(psp.tail.data()), length);
  support::UpperCase(tail);
  std::vector<std::string> words;
  size_t at = 0;
  while ((at = tail.find_first_not_of(" \t\r", at)) != std::string::npos) {
    const size_t end = tail.find_first_of(" \t\r", at);
    words.push_back(tail.substr(at, end == std::string::npos ? std::string::npos : end - at));
    // For the last word end may be npos; the next search then starts there, finds nothing and ends
    // the loop.
    at = end;
  }
  return words;
}

// Joins the pairs in the order given: pos 2 and x 30 become "pos: 2, x: 30".
std::string Values(std::initializer_list<std::pair<std::string_view, long>> values) {
  std::string line;
  for (const auto& [name, value] : values) {
    if (!line.empty()) line += ", ";
    line += std::string(name) + ": " + std::to_string(value);
  }
  return line;
}

// The word list must not be empty, as its first element is read unchecked.
bool RunDialogDemo(DemoModules& m) {
  struct Scenario {
    std::string_view name;
    DemoLines (*run)(DemoModules&);
  };
  static constexpr Scenario kScenarios[] = {
      {"LEISTE", DemoBar},   {"MENU", DemoMenu},         {"JANEIN", DemoYesNo},
      {"MELDUNG", DemoNotice}, {"EINGABE", DemoEntry}, {"FORMULAR", DemoForm},
      {"LISTE", DemoList},     {"PASSWORT", DemoPassword}};
  for (const Scenario& s : kScenarios) {
    if (m.words.front() != s.name) continue;
    // The bar and the help line are no windows: the saved screen takes them down too.
    m.windows.SaveScreen();
    const DemoLines lines = s.run(m);
    m.windows.CloseWindowsDown(m.windows.TopWindowId(), 0);
    runtime::TextFile out(m.rt);
    out.Assign("");
    out.Rewrite();
    for (const std::string& line : lines) out.WriteLine(line);
    // The unit puts the DOS cursor on its own at the end: it must stand below the lines.
    const uint32_t biosCursor = 0x450;  // 0040:0050h, page 0: column, row
    m.crt.SetWindow(1, 1, m.crt.ScreenCols(), m.crt.ScreenRows());
    // The BIOS counts from 0 and GotoXY from 1: column 0, row 5 becomes GotoXY(1, 6). The
    // full-screen window set before makes these screen coordinates.
    m.crt.GotoXY(m.rt.Mem().Read8(biosCursor) + 1, m.rt.Mem().Read8(biosCursor + 1) + 1);
    return true;
  }
  return false;
}

}  // namespace crt_demo
