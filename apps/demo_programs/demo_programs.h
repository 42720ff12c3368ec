#pragma once
// The demo's stand-ins for the programs behind the menu entries (TEXT, CALC, DM, FIBU, SCAN):
// each shows where the menu's batch file brought it (its path, the command tail it was given,
// the current directory) and ends on a key.

#include <array>
#include <string_view>
#include <vector>

#include "platform/dos/program.h"
#include "platform/pc/cp437.h"

namespace demo_programs {

using namespace pc::literals;

struct DemoProgram {
  std::string_view fileName;
  std::string_view title;  // the first line it shows, in code page 437
};

inline constexpr std::array<DemoProgram, 5> kPrograms{{
    {"TEXT.EXE", "TEXT - die Textverarbeitung der Vorführung"_cp437},
    {"CALC.EXE", "CALC - die Tabellenkalkulation der Vorführung"_cp437},
    {"DM.EXE", "DM - der Dateimanager der Vorführung"_cp437},
    {"FIBU.EXE", "FIBU - die Finanzbuchhaltung der Vorführung"_cp437},
    {"SCAN.EXE", "SCAN - das Scannerprogramm der Vorführung"_cp437},
}};

inline constexpr const char* kTextFileName = "TEXT.EXE";

dos::ProgramEntry Entry(const DemoProgram& program);
// One entry for each of kPrograms.
std::vector<dos::ProgramEntry> Entries();
dos::ProgramEntry TextEntry();

}  // namespace demo_programs
