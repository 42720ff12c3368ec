#pragma once
// The SYSTEM segment of every program built on the run-time support: the stubs of the
// runtime's interrupt handlers at fixed offsets, and the memory its DOS calls pass data in.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/dos/program.h"

namespace runtime {

namespace system_segment {
constexpr uint16_t kDivideErrorStub = 0x0000;    // INT 00h
constexpr uint16_t kCtrlBreakStub = 0x0008;      // INT 1Bh
constexpr uint16_t kCtrlCStub = 0x0010;          // INT 23h
constexpr uint16_t kCriticalErrorStub = 0x0018;  // INT 24h
constexpr uint16_t kPathArea = 0x0040;           // an ASCIIZ file name
constexpr uint16_t kPathAreaSize = 0x0080;
constexpr uint16_t kTransferArea = 0x0100;       // what a read or write moves, in pieces
constexpr uint16_t kTransferAreaSize = 0x0400;
constexpr uint16_t kParagraphs = (kTransferArea + kTransferAreaSize) / 16;
}  // namespace system_segment

// Stub names in the SYSTEM segment.
namespace system_stub {
constexpr const char* kDivideError = "SYSTEM.INT00";
constexpr const char* kCtrlBreak = "SYSTEM.INT1B";
constexpr const char* kCtrlC = "SYSTEM.INT23";
constexpr const char* kCriticalError = "SYSTEM.INT24";
}  // namespace system_stub

// The index of the first segment a program declares after SYSTEM, where SYSTEM comes first.
constexpr size_t kFirstProgramSegment = 1;

// A load image of the program's own segments with SYSTEM among them: first unless the
// program names the index it goes to (a program that needs its own code at the start of
// the image, right after the PSP). Segments from that index on move one up. A program
// adds its stubs (with the segment indices of the result) to the result.
dos::ProgramImage RuntimeImage(std::vector<dos::ImageSegment> programSegments = {},
                               size_t systemIndex = 0);

}  // namespace runtime
