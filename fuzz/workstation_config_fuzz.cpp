// The workstation's configuration file with its --set overrides. The input is the file, then
// after a NUL byte one override a line. Loading gives a configuration whose values are in
// range, or an error that names the file; loading twice gives the same answer; and an
// override of a key that was accepted wins over the file. The folder holds c/, f/, a/ and a
// small network.toml.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "apps/workstation/workstation_config.h"
#include "fuzz/scratch.h"
#include "fuzz/fuzz_check.h"

namespace {

namespace stdfs = std::filesystem;

// Flattens a load result into one string so that two loads can be compared with ==. The "error "
// and "ok" prefixes keep a failure from matching a success. Of a configuration, only the drives,
// the environment and the boot command go in.
std::string Outcome(const std::variant<workstation::WorkstationConfig, workstation::ConfigError>& r) {
  if (const auto* e = std::get_if<workstation::ConfigError>(&r)) return "error " + e->Text();
  const auto& c = std::get<workstation::WorkstationConfig>(r);
  std::string out = "ok";
  for (const auto& d : c.session.drives) out += ' ' + std::string(1, d.letter) + d.hostFolder.string();
  for (const auto& e : c.session.environment) out += ' ' + e;
  out += ' ' + c.session.bootCommand;
  return out;
}

// Aborts the run through FUZZ_CHECK when an accepted configuration breaks a range or a rule. It
// runs on the plain load and again after the extra overrides.
void CheckConfig(const workstation::WorkstationConfig& c) {
  const session::SessionConfig& s = c.session;
  FUZZ_CHECK(!s.drives.empty());
  std::string letters;
  for (const auto& d : s.drives) {
    FUZZ_CHECK(d.letter >= 'A' && d.letter <= 'Z');
    // The letters seen so far collect in a string, so a second drive with the same letter fails
    // here.
    FUZZ_CHECK(letters.find(d.letter) == std::string::npos);
    letters += d.letter;
    FUZZ_CHECK(stdfs::is_directory(d.hostFolder));
  }
  FUZZ_CHECK(s.machine.conventionalKiB >= 128 && s.machine.conventionalKiB <= 640);
  FUZZ_CHECK(s.machine.floppyDrives >= 0 && s.machine.floppyDrives <= 2);
  // Zero is allowed on its own; any other size must be a whole number of 16 KiB pages, so 16 and
  // 48 pass and 40 fails.
  FUZZ_CHECK(s.machine.emsKiB == 0 ||
             (s.machine.emsKiB >= 16 && s.machine.emsKiB <= 32768 && s.machine.emsKiB % 16 == 0));
  FUZZ_CHECK(s.machine.xmsKiB <= 65535);
  for (const std::string& e : s.environment) {
    const size_t eq = e.find('=');
    // The name before '=' must not be empty, but the value may be: "A=" passes and "=A" fails.
    FUZZ_CHECK(eq != std::string::npos && eq > 0);
  }
  if (s.network) FUZZ_CHECK(!s.network->definition.empty() && !s.network->database.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const stdfs::path& root = fuzz::ScratchFolder("workstation_config_fuzz");
  // The static makes this run for the first input only; later inputs reuse the folders and rewrite
  // just workstation.toml.
  static const bool folders = [&] {
    for (const char* d : {"c", "f", "a"}) stdfs::create_directories(root / d);
    fuzz::WriteHostFile(root / "network.toml", "[[server]]\nname = \"FS1\"\n\n[[server.user]]\nname = \"GAST\"\n");
    return true;
  }();
  (void)folders;

  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  // Without a NUL, nul is npos and substr takes the whole input as the file.
  fuzz::WriteHostFile(root / "workstation.toml", input.substr(0, nul));
  std::vector<std::string> overrides;
  if (nul != std::string_view::npos) {
    // With <=, a NUL as the last byte still gives one empty override, and so does a trailing
    // newline. Lines after the eighth are ignored.
    for (size_t at = nul + 1; at <= input.size() && overrides.size() < 8;) {
      const size_t end = std::min(input.find('\n', at), input.size());
      overrides.emplace_back(input.substr(at, end - at));
      at = end + 1;
    }
  }

  const stdfs::path file = root / "workstation.toml";
  const auto first = workstation::LoadConfig(file, overrides);
  FUZZ_CHECK(Outcome(workstation::LoadConfig(file, overrides)) == Outcome(first));
  if (const auto* e = std::get_if<workstation::ConfigError>(&first)) {
    FUZZ_CHECK(!e->message.empty());
    // An error has to point at its source, either the file or the --set argument.
    FUZZ_CHECK(!e->file.empty() || !e->setArgument.empty());
    FUZZ_CHECK(!e->Text().empty());
    return 0;
  }
  CheckConfig(std::get<workstation::WorkstationConfig>(first));

  // These go last, behind any fuzzed override of the same keys, and must win over those as well as
  // over the file. Since the configuration was already accepted, two valid values must not turn it
  // into an error.
  overrides.push_back("machine.cpu=286");
  overrides.push_back("boot.command=C:\\FUZZ.EXE");
  const auto overridden = workstation::LoadConfig(file, overrides);
  FUZZ_CHECK(std::holds_alternative<workstation::WorkstationConfig>(overridden));
  const auto& c = std::get<workstation::WorkstationConfig>(overridden);
  FUZZ_CHECK(c.session.machine.cpu == pc::CpuClass::k286);
  FUZZ_CHECK(c.session.bootCommand == "C:\\FUZZ.EXE");
  CheckConfig(c);
  return 0;
}
