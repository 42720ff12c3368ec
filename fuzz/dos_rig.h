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
  // A machine runs this many programs, then a fresh one takes over: every run hands the
  // program's routines out again, and one machine may do that only so often.
  static constexpr int kRunsPerMachine = 10000;

  explicit DosRig(std::string_view name) : folder_(ScratchFolder(name)) {
    WriteHostFile(folder_ / kProgramName, dos::ProgramRegistry::FileContents(kProgramName));
  }

  const stdfs::path& Folder() const { return folder_; }

  // Runs `body` as C:\FUZZ.EXE; what 4Dh gives afterwards (AH how it ended, AL the code).
  uint16_t Run(Body body) {
    if (!pc_ || runs_++ % kRunsPerMachine == 0) pc_ = std::make_unique<Pc>(folder_, body_);
    body_ = std::move(body);
    pc_->dos->RunProgram("C:\\FUZZ.EXE");
    return pc_->dos->LastExit();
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
  // BIOS, DOS and the file system on the folder as C:, with FUZZ.EXE running `body`.
  struct Pc {
    Pc(const stdfs::path& folder, const Body& body) {
      bios::InstallBios(machine);
      dos = &dos::Dos::Install(machine);
      dos::DriveConfig c;
      c.letter = 'C';
      c.hostFolder = folder;
      dos::FileSystem::Install(*dos, {c}, 'C', 30);
      dos->AttachConsole(&console);
      dos->Programs().Register(dos::ProgramEntry{
          kProgramName, runtime::RuntimeImage({{"CODE", 4}}),
          [&body] { return std::make_shared<BodyProgram>(body); }});
    }
    pc::VirtualClock clock;
    pc::Machine machine{harness::DefaultMachineOptions(), clock, nullptr};
    dos::Dos* dos = nullptr;
    Console console;
  };

  stdfs::path folder_;
  Body body_;
  int runs_ = 0;
  std::unique_ptr<Pc> pc_;
};

}  // namespace fuzz
