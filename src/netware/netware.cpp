/*
 * Puts the station's questions to the network in register and byte form and turns the answers into
 * native values. Start has to run first, because the IPX flag and entry point it stores decide
 * what CheckStation reports and where NetStationAddress calls. The server queries build a small
 * byte request, hand it to Request and decode the cleared reply array it fills. Request and
 * NetStationAddress share the run-time's one transfer area, so each copies its answer out before
 * returning and nothing in the area outlasts the next call.
 */
#include "src/netware/netware.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/pc/cp437.h"

namespace netware {

namespace {

constexpr uint8_t kMultiplex = 0x2F;
constexpr uint16_t kIpxCheck = 0x7A00;
constexpr uint8_t kIpxInstalled = 0xFF;
constexpr uint16_t kIpxGetInternetworkAddress = 0x0009;
constexpr uint8_t kConnectionServices = 0xE3;
constexpr uint16_t kGetConnectionNumber = 0xDC00;

namespace sub {
constexpr uint8_t kServerInfo = 0x11;
constexpr uint8_t kObjectConnections = 0x15;
constexpr uint8_t kConnectionInfo = 0x16;
constexpr uint8_t kBinderyAccessLevel = 0x46;
}  // namespace sub

constexpr uint16_t kAccessLevelReply = 5;
// Id 4, type 2, name 48 and login time 8 bytes: 62.
constexpr uint16_t kConnectionInfoReply = 62;
constexpr uint16_t kServerInfoReply = 139;
// Subfunction 1, type 2, name length 1 and up to 47 name characters: 51. The request always goes
// out at this full size, zero-padded.
constexpr uint16_t kObjectConnectionsRequest = 51;
// The count byte and room for 100 connection numbers.
constexpr uint16_t kObjectConnectionsReply = 101;
constexpr size_t kConnectionListArea = 256;
constexpr size_t kMaxName = 47;
constexpr size_t kNameField = 48;

// Where requests and replies are built: the run-time's transfer area, request first.
constexpr uint16_t kReplyOffset = 0x200;

// The first byte is widened before the shift, since as a plain int a value from 80h up would run
// into the sign bit. 00 01 00 2A gives 0001002Ah.
uint32_t Be32At(std::span<const uint8_t> b, size_t at) {
  return (static_cast<uint32_t>(b[at]) << 24) | (static_cast<uint32_t>(b[at + 1]) << 16) |
         (static_cast<uint32_t>(b[at + 2]) << 8) | b[at + 3];
}

uint16_t Be16At(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>((b[at] << 8) | b[at + 1]);
}

// A count field of the reply record, turned from high byte first to native.
void ToNative(pc::Le16& field) {
  // A plain byte swap, so a second call on the same field would undo the first: 00 64 reads as
  // 6400h and becomes 0064h, 100.
  const uint16_t wire = field.Get();
  field.Set(static_cast<uint16_t>((wire >> 8) | (wire << 8)));
}

}  // namespace

void NetWare::Start() {
  pc::Regs r;
  r.ax = kIpxCheck;
  runtime_.Cpu().Int(kMultiplex, r);
  ipxPresent_ = r.AL() == kIpxInstalled;
  // ES:DI holds the driver's entry point only when the check answered FFh; otherwise the pointer
  // stays at its default.
  ipxEntry_ = ipxPresent_ ? pc::FarPtr(r.es, r.di) : pc::FarPtr();
}

uint8_t NetWare::Request(uint8_t function, std::span<const uint8_t> request, uint16_t replyLength,
                         std::span<uint8_t> reply) {
  pc::Memory& mem = runtime_.Mem();
  const pc::FarPtr area = runtime_.TransferArea();
  const uint32_t req = area.ToLinear();
  // The request with its length word must fit in the 200h bytes before the reply, or writing the
  // reply area would overwrite its end.
  const uint32_t rep = req + kReplyOffset;
  mem.Write16(req, static_cast<uint16_t>(request.size()));
  mem.WriteBlock(req + 2, request.data(), request.size());
  mem.Write16(rep, replyLength);
  // What the caller put in the reply goes out too, so bytes the shell leaves alone come back
  // unchanged.
  mem.WriteBlock(rep + 2, reply.data(), reply.size());
  pc::Regs r;
  r.SetAH(function);
  r.ds = area.Segment();
  r.si = area.Offset();
  r.es = area.Segment();
  r.di = static_cast<uint16_t>(area.Offset() + kReplyOffset);
  runtime_.Int21(r);
  mem.ReadBlock(rep + 2, reply.data(), reply.size());
  return r.AL();
}

bool NetWare::NetShellStatus(bool& loggedIn) {
  const uint8_t request[] = {sub::kBinderyAccessLevel};
  std::array<uint8_t, kAccessLevelReply> reply{};
  const uint8_t code = Request(kConnectionServices, request, kAccessLevelReply, reply);
  // The id follows one byte that is not used here.
  const ObjectId id = Be32At(reply, 1);
  // Code 0 alone is not enough: an unanswered request leaves the cleared reply with id 0, which
  // counts as no shell.
  const bool loaded = code == 0 && id != kNoObject;
  loggedIn = loaded && id != kAttachedOnly;
  return loaded;
}

uint8_t NetWare::NetConnectionNumber() {
  pc::Regs r;
  r.ax = kGetConnectionNumber;
  runtime_.Int21(r);
  return r.AL();
}

ConnectionInfo NetWare::NetConnectionInfo(uint8_t connection) {
  const uint8_t request[] = {sub::kConnectionInfo, connection};
  std::array<uint8_t, kConnectionInfoReply> reply{};
  // The completion code is dropped; when nothing is filled in, the caller sees id 0 and an empty
  // name.
  Request(kConnectionServices, request, kConnectionInfoReply, reply);
  ConnectionInfo info;
  info.objectId = Be32At(reply, 0);
  info.objectType = Be16At(reply, 4);
  info.objectName = FieldText(std::span(reply).subspan(6, kNameField), kNameField);
  std::copy_n(reply.begin() + 6 + kNameField, info.loginTime.size(), info.loginTime.begin());
  return info;
}

ServerInfo NetWare::NetServerInfo() {
  ServerInfo info{};
  const uint8_t request[] = {sub::kServerInfo};
  std::array<uint8_t, kServerInfoReply> reply{};
  Request(kConnectionServices, request, kServerInfoReply, reply);
  info.length.Set(kServerInfoReply);
  // The reply lands right behind the record's length word; only the four counts then need
  // swapping.
  std::memcpy(reinterpret_cast<uint8_t*>(&info) + 2, reply.data(), reply.size());
  ToNative(info.maxConnections);
  ToNative(info.connectionsInUse);
  ToNative(info.maxVolumes);
  ToNative(info.peakConnections);
  return info;
}

ConnectionList NetWare::NetObjectConnections(std::string_view name, uint16_t type) {
  // A longer name is cut to 47 characters here, whereas the bindery requests send it empty.
  const std::string_view cut = name.substr(0, kMaxName);
  std::array<uint8_t, kObjectConnectionsRequest> request{};
  request[0] = sub::kObjectConnections;
  request[1] = static_cast<uint8_t>(type >> 8);
  request[2] = static_cast<uint8_t>(type);
  request[3] = static_cast<uint8_t>(cut.size());
  std::memcpy(request.data() + 4, cut.data(), cut.size());
  // Larger than the reply asked for, so that the copy below fills all 255 numbers, with zeros past
  // what the shell wrote.
  std::array<uint8_t, kConnectionListArea> reply{};
  Request(kConnectionServices, request, kObjectConnectionsReply, reply);
  ConnectionList list;
  list.count = reply[0];
  std::copy(reply.begin() + 1, reply.end(), list.numbers.begin());
  return list;
}

uint8_t NetWare::NetFindUserConnection(uint8_t low, uint8_t high, std::string_view name) {
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');  // a-z only, no umlauts
  }
  const ConnectionList list = NetObjectConnections(upper, kUserType);
  for (size_t i = 0; i < list.count && i < list.numbers.size(); ++i) {
    const uint8_t c = list.numbers[i];
    // List order decides, not the lowest number: with 10 to 20 and the list 3, 15, 12 the result
    // is 15.
    if (c >= low && c <= high) return c;
  }
  return 0;
}

