#pragma once
// The programs a workstation knows: the command interpreter, the stand-in's utilities and
// the suite's programs, registered with DOS's loader.

#include "platform/command/command_interpreter.h"
#include "platform/dos/program.h"

namespace workstation {

void RegisterPrograms(dos::ProgramRegistry& registry, command::InterpreterHooks hooks = {});

}  // namespace workstation
