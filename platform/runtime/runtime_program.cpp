#include "platform/runtime/runtime_program.h"

#include "platform/dos/dos_types.h"

#include <cassert>
#include <string>

namespace runtime {

dos::ProgramImage RuntimeImage(std::vector<dos::ImageSegment> programSegments, size_t systemIndex) {
  assert(systemIndex <= programSegments.size());
  dos::ProgramImage image;
  image.segments = std::move(programSegments);
  image.segments.insert(image.segments.begin() + static_cast<std::ptrdiff_t>(systemIndex),
                        dos::ImageSegment{"SYSTEM", system_segment::kParagraphs});
  image.dataSegment = systemIndex;
  const auto stub = [&](uint16_t offset, const char* name) {
    image.stubs.push_back(dos::StubSlot{systemIndex, offset, name, pc::StubKind::kInterrupt});
  };
  stub(system_segment::kDivideErrorStub, system_stub::kDivideError);
  stub(system_segment::kCtrlBreakStub, system_stub::kCtrlBreak);
  stub(system_segment::kCtrlCStub, system_stub::kCtrlC);
  stub(system_segment::kCriticalErrorStub, system_stub::kCriticalError);
  return image;
}

pc::RoutineFn RuntimeProgram::Routine(std::string_view stub, dos::ProgramContext& context) {
  using Handler = void (Runtime::*)(pc::Regs&);
  const auto handler = [this](Handler h) -> pc::RoutineFn {
    return [this, h](pc::Regs& regs) {
      if (runtime_) (runtime_.get()->*h)(regs);
    };
  };
  if (stub == system_stub::kDivideError) return handler(&Runtime::OnDivideError);
  if (stub == system_stub::kCtrlBreak) return handler(&Runtime::OnCtrlBreak);
  if (stub == system_stub::kCtrlC) return handler(&Runtime::OnCtrlC);
  if (stub == system_stub::kCriticalError) return handler(&Runtime::OnCriticalError);

  pc::RoutineFn fn = ProgramRoutine(stub, context);
  if (!fn) return fn;
  // The stub's address is looked up at the first call (the context learns it only after
  // this returns) and kept: a resident program's hooks run at every key poll.
  return [this, name = std::string(stub), fn = std::move(fn), at = pc::FarPtr()](pc::Regs& regs) mutable {
    if (!runtime_) {
      fn(regs);
      return;
    }
    if (at.IsNull()) at = runtime_->Context().Stub(name);
    Runtime::EntryScope entry(*runtime_, at);
    fn(regs);
  };
}

pc::RoutineFn RuntimeProgram::ProgramRoutine(std::string_view, dos::ProgramContext&) { return {}; }

int RuntimeProgram::Main(dos::ProgramContext& context) {
  runtime_ = std::make_unique<Runtime>(context);
  Runtime& runtime = *runtime_;
  runtime.TakeVectors();
  {
    Runtime::RunScope scope(runtime);
    try {
      runtime.SetExitCode(static_cast<uint16_t>(Run(runtime)));
    } catch (const HaltSignal& signal) {
      // Another program's end passes on to its own Main.
      if (signal.runtime != &runtime) {
        runtime.AbandonVectors();
        throw;
      }
      // ExitCode and ErrorAddr say why.
    } catch (const dos::ProgramTermination& end) {
      // A program below this one ends: this one goes with it, and its vectors must not
      // point into memory that is about to be freed. Its own 4Ch never reaches here.
      if (end.psp != runtime.Psp()) runtime.AbandonVectors();
      throw;
    }
  }
  runtime.Finish();
}

}  // namespace runtime
