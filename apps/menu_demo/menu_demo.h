#pragma once
// MENUDEMO.EXE, the menu shell's test program while the shell is being built: it starts the
// shell's modules in the shell's order and then does what its command tail names, one word
// (and its argument) after another:
//   TASTEN          shows the codes ReadKey gives until Esc
//   SCHREIBEN path  creates the file and writes a line into it
//   LESEN path      opens the file and reads from it
//   OEFFNEN path    opens the file
//   FREI X          asks for the free space of drive X:
//   DRUCKEN n       writes a line to LPTn
//   VOLL            uses up the heap
//   MENUE [file] [LOKAL]  reads the menu file (ZELLMAR.MEN or `file`) as the logged-in user
//                   and shows the menus, the flags, the idle limit and the lines; LOKAL
//                   also reads the station's local menu file
//   ENDE            ends normally
//   HEAPFEHLER      ends with CrtError(-5)
//   LAUFZEITFEHLER  ends with a run-time fault (a division by zero)
//   CAPTURE n queue captures LPTn to the print queue
//   ENDCAPTURE n    ends the capture of LPTn
//   TIMEOUT n s     sets LPTn's flush timeout to s seconds
//   FLAGS n         reads LPTn's capture record
//   MAIL            sends a message to a user, as the end menu's Mail does
//   DRUCKER         the menu shell's printer assignment: CaptureStartup, then the port box
//   TOOL            the capture tool's port box
//   START           the launch: the position file read and shown on the top row, the
//                   program entries of the user's menus in a box; a pick writes the
//                   station's batch file and ends, Esc ends without one
//   SCHONER         reads the menu file's keys, installs the idle hooks and the timer tick,
//                   and waits on a menu bar over the work area (the screen saver, the clock)
//   LEISTE          the shell's start and its bar: the menu file, the bar with its pull-downs,
//                   submenus and the end menu, a pick launched; Esc on the bar ends it
// The capture words print each completion code and then the port's capture record.
// Each DOS call's carry and AX go to standard output.

#include "platform/dos/program.h"

namespace menu_demo {

constexpr const char* kFileName = "MENUDEMO.EXE";

// Its registry entry (image with the screen unit's and the critical-error handler's stubs).
dos::ProgramEntry Entry();

}  // namespace menu_demo
