#pragma once
// PROSVATS.EXE, the capture tool as a resident program: the first start checks the network,
// registers Ctrl+Alt+P, puts its image into swap storage and stays with only the swap
// kernel in memory; every press of the hotkey opens the capture dialog over the interrupted
// program. A second start removes the resident copy.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/program.h"

namespace prosva {

constexpr const char* kTsrFileName = "PROSVATS.EXE";
constexpr uint16_t kTsrHotkey = 0x0C19;  // Ctrl+Alt, the P key
// Free heap kept inside the swapped image for the pop-up, in paragraphs (64 KB).
constexpr uint16_t kSwapReserve = 4096;
constexpr size_t kSwapPathMax = 80;
constexpr const char* kSwapFile1 = "PROSVA.SW1";
constexpr const char* kSwapFile2 = "PROSVA.SW2";

inline constexpr std::string_view kInstalledText = "Programm resident geladen, HotKey: <CTRL> <ALT> <P>";
inline constexpr std::string_view kRemovedText = "Programm vom Speicher entfernt!";
inline constexpr std::string_view kNotRemovedText = "Programm kann nicht vom Speicher entfernt werden!";
inline constexpr std::string_view kHooksFailedText = "TSR-Manager kann nicht installiert werden";

dos::ProgramEntry TsrEntry();

// SWAPPATH as the program reads it: upper case with a closing backslash; "C:\" when unset.
// Made absolute with the drive and directory current at installation, so that a CD before
// the hotkey cannot move the swap files.
std::string NormalSwapPath(std::string value);

}  // namespace prosva
