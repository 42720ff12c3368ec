// A batch file run by COMMAND.COM in a session of its own: C:\T.BAT holds the input and
// runs with two arguments next to two small text files. It must end (an endless loop is cut
// after a bound of service points or of host time), never fault the machine, and end with a
// DOS exit code. Every line also goes through the % expansion on its own: a line whose every % is
// doubled expands to itself, and one without % stays as it is.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/scratch.h"
#include "platform/bios/bios.h"
#include "platform/command/command_interpreter.h"
#include "platform/command/expansion.h"
#include "platform/pc/fault.h"
#include "platform/session/session.h"

namespace {

namespace stdfs = std::filesystem;

// Enough for a few hundred lines of commands; an endless loop meets one of them soon (a
// batch file that starts itself again and again costs much host time per service point).
constexpr int kServicePointBound = 20000;
constexpr auto kHostTimeBound = std::chrono::seconds(2);

void CheckExpansion(std::string_view line) {
  const std::vector<std::string> arguments{"T", "EINS", "%2%"};
  const auto lookup = [](std::string_view name) -> std::optional<std::string> {
    if (name == "PATH") return std::string("C:\\");
    return std::nullopt;
  };
  std::string doubled;
  for (const char c : line) doubled += c == '%' ? std::string("%%") : std::string(1, c);
  FUZZ_CHECK(command::ExpandBatchLine(doubled, arguments, lookup) == line);
  if (line.find('%') == std::string_view::npos) {
    FUZZ_CHECK(command::ExpandBatchLine(line, arguments, lookup) == line);
  }
}

void ClearFolder(const stdfs::path& folder) {
  std::error_code ec;
  for (const auto& entry : stdfs::directory_iterator(folder, ec)) stdfs::remove_all(entry.path(), ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (size_t at = 0; at <= text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    CheckExpansion(text.substr(at, end - at));
    at = end + 1;
  }

  const stdfs::path& root = fuzz::ScratchFolder("batch_file_fuzz");
  ClearFolder(root);
  stdfs::create_directories(root / "c");
  session::Session::WriteProgramFile(root / "c", "COMMAND.COM");
  fuzz::WriteHostFile(root / "c" / "T.BAT", text);
  fuzz::WriteHostFile(root / "c" / "A.TXT", "eins\r\n");
  fuzz::WriteHostFile(root / "c" / "B.TXT", "zwei\r\n");

  static std::FILE* const quiet = std::fopen("/dev/null", "w+");
  std::ostringstream output;
  session::SessionConfig config;
  dos::DriveConfig c;
  c.letter = 'C';
  c.hostFolder = root / "c";
  config.drives = {c};
  config.environment = {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\"};
  config.stateFolder = root / "state";
  config.hostConsole = true;
  config.console.outputStream = &output;
  config.console.inputFile = quiet;
  config.console.messageFile = quiet;

  pc::VirtualClock clock;
  pc::Machine machine(config.machine, clock, nullptr);
  bios::InstallBios(machine);
  session::Session& s = session::Session::Boot(machine, config);
  command::RegisterCommandInterpreter(s.Dos().Programs());
  int servicePoints = 0;
  const auto started = std::chrono::steady_clock::now();
  machine.AddServiceHook([&servicePoints, started] {
    if (++servicePoints > kServicePointBound ||
        std::chrono::steady_clock::now() - started > kHostTimeBound) {
      throw pc::MachineStopped{};
    }
  });
  machine.GetCpu().Sti();
  try {
    const int status = s.RunCommand("C:\\COMMAND.COM /C C:\\T.BAT EINS ZWEI");
    FUZZ_CHECK(status >= 0 && status <= 255);
  } catch (const pc::MachineStopped&) {
    // cut at the bound
  }
  return 0;
}
