#pragma once
// The network definition file (TOML, UTF-8): servers with their users, groups, print queues
// and standing connections. Names come out as CP437 upper case; ids that the file does not
// give are handed out in file order, so the same file always gives the same ids.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/fileserver/types.h"

namespace fileserver {

struct UserDefinition {
  std::string name;
  ObjectId id = kNoObject;  // kNoObject: assigned by AssignObjectIds
  std::string passwordHash;  // empty: the user cannot log in
  std::string fullName;      // CP437; kept as the IDENTIFICATION property when not empty
};

struct GroupDefinition {
  std::string name;
  ObjectId id = kNoObject;
  std::vector<std::string> members;  // user names on the same server
};

// How the print server writes a queue's jobs out.
struct QueueOutput {
  bool text = true;   // a UTF-8 text file
  bool pdf = false;   // a PDF
  std::string printer;  // a host printer (`lp -d NAME`); empty: none
  int pageLines = 66;   // lines to a PDF page
};

struct QueueDefinition {
  std::string name;
  ObjectId id = kNoObject;
  QueueOutput output;
};

// A user logged in at a station that no session runs; kept by the sweep.
struct StandingConnection {
  ConnectionNumber number = 0;
  std::string user;
  StationAddress station;
  bool refusesMessages = false;
};

struct ServerDefinition {
  std::string name;
  ObjectId id = kNoObject;
  uint8_t version = 3;
  uint8_t subversion = 12;
  uint16_t maxConnections = 100;
  std::array<uint8_t, 4> network{0, 0, 0, 1};
  std::vector<UserDefinition> users;
  std::vector<GroupDefinition> groups;
  std::vector<QueueDefinition> queues;
  std::vector<StandingConnection> connections;
};

struct NetworkDefinition {
  std::vector<ServerDefinition> servers;
  // Identifies the definition's content; a database seeded from another one is re-seeded.
  std::string fingerprint;
};

struct DefinitionError {
  std::string file;
  int line = 0;  // 0 when the error is not tied to a line
  std::string message;
  // "file:line: message"
  std::string ToString() const;
};

using ParsedDefinition = std::variant<NetworkDefinition, DefinitionError>;

ParsedDefinition ParseNetworkDefinition(std::string_view text, std::string_view fileName);
ParsedDefinition LoadNetworkDefinition(const std::filesystem::path& path);

// A host printer's name as `lp -d` takes it: letters, digits, _ - . and not starting with -,
// so that it can never be read as an option.
bool IsPrinterName(std::string_view name);

// The first id handed out to an object without one.
inline constexpr ObjectId kFirstAssignedId = 0x00010001;
// Fills every id the definition leaves open, in file order, skipping the given ones.
void AssignObjectIds(NetworkDefinition& definition);

}  // namespace fileserver