StationAddress NetWare::NetStationAddress() {
  StationAddress address;
  pc::Memory& mem = runtime_.Mem();
  const pc::FarPtr area = runtime_.TransferArea();
  // Network 4 and node 6 bytes, cleared so that old transfer area contents cannot pass for an
  // address.
  mem.Fill(area.ToLinear(), 0, 10);
  pc::Regs r;
  r.bx = kIpxGetInternetworkAddress;
  r.es = area.Segment();
  r.si = area.Offset();
  // Calls the driver directly through the pointer from Start, so callers need NetIpxPresent to be
  // true first.
  runtime_.Cpu().CallFar(ipxEntry_, r);
  mem.ReadBlock(area.ToLinear(), address.network.data(), 4);
  mem.ReadBlock(area.ToLinear() + 4, address.node.data(), 6);
  return address;
}

std::string NetWare::NetNodeText() {
  const StationAddress a = NetStationAddress();
  // Eight digits and the closing NUL.
  char text[9];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X", a.node[2], a.node[3], a.node[4], a.node[5]);
  return text;
}

std::string NetWare::FieldText(std::span<const uint8_t> field, uint8_t max) {
  std::string out;
  // With max 48 the loop stops at 47 characters; a max of 0 or 1 gives an empty string.
  for (size_t i = 0; i < field.size() && field[i] != 0 && out.size() + 1 < max; ++i) {
    out += static_cast<char>(field[i]);
  }
  return out;
}

std::string_view StationFailureText(StationFailure failure) {
  using namespace pc::literals;
  switch (failure) {
    case StationFailure::kNoIpx:
      return "Fehler: IPX-Treiber ist nicht geladen!"_cp437;
    case StationFailure::kNoShell:
      return "Fehler: Netware Shell nicht geladen!"_cp437;
    case StationFailure::kNotLoggedIn:
      return "Fehler: User ist nicht eingeloggt!"_cp437;
  }
  // Reached only by a value outside the three enumerators.
  return "Genereller Fehler!"_cp437;
}

// Only writes the message; ending the program is left to the caller, who acts on true.
bool ReportStationFailure(NetWare& net, runtime::TextFile& out) {
  using namespace pc::literals;
  const auto failure = net.CheckStation();
  if (!failure) return false;
  out.WriteLine("");
  out.WriteLine(StationFailureText(*failure));
  out.WriteLine("Programm beendet."_cp437);
  return true;
}

std::optional<StationFailure> NetWare::CheckStation() {
  // Without Start the flag is still false, so every station would be reported as lacking IPX.
  if (!NetIpxPresent()) return StationFailure::kNoIpx;
  bool loggedIn = false;
  if (!NetShellStatus(loggedIn)) return StationFailure::kNoShell;
  if (!loggedIn) return StationFailure::kNotLoggedIn;
  return std::nullopt;
}

}  // namespace netware
