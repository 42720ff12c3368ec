#pragma once
// ZELLMAR.EXE, the menu shell: identifies the station and the user, reads the menu file,
// shows the menu bar with its pull-downs and, when the user picks a program, writes the
// station's batch file and ends, so that the installation's ZM.BAT runs it and starts the
// shell again. It runs no program itself.

#include "platform/dos/program.h"

namespace menu {

constexpr const char* kZellmarFileName = "ZELLMAR.EXE";

// Its registry entry: the image with the stubs of the screen unit, the critical-error
// handler and the idle counter.
dos::ProgramEntry ZellmarEntry();

}  // namespace menu
