#pragma once
// PROSVA.EXE, the printer assignment as a program of its own: checks the network, then
// opens the port box over a full-screen background. Every change goes to the shell at once
// and stays after the program; nothing is kept in a file.

#include "platform/dos/program.h"

namespace prosva {

constexpr const char* kFileName = "PROSVA.EXE";

dos::ProgramEntry Entry();

}  // namespace prosva
