#include "src/support/config_file.h"

#include "platform/runtime/dos_io.h"
#include "src/support/string_helpers.h"

namespace support {

namespace {
constexpr uint8_t kDeleteFile = 0x41;
constexpr char kComment = ';';
constexpr char kSeparator = ':';
}  // namespace

bool FileExists(runtime::Runtime& runtime, std::string_view name) {
  const runtime::dos_io::HandleResult opened =
      runtime::dos_io::Open(runtime, name, runtime::dos_io::open_mode::kReadWrite);
  if (opened.error != 0) return false;
  return runtime::dos_io::Close(runtime, opened.handle) == 0;
}

bool DeleteFile(runtime::Runtime& runtime, std::string_view name) {
  if (!FileExists(runtime, name)) return false;
  // FileExists has just placed the same name in the path area.
  const pc::FarPtr area = runtime.PathArea();
  pc::Regs regs;
  regs.SetAH(kDeleteFile);
  regs.ds = area.Segment();
  regs.dx = area.Offset();
  runtime.Int21(regs);
  return !regs.Carry();
}

bool ConfigFile::OpenConfigFile(std::string_view name) {
  QuietIo io(runtime_);
  file_.Assign(programDir_ + std::string(name));
  file_.Reset();
  opened_ = io.Error() == 0;
  return opened_;
}

void ConfigFile::CloseConfigFile() {
  QuietIo io(runtime_);
  opened_ = false;
  file_.Close();
}

bool ConfigFile::SplitLine(std::string_view line, std::string& key, std::string& value) {
  if (line.empty() || line.find(kComment) != std::string_view::npos) return false;
  const size_t colon = line.find(kSeparator);
  if (colon == std::string_view::npos) return false;
  key.assign(line.substr(0, colon));
  RemoveBlanks(key);
  UpperCase(key);
  value.assign(line.substr(colon + 1));
  TrimLeft(value);
  TrimRight(value);
  return true;
}

std::string ConfigFile::GetConfigValue(std::string_view key) {
  const std::string wanted = UpperCased(key);
  std::string result;
  QuietIo io(runtime_);
  if (!opened_) return result;
  // Every lookup scans from the start, on the handle that is open: a reopen could fail
  // while another station holds the file, and a value would silently be lost.
  file_.Rewind();
  if (io.Error() != 0) return result;
  std::string name;
  std::string value;
  ReadConfigLines(file_, io, [&](const std::string& line) {
    if (!SplitLine(line, name, value) || name != wanted) return true;
    result = value;
    return false;
  });
  return result;
}

}  // namespace support
