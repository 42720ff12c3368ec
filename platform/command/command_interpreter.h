#pragma once
// COMMAND.COM, the command interpreter, as a registered DOS program.

#include <functional>
#include <string_view>

#include "platform/dos/program.h"

namespace command {

constexpr std::string_view kFileName = "COMMAND.COM";

// What the host that started the machine learns from the interpreter.
struct InterpreterHooks {
  // The command of a /C line (not one of a batch file it started) was not found.
  std::function<void()> commandNotFound;
};

// Registers COMMAND.COM (its file still has to be on a drive).
void RegisterCommandInterpreter(dos::ProgramRegistry& registry, InterpreterHooks hooks = {});

}  // namespace command
