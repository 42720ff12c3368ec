#pragma once
// SWAPTEST.EXE: a test program for the swap kernel, a second program on the resident manager
// beside PROSVATS. The first start goes resident with the hotkey Ctrl+Alt+T; the pop-up shows a
// one-line box, checks a pattern on its heap and waits for Esc (F10 ends the program
// inside the pop-up, as a fatal error would). A second start removes the
// resident copy. "/NOEMS" and "/NOXMS" in the command tail keep the image out of that kind
// of storage, "/RESERVE=n" keeps n KB (1 to 512, default 16) free in it for the pop-up;
// SWAPPATH names the folder of the swap files (default C:\). In the pop-up, S writes a
// new small file in the current directory and deletes it, and the box shows how that went.

#include "platform/dos/program.h"

namespace prosva {

constexpr const char* kSwapTestFileName = "SWAPTEST.EXE";
constexpr const char* kSwapTestName = "SWAPTEST";
constexpr uint16_t kSwapTestHotkey = 0x0C14;  // Ctrl+Alt, the T key
// Free heap kept in the image for the pop-up, in paragraphs.
constexpr uint16_t kSwapTestReserve = 0x0400;
constexpr uint16_t kSwapTestPatternBytes = 4096;

dos::ProgramEntry SwapTestEntry();

}  // namespace prosva
