// DOS names: one path component as a program gives it (CP437), and a host directory entry
// (UTF-8) as DOS sees it. A parsed name is an upper-case 8.3 name that parses to itself and
// matches its own pattern; a name DOS gives to a host entry leads back to the same name.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/dos/dos_name.h"

namespace {

void CheckEightThree(const std::string& name) {
  const size_t dot = name.find('.');
  const size_t base = dot == std::string::npos ? name.size() : dot;
  FUZZ_CHECK(base >= 1 && base <= 8);
  if (dot != std::string::npos) {
    FUZZ_CHECK(name.size() - dot - 1 >= 1 && name.size() - dot - 1 <= 3);
    FUZZ_CHECK(name.find('.', dot + 1) == std::string::npos);
  }
  FUZZ_CHECK(dos::UpperCp437(name) == name);
}

void CheckComponent(std::string_view cp437, bool wildcards) {
  const dos::ParsedName parsed = dos::ParseComponent(cp437, wildcards);
  if (parsed.problem != dos::NameProblem::kNone) {
    FUZZ_CHECK(parsed.name.empty());
    return;
  }
  CheckEightThree(parsed.name);
  const dos::ParsedName again = dos::ParseComponent(parsed.name, wildcards);
  FUZZ_CHECK(again.problem == dos::NameProblem::kNone && again.name == parsed.name);
  const auto form = dos::FcbForm(parsed.name);
  FUZZ_CHECK(dos::MatchesPattern(form, form));
  FUZZ_CHECK(dos::MatchesPattern(dos::FcbForm("*.*"), form));
  if (wildcards) return;
  FUZZ_CHECK(parsed.name.find_first_of("*?") == std::string::npos);
  FUZZ_CHECK(dos::DosNameOfHost(dos::HostNameOf(parsed.name)) == parsed.name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckComponent(bytes, false);
  CheckComponent(bytes, true);

  if (const auto name = dos::DosNameOfHost(bytes)) {
    CheckEightThree(*name);
    FUZZ_CHECK(name->find_first_of("*?") == std::string::npos);
    FUZZ_CHECK(dos::DosNameOfHost(dos::HostNameOf(*name)) == *name);
  }

  const dos::DeviceName device = dos::DeviceOf(bytes);
  if (device.kind != dos::DeviceKind::kNone) {
    FUZZ_CHECK(!device.name.empty() && device.port >= 0 && device.port <= 4);
  }
  return 0;
}
