#pragma once
// What the shell makes of its environment variables before it touches a file.

#include <optional>
#include <string>
#include <string_view>

namespace menu {

inline constexpr size_t kStationDigitsMax = 4;
inline constexpr unsigned kStationMax = 999;

// ZELLMARUSER without its blanks, as the batch and position files are named after it; empty
// when it is no station number. Only 1 to 4 decimal digits with a value of 1 to 999 pass:
// "00012" would make EXEC00012.BAT, which DOS cuts to the file of station 13 (EXEC0001.BAT),
// and "+12" a name DOS refuses, so that no launch would ever work.
std::optional<std::string> StationNumberText(std::string_view value);

// ZELLMARFILE as MenuFileName takes it: no blanks, upper case, at most 80 characters; empty
// when the variable gives no name.
std::string MenuFileNameFrom(std::string_view value);

}  // namespace menu
