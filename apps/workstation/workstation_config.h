#pragma once
// The workstation's configuration file (TOML) and its command-line overrides, turned into
// a SessionConfig. Errors name the file, the line and what is wrong.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/session/session.h"

namespace workstation {

struct ConfigError {
  std::string file;
  int line = 0;  // 0: not tied to a line
  std::string message;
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
  // The demo runs on a copy of its drive folders, made here at its first start.
  std::optional<std::filesystem::path> stateFolder;
  std::filesystem::path file;
};

// `overrides` are "key=value" pairs (`machine.cpu=8086`, `drives.C=c`, `boot.command=...`).
std::variant<WorkstationConfig, ConfigError> LoadConfig(const std::filesystem::path& file,
                                                         const std::vector<std::string>& overrides);

// Copies each drive folder into the state folder unless a copy is there, and points the
// drives at the copies.
void UseStateCopies(WorkstationConfig& config);

}  // namespace workstation
