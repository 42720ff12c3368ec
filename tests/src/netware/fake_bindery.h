/*
 * Answers bindery requests from a list of objects held in memory, so that client code can be
 * tested without a server. Respond picks the handler by the subfunction byte; the handler decodes
 * the request, looks among the objects and returns reply bytes with a completion code. Object and
 * property scans are driven by the caller, who passes back the last id or sequence number, and
 * property values are read by segment number. Nothing is remembered between requests: answers
 * depend only on the request, the objects and the login flag.
 */
#pragma once
// A file server's bindery behind the fake shell, answering Scan Bindery Object, Scan
// Property and Read Property Value from the request bytes as NetWare does: objects in id
// order, FCh after the last, EFh for an empty name, FBh for a missing property, a set's
// ids 32 to a segment with the more-segments byte, has-value only when the set holds ids.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/src/netware/fake_shell.h"

namespace netware_test {

struct FakeBindery {
  struct Object {
    uint32_t id;
    uint16_t type;
    std::string name;
    // When false, the members below are ignored and property requests answer FBh. When true with
    // no members, the property exists but has no value.
    bool hasGroupMembers = false;  // the GROUP_MEMBERS property exists
    std::vector<uint32_t> members{};
  };
  // May be in any order, since ScanObject sorts by id. Ids must differ: of two objects with one
  // id, a continued scan passes over the second.
  std::vector<Object> objects;
  // Before login a connection sees the file servers alone.
  bool loggedIn = true;

  static constexpr uint8_t kYes = 0xFF;
  static constexpr uint8_t kNoSuchSegment = 0xEC;
  static constexpr uint8_t kIllegalName = 0xEF;
  static constexpr uint8_t kNoSuchProperty = 0xFB;
  static constexpr uint8_t kNoSuchObject = 0xFC;
  static constexpr uint8_t kSetProperty = 0x02;
  static constexpr uint8_t kSecurity = 0x31;
  static constexpr uint16_t kFileServer = 4;
  // A wildcard for ScanObject only; Find compares types exactly.
  static constexpr uint16_t kAnyType = 0xFFFF;

  using Answer = FakeShell::Answer;

  // The request comes with its length word in front, which puts the subfunction at index 2. It
  // must be as long as its own length bytes say.
  Answer Respond(const std::vector<uint8_t>& r) const {
    switch (r[2]) {
      case 0x37: return ScanObject(r);
      case 0x3C: return ScanProperty(r);
      case 0x3D: return ReadProperty(r);
      default: return {{}, 0xFF};
    }
  }

