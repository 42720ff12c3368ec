#pragma once
// The program segment prefix: the first 256 bytes of a program's block, a process in DOS.

#include <array>
#include <cstdint>

#include "platform/pc/bytes.h"
#include "platform/pc/far_ptr.h"

namespace dos {

constexpr uint16_t kPspParagraphs = 16;
constexpr uint8_t kDefaultHandleCount = 20;
constexpr uint8_t kClosedHandle = 0xFF;

struct Psp {
  std::array<uint8_t, 2> int20;        // 00h: CD 20
  pc::Le16 topSegment;                 // 02h: first segment beyond the block
  uint8_t reserved04;
  std::array<uint8_t, 5> farCall;      // 05h: the CP/M entry
  pc::FarPtrField terminate;           // 0Ah: INT 22h at the start
  pc::FarPtrField ctrlBreak;           // 0Eh: INT 23h
  pc::FarPtrField criticalError;       // 12h: INT 24h
  pc::Le16 parent;                     // 16h
  std::array<uint8_t, 20> handles;     // 18h: the job file table
  pc::Le16 environment;                // 2Ch
  pc::FarPtrField savedStack;          // 2Eh
  pc::Le16 handleCount;                // 32h
  pc::FarPtrField handleTable;         // 34h
  pc::FarPtrField previousPsp;         // 38h
  std::array<uint8_t, 0x14> reserved3C;
  std::array<uint8_t, 3> dosCall;      // 50h: INT 21h, RETF
  std::array<uint8_t, 9> reserved53;
  std::array<uint8_t, 16> fcb1;        // 5Ch
  std::array<uint8_t, 20> fcb2;        // 6Ch
  uint8_t tailLength;                  // 80h: the command tail, also the default DTA
  std::array<uint8_t, 127> tail;
};
static_assert(sizeof(Psp) == 256);

// A memory control block: the paragraph before every block.
struct Mcb {
  uint8_t type;          // 'M', or 'Z' for the last
  pc::Le16 owner;        // PSP of the owner; 0 = free; 8 = DOS
  pc::Le16 size;         // paragraphs, not counting the MCB
  std::array<uint8_t, 3> reserved;
  std::array<uint8_t, 8> name;  // DOS 4+: the owner's name, zero-padded
};
static_assert(sizeof(Mcb) == 16);

constexpr uint8_t kMcbMiddle = 'M';
constexpr uint8_t kMcbLast = 'Z';
constexpr uint16_t kOwnerFree = 0;
constexpr uint16_t kOwnerDos = 8;

}  // namespace dos
