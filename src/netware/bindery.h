#pragma once
// The bindery calls: Scan Bindery Object, Scan Property and Read Property Value, and the
// look-ups built on them (group membership, print queues). Every look-up scans the bindery
// from the start; nothing is kept between calls.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/pc/bytes.h"
#include "src/netware/netware.h"

namespace netware {

namespace object_type {
constexpr uint16_t kUser = 1;
constexpr uint16_t kGroup = 2;
constexpr uint16_t kPrintQueue = 3;
constexpr uint16_t kFileServer = 4;
}  // namespace object_type

// What the shell answers in a has-value, more-properties or more-segments byte for yes.
constexpr uint8_t kYes = 0xFF;
constexpr size_t kIdsPerSegment = 32;
constexpr size_t kObjectNameField = 48;
constexpr char kGroupMembers[] = "GROUP_MEMBERS";

// One scan step's reply; the record itself is the reply area. Id and type are native
// after the call, everything else as received.
struct ObjectEntry {
  pc::Le16 length;
  pc::Le32 objectId;
  pc::Le16 objectType;
  std::array<uint8_t, kObjectNameField> objectName;
  uint8_t objectFlag;
  uint8_t objectSecurity;
  uint8_t hasProperties;

  // Up to the NUL, at most the 48 bytes of the field.
  std::string Name() const;
};
static_assert(sizeof(ObjectEntry) == 2 + 57);

// One property scan step's reply; the sequence number is native after the call.
struct PropertyEntry {
  pc::Le16 length;
  std::array<uint8_t, 16> propertyName;
  uint8_t propertyFlags;
  uint8_t propertySecurity;
  pc::Le32 sequenceNumber;
  uint8_t hasValue;
  uint8_t moreProperties;
};
static_assert(sizeof(PropertyEntry) == 2 + 24);

// One segment of a property value, read as 32 ids in native order after the call.
struct PropertySegment {
  pc::Le16 length;
  std::array<pc::Le32, kIdsPerSegment> value;
  uint8_t moreSegments;
  uint8_t propertyFlags;
};
static_assert(sizeof(PropertySegment) == 2 + 130);

enum class ScanStep { kGoOn, kStop };

class Bindery {
 public:
  explicit Bindery(NetWare& netWare) : netWare_(netWare) {}

  // The three requests; each returns the completion code and fills `entry`/`segment`
  // (cleared first, so what the server leaves out reads as 0). A name of 48 characters or
  // more, a property name of 16 or more, goes out empty and the server refuses it.
  uint8_t NetScanObject(ObjectId lastId, uint16_t type, std::string_view pattern,
                        ObjectEntry& entry);
  uint8_t NetScanProperty(uint16_t type, std::string_view objectName, uint32_t sequence,
                          std::string_view propertyPattern, PropertyEntry& entry);
  uint8_t NetReadProperty(uint16_t type, std::string_view objectName, uint8_t segment,
                          std::string_view propertyName, PropertySegment& segmentOut);

  // Every object of `type` in the server's scan order until the server reports no more or
  // `visit` stops.
  void ScanAll(uint16_t type, const std::function<ScanStep(const ObjectEntry&)>& visit);

  // Group names are upper-cased with the umlauts; the id 0 (no object) is nobody's.
  bool NetIsGroupMember(ObjectId objectId, std::string_view groupName);
  // Upper-cased and trimmed before the exact comparison; 0 when there is no such queue.
  ObjectId NetFindQueueId(std::string_view name);
  // `name` is emptied first, then takes the queue's name cut to `maxLength` characters.
  bool NetFindQueueName(ObjectId id, std::string& name, size_t maxLength = kObjectNameField);
  // Exact comparison: no case change, no trimming.
  bool NetQueueExists(std::string_view name);
  bool NetAnyQueue();

 private:
  NetWare& netWare_;
};

}  // namespace netware
