#pragma once
// The colour scheme module: the colour table with its defaults, overridden at start by a
// scheme file from the program's directory (COLORFILENAME, else the program's own .COL or
// .MON, else COLOR.DEF or MONO.DEF by the BIOS mode found at start).
//
// Scheme lines: empty, ";" anywhere or no ":" is skipped; key and colour name lose every
// blank and compare in upper case; a later line for a slot wins; a line naming no slot or
// no colour beeps.

#include <array>
#include <string>
#include <string_view>

#include "platform/runtime/runtime.h"
#include "src/screen/colour_table.h"
#include "src/screen/crt.h"

namespace screen {

class ColourScheme {
 public:
  static constexpr size_t kPathMax = 80;

  ColourScheme(runtime::Runtime& runtime, Crt& crt);

  // Once at program start, before InitCRT switches the mode.
  void LoadColourScheme();
  void ReadColourFile(std::string_view path);
  void SetColourSlot(std::string_view key, std::string_view name);

  const ColourTable& Colours() const { return table_; }
  uint8_t operator[](ColourSlot slot) const { return table_[slot]; }

 private:
  // The file LoadColourScheme reads, or empty.
  std::string ChooseFile();
  uint8_t BiosVideoMode();

  runtime::Runtime& runtime_;
  Crt& crt_;
  ColourTable table_;
  std::array<std::string, kColourSlots> keys_;  // upper case
  std::array<std::string, ColourNames.size()> names_;
};

}  // namespace screen
