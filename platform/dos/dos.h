#pragma once
// DOS for one machine: INT 21h and its friends, processes and memory blocks. Its parts
// (files, console) register the INT 21h functions they answer; this class owns the call
// itself: InDOS, the critical-error state, the unwinding of a terminating program.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/console_device.h"
#include "platform/dos/dos_types.h"
#include "platform/dos/memory_blocks.h"
#include "platform/dos/program.h"
#include "platform/pc/machine.h"

namespace dos {

struct DosOptions {
  // The environment of the first program, "NAME=value" each.
  std::vector<std::string> environment;
  char bootDrive = 'C';
};

// What process management needs of the file system; the file system implements it.
class ProcessFiles {
 public:
  virtual ~ProcessFiles() = default;
  // A new process's job file table: a copy of the parent's (parent 0: the standard devices).
  virtual void ProcessCreated(uint16_t parentPsp, uint16_t childPsp) = 0;
  // The process ended and gives up its handles.
  virtual void ProcessEnded(uint16_t psp) = 0;
  // The contents of a program file and its fully qualified upper-case path, or a DOS error.
  struct ProgramFile {
    uint16_t error = 0;
    std::string path;
    std::string contents;
  };
  virtual ProgramFile ReadProgramFile(std::string_view path) = 0;
  // Writes to the current process's handle 1 (02h and 09h since DOS 2, so they follow >).
  virtual void WriteStandardOutput(std::string_view bytes) = 0;
};

class Dos {
 public:
  using Function = std::function<void(pc::Regs&)>;

  // Installs DOS into the machine (vectors 20h-29h and 2Fh, its segment, the memory chain).
  // The machine keeps it.
  static Dos& Install(pc::Machine& machine, DosOptions options = {});

  pc::Machine& GetMachine() { return machine_; }
  pc::Cpu& GetCpu() { return machine_.GetCpu(); }
  pc::Memory& Mem() { return machine_.Mem(); }
  MemoryBlocks& Blocks() { return blocks_; }
  ProgramRegistry& Programs() { return programs_; }
  void AttachFiles(ProcessFiles* files) { files_ = files; }
  void AttachConsole(ConsoleDevice* console) { console_ = console; }
  // With BREAK ON, every DOS call looks for Ctrl+C first; the console part does the looking.
  void SetCtrlCCheck(std::function<void()> check) { ctrlCCheck_ = std::move(check); }
  ConsoleDevice* Console() { return console_; }
  // Standard output of the current process; the console when there is no file system.
  void WriteStandardOutput(std::string_view bytes);

  // An INT 21h function (AH) of one of DOS's parts.
  void RegisterFunction(uint8_t function, Function fn);
  // A DOS routine at the next free stub address in DOS's segment.
  pc::FarPtr InstallRoutine(std::string name, pc::RoutineFn fn,
                            pc::StubKind kind = pc::StubKind::kInterrupt);

  // Results of a function, with the extended error that 59h reports.
  void Fail(pc::Regs& regs, uint16_t code);
  static void Succeed(pc::Regs& regs) { regs.SetCarry(false); }

  uint16_t CurrentPsp() const;
  void SetCurrentPsp(uint16_t psp);
  pc::FarPtr Dta() const { return dta_; }
  void SetDta(pc::FarPtr dta) { dta_ = dta; }
  bool BreakChecking() const { return breakOn_; }
  void SetBreakChecking(bool on) { breakOn_ = on; }
  uint8_t InDos() const;
  uint8_t CriticalErrorFlag() const;
  pc::FarPtr DeviceHeader(std::string_view name) const;
  // A character device a driver brings: its header joins the chain right after NUL, where
  // drivers loaded from CONFIG.SYS go, and its name opens the device in every directory.
  pc::FarPtr RegisterCharacterDevice(std::string_view name, uint16_t attribute);
  const std::vector<std::string>& DriverDevices() const { return driverDevices_; }
  pc::FarPtr BlockDeviceHeader(uint8_t drive) const;  // 0 = A:
  const DosOptions& Options() const { return options_; }

