// E3h: connection, server and bindery requests.

#include "platform/netshell/shell.h"
#include "platform/netshell/wire.h"

namespace netshell {

namespace {

namespace sub {
constexpr uint8_t kServerInformation = 0x11;
constexpr uint8_t kLogin = 0x14;
constexpr uint8_t kObjectConnections = 0x15;
constexpr uint8_t kConnectionInformation = 0x16;
constexpr uint8_t kScanObject = 0x37;
constexpr uint8_t kScanProperty = 0x3C;
constexpr uint8_t kReadProperty = 0x3D;
constexpr uint8_t kAccessLevel = 0x46;
}  // namespace sub

constexpr uint8_t kNameField = 48;
constexpr uint8_t kPropertyNameField = 16;
constexpr uint8_t kServerInfoReserved = 60;
constexpr size_t kMaxListedConnections = 100;
// Years go out as two digits: 1995 as 95, 2005 as 5.
constexpr int kCenturyYears = 100;
// Bindery access levels: low nibble read, high nibble write (1 logged in, 3 supervisor).
constexpr uint8_t kAccessAnonymous = 0x00;
constexpr uint8_t kAccessLoggedIn = 0x11;
constexpr uint8_t kAccessSupervisor = 0x33;
constexpr std::string_view kSupervisor = "SUPERVISOR";

uint8_t Of(Code code) { return static_cast<uint8_t>(code); }

}  // namespace

// Returns the completion code and fills reply on success alone; each error return leaves the
// caller's reply as it was. Requests are read field by field in order, and Bad is asked once after
// the last read, before the values are used.
uint8_t Shell::ConnectionServices(uint8_t subfunction, const std::vector<uint8_t>& request,
                                  std::vector<uint8_t>& reply) {
  if (server_ == nullptr) return Of(Code::kFailure);
  RequestReader in(request);
  // Skips the first request byte; the subfunction already came as a parameter.
  in.U8();
  ReplyWriter out;
  switch (subfunction) {
    case sub::kServerInformation: {
      const fileserver::ServerInfo info = server_->Information();
      // The order and widths of these writes are the reply's layout, so a field cannot be moved or
      // dropped without shifting those behind it. The name takes 48 bytes, the numbers 20 and the
      // reserved tail 60, 128 in all.
      out.Field(info.name, kNameField);
      out.U8(info.version);
      out.U8(info.subversion);
      out.Be16(info.maxConnections);
      out.Be16(info.connectionsInUse);
      out.Be16(info.maxVolumes);
      out.U8(info.revision);
      out.U8(info.sftLevel);
      out.U8(info.ttsLevel);
      out.Be16(info.peakConnectionsUsed);
      out.U8(info.accountingVersion);
      out.U8(info.vapVersion);
      out.U8(info.queuingVersion);
      out.U8(info.printServerVersion);
      out.U8(info.virtualConsoleVersion);
      out.U8(info.securityRestrictionsLevel);
      out.U8(info.internetworkBridgeSupport);
      out.Zeros(kServerInfoReserved);
      break;
    }
    case sub::kLogin: {
      const uint16_t type = in.Be16();
      const std::string name = in.Text();
      std::string password = in.Text();
      if (in.Bad()) return Of(Code::kFailure);
      // The login applies to this station's connection. Success sends back an empty reply, and a
      // refusal passes on the server's own code.
      const Code code = server_->Login(connection_, type, name, password);
      std::fill(password.begin(), password.end(), '\0');
      if (code != Code::kOk) return Of(code);
      break;
    }
    case sub::kObjectConnections: {
      const uint16_t type = in.Be16();
      const std::string name = in.Text();
      if (in.Bad()) return Of(Code::kFailure);
      const auto numbers = server_->ObjectConnections(connection_, type, name);
      // The count goes out in one byte and must match the numbers that follow: of 130 connections,
      // 100 are reported and 100 listed. An empty list gives a single zero byte.
      const size_t count = std::min(numbers.size(), kMaxListedConnections);
      out.U8(static_cast<uint8_t>(count));
      out.Bytes(numbers.data(), count);
      break;
    }
    case sub::kConnectionInformation: {
      const ConnectionNumber number = in.U8();
      if (in.Bad()) return Of(Code::kFailure);
      const fileserver::ConnectionInfo info = server_->Connection(number);
      if (info.state != fileserver::ConnectionState::kLoggedIn) {
        // A connection nobody is logged in on is no error: the program gets a zeroed record of the
        // same length as a filled one, 4 + 2 + 48 + 7 + 1 = 62 bytes.
        out.Zeros(4 + 2 + kNameField + 7 + 1);
        break;
      }
      out.Be32(info.objectId);
      out.Be16(info.objectType);
      out.Field(info.objectName, kNameField);
      const fileserver::ServerTime& t = info.loginTime;
      for (int v : {t.year % kCenturyYears, t.month, t.day, t.hour, t.minute, t.second,
                    t.weekday}) {
        out.U8(static_cast<uint8_t>(v));
      }
      out.U8(0);
      break;
    }
    case sub::kAccessLevel: {
      const fileserver::ConnectionInfo info = server_->Connection(connection_);
      const bool loggedIn = info.state == fileserver::ConnectionState::kLoggedIn;
      // The level is decided from the state first, then from the object's name; the object's type
      // plays no part.
      out.U8(!loggedIn                          ? kAccessAnonymous
             : info.objectName == kSupervisor ? kAccessSupervisor
                                              : kAccessLoggedIn);
      out.Be32(loggedIn ? info.objectId : fileserver::kNotLoggedIn);
      break;
    }
    case sub::kScanObject:
    case sub::kScanProperty:
    case sub::kReadProperty:
      // Passes on the whole request, since BinderyServices opens its own reader and skips the
      // first byte again. The reader and writer of this function are not used for these.
      return BinderyServices(subfunction, request, reply);
    default:
      return Of(Code::kFailure);
  }
  reply = out.Result();
  return Of(Code::kOk);
}

// Answers one object, property or segment per call and keeps no place between calls: the program
// sends back where it stopped. The caller has checked server_, so it is used here without a test.
uint8_t Shell::BinderyServices(uint8_t subfunction, const std::vector<uint8_t>& request,
                               std::vector<uint8_t>& reply) {
  RequestReader in(request);
  in.U8();
  ReplyWriter out;
  switch (subfunction) {
    case sub::kScanObject: {
      // Taken from the previous reply's id, this makes the server go on with the next match.
      const ObjectId last = in.Be32();
      const uint16_t type = in.Be16();
      const std::string pattern = in.Text();
      if (in.Bad()) return Of(Code::kFailure);
      const auto found = server_->ScanObject(connection_, last, type, pattern);
      // The server's code is passed on as it is, so the end of a scan can be told from a malformed
      // request, which gives kFailure.
      if (!found.Ok()) return Of(found.code);
      const fileserver::ObjectEntry& e = *found.value;
      out.Be32(e.id);
      out.Be16(e.type);
      out.Field(e.name, kNameField);
      out.U8(e.flag);
      out.U8(e.security);
      out.Flag(e.hasProperties);
      break;
    }
    case sub::kScanProperty: {
      const uint16_t type = in.Be16();
      const std::string name = in.Text();
      // Plays the part that the last id has in an object scan; the reply carries the sequence to
      // send next time and a flag for whether more properties follow.
      const uint32_t sequence = in.Be32();
      const std::string pattern = in.Text();
      if (in.Bad()) return Of(Code::kFailure);
      const auto found = server_->ScanProperty(connection_, type, name, sequence, pattern);
      if (!found.Ok()) return Of(found.code);
      const fileserver::PropertyEntry& e = *found.value;
      out.Field(e.name, kPropertyNameField);
      out.U8(e.flags);
      out.U8(e.security);
      out.Be32(e.sequence);
      out.Flag(e.hasValue);
      out.Flag(e.moreProperties);
      break;
    }
    case sub::kReadProperty: {
      const uint16_t type = in.Be16();
      const std::string name = in.Text();
      const uint8_t segment = in.U8();
      const std::string property = in.Text();
      if (in.Bad()) return Of(Code::kFailure);
      const auto found = server_->ReadProperty(connection_, type, name, segment, property);
      if (!found.Ok()) return Of(found.code);
      // The value is written at the length the server gave it, and the two bytes after it have no
      // fixed offset of their own: they follow straight behind the data. The first of them tells
      // the program whether to ask for another segment.
      out.Bytes(found.value->data.data(), found.value->data.size());
      out.Flag(found.value->moreSegments);
      out.U8(found.value->flags);
      break;
    }
    default:
      return Of(Code::kFailure);
  }
  // Reached when a case has written its full reply.
  reply = out.Result();
  return Of(Code::kOk);
}

}  // namespace netshell
