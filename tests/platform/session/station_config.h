#pragma once
// Pieces of a station's session configuration that the tests and benchmarks share.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/dos/drives.h"
#include "platform/session/session.h"

namespace session_test {

// The stations' node: its local menu file is 1B2C3D4E.MEN.
inline constexpr std::array<uint8_t, 6> kStationNode{0x00, 0x00, 0x1B, 0x2C, 0x3D, 0x4E};

inline dos::DriveConfig Drive(char letter, const std::filesystem::path& folder,
                              dos::DriveConfig::Kind kind = dos::DriveConfig::kFixed) {
  dos::DriveConfig d;
  d.letter = letter;
  d.hostFolder = folder;
  d.kind = kind;
  return d;
}

// A session whose only drive is C: on `root`/c, its state kept beside it.
inline session::SessionConfig DriveC(const std::filesystem::path& root) {
  session::SessionConfig config;
  config.drives = {Drive('C', root / "c")};
  config.stateFolder = root / "state";
  return config;
}

// Attached to FS1 from kStationNode and logged in as `user` (empty: nobody), on the network
// `definition` describes, kept in `database`.
inline session::NetworkConfig OnFs1(const std::filesystem::path& database,
                                    const std::filesystem::path& definition,
                                    const std::string& user) {
  session::NetworkConfig net;
  net.database = database;
  net.definition = definition;
  net.server = "FS1";
  net.node = kStationNode;
  net.user = user;
  return net;
}

}  // namespace session_test
