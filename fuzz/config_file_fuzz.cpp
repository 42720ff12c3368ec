// A configuration text file read the way the suite's programs read it (DOS, the run-time's
// text files, the line syntax) and the string helpers it uses. A key on the first line is
// found with its value trimmed; every value found has no blank at either end, no line end
// and fits a line; the helpers keep their own promises on any bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/dos_rig.h"
#include "fuzz/fuzz_check.h"
#include "src/support/config_file.h"
#include "src/support/string_helpers.h"

namespace {

void CheckHelpers(std::string_view bytes) {
  const std::string trimmed = support::Trimmed(bytes);
  FUZZ_CHECK(trimmed.empty() || (trimmed.front() != ' ' && trimmed.back() != ' '));
  FUZZ_CHECK(std::string_view(bytes).find(trimmed) != std::string_view::npos);
  std::string noBlanks(bytes);
  support::RemoveBlanks(noBlanks);
  FUZZ_CHECK(noBlanks.find(' ') == std::string::npos);
  FUZZ_CHECK(noBlanks.size() + static_cast<size_t>(std::count(bytes.begin(), bytes.end(), ' ')) ==
             bytes.size());
  const std::string upper = support::UpperCased(bytes);
  FUZZ_CHECK(upper.size() == bytes.size());
  FUZZ_CHECK(support::UpperCased(upper) == upper);
  for (const char c : upper) FUZZ_CHECK(c < 'a' || c > 'z');
}

void CheckValue(const std::string& value) {
  FUZZ_CHECK(value.size() <= support::kShortStringMax);
  FUZZ_CHECK(value.empty() || (value.front() != ' ' && value.back() != ' '));
  FUZZ_CHECK(value.find_first_of("\r\n\x1a") == std::string::npos);
}

// The keys the file's own lines name (up to a few), as a program would ask for them.
std::vector<std::string> KeysOf(std::string_view text) {
  std::vector<std::string> keys;
  for (size_t at = 0; at < text.size() && keys.size() < 8;) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
      keys.emplace_back(line.substr(0, colon));
    }
    at = end + 1;
  }
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::DosRig rig("config_file_fuzz");
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckHelpers(text);
  fuzz::WriteHostFile(rig.Folder() / "TEST.CFG", "Fuzz Key :  a: b  \r\n" + std::string(text));

  const std::vector<std::string> keys = KeysOf(text);
  std::string first;
  std::vector<std::string> values;
  bool opened = false;
  rig.Run([&](runtime::Runtime& rt) {
    support::ConfigFile config(rt, "C:\\");
    opened = config.OpenConfigFile("TEST.CFG");
    first = config.GetConfigValue("fuzzkey");
    for (const std::string& key : keys) values.push_back(config.GetConfigValue(key));
    config.CloseConfigFile();
    FUZZ_CHECK(config.GetConfigValue("FUZZKEY").empty());
    return 0;
  });
  FUZZ_CHECK(opened);
  FUZZ_CHECK(first == "a: b");
  for (const std::string& value : values) CheckValue(value);
  return 0;
}
