// The look-ups built on the bindery scan: group membership and the print queues.

#include <string>

#include "src/netware/bindery.h"
#include "src/support/string_helpers.h"

namespace netware {

namespace {
constexpr uint8_t kOk = 0;
constexpr uint8_t kLastSegment = 255;
}  // namespace

void Bindery::ScanAll(uint16_t type, const std::function<ScanStep(const ObjectEntry&)>& visit) {
  ObjectId last = kAttachedOnly;  // FFFFFFFFh also starts a scan
  ObjectEntry entry;
  while (NetScanObject(last, type, "*", entry) == kOk) {
    last = entry.objectId.Get();
    if (entry.objectType.Get() == type && visit(entry) == ScanStep::kStop) return;
  }
}

bool Bindery::NetIsGroupMember(ObjectId objectId, std::string_view groupName) {
  // A free slot of a segment reads as 0, so 0 would otherwise match any group with room.
  if (objectId == kNoObject) return false;
  std::string group(groupName);
  support::UpperCase(group);
  PropertyEntry property;
  if (NetScanProperty(object_type::kGroup, group, kAttachedOnly, kGroupMembers, property) != kOk ||
      property.hasValue != kYes) {
    return false;
  }
  PropertySegment segment;
  for (uint8_t number = 1;; ++number) {
    if (NetReadProperty(object_type::kGroup, group, number, kGroupMembers, segment) != kOk) {
      return false;
    }
    for (const pc::Le32& id : segment.value) {
      if (id.Get() == objectId) return true;
    }
    // Segment numbers are one byte: there is nothing to ask for after the last one.
    if (segment.moreSegments != kYes || number == kLastSegment) return false;
  }
}

ObjectId Bindery::NetFindQueueId(std::string_view name) {
  std::string wanted(name);
  support::UpperCase(wanted);
  support::TrimLeft(wanted);
  support::TrimRight(wanted);
  ObjectId found = kNoObject;
  ScanAll(object_type::kPrintQueue, [&](const ObjectEntry& queue) {
    if (queue.Name() != wanted) return ScanStep::kGoOn;
    found = queue.objectId.Get();
    return ScanStep::kStop;
  });
  return found;
}

bool Bindery::NetFindQueueName(ObjectId id, std::string& name, size_t maxLength) {
  name.clear();
  bool found = false;
  ScanAll(object_type::kPrintQueue, [&](const ObjectEntry& queue) {
    if (queue.objectId.Get() != id) return ScanStep::kGoOn;
    name = queue.Name().substr(0, maxLength);
    found = true;
    return ScanStep::kStop;
  });
  return found;
}

bool Bindery::NetQueueExists(std::string_view name) {
  bool found = false;
  ScanAll(object_type::kPrintQueue, [&](const ObjectEntry& queue) {
    found = queue.Name() == name;
    return found ? ScanStep::kStop : ScanStep::kGoOn;
  });
  return found;
}

bool Bindery::NetAnyQueue() {
  bool found = false;
  ScanAll(object_type::kPrintQueue, [&](const ObjectEntry&) {
    found = true;
    return ScanStep::kStop;
  });
  return found;
}

}  // namespace netware
