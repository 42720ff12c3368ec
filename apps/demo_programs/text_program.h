#pragma once
// TEXT.EXE, the demo's stand-in for a word processor: it shows where the menu's batch file
// brought it (its path, the file name it was given, the current directory) and ends on a key.

#include "platform/dos/program.h"

namespace demo_programs {

constexpr const char* kTextFileName = "TEXT.EXE";

dos::ProgramEntry TextEntry();

}  // namespace demo_programs
