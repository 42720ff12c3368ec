#pragma once
// The screen as text for golden files: per row the cells as UTF-8 glyphs (0 as a blank), one
// blank, then the attributes as upper-case hex pairs; one line per row.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/pc/console.h"

namespace harness {

std::string DumpScreen(const pc::Screen& screen);

// Compares `dump` with the golden file, or writes the file when `update` is set. A mismatch
// names the file and shows the first differing rows, text and attributes apart.
::testing::AssertionResult MatchGolden(const std::string& dump, const std::filesystem::path& file,
                                       bool update);

}  // namespace harness
