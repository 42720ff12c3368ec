#pragma once
// LOGIN and LOGOUT, the programs on a file server's SYS volume that attach a workstation,
// log it in and out, and the stand-in's own test programs.

#include <filesystem>

#include "platform/dos/program.h"

namespace utilities {

inline constexpr char kLoginFile[] = "LOGIN.EXE";
inline constexpr char kLogoutFile[] = "LOGOUT.EXE";
// The expanded memory check; registered, but on no drive of the demo.
inline constexpr char kEmsCheckFile[] = "EMSCHECK.EXE";
// Prints its command tail; registered, but on no drive of the demo.
inline constexpr char kTailRecorderFile[] = "TAILREC.EXE";
inline constexpr int kTailRecorderStatus = 5;

// Exit statuses.
inline constexpr int kSuccess = 0;
inline constexpr int kRefused = 1;
inline constexpr int kUsage = 2;
inline constexpr int kNoShell = 3;
inline constexpr int kNoServer = 4;

void RegisterUtilities(dos::ProgramRegistry& registry);
// LOGIN\LOGIN.EXE, PUBLIC\LOGIN.EXE and PUBLIC\LOGOUT.EXE below the SYS volume's folder.
void WriteUtilityFiles(const std::filesystem::path& sysVolume);

}  // namespace utilities
