/*
 * Matches names against wildcard patterns and converts UTF-8 names to upper-case CP437. The
 * matcher compares raw bytes, so callers must bring pattern and name to the same case and code
 * page first. The conversion reports a refusal as a German message for the user.
 */
#include "platform/fileserver/bindery_name.h"

#include <array>
#include <utility>

#include "platform/pc/cp437.h"

namespace fileserver {
namespace {

// Characters that would make a name unmatchable or ambiguous in requests and paths.
bool IsForbidden(unsigned char c) {
  constexpr std::string_view kForbidden = "*?/\\:;,";
  return c <= 0x20 || c == 0x7F || kForbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

bool MatchesPattern(std::string_view pattern, std::string_view name) {
  // Greedy with one backtrack point: linear enough for 47-character names.
  size_t p = 0;
  size_t n = 0;
  size_t starP = std::string_view::npos;
  size_t starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      // The last star takes one more character and matching resumes behind it. For A*C against
      // ABCDC, C first matches at index 2, the pattern ends too early, and the star grows until C
      // matches at index 4.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::optional<std::string> Utf8ToBinderyName(std::string_view utf8, size_t maxLength,
                                             std::string& out) {
  out.clear();
  if (utf8.empty()) return "der Name ist leer";
  for (size_t i = 0; i < utf8.size();) {
    const char32_t c = pc::cp437_detail::DecodeUtf8(utf8, i);
    const auto byte = pc::CodePointToCp437(c);
    if (!byte || c == 0xFFFD) return "der Name hat ein Zeichen, das Codepage 437 nicht kennt";
    if (IsForbidden(*byte)) {
      return "der Name darf keine Leerzeichen, Steuerzeichen und keines von * ? / \\ : ; , enthalten";
    }
    out.push_back(UpperCp437(static_cast<char>(*byte)));
  }
  // Counted after conversion, so an umlaut of two UTF-8 bytes counts as one character.
  if (out.size() > maxLength) {
    return "der Name ist länger als " + std::to_string(maxLength) + " Zeichen";
  }
  return std::nullopt;
}

}  // namespace fileserver
