#pragma once
// The drives a configuration file names run on copies in its state folder, so that a session
// never changes the folders the file names (the demo's tracked files). A copy remembers its
// source and what each file was when copied: it follows the source without losing what the
// user changed, and a copy of another folder is set aside, never thrown away.

#include <optional>
#include <string>
#include <vector>

#include "apps/workstation/workstation_config.h"

namespace workstation {

struct StateCopies {
  // Why the copies could not be made (nothing was started; exit status 2).
  std::optional<std::string> error;
  // What the user should know: files kept, copies set aside, links left out.
  std::vector<std::string> notices;
};

// Makes or brings up to date the copy of every drive the file names (not those given with
// `--set`) and points the drives at the copies. Sessions starting at once wait for each other.
[[nodiscard]] StateCopies UseStateCopies(WorkstationConfig& config);

}  // namespace workstation
