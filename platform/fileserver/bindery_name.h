#pragma once
// Bindery names: CP437 bytes in upper case. Patterns are matched here, never in SQL, so
// that `_` and `%` stay plain letters.

#include <optional>
#include <string>
#include <string_view>

#include "platform/pc/cp437.h"

namespace fileserver {

// Upper case for CP437: a-z and the accented letters that have a capital in the code page.
using pc::UpperCp437;

// `*` matches any run of characters (also none), `?` exactly one.
bool MatchesPattern(std::string_view pattern, std::string_view name);

// Why a definition's name was refused, or nullopt when it is a valid bindery name. The
// result of a successful conversion is in `out`.
std::optional<std::string> Utf8ToBinderyName(std::string_view utf8, size_t maxLength,
                                             std::string& out);

}  // namespace fileserver
