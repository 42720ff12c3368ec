#include "platform/runtime/runtime.h"

#include <array>
#include <limits>

#include "platform/dos/dos.h"
#include "platform/dos/psp.h"
#include "platform/pc/fault.h"
#include "platform/runtime/report.h"
#include "platform/runtime/system_image.h"

namespace runtime {

namespace {
// The vectors a DOS compiler's run-time library takes at the start and puts back at the end.
// 34h-3Fh are the floating-point emulator's, 75h the coprocessor's error interrupt.
constexpr std::array<uint8_t, 18> kTakenVectors = {0x00, 0x02, 0x1B, 0x23, 0x24, 0x34,
                                                   0x35, 0x36, 0x37, 0x38, 0x39, 0x3A,
                                                   0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x75};
constexpr uint8_t kDivideErrorVector = 0x00;
constexpr uint8_t kCtrlBreakVector = 0x1B;
constexpr uint8_t kCtrlCVector = 0x23;
constexpr uint8_t kCriticalErrorVector = 0x24;
constexpr uint8_t kDosVector = 0x21;

constexpr uint8_t kSetVector = 0x25;
constexpr uint8_t kGetVector = 0x35;
constexpr uint8_t kResizeBlock = 0x4A;
constexpr uint8_t kExit = 0x4C;
constexpr uint8_t kSetPsp = 0x50;
// Functions below this one are the FCB-era calls, which report failure as AL = FFh.
constexpr uint8_t kFirstHandleFunction = 0x39;
constexpr uint16_t kOldStyleFailure = 0xFFFF;
constexpr uint16_t kLowByte = 0x00FF;
}  // namespace

Runtime::Runtime(const dos::ProgramContext& context)
    : context_(context),
      dos_(context.dos),
      heap_(context.ImageEnd(), context.BlockEnd()),
      systemSegment_(context.Stub(system_stub::kDivideError).Segment()) {}

Runtime::RunScope::RunScope(Runtime& runtime) : runtime_(runtime) {
  runtime_.running_ = true;
  runtime_.mainDepth_ = runtime_.dos_.EndFrameDepth();
}

void Runtime::Int21(pc::Regs& regs) {
  CheckBreak();
  Cpu().Int(kDosVector, regs);
}

void Runtime::Halt(uint16_t code) {
  exitCode_ = code;
  errorAddr_.reset();
  End();
}

void Runtime::RunError(uint16_t number) {
  exitCode_ = number;
  errorAddr_ = CurrentErrorAddr();
  End();
}

void Runtime::RunError(uint16_t number, pc::FarPtr address) {
  exitCode_ = number;
  errorAddr_ = address.IsNull() ? pc::FarPtr() : Relative(address);
  End();
}

namespace {
// Unwinds an ended resumable run to its RunResumable.
struct ResumeSignal {
  const Runtime* runtime;
};
}  // namespace

bool Runtime::RunResumable(const std::function<void()>& fn) {
  ++resumable_;
  struct Leave {
    int& depth;
    ~Leave() { --depth; }
  } leave{resumable_};
  try {
    fn();
  } catch (const ResumeSignal& signal) {
    if (signal.runtime != this) throw;
    return false;
  }
  return true;
}

void Runtime::End() {
  if (inExitChain_) throw HaltSignal{this};
  if (resumable_ > 0 && !ending_) {
    {
      ending_ = true;
      struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
      } leave{ending_};
      RunExitChain();
      if (errorAddr_) ReportWriter(*this).Write(FormatRunErrorReport(exitCode_, *errorAddr_));
      errorAddr_.reset();
    }
    throw ResumeSignal{this};
  }
  // Main is the innermost frame that may catch this program's end: unwind to it.
  if (running_ && !dos_.HasEndFrameSince(context_.psp, mainDepth_)) throw HaltSignal{this};
  // Nothing of Main is on the host stack (a resident routine), or the program was resumed
  // since (a pop-up): end here, as a DOS compiler's library does on the program's own stack.
  Finish();
}

void Runtime::AddExitHandler(ExitHandler handler) { exitChain_.push_back(std::move(handler)); }

pc::FarPtr Runtime::CurrentErrorAddr() const {
  return entries_.empty() ? pc::FarPtr() : Relative(entries_.back());
}

pc::FarPtr Runtime::Relative(pc::FarPtr address) const {
  const auto first = static_cast<uint16_t>(context_.psp + dos::kPspParagraphs);
  return pc::FarPtr(static_cast<uint16_t>(address.Segment() - first), address.Offset());
}

int32_t Runtime::Divide(int32_t dividend, int32_t divisor) {
  if (divisor == 0 || (dividend == std::numeric_limits<int32_t>::min() && divisor == -1)) {
    pc::Regs regs;
    Cpu().Int(kDivideErrorVector, regs);
    // A handler that returns (the vectors are swapped out) leaves the quotient 0.
    return 0;
  }
  return dividend / divisor;
}

int32_t Runtime::Remainder(int32_t dividend, int32_t divisor) {
  if (divisor == 0 || (dividend == std::numeric_limits<int32_t>::min() && divisor == -1)) {
    pc::Regs regs;
    Cpu().Int(kDivideErrorVector, regs);
    return 0;
  }
  return dividend % divisor;
}

void Runtime::CheckBreak() {
  if (!breakPending_ || !breakEnabled_ || ending_) return;
  breakPending_ = false;
  Halt(kBreakExitCode);
}

pc::FarPtr Runtime::GetVector(uint8_t vector) {
  pc::Regs regs;
  regs.SetAH(kGetVector);
  regs.SetAL(vector);
  Cpu().Int(kDosVector, regs);
  return pc::FarPtr(regs.es, regs.bx);
}

