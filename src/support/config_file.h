#pragma once
// Configuration text files: file presence and deletion, and one open configuration file
// with a key lookup that rescans the file every time (no parsed copy is kept), from the
// start of the handle opened once.
//
// Line syntax: a line holding ";" anywhere is a comment; a line without ":" is ignored;
// otherwise the key is what stands before the first ":", blanks removed, compared in upper
// case, and the value what follows it, trimmed (it may hold colons). The first line with a
// key counts. Lines are read up to 255 characters.

#include <string>
#include <string_view>
#include <utility>

#include "platform/runtime/runtime.h"
#include "platform/runtime/text_file.h"
#include "src/support/string_helpers.h"

namespace support {

// True when the file opens for reading and writing (so a read-only file, or one another
// station holds, counts as absent) and closes again. `name` is a full file name.
bool FileExists(runtime::Runtime& runtime, std::string_view name);
// Deletes a file that FileExists finds; true when DOS deleted it.
bool DeleteFile(runtime::Runtime& runtime, std::string_view name);

class ConfigFile {
 public:
  // After this many read errors in a row a lookup gives up: a failing disk ends it.
  static constexpr int kReadErrorLimit = 3;

  // `programDir` is the program's directory with its trailing backslash.
  ConfigFile(runtime::Runtime& runtime, std::string programDir)
      : runtime_(runtime), programDir_(std::move(programDir)), file_(runtime) {}

  // Opens programDir + name for reading; false when DOS refused.
  bool OpenConfigFile(std::string_view name);
  void CloseConfigFile();
  // The value of the first line with the key, or empty (also when the file is not open).
  std::string GetConfigValue(std::string_view key);

  // Splits one line: false for a comment, empty or colon-less line; else key (blanks
  // removed, upper case) and trimmed value. Shared with the colour scheme reader.
  static bool SplitLine(std::string_view line, std::string& key, std::string& value);

 private:
  runtime::Runtime& runtime_;
  std::string programDir_;
  runtime::TextFile file_;
  bool opened_ = false;  // between a successful OpenConfigFile and CloseConfigFile
};

// Runs file operations with I/O checking off and swallows their errors: no operation of
// the configuration module ends the program. Error() reads (and clears) the latest error.
class QuietIo {
 public:
  explicit QuietIo(runtime::Runtime& runtime) : runtime_(runtime), checking_(runtime.IoChecking()) {
    runtime_.SetIoChecking(false);
  }
  ~QuietIo() {
    (void)runtime_.IoResult();
    runtime_.SetIoChecking(checking_);
  }
  QuietIo(const QuietIo&) = delete;
  QuietIo& operator=(const QuietIo&) = delete;
  uint16_t Error() { return runtime_.IoResult(); }

 private:
  runtime::Runtime& runtime_;
  bool checking_;
};

// Reads `file` (open for input) line by line to its end, lines cut to 255 characters,
// handing each readable line to `onLine` until it returns false. A line that cannot be read
// is skipped; kReadErrorLimit errors in a row end the reading.
template <typename OnLine>
void ReadConfigLines(runtime::TextFile& file, QuietIo& io, OnLine onLine) {
  int errorsInARow = 0;
  for (;;) {
    const bool atEnd = file.Eof();
    if (io.Error() != 0) {
      if (++errorsInARow >= ConfigFile::kReadErrorLimit) return;
      continue;
    }
    if (atEnd) return;
    std::string line = file.ReadLine();
    if (io.Error() != 0) {
      if (++errorsInARow >= ConfigFile::kReadErrorLimit) return;
      continue;
    }
    errorsInARow = 0;
    if (line.size() > kShortStringMax) line.resize(kShortStringMax);
    if (!onLine(line)) return;
  }
}

}  // namespace support
