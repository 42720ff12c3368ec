#pragma once
// The string helpers of the configuration files: blanks (character 32 only; a tab is an
// ordinary character) and upper case in code page 437 with the German umlauts.

#include <string>
#include <string_view>

namespace support {

// Every short string of the suite holds at most this many characters.
constexpr size_t kShortStringMax = 255;

void TrimLeft(std::string& s);
void TrimRight(std::string& s);
void RemoveBlanks(std::string& s);
// a-z and ä ö ü; ß and the accented letters stay.
void UpperCase(std::string& s);

// The same as values, for callers that keep the original.
std::string Trimmed(std::string_view s);
std::string UpperCased(std::string_view s);

}  // namespace support
