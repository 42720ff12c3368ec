#include "platform/fileserver/bindery_name.h"

#include <array>
#include <utility>

#include "platform/pc/cp437.h"

namespace fileserver {
namespace {

constexpr std::array<std::pair<unsigned char, unsigned char>, 8> kAccentedCapitals = {{
    {0x87, 0x80},  // ç Ç
    {0x81, 0x9A},  // ü Ü
    {0x82, 0x90},  // é É
    {0x84, 0x8E},  // ä Ä
    {0x86, 0x8F},  // å Å
    {0x91, 0x92},  // æ Æ
    {0x94, 0x99},  // ö Ö
    {0xA4, 0xA5},  // ñ Ñ
}};

// Characters that would make a name unmatchable or ambiguous in requests and paths.
bool IsForbidden(unsigned char c) {
  constexpr std::string_view kForbidden = "*?/\\:;,";
  return c <= 0x20 || c == 0x7F || kForbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

char UpperCp437(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 'a' && u <= 'z') return static_cast<char>(u - 'a' + 'A');
  for (const auto& [lower, upper] : kAccentedCapitals) {
    if (u == lower) return static_cast<char>(upper);
  }
  return c;
}

std::string UpperCp437(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = UpperCp437(c);
  return out;
}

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
  if (utf8.empty()) return "the name is empty";
  for (size_t i = 0; i < utf8.size();) {
    const char32_t c = pc::cp437_detail::DecodeUtf8(utf8, i);
    const auto byte = pc::CodePointToCp437(c);
    if (!byte || c == 0xFFFD) return "the name has a character that code page 437 lacks";
    if (IsForbidden(*byte)) {
      return "the name may not contain blanks, control characters or any of * ? / \\ : ; ,";
    }
    out.push_back(UpperCp437(static_cast<char>(*byte)));
  }
  if (out.size() > maxLength) {
    return "the name is longer than " + std::to_string(maxLength) + " characters";
  }
  return std::nullopt;
}

}  // namespace fileserver
