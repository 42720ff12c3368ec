#pragma once
// Values the file servers hand to their one client, the workstation's shell stand-in. All
// numbers are native here; the shell puts them into wire order. Texts are CP437 bytes.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fileserver {

using ObjectId = uint32_t;
using ConnectionNumber = uint8_t;

inline constexpr ObjectId kNoObject = 0;
// The id a connection reports while attached but not logged in; also "start the scan".
inline constexpr ObjectId kNotLoggedIn = 0xFFFFFFFF;
inline constexpr ObjectId kScanStart = 0xFFFFFFFF;

namespace object_type {
inline constexpr uint16_t kUser = 1;
inline constexpr uint16_t kGroup = 2;
inline constexpr uint16_t kPrintQueue = 3;
inline constexpr uint16_t kFileServer = 4;
inline constexpr uint16_t kAny = 0xFFFF;
}  // namespace object_type

inline constexpr size_t kMaxObjectName = 47;
inline constexpr size_t kMaxPropertyName = 15;
inline constexpr size_t kSegmentBytes = 128;
inline constexpr size_t kIdsPerSegment = kSegmentBytes / 4;
inline constexpr int kMaxConnections = 255;

inline constexpr char kGroupMembers[] = "GROUP_MEMBERS";
inline constexpr char kGroupsImIn[] = "GROUPS_I'M_IN";
inline constexpr char kIdentification[] = "IDENTIFICATION";

// Completion codes as NetWare answers them, so the shell passes them on unchanged.
enum class Code : uint8_t {
  kOk = 0x00,
  kNoFreeConnection = 0xD9,
  kNoSuchSegment = 0xEC,
  kIllegalName = 0xEF,
  kNoSuchProperty = 0xFB,
  kNoSuchObject = 0xFC,
  kNoSuchConnection = 0xFD,
  kFailure = 0xFF,  // also a wrong password or an unknown user at login: one answer for both
};

// One result byte per connection of a broadcast request.
enum class BroadcastResult : uint8_t {
  kDelivered = 0x00,
  kSlotFull = 0xFC,
  kNoSuchConnection = 0xFD,
  kRefuses = 0xFF,
};

namespace property_flag {
inline constexpr uint8_t kDynamic = 0x01;
inline constexpr uint8_t kSet = 0x02;
}  // namespace property_flag

// Security bytes: low nibble who may read, high nibble who may write
// (0 anyone, 1 logged in, 2 the object, 3 supervisor, 4 the server itself).
namespace security {
inline constexpr uint8_t kReadLoggedWriteSupervisor = 0x31;
inline constexpr uint8_t kReadAnyoneWriteServer = 0x40;
}  // namespace security

// Set by the server's clock; the shell turns it into the 7 login time bytes.
struct ServerTime {
  int year = 1994;  // full year; the wire carries two digits
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int weekday = 0;  // 0 Sunday
};

struct StationAddress {
  std::array<uint8_t, 4> network{};
  std::array<uint8_t, 6> node{};
  bool operator==(const StationAddress&) const = default;
};

// The fields of Get File Server Information.
struct ServerInfo {
  std::string name;
  uint8_t version = 3;
  uint8_t subversion = 12;
  uint16_t maxConnections = 0;
  uint16_t connectionsInUse = 0;
  uint16_t maxVolumes = 64;
  uint8_t revision = 0;
  uint8_t sftLevel = 2;
  uint8_t ttsLevel = 1;
  uint16_t peakConnectionsUsed = 0;
  uint8_t accountingVersion = 1;
  uint8_t vapVersion = 1;
  uint8_t queuingVersion = 1;
  uint8_t printServerVersion = 0;
  uint8_t virtualConsoleVersion = 1;
  uint8_t securityRestrictionsLevel = 1;
  uint8_t internetworkBridgeSupport = 1;
};

struct ObjectEntry {
  ObjectId id = kNoObject;
  uint16_t type = 0;
  std::string name;
  uint8_t flag = 0;
  uint8_t security = 0;
  bool hasProperties = false;
};

struct PropertyEntry {
  std::string name;
  uint8_t flags = 0;
  uint8_t security = 0;
  uint32_t sequence = 0;  // pass back to continue the scan
  bool hasValue = false;
  bool moreProperties = false;
};

struct PropertySegment {
  std::array<uint8_t, kSegmentBytes> data{};  // a set's ids are high byte first, as NetWare keeps them
  bool moreSegments = false;
  uint8_t flags = 0;
};

enum class ConnectionState : uint8_t { kFree, kAttached, kLoggedIn };

struct ConnectionInfo {
  ConnectionState state = ConnectionState::kFree;
  ObjectId objectId = kNoObject;  // kNotLoggedIn while only attached
  uint16_t objectType = 0;
  std::string objectName;  // empty unless logged in
  ServerTime loginTime;
  StationAddress station;
  bool refusesMessages = false;
};

struct PrintJobRequest {
  std::string banner;
  uint8_t copies = 1;
  uint8_t form = 0;
  std::string data;  // the bytes the station printed
};

struct PrintJob {
  uint32_t number = 0;
  ObjectId owner = kNoObject;
  std::string banner;
  uint8_t copies = 1;
  uint8_t form = 0;
  std::string data;
  bool held = false;   // a held job waits in its place and is not printed
  std::string error;   // why the last attempt to print it failed; empty when none
  // Tells this job from an earlier one under the same number, so that the print server knows
  // its own finished output again.
  std::string token;
};

template <typename T>
struct Result {
  Code code = Code::kOk;
  std::optional<T> value;
  bool Ok() const { return code == Code::kOk; }
  static Result Fail(Code c) { return Result{c, std::nullopt}; }
  static Result Of(T v) { return Result{Code::kOk, std::move(v)}; }
};

}  // namespace fileserver
