#pragma once
// The workstation's configuration file (TOML) and its command-line overrides, turned into
// a SessionConfig. Every key has one type and range; a mistake names the file, the line and
// the column, or the `--set` argument it came from, and what is allowed.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/session/session.h"

namespace workstation {

struct ConfigError {
  std::string file;
  int line = 0;    // 0: not tied to a line
  int column = 0;  // 0: the whole line
  // Set when the wrong value came from `--set`: the argument as given.
  std::string setArgument;
  std::string message;
  // One line: "file:line:column: message" or "--set KEY=VALUE: message".
  std::string Text() const;
};

struct WorkstationConfig {
  session::SessionConfig session;
  // machine.clock: the machine's clock starts here (else at the host's local time).
  bool clockGiven = false;
  // Drives that start full or not ready (faults of the file system, armed at boot).
  std::vector<char> fullDrives;
  std::vector<char> notReadyDrives;
  // terminal.bell: the speaker's tones as the terminal bell.
  bool bell = true;
  // `state`: the drives the file names run on copies made here, so that the folders the
  // file names are never changed.
  std::optional<std::filesystem::path> stateFolder;
  // The drives given with `--set`: always the folder itself, never a copy.
  std::vector<char> givenOnCommandLine;
  std::filesystem::path file;
};

// `overrides` are "key=value" pairs (`machine.cpu=8086`, `drives.C=c`, `boot.command=...`).
// Paths in the file are relative to its folder, paths given with `--set` to the current one.
std::variant<WorkstationConfig, ConfigError> LoadConfig(const std::filesystem::path& file,
                                                         const std::vector<std::string>& overrides);
// The same for a file's text already read (`file` names it in errors and anchors its paths).
std::variant<WorkstationConfig, ConfigError> ParseConfig(std::string_view text,
                                                          const std::filesystem::path& file,
                                                          const std::vector<std::string>& overrides);

}  // namespace workstation