 private:
  static uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) |
           b[at + 3];
  }
  static uint16_t Be16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>((b[at] << 8) | b[at + 1]);
  }
  // Reads a length byte and then that many characters; a zero length gives an empty string, which
  // the handlers refuse with EFh.
  static std::string Text(const std::vector<uint8_t>& b, size_t at) {
    return std::string(b.begin() + static_cast<long>(at) + 1,
                       b.begin() + static_cast<long>(at) + 1 + b[at]);
  }
  static void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
  }
  // Pads with zeros or cuts to exactly `size` bytes. "ANNA" in 48 gives 4 letters and 44 zeros; a
  // name of 48 or more leaves no room for a NUL.
  static void PutField(std::vector<uint8_t>& out, const std::string& s, size_t size) {
    for (size_t i = 0; i < size; ++i) out.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
  }

  bool Visible(uint16_t type) const { return loggedIn || type == kFileServer; }

  // An object hidden before login looks the same as one that does not exist. The pointer leads
  // into `objects` and is lost if that vector changes.
  const Object* Find(uint16_t type, const std::string& name) const {
    if (!Visible(type)) return nullptr;
    for (const Object& o : objects) {
      if (o.type == type && o.name == name) return &o;
    }
    return nullptr;
  }

  // Offsets count the length word: subfunction at 2.
  Answer ScanObject(const std::vector<uint8_t>& r) const {
    const uint32_t last = Be32(r, 3);
    const uint16_t type = Be16(r, 7);
    const std::string pattern = Text(r, 9);
    if (pattern.empty()) return {{}, kIllegalName};
    // Pointers are sorted rather than the objects, which are const here.
    std::vector<const Object*> order;
    for (const Object& o : objects) order.push_back(&o);
    std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->id < b->id; });
    for (const Object* o : order) {
      // FFFFFFFFh starts a scan; any other value asks for the next higher id. With ids 1, 2 and 5,
      // a last id of 2 gives 5, and 5 gives FCh.
      if (last != 0xFFFFFFFF && o->id <= last) continue;
      if ((type != kAnyType && o->type != type) || !Visible(o->type)) continue;
      // Only a lone "*" is a wildcard; a pattern such as "A*" is compared literally.
      if (pattern != "*" && pattern != o->name) continue;
      std::vector<uint8_t> reply;
      Put32(reply, o->id);
      reply.push_back(static_cast<uint8_t>(o->type >> 8));
      reply.push_back(static_cast<uint8_t>(o->type));
      PutField(reply, o->name, 48);
      reply.push_back(0);
      reply.push_back(kSecurity);
      reply.push_back(o->hasGroupMembers ? kYes : 0);
      return {reply, 0};
    }
    return {{}, kNoSuchObject};
  }

  Answer ScanProperty(const std::vector<uint8_t>& r) const {
    const uint16_t type = Be16(r, 3);
    const std::string name = Text(r, 5);
    // The name's length byte is at 5 and its text begins at 6, so for "ANNA" the sequence number
    // is at 10 and the pattern at 14.
    const size_t sequenceAt = 6 + name.size();
    const uint32_t sequence = Be32(r, sequenceAt);
    const std::string pattern = Text(r, sequenceAt + 4);
    if (name.empty() || pattern.empty()) return {{}, kIllegalName};
    const Object* o = Find(type, name);
    // Any sequence number but FFFFFFFFh means that the single property was already given, so a
    // caller who passes back 1 gets FBh and the scan ends.
    if (!o) return {{}, kNoSuchObject};
    // GROUP_MEMBERS is the only property, at sequence number 1.
    if (!o->hasGroupMembers || sequence != 0xFFFFFFFF || (pattern != "*" && pattern != "GROUP_MEMBERS")) {
      return {{}, kNoSuchProperty};
    }
    std::vector<uint8_t> reply;
    PutField(reply, "GROUP_MEMBERS", 16);
    reply.push_back(kSetProperty);
    reply.push_back(kSecurity);
    Put32(reply, 1);
    reply.push_back(o->members.empty() ? 0 : kYes);
    reply.push_back(0);
    return {reply, 0};
  }

  Answer ReadProperty(const std::vector<uint8_t>& r) const {
    const uint16_t type = Be16(r, 3);
    const std::string name = Text(r, 5);
    const uint8_t segment = r[6 + name.size()];
    const std::string property = Text(r, 7 + name.size());
    if (name.empty() || property.empty()) return {{}, kIllegalName};
    const Object* o = Find(type, name);
    if (!o) return {{}, kNoSuchObject};
    if (!o->hasGroupMembers || property != "GROUP_MEMBERS") return {{}, kNoSuchProperty};
    // Segments count from 1: segment 2 begins at member 32. For segment 0 the unsigned value
    // wraps, but the next line refuses it before it is used.
    const size_t first = (size_t{segment} - 1) * 32;
    // Segment 1 is answered even for an empty set, with 32 zero ids.
    if (segment == 0 || (segment > 1 && first >= o->members.size())) return {{}, kNoSuchSegment};
    std::vector<uint8_t> reply;
    // With 40 members, segment 2 carries members 32 to 39 and 24 zeros, and segment 3 is refused.
    for (size_t i = first; i < first + 32; ++i) Put32(reply, i < o->members.size() ? o->members[i] : 0);
    // Strictly greater, so a set of exactly 32 ids does not announce a second segment.
    reply.push_back(o->members.size() > first + 32 ? kYes : 0);
    reply.push_back(kSetProperty);
    return {reply, 0};
  }
};

}  // namespace netware_test