void Runtime::SetVector(uint8_t vector, pc::FarPtr target) {
  pc::Regs regs;
  regs.SetAH(kSetVector);
  regs.SetAL(vector);
  regs.ds = target.Segment();
  regs.dx = target.Offset();
  Cpu().Int(kDosVector, regs);
}

void Runtime::TakeVectors() {
  vectors_.clear();
  for (uint8_t v : kTakenVectors) {
    const pc::FarPtr now = GetVector(v);
    vectors_.push_back(SavedVector{v, now, now});
  }
  SetVector(kDivideErrorVector, context_.Stub(system_stub::kDivideError));
  SetVector(kCtrlBreakVector, context_.Stub(system_stub::kCtrlBreak));
  SetVector(kCtrlCVector, context_.Stub(system_stub::kCtrlC));
  SetVector(kCriticalErrorVector, context_.Stub(system_stub::kCriticalError));
}

void Runtime::SwapVectors() {
  for (SavedVector& v : vectors_) {
    const pc::FarPtr now = GetVector(v.vector);
    SetVector(v.vector, v.saved);
    v.saved = now;
  }
  swapped_ = !swapped_;
}

void Runtime::RestoreVectors() {
  for (SavedVector& v : vectors_) {
    if (!swapped_) v.saved = GetVector(v.vector);
    SetVector(v.vector, v.original);
  }
  swapped_ = true;
}

void Runtime::AbandonVectors() {
  for (const SavedVector& v : vectors_) Cpu().SetVector(v.vector, v.original);
  swapped_ = false;
}

pc::FarPtr Runtime::GetMem(uint32_t bytes) {
  if (const auto block = heap_.Allocate(bytes)) return *block;
  if (heapError_ == HeapErrorMode::kReturnNull) return {};
  RunError(rte::kHeapOverflow);
}

void Runtime::FreeMem(pc::FarPtr block, uint32_t bytes) {
  if (!heap_.Release(block, bytes)) RunError(rte::kInvalidPointer);
}

uint16_t Runtime::BlockEndSegment() const {
  const auto& mcb = context_.mem.View<dos::Mcb>(pc::Linear(static_cast<uint16_t>(context_.psp - 1), 0));
  return static_cast<uint16_t>(context_.psp + mcb.size.Get());
}

bool Runtime::SetHeapEnd(uint16_t segment) {
  if (segment > BlockEndSegment()) return false;
  return heap_.SetEnd(segment);
}

uint16_t Runtime::ShrinkBlockToHeap() {
  pc::Regs regs;
  regs.SetAH(kResizeBlock);
  regs.es = context_.psp;
  regs.bx = static_cast<uint16_t>(heap_.EndSegment() - context_.psp);
  Int21(regs);
  return regs.Carry() ? regs.ax : 0;
}

uint16_t Runtime::IoResult() {
  const uint16_t result = ioResult_;
  ioResult_ = 0;
  return result;
}

void Runtime::IoError(uint16_t number) {
  if (ioChecking_) RunError(number);
  if (ioResult_ == 0) ioResult_ = number;
}

pc::FarPtr Runtime::PathArea() const { return pc::FarPtr(SystemSegment(), system_segment::kPathArea); }

pc::FarPtr Runtime::TransferArea() const {
  return pc::FarPtr(SystemSegment(), system_segment::kTransferArea);
}

void Runtime::OnDivideError(pc::Regs&) { RunError(rte::kDivisionByZero); }

void Runtime::OnCtrlBreak(pc::Regs&) {
  if (breakEnabled_) breakPending_ = true;
}

void Runtime::OnCtrlC(pc::Regs&) {
  // While the report is written nothing may end the program a second time.
  if (ending_ && !inExitChain_) return;
  Halt(kBreakExitCode);
}

void Runtime::OnCriticalError(pc::Regs& regs) {
  pc::Regs result = dos_.CriticalErrorCaller();
  result.ax = result.AH() < kFirstHandleFunction
                  ? kOldStyleFailure
                  : static_cast<uint16_t>(rte::kCriticalBase + (regs.di & kLowByte));
  result.SetCarry(true);
  dos_.ReturnToCaller(result);
}

void Runtime::RunExitChain() {
  inExitChain_ = true;
  // Whatever leaves the chain (a handler that resumes elsewhere, a stopped machine), the
  // next end finds the runtime whole.
  struct Leave {
    bool& flag;
    ~Leave() { flag = false; }
  } leave{inExitChain_};
  while (!exitChain_.empty()) {
    ExitHandler handler = std::move(exitChain_.back());
    exitChain_.pop_back();
    // A Halt or run-time error inside a handler sets ExitCode and ErrorAddr; the chain
    // goes on with the handler it displaced.
    try {
      handler(*this);
    } catch (const HaltSignal& signal) {
      if (signal.runtime != this) throw;
    }
  }
}

void Runtime::Finish() {
  ending_ = true;
  struct Leave {
    bool& flag;
    ~Leave() { flag = false; }
  } leave{ending_};
  RunExitChain();
  for (const SavedVector& v : vectors_) SetVector(v.vector, v.original);
  swapped_ = false;
  if (errorAddr_) ReportWriter(*this).Write(FormatRunErrorReport(exitCode_, *errorAddr_));
  pc::Regs regs;
  // The end is this program's, also when it was raised while another one was current
  // (a pop-up that did not switch, a hook called while a child runs).
  if (dos_.CurrentPsp() != context_.psp) {
    regs.SetAH(kSetPsp);
    regs.bx = context_.psp;
    Cpu().Int(kDosVector, regs);
  }
  regs.ax = static_cast<uint16_t>((kExit << 8) | (exitCode_ & kLowByte));
  Cpu().Int(kDosVector, regs);
  pc::RaiseFault("INT 21h 4Ch returned to program %04Xh", context_.psp);
}

}  // namespace runtime
