/*
 * Builds the screen modules inside optionals that the caller owns, in the order in which each
 * needs the ones before it.
 */
#include "src/support/screen_start.h"

namespace support {

void StartScreenModules(runtime::Runtime& rt, std::optional<screen::Crt>& crt, std::optional<FatalReports>& fatal,
                        std::optional<screen::ColourScheme>& colours, std::optional<screen::WindowStack>& windows) {
  crt.emplace(rt);
  fatal.emplace(rt, *crt);
  // Start takes the fault reports, and those are built on the screen unit, so constructing and
  // starting it are separate steps.
  crt->Start(*fatal);
  colours.emplace(rt, *crt);
  colours->LoadColourScheme();
  windows.emplace(rt, *crt, *fatal, colours->Colours());
}

}  // namespace support
