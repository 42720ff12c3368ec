#pragma once
// The NetWare client module: every request to the NetWare shell and the IPX driver goes
// through here. Requests and replies travel in the shell's wire format (length words low
// byte first, numbers high byte first); callers only ever see native values.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/pc/bytes.h"
#include "platform/pc/far_ptr.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/text_file.h"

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

// A count and that many connection numbers, in a 256-byte area. The reply of a broadcast
// has the same shape: the count and one result byte per connection, 0 for delivered.
struct ConnectionList {
  uint8_t count = 0;
  std::array<uint8_t, 255> numbers{};
};
static_assert(sizeof(ConnectionList) == 256);

// Bits of a capture record's print flags; the programs write every other bit as 0.
namespace print_flag {
constexpr uint8_t kNoFormFeed = 0x08;
constexpr uint8_t kExpandTabs = 0x40;
constexpr uint8_t kPrintBanner = 0x80;
}  // namespace print_flag

// The capture flags record of one printer port as the shell exchanges it. The bytes without
// a name are the shell's and are carried unchanged. The queue id is high byte first in the
// shell's record and native in the caller's copy.
struct CaptureFlags {
  uint8_t byte0;
  uint8_t printFlags;
  uint8_t tabSize;
  uint8_t byte3;
  uint8_t copies;
  uint8_t formType;
  uint8_t byte6;
  std::array<uint8_t, 13> bannerText;  // NUL-terminated when shorter
  std::array<uint8_t, 2> bytes20;
  pc::Le16 flushTimeout;  // clock ticks, 0 for none; native order on both sides
  std::array<uint8_t, 33> bytes24;
  pc::Le32 queueId;
  std::array<uint8_t, 2> bytes61;
};
static_assert(sizeof(CaptureFlags) == 63);
static_assert(offsetof(CaptureFlags, printFlags) == 1 && offsetof(CaptureFlags, tabSize) == 2 &&
              offsetof(CaptureFlags, copies) == 4 && offsetof(CaptureFlags, formType) == 5 &&
              offsetof(CaptureFlags, bannerText) == 7 && offsetof(CaptureFlags, flushTimeout) == 22 &&
              offsetof(CaptureFlags, queueId) == 57);

class Bindery;

// Why a station program cannot go on: the numbers the programs report.
enum class StationFailure { kNoIpx = 1, kNoShell = 2, kNotLoggedIn = 3 };
// "Fehler: IPX-Treiber ist nicht geladen!" and its siblings, in CP437.
std::string_view StationFailureText(StationFailure failure);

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
  // IPX, the shell and a logged-in user, checked in that order.
  std::optional<StationFailure> CheckStation();
  uint8_t NetConnectionNumber();
  ConnectionInfo NetConnectionInfo(uint8_t connection);
  ServerInfo NetServerInfo();
  ConnectionList NetObjectConnections(std::string_view name, uint16_t type);
  // The first connection within [low, high] at which the user is logged in, or 0.
  uint8_t NetFindUserConnection(uint8_t low, uint8_t high, std::string_view name);
  StationAddress NetStationAddress();
  // The last four node bytes as eight upper-case hex digits: 00 00 1B 2C 3D 4E → 1B2C3D4E.
  std::string NetNodeText();

  // The capture calls; `port` is 1 to 3 (LPT1 to LPT3) and goes to the shell as DH = port − 1.
  // Each returns the completion code.
  uint8_t NetGetCaptureFlags(uint8_t port, CaptureFlags& flags);
  // Sends a copy with the queue id turned to the shell's order; `flags` stays as it is.
  uint8_t NetSetCaptureFlags(uint8_t port, const CaptureFlags& flags);
  // 1, and no request, when the bindery has no print queue of that name.
  uint8_t NetSetCaptureQueue(uint8_t port, std::string_view queueName, Bindery& bindery);
  uint8_t NetStartCapture(uint8_t port);
  uint8_t NetEndCapture(uint8_t port);

  // Sends the message, cut to 55 characters, to the listed connections; the result holds one
  // byte per connection, 0 where it was delivered. A call that fails as a whole counts every
  // connection as not reached.
  ConnectionList NetSendBroadcast(std::string_view message, const ConnectionList& to);

  // A NUL-terminated reply field as a string of at most max − 1 characters.
  static std::string FieldText(std::span<const uint8_t> field, uint8_t max);

  // The request convention of function groups E3h and E1h: `request` is what follows the
  // request's length word (the subfunction first); the reply area after its length word
  // starts as `reply` holds it (callers clear it, so what the shell leaves out reads as 0),
  // carries `replyLength` in its length word, is filled by the shell and copied back to
  // `reply`. Returns the completion code (AL).
  uint8_t Request(uint8_t function, std::span<const uint8_t> request, uint16_t replyLength,
                  std::span<uint8_t> reply);

 private:
  // B8h and DFh take their record at ES:BX in the transfer area; AL is the result.
  uint8_t CaptureCall(pc::Regs& regs);

  runtime::Runtime& runtime_;
  bool ipxPresent_ = false;
  pc::FarPtr ipxEntry_;
};

// The command-line programs end alike on an unfit station: true when it was reported on out.
bool ReportStationFailure(NetWare& net, runtime::TextFile& out);

}  // namespace netware
