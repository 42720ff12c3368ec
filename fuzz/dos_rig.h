#pragma once
// A machine with BIOS, DOS and the file system on a scratch folder as C:, kept for the whole
// fuzzing run, that runs a body of code as a program built on the run-time support. Each
// input is written into the folder and read the way a program of the suite reads it.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/bios/bios.h"
#include "platform/dos/console_device.h"
#include "platform/dos/dos.h"
#include "platform/dos/file_system.h"
#include "platform/harness/harness.h"
#include "platform/pc/clock.h"
#include "platform/pc/machine.h"
#include "platform/runtime/runtime_program.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/scratch.h"

namespace fuzz {


class DosRig {
 public:
  using Body = std::function<int(runtime::Runtime&)>;
  static constexpr const char* kProgramName = "FUZZ.EXE";

  explicit DosRig(std::string_view name) : folder_(ScratchFolder(name)) {
    bios::InstallBios(machine_);
    dos_ = &dos::Dos::Install(machine_);
    dos::DriveConfig c;
    c.letter = 'C';
    c.hostFolder = folder_;
    dos::FileSystem::Install(*dos_, {c}, 'C', 30);
    dos_->AttachConsole(&console_);
    dos_->Programs().Register(dos::ProgramEntry{
        kProgramName, runtime::RuntimeImage({{"CODE", 4}}),
        [this] { return std::make_shared<BodyProgram>(body_); }});
    WriteHostFile(folder_ / kProgramName, dos::ProgramRegistry::FileContents(kProgramName));
  }

  const stdfs::path& Folder() const { return folder_; }

  // Runs `body` as C:\FUZZ.EXE; what 4Dh gives afterwards (AH how it ended, AL the code).
  uint16_t Run(Body body) {
    body_ = std::move(body);
    dos_->RunProgram("C:\\FUZZ.EXE");
    return dos_->LastExit();
  }

 private:
  class Console final : public dos::ConsoleDevice {
   public:
    std::string ReadCooked(uint16_t) override { return {}; }
    void Write(std::string_view) override {}
    bool InputReady() override { return false; }
  };
  class BodyProgram final : public runtime::RuntimeProgram {
   public:
    explicit BodyProgram(Body body) : body_(std::move(body)) {}

   protected:
    int Run(runtime::Runtime& rt) override { return body_(rt); }

   private:
    Body body_;
  };

  stdfs::path folder_;
  pc::VirtualClock clock_;
  pc::Machine machine_{harness::DefaultMachineOptions(), clock_, nullptr};
  dos::Dos* dos_ = nullptr;
  Console console_;
  Body body_;
};

}  // namespace fuzz
