/*
 * Turns raw environment text into a station number and a menu file name, dropping blanks before it
 * checks or cuts the rest.
 */
#include "src/menu/shell_start.h"

#include "src/support/string_helpers.h"

namespace menu {

namespace {
constexpr size_t kMenuFileNameMax = 80;
}  // namespace

std::optional<std::string> StationNumberText(std::string_view value) {
  std::string text(value);
  support::RemoveBlanks(text);
  // Four characters bound the number below at 9999, so it cannot overflow. "0012" passes as 12,
  // but the text keeps its zeros.
  if (text.empty() || text.size() > kStationDigitsMax) return std::nullopt;
  unsigned number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  if (number < 1 || number > kStationMax) return std::nullopt;
  return text;
}

std::string MenuFileNameFrom(std::string_view value) {
  std::string name(value);
  support::RemoveBlanks(name);
  support::UpperCase(name);
  if (name.size() > kMenuFileNameMax) name.resize(kMenuFileNameMax);
  return name;
}

}  // namespace menu
