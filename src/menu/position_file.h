#pragma once
// The position file: exactly the ten bytes of MenuPosition, written at a launch and read
// back (and deleted) at the next start, so the user returns to the same pull-down and entry.
// Every error is swallowed: a bad file only costs a fresh start.

#include <string_view>

#include "platform/runtime/runtime.h"
#include "src/menu/shell_state.h"

namespace menu {

// Creates (or empties) `path` and writes the record; errors are ignored.
void SavePositions(runtime::Runtime& runtime, std::string_view path, const MenuPositionRecord& position);
// True when a whole record was read into `position` (left alone otherwise). A file that
// cannot be opened for reading and writing counts as absent and stays; one that was opened
// is deleted, also when it was short.
bool LoadPositions(runtime::Runtime& runtime, std::string_view path, MenuPositionRecord& position);

}  // namespace menu
