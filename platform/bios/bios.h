#pragma once
// The PC BIOS of the virtual machine: the data area at 0040h and the services INT 08h-13h,
// 15h and 16h, with the defaults of INT 1Bh and 1Ch.

#include "platform/pc/machine.h"

namespace bios {

// Fills the BIOS data area from the machine options and points the BIOS vectors at their
// ROM stubs. Call once, right after the machine is made.
void InstallBios(pc::Machine& machine);

// The keyboard part: INT 09h (scan codes to the buffer) and INT 16h. Called by InstallBios;
// sets up the keyboard fields of the data area itself.
void InstallKeyboardBios(pc::Machine& machine);

}  // namespace bios
