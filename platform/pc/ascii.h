#pragma once
// The control characters that the BIOS, DOS and the programs give a meaning.

#include <cstdint>

namespace pc::ascii {
constexpr uint8_t kCtrlC = 0x03;
constexpr uint8_t kBell = 0x07;
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kTab = 0x09;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kReturn = 0x0D;
constexpr uint8_t kCtrlZ = 0x1A;
constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kSpace = 0x20;
constexpr uint8_t kDelete = 0x7F;
}  // namespace pc::ascii
