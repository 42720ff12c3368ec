#pragma once
// A program built on the run-time support: Main makes the program's Runtime, takes the
// vectors, runs the program and ends it the way the runtime ends every program.

#include <memory>
#include <string_view>

#include "platform/dos/program.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/system_image.h"

namespace runtime {

class RuntimeProgram : public dos::Program {
 public:
  // The SYSTEM stubs, then the program's own (ProgramRoutine). A fault inside one of the
  // program's routines reports that routine's stub as its address.
  pc::RoutineFn Routine(std::string_view stub, dos::ProgramContext& context) final;
  // Never returns: the end is INT 21h 4Ch.
  int Main(dos::ProgramContext& context) final;
  // A look from outside at a copy that stays resident (its heap, say); null before Main.
  const Runtime* InspectRuntime() const { return runtime_.get(); }

 protected:
  // The program; the result is its exit code.
  virtual int Run(Runtime& runtime) = 0;
  // The routine behind one of the program's own stubs.
  virtual pc::RoutineFn ProgramRoutine(std::string_view stub, dos::ProgramContext& context);
  // The program's Runtime for its routines; null before Main.
  Runtime* GetRuntime() { return runtime_.get(); }

 private:
  std::unique_ptr<Runtime> runtime_;
};

}  // namespace runtime
