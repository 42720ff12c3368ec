// The position file on arbitrary bytes, read as the menu shell reads it at its start: a whole
// record is taken from the first ten bytes, anything shorter leaves the position alone, and
// the file is gone afterwards either way. What SavePositions writes reads back the same. Kept in
// range for a bar of any size, every position is one the menus can show.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "fuzz/dos_rig.h"
#include "fuzz/fuzz_check.h"
#include "src/menu/menus.h"
#include "src/menu/position_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::DosRig rig("position_file_fuzz");
  constexpr const char* kPath = "C:\\EXEC12.SAV";
  const std::filesystem::path host = rig.Folder() / "EXEC12.SAV";
  fuzz::WriteHostFile(host, std::string_view(reinterpret_cast<const char*>(data), size));
  const uint16_t exit = rig.Run([&](runtime::Runtime& rt) {
    menu::MenuPositionRecord position;
    position.barItem = 0xEE;  // a short file must leave it so
    const bool ok = menu::LoadPositions(rt, kPath, position);
    FUZZ_CHECK(ok == (size >= sizeof position));
    if (ok) {
      FUZZ_CHECK(std::memcmp(&position, data, sizeof position) == 0);
    } else {
      FUZZ_CHECK(position.barItem == 0xEE);
    }
    FUZZ_CHECK(!std::filesystem::exists(host));
    menu::SavePositions(rt, kPath, position);
    FUZZ_CHECK(std::filesystem::file_size(host) == sizeof position);
    menu::MenuPositionRecord again;
    again.barItem = static_cast<uint8_t>(position.barItem + 1);
    FUZZ_CHECK(menu::LoadPositions(rt, kPath, again));
    FUZZ_CHECK(std::memcmp(&again, &position, sizeof position) == 0);
    const int barItems = size == 0 ? 3 : 3 + data[0] % 8;
    menu::KeepPositionsInRange(again, barItems);
    FUZZ_CHECK(again.barItem >= 1 && again.barItem <= barItems);
    for (const uint8_t entry : again.userEntry) FUZZ_CHECK(entry >= 2);
    FUZZ_CHECK(again.endEntry >= 1 && again.endEntry <= 4);
    return 0;
  });
  FUZZ_CHECK(exit == 0);
  return 0;
}
