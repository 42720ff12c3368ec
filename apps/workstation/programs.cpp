#include "apps/workstation/programs.h"

#include "platform/command/command_interpreter.h"

namespace workstation {

void RegisterPrograms(dos::ProgramRegistry& registry) {
  command::RegisterCommandInterpreter(registry);
}

}  // namespace workstation
