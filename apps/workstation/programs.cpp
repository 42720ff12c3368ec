/*
 * Fills a registry with the command interpreter, the utilities and the entries of the demo and
 * suite programs, so that a session can start them by name. It keeps no state of its own; main
 * calls it once, between booting the session and running the first command.
 */
#include "apps/workstation/programs.h"

#include "apps/crt_demo/crt_demo.h"
#include "apps/demo_programs/demo_programs.h"
#include "apps/menu_demo/menu_demo.h"
#include "platform/command/command_interpreter.h"
#include "platform/utilities/utilities.h"
#include "src/menu/zellmar.h"
#include "src/quillo/quillo.h"
#include "src/prosva/prosva_main.h"
#include "src/prosva/prosvatsr.h"
#include "src/prosva/swaptest.h"
#include "src/stavin/stavin.h"

namespace workstation {

void RegisterPrograms(dos::ProgramRegistry& registry, command::InterpreterHooks hooks) {
  // The hooks are moved on to the interpreter and must not be used after this line.
  command::RegisterCommandInterpreter(registry, std::move(hooks));
  utilities::RegisterUtilities(registry);
  registry.Register(crt_demo::Entry());
  registry.Register(menu_demo::Entry());
  registry.Register(menu::ZellmarEntry());
  for (dos::ProgramEntry& entry : demo_programs::Entries()) registry.Register(std::move(entry));
  registry.Register(quillo::Entry());
  registry.Register(stavin::Entry());
  registry.Register(prosva::Entry());
  registry.Register(prosva::TsrEntry());
  // The swap kernel's test program: on the drives only where a session puts it.
  registry.Register(prosva::SwapTestEntry());
}

}  // namespace workstation
