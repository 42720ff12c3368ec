#pragma once
// What a program knows of its own file and environment, read as a DOS program reads them:
// from the environment block its PSP points at (the program path follows the strings from
// DOS 3.0 on). Also the hexadecimal forms of the fault reports.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/pc/far_ptr.h"
#include "platform/pc/memory.h"

namespace screen {

// The path the program was started under; empty when DOS gave none (before 3.0).
std::string ProgramPath(const pc::Memory& mem, uint16_t psp);
// The value of NAME=value in the program's environment, or empty.
std::string EnvironmentValue(const pc::Memory& mem, uint16_t psp, std::string_view name);

// Parts of a DOS path: "C:\APPS\" / "STAVIN.EXE" / "STAVIN".
std::string DirectoryPart(std::string_view path);
std::string FileNamePart(std::string_view path);
std::string BaseNamePart(std::string_view path);

// Four upper-case hex digits; segment:offset as two such groups.
std::string HexWord(uint16_t value);
std::string HexPointer(pc::FarPtr pointer);

}  // namespace screen
