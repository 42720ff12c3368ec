#pragma once

#include "platform/pc/machine.h"

namespace bios {

// INT 10h: text modes, cursor, characters, teletype, blink.
void InstallVideoBios(pc::Machine& machine);
// Sets the data area and the adapter for a mode, as INT 10h 00h does (also at boot).
void SetVideoMode(pc::Machine& machine, uint8_t mode, bool clear);

}  // namespace bios
