/*
 * Turns single path components into DOS 8.3 names, matches them against wildcard patterns,
 * converts them to and from host names and recognises device names. The functions keep no state
 * and work on CP437 bytes, so one character is one byte and lengths can be counted directly.
 * Wildcard matching takes two steps: FcbForm pads both pattern and name to 11 bytes, then
 * MatchesPattern compares them position by position.
 */
#include "platform/dos/dos_name.h"

#include <cstring>

#include "platform/pc/cp437.h"

namespace dos {

namespace {

constexpr size_t kNameLength = 8;
constexpr size_t kExtensionLength = 3;
constexpr unsigned char kFirstNonAscii = 0x80;
constexpr unsigned char kDelete = 0x7F;
constexpr unsigned char kSpace = 0x20;

bool ValidNameByte(unsigned char c) {
  if (c >= kFirstNonAscii) return true;
  if (c <= kSpace || c == kDelete) return false;
  return std::strchr("\"*+,./:;<=>?[\\]|", c) == nullptr;
}

bool IsWildcard(char c) { return c == '*' || c == '?'; }

}  // namespace

// Splits at the first dot, so a second one lands in the extension and is rejected as an invalid
// character. Overlong parts are cut, not refused: "longfilename.text" gives "LONGFILE.TEX". A
// trailing dot is dropped, and a component starting with a dot is kEmpty.
ParsedName ParseComponent(std::string_view cp437, bool allowWildcards) {
  ParsedName out;
  const size_t dot = cp437.find('.');
  std::string_view name = cp437.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view{} : cp437.substr(dot + 1);
  if (name.empty()) {
    out.problem = NameProblem::kEmpty;
    return out;
  }
  for (std::string_view part : {name, ext}) {
    for (char c : part) {
      if (IsWildcard(c)) {
        // No return here: an invalid character later in the component must still take precedence
        // over kWildcard.
        if (!allowWildcards) out.problem = NameProblem::kWildcard;
      } else if (!ValidNameByte(static_cast<unsigned char>(c))) {
        out.problem = NameProblem::kInvalidCharacter;
        return out;
      }
    }
  }
  if (out.problem != NameProblem::kNone) return out;
  out.name = UpperCp437(name.substr(0, kNameLength));
  if (!ext.empty()) {
    out.name += '.';
    out.name += UpperCp437(ext.substr(0, kExtensionLength));
  }
  return out;
}

std::array<char, 11> FcbForm(std::string_view name) {
  std::array<char, 11> out;
  out.fill(' ');
  const size_t dot = name.find('.');
  const auto fill = [&](std::string_view part, size_t at, size_t length) {
    for (size_t i = 0; i < length && i < part.size(); ++i) {
      if (part[i] == '*') {
        // A star fills the rest of its own part, and whatever follows it there is ignored. "*"
        // alone leaves the extension blank, so it matches just names without one.
        for (size_t k = i; k < length; ++k) out[at + k] = '?';
        return;
      }
      out[at + i] = part[i];
    }
  };
  fill(name.substr(0, dot), 0, kNameLength);
  if (dot != std::string_view::npos) fill(name.substr(dot + 1), kNameLength, kExtensionLength);
  return out;
}

bool MatchesPattern(const std::array<char, 11>& pattern, const std::array<char, 11>& name) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    // A '?' also matches padding, so "A?" finds "A".
    if (pattern[i] != '?' && UpperCp437(pattern[i]) != UpperCp437(name[i])) return false;
  }
  return true;
}

std::optional<std::string> DosNameOfHost(std::string_view hostUtf8) {
  const std::string cp437 = pc::Utf8ToCp437(hostUtf8);
  // A character CP437 lacks would come back as '?', which no name may hold.
  if (pc::Cp437ToUtf8(cp437) != hostUtf8) return std::nullopt;
  const size_t dot = cp437.find('.');
  const size_t nameLength = dot == std::string::npos ? cp437.size() : dot;
  const size_t extLength = dot == std::string::npos ? 0 : cp437.size() - dot - 1;
  // Must precede ParseComponent, which would shorten a long name and let different host files
  // share one DOS name.
  if (nameLength > kNameLength || extLength > kExtensionLength) return std::nullopt;
  // "FOO." would otherwise come out as "FOO".
  if (dot != std::string::npos && extLength == 0) return std::nullopt;
  const ParsedName parsed = ParseComponent(cp437, false);
  if (parsed.problem != NameProblem::kNone) return std::nullopt;
  return parsed.name;
}

// The result is upper case, so the spelling a host file had before DosNameOfHost is not recovered.
std::string HostNameOf(std::string_view dosName) { return pc::Cp437ToUtf8(UpperCp437(dosName)); }

DeviceName DeviceOf(std::string_view component) {
  // The extension does not count: "con.txt" is still CON.
  const std::string base = UpperCp437(component.substr(0, component.find('.')));
  struct Known {
    const char* name;
    DeviceKind kind;
    int port;
  };
  static constexpr Known kDevices[] = {
      {"CON", DeviceKind::kCon, 0},      {"NUL", DeviceKind::kNul, 0},
      {"AUX", DeviceKind::kAux, 1},      {"COM1", DeviceKind::kAux, 1},
      {"COM2", DeviceKind::kAux, 2},     {"COM3", DeviceKind::kAux, 3},
      {"COM4", DeviceKind::kAux, 4},     {"PRN", DeviceKind::kPrinter, 1},
      {"LPT1", DeviceKind::kPrinter, 1}, {"LPT2", DeviceKind::kPrinter, 2},
      {"LPT3", DeviceKind::kPrinter, 3}, {"CLOCK$", DeviceKind::kClock, 0},
  };
  for (const Known& d : kDevices) {
    if (base == d.name) return DeviceName{d.kind, d.port, d.name};
  }
  return {};
}

DeviceName DeviceOf(std::string_view component, const std::vector<std::string>& driverDevices) {
  DeviceName known = DeviceOf(component);
  // Built-in names win, so a driver's device cannot replace CON or NUL here.
  if (known.kind != DeviceKind::kNone) return known;
  const std::string base = UpperCp437(component.substr(0, component.find('.')));
  for (const std::string& name : driverDevices) {
    // Only the component is upper-cased, so driver names must already be stored in upper case to
    // match.
    if (base == name) return DeviceName{DeviceKind::kDriver, 0, name};
  }
  return {};
}

}  // namespace dos
