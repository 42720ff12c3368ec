#pragma once
// The screen layer as every program of the suite starts it, after its start-up checks.

#include <optional>

#include "platform/runtime/runtime.h"
#include "src/screen/colour_scheme.h"
#include "src/screen/crt.h"
#include "src/screen/window_stack.h"
#include "src/support/fatal_reports.h"

namespace support {

// The screen unit with its fault reports, the colour scheme read, then the window stack. The
// program object holds the modules, since the exit chain still uses them after Run returns.
void StartScreenModules(runtime::Runtime& rt, std::optional<screen::Crt>& crt, std::optional<FatalReports>& fatal,
                        std::optional<screen::ColourScheme>& colours, std::optional<screen::WindowStack>& windows);

}  // namespace support
