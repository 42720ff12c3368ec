#pragma once
// STAVIN.EXE: prints the logged-in user's name, bindery object id and the node address text
// to standard output, the values an administrator needs for the menu file.

#include "platform/dos/program.h"

namespace stavin {

constexpr const char* kFileName = "STAVIN.EXE";

dos::ProgramEntry Entry();

}  // namespace stavin
