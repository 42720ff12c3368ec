/*
 * Cuts command text into words and paths and compares it without regard to case. The functions
 * that return a view point into the caller's text, which has to outlive the result; Upper,
 * ApplyTemplate and Words return copies.
 */
#include "platform/command/text.h"

#include <array>

#include "platform/dos/dos_name.h"

namespace command {

std::string Upper(std::string_view s) { return dos::UpperCp437(s); }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (dos::UpperCp437(a[i]) != dos::UpperCp437(b[i])) return false;
  }
  return true;
}

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '='; }

std::string_view TrimLeft(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsSeparator(s[i])) ++i;
  return s.substr(i);
}

// The two ends differ: all separators go at the front, but only blanks and tabs at the back, so "
// =a; " becomes "a;".
std::string_view Trim(std::string_view s) {
  s = TrimLeft(s);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string_view FirstWord(std::string_view s) {
  s = TrimLeft(s);
  size_t i = 0;
  while (i < s.size() && !IsSeparator(s[i])) ++i;
  return s.substr(0, i);
}

std::string_view AfterFirstWord(std::string_view s) {
  s = TrimLeft(s);
  size_t i = 0;
  while (i < s.size() && !IsSeparator(s[i])) ++i;
  return s.substr(i);
}

std::string_view DirectoryPart(std::string_view path) {
  // A colon ends the directory part too, so "A:B.C" gives "A:" and "B.C".
  const size_t slash = path.find_last_of("\\:");
  return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash + 1);
}

std::string_view NamePart(std::string_view path) { return path.substr(DirectoryPart(path).size()); }

bool HasWildcards(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

std::string ApplyTemplate(std::string_view name, std::string_view pattern) {
  const std::array<char, 11> from = dos::FcbForm(Upper(name));
  const std::array<char, 11> with = dos::FcbForm(Upper(pattern));
  std::string base, ext;
  for (size_t i = 0; i < 11; ++i) {
    // Both names are laid out as eight plus three characters padded with blanks, so positions
    // match. A '?' beyond the end of the name picks up a blank, which is dropped.
    const char c = with[i] == '?' ? from[i] : with[i];
    if (c == ' ') continue;
    (i < 8 ? base : ext) += c;
  }
  return ext.empty() ? base : base + "." + ext;
}

std::vector<std::string> Words(std::string_view s) {
  std::vector<std::string> out;
  while (true) {
    s = TrimLeft(s);
    if (s.empty()) return out;
    // Never empty here, as TrimLeft left a character that is no separator; so each round shortens
    // the text.
    const std::string_view w = FirstWord(s);
    out.emplace_back(w);
    s.remove_prefix(w.size());
  }
}

}  // namespace command
