// The three bindery requests in the shell's wire format.

#include <span>
#include <vector>

#include "src/netware/bindery.h"

namespace netware {

namespace {

constexpr uint8_t kConnectionServices = 0xE3;

namespace sub {
constexpr uint8_t kScanObject = 0x37;
constexpr uint8_t kScanProperty = 0x3C;
constexpr uint8_t kReadProperty = 0x3D;
}  // namespace sub

constexpr size_t kMaxObjectName = 47;
constexpr size_t kMaxPropertyName = 15;
constexpr size_t kNameField = 48;
// Subfunction, last id, type and the fixed name field.
constexpr size_t kScanObjectRequest = 1 + 4 + 2 + kNameField;

// The bytes of a reply record after its length word, cleared, with the length word set to
// their count. The records are byte arrays throughout, so they can be viewed as bytes.
template <typename Record>
std::span<uint8_t> ReplyArea(Record& record) {
  record = Record{};
  record.length.Set(static_cast<uint16_t>(sizeof record - sizeof record.length));
  return std::span(reinterpret_cast<uint8_t*>(&record) + sizeof record.length,
                   sizeof record - sizeof record.length);
}

// A field as the shell sent it (high byte first), rewritten in native order.
void ToNative(pc::Le32& field) {
  pc::Be32 wire;
  wire.b = field.b;
  field.Set(wire.Get());
}

void ToNative(pc::Le16& field) {
  pc::Be16 wire;
  wire.b = field.b;
  field.Set(wire.Get());
}

// The name as it goes out: too long a name goes out empty, and the server refuses it.
std::string_view Sendable(std::string_view name, size_t max) {
  return name.size() <= max ? name : std::string_view();
}

void PutBe16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void PutText(std::vector<uint8_t>& out, std::string_view text) {
  out.push_back(static_cast<uint8_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

std::string ObjectEntry::Name() const {
  std::string out;
  for (size_t i = 0; i < objectName.size() && objectName[i] != 0; ++i) {
    out += static_cast<char>(objectName[i]);
  }
  return out;
}

uint8_t Bindery::NetScanObject(ObjectId lastId, uint16_t type, std::string_view pattern,
                               ObjectEntry& entry) {
  // The name field has a fixed size, so the request length never changes with the name.
  std::vector<uint8_t> request;
  request.reserve(kScanObjectRequest);
  request.push_back(sub::kScanObject);
  PutBe32(request, lastId);
  PutBe16(request, type);
  PutText(request, Sendable(pattern, kMaxObjectName));
  request.resize(kScanObjectRequest, 0);
  const std::span<uint8_t> reply = ReplyArea(entry);
  const uint8_t code = netWare_.Request(kConnectionServices, request, entry.length.Get(), reply);
  ToNative(entry.objectId);
  ToNative(entry.objectType);
  return code;
}

uint8_t Bindery::NetScanProperty(uint16_t type, std::string_view objectName, uint32_t sequence,
                                 std::string_view propertyPattern, PropertyEntry& entry) {
  std::vector<uint8_t> request;
  request.push_back(sub::kScanProperty);
  PutBe16(request, type);
  PutText(request, Sendable(objectName, kMaxObjectName));
  PutBe32(request, sequence);
  PutText(request, Sendable(propertyPattern, kMaxPropertyName));
  const std::span<uint8_t> reply = ReplyArea(entry);
  const uint8_t code = netWare_.Request(kConnectionServices, request, entry.length.Get(), reply);
  ToNative(entry.sequenceNumber);
  return code;
}

uint8_t Bindery::NetReadProperty(uint16_t type, std::string_view objectName, uint8_t segment,
                                 std::string_view propertyName, PropertySegment& segmentOut) {
  std::vector<uint8_t> request;
  request.push_back(sub::kReadProperty);
  PutBe16(request, type);
  PutText(request, Sendable(objectName, kMaxObjectName));
  request.push_back(segment);
  PutText(request, Sendable(propertyName, kMaxPropertyName));
  const std::span<uint8_t> reply = ReplyArea(segmentOut);
  const uint8_t code =
      netWare_.Request(kConnectionServices, request, segmentOut.length.Get(), reply);
  for (pc::Le32& id : segmentOut.value) ToNative(id);
  return code;
}

}  // namespace netware