  // The helpers a program may use (besides INT 21h).
  // Leaves DOS from inside a critical-error handler as a real handler does by dropping
  // DOS's frame: the failed INT 21h returns to its caller with the caller's registers as
  // they were, and this AX and carry.
  [[noreturn]] void ReturnToCaller(const pc::Regs& regs);
  // The registers of the INT 21h call that raised the critical error being handled.
  const pc::Regs& CriticalErrorCaller() const;
  // Runs fn as a resume point of `psp`: a termination of that program inside fn ends fn
  // there, after the usual termination work.
  void RunResumable(uint16_t psp, const std::function<void()>& fn);
  // The frames that catch a program's end (EXECs and resume points), innermost last: a
  // run-time support asks whether its program was resumed since its Main began.
  size_t EndFrameDepth() const { return resumePoints_.size(); }
  bool HasEndFrameSince(uint16_t psp, size_t depth) const;

  // Raised by DOS's parts inside a call: runs INT 24h and returns what to do; an abort
  // ends the current program and does not return.
  CriticalAnswer RaiseCriticalError(const CriticalErrorRequest& request);
  bool InCriticalError() const { return criticalDepth_ > 0; }

  // Ctrl+C seen by a part of DOS where DOS checks (calls INT 23h; DOS's own INT 23h ends
  // the program).
  void CtrlC();

  // EXEC (4Bh 00h) without the register interface: 0 or a DOS error.
  uint16_t Exec(std::string_view path, uint16_t environment, std::string_view tail);
  // The session's first program: runs it and returns its exit code.
  int RunProgram(std::string_view path, std::string_view tail = {});
  // 4Dh: AH = how the last child ended, AL = its code.
  uint16_t LastExit() const { return lastExit_; }
  // Ends the current program (4Ch, 31h, 00h, INT 20h, aborts).
  [[noreturn]] void Terminate(uint8_t code, TerminationKind kind, uint16_t keepParagraphs = 0);

  // The environment strings a block holds, and the program path after them.
  std::vector<std::string> EnvironmentStrings(uint16_t segment) const;

 private:
  explicit Dos(pc::Machine& machine, DosOptions options);
  struct CallFrame {
    uint64_t id;
    pc::Regs entry;
    uint8_t function;
  };
  // The program object and what it knows of itself, kept by its routine owner: they live
  // exactly as long as its routines (also past a 31h).
  struct LoadedProgram {
    std::shared_ptr<Program> program;
    ProgramContext context;
  };
  struct RunningProgram {
    uint16_t psp;
    pc::OwnerId owner;
    std::shared_ptr<LoadedProgram> program;
  };

  void Int21(pc::Regs& regs);
  void InstallVectors();
  void WriteDeviceHeaders();
  void RegisterSystemFunctions();
  void RegisterProcessFunctions();
  uint16_t BuildEnvironment(uint16_t source, std::string_view programPath, uint16_t& error);
  uint16_t LoadAndRun(const ProcessFiles::ProgramFile& file, const ProgramEntry& entry,
                      uint16_t environment, std::string_view tail, uint16_t parent);
  void FinishTermination(const ProgramTermination& t, uint16_t parent);
  // A program whose frames are unwound by something else's end (another program's, a
  // stopped machine): DOS's termination work for it, so the program that goes on finds its
  // PSP, DTA and the list of running programs as they were.
  void AbandonProgram(uint16_t psp, uint16_t parent, pc::FarPtr dtaBefore);
  bool HasResumePoint(uint16_t psp) const;
  void SetInDos(uint8_t value);
  void SetCriticalErrorFlag(uint8_t value);

  pc::Machine& machine_;
  DosOptions options_;
  MemoryBlocks blocks_;
  ProgramRegistry programs_;
  ProcessFiles* files_ = nullptr;
  ConsoleDevice* console_ = nullptr;
  std::function<void()> ctrlCCheck_;
  std::array<Function, 256> functions_{};
  std::vector<std::string> driverDevices_;
  uint16_t nextStub_ = dosdata::kStubs;

  pc::FarPtr dta_;
  bool breakOn_ = false;
  bool verify_ = false;
  uint16_t lastExit_ = 0;
  struct ExtendedError {
    uint16_t code = 0;
    uint8_t errorClass = 0, action = 0, locus = 0;
  } extendedError_;

  uint64_t nextCallId_ = 0;
  std::vector<CallFrame> calls_;
  int criticalDepth_ = 0;
  uint64_t criticalCallId_ = 0;
  pc::Regs criticalCaller_;
  int criticalStateEndedBy_ = -1;  // the function that ended the critical state, or -1
  std::vector<uint16_t> resumePoints_;
  std::vector<RunningProgram> running_;
  std::vector<RunningProgram> resident_;
};

}  // namespace dos
