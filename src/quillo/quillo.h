#pragma once
// QUILLO.EXE, the login front end: picks a file server from the list, asks for the user
// name and starts the configured login program through the command interpreter.

#include <cstdint>

#include "platform/dos/program.h"

namespace quillo {

constexpr const char* kFileName = "QUILLO.EXE";
constexpr const char* kConfigFileName = "QUILLO.CFG";

// The block beyond the image, fixed so that the interpreter and the login program find the
// rest of memory free: the heap, the data area (the EXEC parameter block and its strings)
// and the stack reserve at the top.
constexpr uint16_t kExtraParagraphs = 1603;
constexpr uint16_t kStackParagraphs = 8192 / 16;
constexpr uint16_t kDataParagraphs = 32;

dos::ProgramEntry Entry();

}  // namespace quillo
