/*
 * Edits strings in place, byte by byte; the forms that return a value copy their argument and call
 * the in-place ones. Upper case maps one byte to one byte, so it never changes a length.
 */
#include "src/support/string_helpers.h"

#include <algorithm>
#include <cstdint>

namespace support {

namespace {
constexpr char kBlank = ' ';
constexpr uint8_t kLowerUmlautA = 132;
constexpr uint8_t kUpperUmlautA = 142;
constexpr uint8_t kLowerUmlautO = 148;
constexpr uint8_t kUpperUmlautO = 153;
constexpr uint8_t kLowerUmlautU = 129;
constexpr uint8_t kUpperUmlautU = 154;
constexpr uint8_t kCaseDistance = 'a' - 'A';

// Works on unsigned bytes because the umlaut codes lie above 127: as a signed char, 132 would be
// -124 and match no case.
uint8_t UpperCp437(uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - kCaseDistance);
  switch (c) {
    case kLowerUmlautA:
      return kUpperUmlautA;
    case kLowerUmlautO:
      return kUpperUmlautO;
    case kLowerUmlautU:
      return kUpperUmlautU;
    default:
      return c;
  }
}
}  // namespace

// An empty or all-blank string gives npos, which is capped to the size, so everything goes.
void TrimLeft(std::string& s) { s.erase(0, std::min(s.find_first_not_of(kBlank), s.size())); }

void TrimRight(std::string& s) {
  const size_t last = s.find_last_not_of(kBlank);
  // In "ab  " the last non-blank is at 1, which leaves 2 characters.
  s.resize(last == std::string::npos ? 0 : last + 1);
}

void RemoveBlanks(std::string& s) { std::erase(s, kBlank); }

void UpperCase(std::string& s) {
  for (char& c : s) c = static_cast<char>(UpperCp437(static_cast<uint8_t>(c)));
}

std::string Trimmed(std::string_view s) {
  std::string out(s);
  TrimLeft(out);
  TrimRight(out);
  return out;
}

std::string UpperCased(std::string_view s) {
  std::string out(s);
  UpperCase(out);
  return out;
}

}  // namespace support
