#pragma once
// The run-time support every program of the suite is built on, as a DOS compiler's run-time
// library gives it: program end with an exit chain, run-time errors and their report, the
// heap, I/O checking, the vectors it takes, and its Ctrl+C, Ctrl+Break, divide-error and
// critical-error handlers. One Runtime per running program; it reaches DOS only through
// INT 21h.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos/program.h"
#include "platform/pc/far_ptr.h"
#include "platform/pc/regs.h"
#include "platform/runtime/heap.h"

namespace dos {
class Dos;
}

namespace runtime {

// Run-time error numbers (DOS error numbers below 100 pass through as they are).
namespace rte {
constexpr uint16_t kDiskRead = 100;
constexpr uint16_t kDiskWrite = 101;
constexpr uint16_t kFileNotAssigned = 102;
constexpr uint16_t kFileNotOpen = 103;
constexpr uint16_t kNotOpenForInput = 104;
constexpr uint16_t kNotOpenForOutput = 105;
constexpr uint16_t kCriticalBase = 150;  // + the critical error's code
constexpr uint16_t kDivisionByZero = 200;
constexpr uint16_t kHeapOverflow = 203;
constexpr uint16_t kInvalidPointer = 204;
}  // namespace rte

constexpr uint8_t kBreakExitCode = 255;

enum class HeapErrorMode { kRunError, kReturnNull };

class Runtime;
using ExitHandler = std::function<void(Runtime&)>;

// Unwinds a halting program to its own RuntimeProgram::Main (or, raised in an exit handler,
// to its exit chain). Program code never catches it; every other program's frames let it pass.
struct HaltSignal {
  const Runtime* runtime;
};

class Runtime {
 public:
  explicit Runtime(const dos::ProgramContext& context);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  const dos::ProgramContext& Context() const { return context_; }
  pc::Cpu& Cpu() { return context_.cpu; }
  pc::Memory& Mem() { return context_.mem; }
  uint16_t Psp() const { return context_.psp; }
  // Where the image put the SYSTEM segment (its stubs sit there).
  uint16_t SystemSegment() const { return systemSegment_; }

  // INT 21h as the runtime's own calls make it: a Ctrl+Break noted since is acted on first.
  void Int21(pc::Regs& regs);

  // Ending. Halt and RunError end this program, wherever they are raised: they unwind to
  // its Main when that is its innermost frame (ending any program started since on the
  // way), else end it in place; then the exit chain, the vectors put back, the report of
  // a run-time error that is still set, and INT 21h 4Ch for this program's PSP.
  [[noreturn]] void Halt(uint16_t code = 0);
  // At the address of the routine stub the program was entered through (0000:0000 in Main).
  [[noreturn]] void RunError(uint16_t number);
  // At an absolute address; reported relative to the program's first segment.
  [[noreturn]] void RunError(uint16_t number, pc::FarPtr address);
  // Runs `fn` as a resumed part of the program, such as a resident copy's pop-up: a Halt
  // or run-time error inside runs the exit chain (and reports a run-time error) and comes
  // back here instead of ending the program, so that the caller can finish the pop-up.
  // False when fn was ended that way.
  bool RunResumable(const std::function<void()>& fn);
  // The new handler runs first; when it returns, the one it displaced runs.
  void AddExitHandler(ExitHandler handler);
  uint16_t ExitCode() const { return exitCode_; }
  void SetExitCode(uint16_t code) { exitCode_ = code; }
  // Relative to the program's first segment; empty when no run-time error is pending.
  std::optional<pc::FarPtr> ErrorAddr() const { return errorAddr_; }
  void ClearErrorAddr() { errorAddr_.reset(); }
  // The address a run-time error raised now would report (relative).
  pc::FarPtr CurrentErrorAddr() const;

  // Integer division through the processor's rules: a zero divisor (or a quotient that
  // does not fit) raises INT 00h.
  int32_t Divide(int32_t dividend, int32_t divisor);
  int32_t Remainder(int32_t dividend, int32_t divisor);

  // Ctrl+Break (INT 1Bh) comes inside the keyboard interrupt, where nothing may end; the
  // handler notes it and the program ends at the runtime's next DOS call or CheckBreak.
  void SetBreakEnabled(bool on) { breakEnabled_ = on; }
  bool BreakEnabled() const { return breakEnabled_; }
  void CheckBreak();

