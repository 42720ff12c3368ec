#pragma once
// DOS file names: 8.3 components in CP437, matched without regard to case, and their host
// spelling (UTF-8). A host name that is no valid 8.3 name has no DOS name at all.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/cp437.h"

namespace dos {

// DOS's upper case for CP437 (the letters that have a capital in the code page).
using pc::UpperCp437;

enum class NameProblem { kNone, kEmpty, kInvalidCharacter, kWildcard };

struct ParsedName {
  NameProblem problem = NameProblem::kNone;
  std::string name;  // "NAME.EXT" or "NAME", upper case, parts cut to 8 and 3
};

// One path component as a program gives it. Wildcards (* ?) are kept when allowed.
ParsedName ParseComponent(std::string_view cp437, bool allowWildcards);

// The 11-byte blank-padded form ("NAME    EXT") of a parsed name; * fills with ?.
std::array<char, 11> FcbForm(std::string_view name);
bool MatchesPattern(const std::array<char, 11>& pattern, const std::array<char, 11>& name);

// The DOS name of a host directory entry, or nothing when the entry is invisible to DOS.
std::optional<std::string> DosNameOfHost(std::string_view hostUtf8);
// The host spelling of a DOS name (created names are upper case).
std::string HostNameOf(std::string_view dosName);

// The character devices a name opens in any directory, with or without an extension.
// kDriver: a device a driver registered with DOS (EMMXXXX0); it moves no bytes.
enum class DeviceKind { kNone, kCon, kNul, kAux, kPrinter, kClock, kDriver };
struct DeviceName {
  DeviceKind kind = DeviceKind::kNone;
  int port = 0;      // printers: 1-3 (PRN is 1); serial: 1-4 (AUX is 1)
  std::string name;  // "CON", "LPT2", ...
};
DeviceName DeviceOf(std::string_view component);
// The same, with the names drivers registered besides DOS's own.
DeviceName DeviceOf(std::string_view component, const std::vector<std::string>& driverDevices);

}  // namespace dos
