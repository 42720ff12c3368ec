#pragma once
// The interpreter's INT 24h answer for the programs it runs: the error, then
// "Abbrechen, Wiederholen, Ignorieren, Fehler?" with only the answers DOS allows. It talks
// through the BIOS alone (INT 10h 0Eh out, INT 16h 00h in), as a handler inside DOS must.

#include "platform/dos/dos_types.h"
#include "platform/pc/cpu.h"
#include "platform/pc/memory.h"
#include "platform/pc/regs.h"

namespace command {

// `regs` as DOS gives them to INT 24h.
dos::CriticalAnswer AskCriticalError(pc::Cpu& cpu, const pc::Memory& mem, const pc::Regs& regs);

}  // namespace command
