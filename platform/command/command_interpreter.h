#pragma once
// COMMAND.COM, the command interpreter, as a registered DOS program.

#include <string_view>

#include "platform/dos/program.h"

namespace command {

constexpr std::string_view kFileName = "COMMAND.COM";

// Registers COMMAND.COM (its file still has to be on a drive).
void RegisterCommandInterpreter(dos::ProgramRegistry& registry);

}  // namespace command
