// Bindery reads and changes of one file server.

#include <algorithm>

#include "platform/fileserver/bindery_name.h"
#include "platform/fileserver/network.h"

namespace fileserver {
namespace {

// Checks the length in bytes and nothing else. Wildcards pass, as scans need them; CreateObject
// refuses them on its own.
bool ValidPattern(std::string_view pattern, size_t maxLength) {
  return !pattern.empty() && pattern.size() <= maxLength;
}

// Ids are stored high byte first: 0x00010002 in slot 1 becomes 00 01 00 02 at bytes 4 to 7. The
// slot must be below kIdsPerSegment.
void PutId(std::array<uint8_t, kSegmentBytes>& data, size_t slot, ObjectId id) {
  data[slot * 4] = static_cast<uint8_t>(id >> 24);
  data[slot * 4 + 1] = static_cast<uint8_t>(id >> 16);
  data[slot * 4 + 2] = static_cast<uint8_t>(id >> 8);
  data[slot * 4 + 3] = static_cast<uint8_t>(id);
}

}  // namespace

// Reverses PutId for every slot. Four zero bytes come out as id 0, so a reader has to tell unused
// slots from members itself.
std::array<ObjectId, kIdsPerSegment> SegmentIds(const PropertySegment& segment) {
  std::array<ObjectId, kIdsPerSegment> ids{};
  for (size_t i = 0; i < ids.size(); ++i) {
    const uint8_t* b = &segment.data[i * 4];
    // The bytes are widened to ObjectId before shifting, because a plain uint8_t would become a
    // signed int and 0x80 << 24 does not fit in one.
    ids[i] = (ObjectId{b[0]} << 24) | (ObjectId{b[1]} << 16) | (ObjectId{b[2]} << 8) | b[3];
  }
  return ids;
}

// Yields three states: no such connection, connected without login (object is NULL), and logged
// in. The callers turn the first into kNoSuchConnection.
FileServer::Caller FileServer::CallerState(ConnectionNumber connection) {
  auto q = db_.Sql("SELECT object FROM connections WHERE server = ? AND number = ?");
  if (!q.Bind(id_, connection).Step()) return Caller{};
  return Caller{true, !q.IsNull(0)};
}

bool FileServer::Visible(const Caller& caller, uint16_t type) const {
  return caller.loggedIn || (caller.exists && type == object_type::kFileServer);
}

// Returns one object per call. The caller passes the id of the previous result as last, or
// kScanStart to begin. Since the query asks for greater ids, the scan goes on correctly even if
// the previous object has been deleted meanwhile.
Result<ObjectEntry> FileServer::ScanObject(ConnectionNumber caller, ObjectId last, uint16_t type,
                                           std::string_view pattern) {
  if (!ValidPattern(pattern, kMaxObjectName)) return Result<ObjectEntry>::Fail(Code::kIllegalName);
  ReadScope snapshot(db_);
  const Caller who = CallerState(caller);
  if (!who.exists) return Result<ObjectEntry>::Fail(Code::kNoSuchConnection);
  // Before login only file servers exist for the caller, so scan that type alone.
  uint16_t wanted = type;
  // Asking for another type before login gets the same answer as an object that does not exist.
  if (!who.loggedIn) {
    if (type != object_type::kAny && type != object_type::kFileServer) {
      return Result<ObjectEntry>::Fail(Code::kNoSuchObject);
    }
    wanted = object_type::kFileServer;
  }
  // -1 as the lower bound lets an object with id 0 be found too.
  int64_t after = last == kScanStart ? -1 : int64_t{last};
  // Stored names are in upper case already, so only the pattern needs folding.
  const std::string upper = UpperCp437(pattern);
  const bool anyType = wanted == object_type::kAny;
  // In batches: a store that sends every row of a query at once would otherwise send the
  // rest of the bindery for each step.
  constexpr int64_t kBatch = 64;
  // Each round fetches the next rows by id until a name matches or a batch comes back short. With
  // 150 objects and no match the rounds read 64, 64 and 22 rows, and 22 ends the loop; with
  // exactly 128 a third, empty round ends it.
  for (;;) {
    auto q = anyType ? db_.Sql("SELECT o.id, o.type, o.name, o.flag, o.security, EXISTS (SELECT 1 "
                               "FROM properties p WHERE p.server = o.server AND p.object = o.id) "
                               "FROM objects o WHERE o.server = ? AND o.id > ? ORDER BY o.id "
                               "LIMIT ?")
                     // Without the hint SQLite walks the ids of every type.
                     : db_.Sql("SELECT o.id, o.type, o.name, o.flag, o.security, EXISTS (SELECT 1 "
                               "FROM properties p WHERE p.server = o.server AND p.object = o.id) "
                               "FROM objects o INDEXED BY objects_by_type WHERE o.server = ? AND "
                               "o.type = ? AND o.id > ? ORDER BY o.id LIMIT ?");
    if (anyType) {
      q.Bind(id_, after, kBatch);
    } else {
      q.Bind(id_, wanted, after, kBatch);
    }
    int64_t rows = 0;
    while (q.Step()) {
      ++rows;
      // Moves on for every row, matching or not, because the next batch starts behind it.
      after = q.Int(0);
      const std::string name = q.Text(2);
      if (!MatchesPattern(upper, name)) continue;
      return Result<ObjectEntry>::Of(ObjectEntry{static_cast<ObjectId>(q.Int(0)),
                                                 static_cast<uint16_t>(q.Int(1)), name,
                                                 static_cast<uint8_t>(q.Int(3)),
                                                 static_cast<uint8_t>(q.Int(4)), q.Int(5) != 0});
    }
    if (rows < kBatch) break;
  }
  return Result<ObjectEntry>::Fail(Code::kNoSuchObject);
}

// A type the caller may not see looks the same as a missing object. The name is folded here, so
// callers pass it as requested; they also hold the ReadScope that keeps this query consistent with
// CallerState.
std::optional<ObjectEntry> FileServer::LookUp(const Caller& caller, uint16_t type,
                                              std::string_view name) {
  if (!Visible(caller, type)) return std::nullopt;
  auto q = db_.Sql("SELECT o.id, o.flag, o.security, EXISTS (SELECT 1 FROM properties p WHERE "
                   "p.server = o.server AND p.object = o.id) FROM objects o WHERE o.server = ? "
                   "AND o.type = ? AND o.name = ?");
  if (!q.Bind(id_, type, UpperCp437(name)).Step()) return std::nullopt;
  return ObjectEntry{static_cast<ObjectId>(q.Int(0)), type, UpperCp437(name),
                     static_cast<uint8_t>(q.Int(1)), static_cast<uint8_t>(q.Int(2)),
                     q.Int(3) != 0};
}

// The name is compared exactly: * and ? are not wildcards here, and as CreateObject refuses them,
// such a name ends in kNoSuchObject.
Result<ObjectEntry> FileServer::FindObject(ConnectionNumber caller, uint16_t type,
                                           std::string_view name) {
  if (!ValidPattern(name, kMaxObjectName)) return Result<ObjectEntry>::Fail(Code::kIllegalName);
  ReadScope snapshot(db_);
  const Caller who = CallerState(caller);
  if (!who.exists) return Result<ObjectEntry>::Fail(Code::kNoSuchConnection);
  auto entry = LookUp(who, type, name);
  if (!entry) return Result<ObjectEntry>::Fail(Code::kNoSuchObject);
  return Result<ObjectEntry>::Of(std::move(*entry));
}

// Walks an object's properties one per call. The sequence is the key of the previous result, with
// kScanStart to begin, and each entry carries the key to pass next.
Result<PropertyEntry> FileServer::ScanProperty(ConnectionNumber caller, uint16_t type,
                                               std::string_view objectName, uint32_t sequence,
                                               std::string_view pattern) {
  using R = Result<PropertyEntry>;
  if (!ValidPattern(objectName, kMaxObjectName) || !ValidPattern(pattern, kMaxPropertyName)) {
    return R::Fail(Code::kIllegalName);
  }
  ReadScope snapshot(db_);
  const Caller who = CallerState(caller);
  if (!who.exists) return R::Fail(Code::kNoSuchConnection);
  const auto object = LookUp(who, type, objectName);
  if (!object) return R::Fail(Code::kNoSuchObject);
  const std::string upper = UpperCp437(pattern);
  const int64_t after = sequence == kScanStart ? -1 : int64_t{sequence};
  std::optional<PropertyEntry> found;
  // Kept at full width for the value query below, as the entry holds the key in only 32 bits.
  int64_t foundKey = 0;
  {
    auto q = db_.Sql("SELECT key, name, flags, security FROM properties WHERE server = ? AND "
                     "object = ? AND key > ? ORDER BY key");
    q.Bind(id_, object->id, after);
    while (q.Step()) {
      const std::string name = q.Text(1);
      if (!MatchesPattern(upper, name)) continue;
      // After the first match the loop reads on just to learn whether another property matches the
      // pattern; the second match sets the flag and ends it.
      if (found) {
        found->moreProperties = true;
        break;
      }
      foundKey = q.Int(0);
      found = PropertyEntry{name, static_cast<uint8_t>(q.Int(2)), static_cast<uint8_t>(q.Int(3)),
                            static_cast<uint32_t>(foundKey), false, false};
    }
  }
  if (!found) return R::Fail(Code::kNoSuchProperty);
  // Set members and plain values live in different tables, so the flag decides where to look for a
  // value.
  const bool isSet = (found->flags & property_flag::kSet) != 0;
  auto q = isSet ? db_.Sql("SELECT 1 FROM set_members WHERE property = ? LIMIT 1")
                 : db_.Sql("SELECT 1 FROM property_items WHERE property = ? LIMIT 1");
  found->hasValue = q.Bind(foundKey).Step();
  return R::Of(std::move(*found));
}

// Segments count from 1. A set's segment is put together from its member rows, while a plain
// property has one stored row per segment.
Result<PropertySegment> FileServer::ReadProperty(ConnectionNumber caller, uint16_t type,
                                                 std::string_view objectName, uint8_t segment,
                                                 std::string_view property) {
  using R = Result<PropertySegment>;
  if (!ValidPattern(objectName, kMaxObjectName) || !ValidPattern(property, kMaxPropertyName)) {
    return R::Fail(Code::kIllegalName);
  }
  ReadScope snapshot(db_);
  const Caller who = CallerState(caller);
  if (!who.exists) return R::Fail(Code::kNoSuchConnection);
  const auto object = LookUp(who, type, objectName);
  if (!object) return R::Fail(Code::kNoSuchObject);
  const auto row = Property(object->id, UpperCp437(property));
  if (!row) return R::Fail(Code::kNoSuchProperty);
  // Tested after the look-ups, so a missing object or property is reported as such even when
  // segment 0 is asked for.
  if (segment == 0) return R::Fail(Code::kNoSuchSegment);
  PropertySegment out;
  out.flags = row->flags;
  if ((row->flags & property_flag::kSet) != 0) {
    // Positions are dense from 0, so a segment is one range of the primary key.
    const int64_t first = int64_t{segment - 1} * int64_t{kIdsPerSegment};
    // Segment 1 starts at position 0 and segment 2 at kIdsPerSegment. The range includes one
    // position beyond the segment, which tells whether more follow without another query.
    auto q = db_.Sql("SELECT position, member FROM set_members WHERE property = ? AND "
                     "position >= ? AND position <= ? ORDER BY position");
    q.Bind(row->key, first, first + int64_t{kIdsPerSegment});
    size_t count = 0;
    while (q.Step()) {
      // This row belongs to the next segment. It must not reach PutId, as its slot would lie
      // beyond the data.
      if (q.Int(0) == first + int64_t{kIdsPerSegment}) {
        out.moreSegments = true;
        break;
      }
      PutId(out.data, static_cast<size_t>(q.Int(0) - first), static_cast<ObjectId>(q.Int(1)));
      ++count;
    }
    // An empty set still answers for segment 1, without members. A set of exactly kIdsPerSegment
    // members has no segment 2 and fails here.
    if (count == 0 && segment > 1) return R::Fail(Code::kNoSuchSegment);
    return R::Of(out);
  }
  // Two rows suffice: the wanted segment and the next one present, whose number may be higher by
  // more than one.
  auto q = db_.Sql("SELECT segment, data FROM property_items WHERE property = ? AND segment >= ? "
                   "ORDER BY segment LIMIT 2");
  q.Bind(row->key, segment);
  bool found = false;
  while (q.Step()) {
    if (q.Int(0) == segment) {
      const std::string data = q.Text(1);
      std::copy_n(data.begin(), std::min(data.size(), kSegmentBytes), out.data.begin());
      found = true;
    } else {
      out.moreSegments = true;
    }
  }
  // As with sets, segment 1 of a property without a value is an empty answer and not an error.
  if (!found && segment > 1) return R::Fail(Code::kNoSuchSegment);
  return R::Of(out);
}

// Compares the name as given, so the caller has to fold it first, as ReadProperty does. The key
// returned is what set_members and property_items refer to.
std::optional<FileServer::PropertyRow> FileServer::Property(ObjectId object,
                                                            std::string_view name) {
  auto q = db_.Sql("SELECT key, flags FROM properties WHERE server = ? AND object = ? AND name = ?");
  if (!q.Bind(id_, object, name).Step()) return std::nullopt;
  return PropertyRow{q.Int(0), static_cast<uint8_t>(q.Int(1))};
}

// With kNoObject as id the next free one is chosen; any other id is taken as it is and must be
// unused on this server. The name is stored unfolded, so it must already be in upper case for
// LookUp to find it.
Result<ObjectId> FileServer::CreateObject(uint16_t type, std::string_view name, ObjectId id,
                                          uint8_t security) {
  using R = Result<ObjectId>;
  // Scans would read * and ? in a stored name's pattern as wildcards, so such a name could not be
  // asked for exactly.
  if (!ValidPattern(name, kMaxObjectName) || name.find_first_of("*?") != std::string_view::npos) {
    return R::Fail(Code::kIllegalName);
  }
  // The id handed out, the object and its set property come together or not at all.
  Transaction t(db_);
  if (id == kNoObject) {
    auto q = db_.Sql("SELECT MAX(id) FROM objects WHERE server = ?");
    q.Bind(id_).Step();
    // One above the highest id of the server, but at least kFirstAssignedId, so lower ids given
    // explicitly do not pull the numbering down. Once the object with the highest id is deleted,
    // its id is handed out again.
    id = std::max<ObjectId>(kFirstAssignedId, static_cast<ObjectId>(q.Int(0) + 1));
  }
  // Placed after the choice, so it covers a given id as well as one reached by counting up.
  if (id == kNoObject || id == kNotLoggedIn) return R::Fail(Code::kFailure);
  // Two look-ups, each on its own key: one query with OR would scan every object.
  {
    auto q = db_.Sql("SELECT 1 FROM objects WHERE server = ? AND id = ?");
    if (q.Bind(id_, id).Step()) return R::Fail(Code::kFailure);
  }
  {
    auto q = db_.Sql("SELECT 1 FROM objects WHERE server = ? AND type = ? AND name = ?");
    if (q.Bind(id_, type, name).Step()) return R::Fail(Code::kFailure);
  }
  db_.Sql("INSERT INTO objects(server, id, type, name, flag, security) VALUES(?, ?, ?, ?, 0, ?)")
      .Bind(id_, id, type, name, security)
      .Run();
  // AddGroupMember and RemoveGroupMember need both sets to exist, so groups and users get theirs
  // at creation, empty.
  if (type == object_type::kGroup) CreateProperty(id, kGroupMembers, property_flag::kSet);
  if (type == object_type::kUser) CreateProperty(id, kGroupsImIn, property_flag::kSet);
  t.Commit();
  return R::Of(id);
}

// The property name is stored as given. ReadProperty folds the name it looks for, so a lower-case
// one would not match there.
Code FileServer::CreateProperty(ObjectId object, std::string_view property, uint8_t flags,
                                uint8_t security) {
  if (!ValidPattern(property, kMaxPropertyName)) return Code::kIllegalName;
  {
    auto q = db_.Sql("SELECT 1 FROM objects WHERE server = ? AND id = ?");
    if (!q.Bind(id_, object).Step()) return Code::kNoSuchObject;
  }
  if (Property(object, property)) return Code::kFailure;
  db_.Sql("INSERT INTO properties(server, object, name, flags, security) VALUES(?, ?, ?, ?, ?)")
      .Bind(id_, object, property, flags, security)
      .Run();
  return Code::kOk;
}

Code FileServer::WriteProperty(ObjectId object, std::string_view property, uint8_t segment,
                               std::string_view bytes) {
  const auto row = Property(object, property);
  if (!row) return Code::kNoSuchProperty;
  // Sets change through their own methods only, and segment 0 is refused because reading counts
  // from 1.
  if ((row->flags & property_flag::kSet) != 0 || segment == 0 || bytes.size() > kSegmentBytes) {
    return Code::kFailure;
  }
  std::string data(bytes);
  // Padding to the full size makes an overwrite complete: three bytes written over a full segment
  // read back as those three and zeros, with nothing left of the old value.
  data.resize(kSegmentBytes, '\0');
  db_.Sql("INSERT INTO property_items(property, segment, data) VALUES(?, ?, ?) "
          "ON CONFLICT(property, segment) DO UPDATE SET data = excluded.data")
      .Bind(row->key, segment, data)
      .Run();
  return Code::kOk;
}

// Members are unique within a set; a second insert gives kFailure. The member's existence is not
// checked here.
Code FileServer::InsertIntoSet(int64_t propertyKey, ObjectId member) {
  {
    auto q = db_.Sql("SELECT 1 FROM set_members WHERE property = ? AND member = ?");
    if (q.Bind(propertyKey, member).Step()) return Code::kFailure;
  }
  int64_t position = 0;
  {
    // Positions are dense from 0, so the next one follows the last: no count of the set.
  auto q = db_.Sql("SELECT COALESCE(MAX(position) + 1, 0) FROM set_members WHERE property = ?");
    // For an empty set MAX is NULL and so is NULL + 1, which COALESCE turns into position 0.
    q.Bind(propertyKey).Step();
    position = q.Int(0);
  }
  db_.Sql("INSERT INTO set_members(property, position, member) VALUES(?, ?, ?)")
      .Bind(propertyKey, position, member)
      .Run();
  return Code::kOk;
}

// Order is not kept. With members at 0 to 3, deleting the one at 1 moves the one from 3 into its
// place and leaves 0 to 2. Deleting the one at 3 moves nothing, as the highest position left, 2,
// is not above 3.
Code FileServer::DeleteFromSet(int64_t propertyKey, ObjectId member) {
  int64_t position = 0;
  {
    auto q = db_.Sql("SELECT position FROM set_members WHERE property = ? AND member = ?");
    if (!q.Bind(propertyKey, member).Step()) return Code::kNoSuchObject;
    position = q.Int(0);
  }
  // Has to come before the move: otherwise two members would share the position, and the last one
  // could be the very row to be deleted.
  db_.Sql("DELETE FROM set_members WHERE property = ? AND position = ?")
      .Bind(propertyKey, position)
      .Run();
  // The last member moves into the hole, so positions stay dense.
  db_.Sql("UPDATE set_members SET position = ? WHERE property = ? AND position = (SELECT "
          "MAX(position) FROM set_members WHERE property = ?) AND position > ?")
      .Bind(position, propertyKey, propertyKey, position)
      .Run();
  return Code::kOk;
}

// Changes this one set only. Group membership is kept in two sets, so it goes through
// AddGroupMember instead.
Code FileServer::AddToSet(ObjectId object, std::string_view property, ObjectId member) {
  const auto row = Property(object, property);
  if (!row) return Code::kNoSuchProperty;
  if ((row->flags & property_flag::kSet) == 0) return Code::kFailure;
  return InsertIntoSet(row->key, member);
}

// A member that is not in the set gives kNoSuchObject, passed on from DeleteFromSet.
Code FileServer::RemoveFromSet(ObjectId object, std::string_view property, ObjectId member) {
  const auto row = Property(object, property);
  if (!row) return Code::kNoSuchProperty;
  if ((row->flags & property_flag::kSet) == 0) return Code::kFailure;
  return DeleteFromSet(row->key, member);
}

// Membership is recorded twice, the user in the group's set and the group in the user's. Both are
// looked up first, so an object without its set is refused before anything is written.
Code FileServer::AddGroupMember(ObjectId group, ObjectId user) {
  const auto members = Property(group, kGroupMembers);
  const auto groups = Property(user, kGroupsImIn);
  if (!members || !groups) return Code::kNoSuchProperty;
  Transaction t(db_);
  if (const Code c = InsertIntoSet(members->key, user); c != Code::kOk) return c;
  // Returning here skips Commit, so the user does not stay in the group's set without the group in
  // the user's.
  if (const Code c = InsertIntoSet(groups->key, group); c != Code::kOk) return c;
  t.Commit();
  return Code::kOk;
}

// Both entries must be there. If only one side has it, for instance after AddToSet on a single
// set, the other deletion fails and neither is committed.
Code FileServer::RemoveGroupMember(ObjectId group, ObjectId user) {
  const auto members = Property(group, kGroupMembers);
  const auto groups = Property(user, kGroupsImIn);
  if (!members || !groups) return Code::kNoSuchProperty;
  Transaction t(db_);
  if (const Code c = DeleteFromSet(members->key, user); c != Code::kOk) return c;
  if (const Code c = DeleteFromSet(groups->key, group); c != Code::kOk) return c;
  t.Commit();
  return Code::kOk;
}

// Changes the bindery object alone. For administered users SetAdminPassword writes admin_objects
// too, from which the hash is restored.
Code FileServer::SetPasswordHash(ObjectId object, std::string_view hash) {
  db_.Sql("UPDATE objects SET password_hash = ? WHERE server = ? AND id = ?")
      .Bind(std::string(hash), id_, object)
      .Run();
  // An UPDATE that matches no row is not an error in SQL, so the count of changed rows reveals a
  // missing object.
  return db_.Changes() > 0 ? Code::kOk : Code::kNoSuchObject;
}

}  // namespace fileserver