  // The vectors taken at the start: exchanged with the current ones (around an EXEC), or
  // put back at once.
  void SwapVectors();
  void RestoreVectors();
  bool VectorsSwapped() const { return swapped_; }
  // The program's frames are unwound by another program's end: the vectors taken at the
  // start go back at once, without DOS (nothing of this program runs any more).
  void AbandonVectors();

  // Heap.
  pc::FarPtr HeapOrg() const { return heap_.Org(); }
  pc::FarPtr HeapPtr() const { return heap_.Ptr(); }
  pc::FarPtr HeapEnd() const { return heap_.End(); }
  uint32_t MemAvail() const { return heap_.MemAvail(); }
  uint32_t MaxAvail() const { return heap_.MaxAvail(); }
  pc::FarPtr GetMem(uint32_t bytes);
  void FreeMem(pc::FarPtr block, uint32_t bytes);
  void SetHeapError(HeapErrorMode mode) { heapError_ = mode; }
  // A paragraph between HeapPtr and the end of the program's block; false when refused.
  bool SetHeapEnd(uint16_t segment);
  // Gives the memory above HeapEnd back to DOS (INT 21h 4Ah); 0 or the DOS error.
  uint16_t ShrinkBlockToHeap();

  // I/O checking: on, an I/O error is a run-time error; off, it waits in IoResult and the
  // file operations do nothing until it has been read.
  void SetIoChecking(bool on) { ioChecking_ = on; }
  bool IoChecking() const { return ioChecking_; }
  uint16_t IoResult();
  // For the file types: an operation is skipped while an unread error waits.
  bool IoPending() const { return ioResult_ != 0; }
  void IoError(uint16_t number);

  // Memory in the SYSTEM segment that the runtime's DOS calls pass data in.
  pc::FarPtr PathArea() const;
  pc::FarPtr TransferArea() const;

  // The handlers behind the SYSTEM stubs.
  void OnDivideError(pc::Regs& regs);
  void OnCtrlBreak(pc::Regs& regs);
  void OnCtrlC(pc::Regs& regs);
  void OnCriticalError(pc::Regs& regs);

  // Driven by RuntimeProgram.
  void TakeVectors();
  [[noreturn]] void Finish();
  // The program runs (Halt unwinds) while a RunScope lives.
  class RunScope {
   public:
    explicit RunScope(Runtime& runtime);
    ~RunScope() { runtime_.running_ = false; }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

   private:
    Runtime& runtime_;
  };
  // The program was entered through the stub at `stub` while an EntryScope lives.
  class EntryScope {
   public:
    EntryScope(Runtime& runtime, pc::FarPtr stub) : runtime_(runtime) {
      runtime_.entries_.push_back(stub);
    }
    ~EntryScope() { runtime_.entries_.pop_back(); }
    EntryScope(const EntryScope&) = delete;
    EntryScope& operator=(const EntryScope&) = delete;

   private:
    Runtime& runtime_;
  };

 private:
  struct SavedVector {
    uint8_t vector;
    pc::FarPtr original;  // as it was at the start
    pc::FarPtr saved;     // what SwapVectors puts in next
  };

  [[noreturn]] void End();
  pc::FarPtr Relative(pc::FarPtr address) const;
  pc::FarPtr GetVector(uint8_t vector);
  void SetVector(uint8_t vector, pc::FarPtr target);
  void RunExitChain();
  uint16_t BlockEndSegment() const;

  dos::ProgramContext context_;
  dos::Dos& dos_;
  Heap heap_;
  HeapErrorMode heapError_ = HeapErrorMode::kRunError;
  std::vector<ExitHandler> exitChain_;  // the head is at the back
  uint16_t exitCode_ = 0;
  std::optional<pc::FarPtr> errorAddr_;
  std::vector<pc::FarPtr> entries_;
  std::vector<SavedVector> vectors_;
  bool swapped_ = false;
  bool breakEnabled_ = true;
  bool breakPending_ = false;
  bool ioChecking_ = true;
  uint16_t ioResult_ = 0;
  bool running_ = false;
  size_t mainDepth_ = 0;  // DOS's end frames when Main began
  uint16_t systemSegment_ = 0;
  bool inExitChain_ = false;
  bool ending_ = false;
  int resumable_ = 0;
};

}  // namespace runtime
