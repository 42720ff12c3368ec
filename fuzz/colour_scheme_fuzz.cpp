// A colour scheme file read by the colour scheme module of a program. Every slot holds one
// of the 16 colours afterwards, and a line for a slot after anything the file holds wins.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/dos_rig.h"
#include "fuzz/fuzz_check.h"
#include "src/screen/colour_scheme.h"
#include "src/screen/crt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::DosRig rig("colour_scheme_fuzz");
  if (size == 0) return 0;
  // The first byte picks the slot and colour of the last line; a Ctrl+Z would end the file
  // before it.
  const size_t slot = data[0] % screen::kColourSlots;
  const size_t colour = (data[0] / screen::kColourSlots) % screen::ColourNames.size();
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::erase(text, '\x1a');
  text += "\r\n " + std::string(screen::kColourKeys[slot]) + " : " +
          std::string(screen::ColourNames[colour]) + "\r\n";
  fuzz::WriteHostFile(rig.Folder() / "TEST.COL", text);

  std::optional<screen::ColourTable> table;
  rig.Run([&](runtime::Runtime& rt) {
    screen::Crt crt(rt);
    screen::ColourScheme scheme(rt, crt);
    scheme.ReadColourFile("C:\\TEST.COL");
    table = scheme.Colours();
    return 0;
  });
  FUZZ_CHECK(table.has_value());
  for (size_t s = 0; s < screen::kColourSlots; ++s) {
    FUZZ_CHECK((*table)[static_cast<screen::ColourSlot>(s)] < screen::ColourNames.size());
  }
  FUZZ_CHECK((*table)[static_cast<screen::ColourSlot>(slot)] == colour);
  return 0;
}
