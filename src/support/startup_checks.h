#pragma once
// The start-up check module, the first module every program starts: it refuses DOS before
// 3.0 (no program path in the environment) and processors of the 8086 class.

#include <string>

#include "platform/runtime/runtime.h"

namespace support {

class StartupChecks {
 public:
  explicit StartupChecks(runtime::Runtime& runtime) : runtime_(runtime) {}

  // CheckDosVersion, then CheckCpu: the processor message needs the program path.
  void Init();
  void CheckDosVersion();
  void CheckCpu();
  // "ZELLMAR.EXE": the started file's name and extension, without its directory.
  std::string ProgramFileName() const;

 private:
  [[noreturn]] void Refuse(const std::string& text);

  runtime::Runtime& runtime_;
};

}  // namespace support
