#pragma once
// The programs a workstation knows: the command interpreter, the stand-in's utilities and
// the suite's programs, registered with DOS's loader.

#include "platform/dos/program.h"

namespace workstation {

void RegisterPrograms(dos::ProgramRegistry& registry);

}  // namespace workstation
