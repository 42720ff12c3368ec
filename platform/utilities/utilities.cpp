/*
 * Adds the utility programs to a registry and writes files for LOGIN and LOGOUT below a SYS
 * folder, with the contents the registry gives for each name.
 */
#include "platform/utilities/utilities.h"

#include <fstream>

#include "platform/utilities/programs.h"

namespace utilities {

namespace {

void WriteProgram(const std::filesystem::path& folder, const char* fileName) {
  // A folder that already exists is accepted, so PUBLIC can be written to twice; an existing file
  // is replaced.
  std::filesystem::create_directories(folder);
  std::ofstream out(folder / fileName, std::ios::binary);
  out << dos::ProgramRegistry::FileContents(fileName);
}

}  // namespace

void RegisterUtilities(dos::ProgramRegistry& registry) {
  registry.Register(LoginEntry());
  registry.Register(LogoutEntry());
  registry.Register(EmsCheckEntry());
  registry.Register(TailRecorderEntry());
}

void WriteUtilityFiles(const std::filesystem::path& sysVolume) {
  WriteProgram(sysVolume / "LOGIN", kLoginFile);
  WriteProgram(sysVolume / "PUBLIC", kLoginFile);
  WriteProgram(sysVolume / "PUBLIC", kLogoutFile);
}

}  // namespace utilities
