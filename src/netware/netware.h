#pragma once
// The NetWare client module: every request to the NetWare shell and the IPX driver goes
// through here. Requests and replies travel in the shell's wire format (length words low
// byte first, numbers high byte first); callers only ever see native values.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/pc/bytes.h"
#include "platform/pc/far_ptr.h"
#include "platform/runtime/runtime.h"

namespace netware {

using ObjectId = uint32_t;
constexpr ObjectId kNoObject = 0;
constexpr ObjectId kAttachedOnly = 0xFFFFFFFF;  // the own connection before login
constexpr uint16_t kUserType = 1;

struct ConnectionInfo {
  ObjectId objectId = 0;
  uint16_t objectType = 0;
  std::string objectName;  // at most 47 characters
  std::array<uint8_t, 8> loginTime{};  // year (2 digits), month, day, h, m, s, weekday, reserved
};

// The reply of Get File Server Information behind its length word; the four counts in
// native order after the call, everything else as received.
struct ServerInfo {
  pc::Le16 length;
  std::array<uint8_t, 48> name;
  uint8_t version;
  uint8_t subversion;
  pc::Le16 maxConnections;
  pc::Le16 connectionsInUse;
  pc::Le16 maxVolumes;
  uint8_t revision;
  uint8_t sftLevel;
  uint8_t ttsLevel;
  pc::Le16 peakConnections;
  uint8_t accountingVersion;
  uint8_t vapVersion;
  uint8_t queuingVersion;
  uint8_t printServerVersion;
  uint8_t virtualConsoleVersion;
  uint8_t securityLevel;
  uint8_t bridgeSupport;
  std::array<uint8_t, 60> reserved;
  std::array<uint8_t, 11> room;  // the record provides 139 bytes; the reply fills 128
};
static_assert(sizeof(ServerInfo) == 2 + 139);

// Network number and node address, high byte first, as the IPX driver gives them.
struct StationAddress {
  std::array<uint8_t, 4> network{};
  std::array<uint8_t, 6> node{};
};

// A count and that many connection numbers, in a 256-byte area.
struct ConnectionList {
  uint8_t count = 0;
  std::array<uint8_t, 255> numbers{};
};

class NetWare {
 public:
  explicit NetWare(runtime::Runtime& runtime) : runtime_(runtime) {}
  NetWare(const NetWare&) = delete;
  NetWare& operator=(const NetWare&) = delete;

  // The module start: the IPX installation check (INT 2Fh AX=7A00h). Nothing else.
  void Start();

  bool NetIpxPresent() const { return ipxPresent_; }
  // Shell loaded (it answered with an object id); loggedIn unless that id is FFFFFFFFh.
  bool NetShellStatus(bool& loggedIn);
  uint8_t NetConnectionNumber();
  ConnectionInfo NetConnectionInfo(uint8_t connection);
  ServerInfo NetServerInfo();
  ConnectionList NetObjectConnections(std::string_view name, uint16_t type);
  // The first connection within [low, high] at which the user is logged in, or 0.
  uint8_t NetFindUserConnection(uint8_t low, uint8_t high, std::string_view name);
  StationAddress NetStationAddress();
  // The last four node bytes as eight upper-case hex digits: 00 00 1B 2C 3D 4E → 1B2C3D4E.
  std::string NetNodeText();

  // A NUL-terminated reply field as a string of at most max − 1 characters.
  static std::string FieldText(std::span<const uint8_t> field, uint8_t max);

  // The request convention of function groups E3h and E1h: `request` is what follows the
  // request's length word (the subfunction first); the reply area of `replyLength` bytes
  // after its length word is cleared, filled by the shell and copied to `reply`. Returns
  // the completion code (AL).
  uint8_t Request(uint8_t function, std::span<const uint8_t> request, uint16_t replyLength,
                  std::span<uint8_t> reply);

 private:
  runtime::Runtime& runtime_;
  bool ipxPresent_ = false;
  pc::FarPtr ipxEntry_;
};

}  // namespace netware
