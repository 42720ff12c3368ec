#pragma once
// Small text helpers of the interpreter (CP437 bytes throughout).

#include <string>
#include <string_view>
#include <vector>

namespace command {

std::string Upper(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);
std::string_view TrimLeft(std::string_view s);
std::string_view Trim(std::string_view s);
// The blanks, tabs and separators DOS skips between arguments.
bool IsSeparator(char c);
// The first word (up to a separator) and what follows it.
std::string_view FirstWord(std::string_view s);
std::string_view AfterFirstWord(std::string_view s);

// Path pieces: "C:\DIR\*.TXT" → "C:\DIR\" and "*.TXT".
std::string_view DirectoryPart(std::string_view path);
std::string_view NamePart(std::string_view path);
bool HasWildcards(std::string_view s);
// A name made from a pattern as COPY and REN make it: "*.BAK" on "BRIEF.TXT" → "BRIEF.BAK".
std::string ApplyTemplate(std::string_view name, std::string_view pattern);
// The words of a text, separators dropped.
std::vector<std::string> Words(std::string_view s);

}  // namespace command
