#pragma once
// A stand-in for the file system in the runtime's tests: it loads C:\TEST.EXE and answers
// the handle calls 3Ch-3Fh, 40h and 42h from files kept on the host. Handle 1 is captured
// standard output. A write-protected disk raises a critical error on every file write.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"

namespace runtime_test {

class FakeDisk : public dos::ProcessFiles {
 public:
  static constexpr const char* kProgramName = "TEST.EXE";
  static constexpr const char* kProgramPath = "C:\\TEST.EXE";

  explicit FakeDisk(dos::Dos& dos);

  void ProcessCreated(uint16_t, uint16_t) override {}
  void ProcessEnded(uint16_t) override {}
  ProgramFile ReadProgramFile(std::string_view path) override;
  void WriteStandardOutput(std::string_view bytes) override { standardOutput += bytes; }

  std::map<std::string, std::string, std::less<>> files;
  std::string standardOutput;
  bool writeProtected = false;

 private:
  struct OpenFile {
    std::string name;
    uint32_t position = 0;
  };
  void Create(pc::Regs& r);
  void Open(pc::Regs& r);
  void Close(pc::Regs& r);
  void Read(pc::Regs& r);
  void Write(pc::Regs& r);
  void Seek(pc::Regs& r);
  OpenFile* Find(pc::Regs& r);

  dos::Dos& dos_;
  std::map<uint16_t, OpenFile> open_;
  uint16_t nextHandle_ = 5;
};

}  // namespace runtime_test
