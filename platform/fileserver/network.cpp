/*
 * Opens the database that the file servers share, brings its schema and contents in line with a
 * network definition, and clears connections whose session is gone. Open first compares the stored
 * schema version and fingerprint; just when they differ do UpgradeSchema and then Seed run, each
 * in a transaction of its own, before the FileServer objects are loaded. Seed rebuilds the objects
 * from the definition and carries logins and print jobs over to the new ids by name. On a store
 * that spans hosts, ownership of a connection rests on a lease renewed by a LeaseKeeper; otherwise
 * it rests on the owning process still running.
 */
#include "platform/fileserver/network.h"

#include <cstdio>
#include <ctime>
#include <string_view>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <sodium.h>

#include "platform/fileserver/bindery_name.h"
#include "platform/fileserver/lease_keeper.h"
#include "platform/fileserver/stored_time.h"

namespace fileserver {
namespace {

// Row of meta with the fingerprint of the definition seeded last; UpToDate and Seed compare
// against it.
constexpr char kFingerprintKey[] = "definition";
constexpr char kSchemaKey[] = "schema_version";

// Converts the C library's fields, where the year counts from 1900 and the month from 0: 95 and 0
// become 1995 and 1. The weekday is taken as it is, with 0 for Sunday.
ServerTime HostTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return ServerTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                    local.tm_min,         local.tm_sec,     local.tm_wday};
}

}  // namespace

Network::Network(std::unique_ptr<Store> store, NetworkOptions options, std::string location)
    : db_(std::move(store)), options_(std::move(options)), location_(std::move(location)) {
  // An owner set by the caller to something other than this process is kept.
  if (db_->SpansHosts() && options_.owner == CurrentProcess()) {
    // Pids repeat across hosts: the owner becomes this session's random tag.
    randombytes_buf(&options_.owner.startTime, sizeof options_.owner.startTime);
    // Clears the sign bit, so the tag is a non-negative 64-bit number.
    options_.owner.startTime &= INT64_MAX;
  }
}

// Does nothing on a store of one host, where SweepStaleConnections asks whether the owner still
// runs. The keeper is made with the first lease and takes a copy of the owner, which has to match
// the owner columns of the row for a renewal to work.
void Network::KeepLease(ObjectId server, ConnectionNumber number) {
  if (!db_->SpansHosts()) return;
  if (!leases_) {
    leases_ = std::make_unique<LeaseKeeper>(location_, options_.busyTimeoutMs,
                                            options_.leaseSeconds, options_.owner);
  }
  leases_->Add(server, number);
}

void Network::DropLease(ObjectId server, ConnectionNumber number) {
  if (leases_) leases_->Remove(server, number);
}

// Defined here, where LeaseKeeper is a complete type, as destroying a unique_ptr requires.
// Destroying the keeper stops and joins its thread.
Network::~Network() = default;

// Gives either the opened network or an error text. A DatabaseError from any step below ends up as
// that text; other exceptions pass through.
std::variant<std::unique_ptr<Network>, std::string> Network::Open(
    const std::filesystem::path& location, const NetworkDefinition& definition,
    NetworkOptions options) {
  if (definition.servers.empty()) return std::string("the network definition has no server");
  try {
    // Copied first because the call below also moves options, and the order in which arguments are
    // evaluated is not fixed.
    const int busyTimeoutMs = options.busyTimeoutMs;
    std::unique_ptr<Network> network(new Network(OpenStore(location.string(), busyTimeoutMs),
                                                 std::move(options), location.string()));
    // A start with nothing to change only reads: it does not queue behind another
    // session's write.
    if (!network->UpToDate(definition)) {
      network->UpgradeSchema();
      network->Seed(definition);
    }
    network->LoadServers();
    network->SweepStaleConnections();
    return network;
  } catch (const DatabaseError& error) {
    return std::string(error.what());
  }
}

int Network::SchemaVersion() { return 3; }

// Returns 0 when there is no meta table or no version row, and -1 when the stored text is empty,
// not a plain number or too large. UpgradeSchema runs every step for 0 and refuses -1.
int Network::StoredSchemaVersion() {
  if (!db_->HasTable("meta")) return 0;
  auto q = db_->Sql("SELECT value FROM meta WHERE key = ?");
  if (!q.Bind(kSchemaKey).Step()) return 0;
  const std::string text = q.Text(0);
  int version = 0;
  for (const char c : text) {
    // The size check comes before the multiplication, so version stays at or below 1000009 and the
    // int cannot overflow.
    if (c < '0' || c > '9' || version > 100000) return -1;
    version = version * 10 + (c - '0');
  }
  return text.empty() ? -1 : version;
}

void Network::UpgradeSchema() {
  Transaction t(*db_);
  // Read under the write lock: a session that upgraded a moment ago is seen.
  const int stored = StoredSchemaVersion();
  const int steps = db_->SchemaSteps();
  // A database with more steps than this program knows is refused, not written to. The number
  // appears in the message when it is positive; -1 stands for text that could not be read.
  if (stored < 0 || stored > steps) {
    throw DatabaseError("die Netzdatenbank hat eine unbekannte Schemaversion" +
                        (stored > 0 ? " (" + std::to_string(stored) + ")" : std::string()) +
                        "; dieses Programm kennt die Versionen bis " + std::to_string(steps));
  }
  if (stored == steps) return;  // nothing written: the transaction rolls back
  // With version 1 stored and three steps known, steps 2 and 3 run. The new version is written in
  // the same transaction, so it is not recorded unless the steps went through.
  for (int step = stored + 1; step <= steps; ++step) db_->RunSchemaStep(step);
  db_->Sql("INSERT INTO meta(key, value) VALUES(?, ?) ON CONFLICT(key) DO UPDATE SET "
           "value = excluded.value")
      .Bind(kSchemaKey, std::to_string(steps))
      .Run();
  t.Commit();
}

bool Network::UpToDate(const NetworkDefinition& definition) {
  // Without a fingerprint there is nothing to compare, so such a definition is seeded at every
  // start.
  if (definition.fingerprint.empty()) return false;
  // Version and fingerprint come from one snapshot, so another session's upgrade cannot fall
  // between the two reads.
  ReadScope snapshot(*db_);
  if (StoredSchemaVersion() != db_->SchemaSteps()) return false;
  auto q = db_->Sql("SELECT value FROM meta WHERE key = ?");
  return q.Bind(kFingerprintKey).Step() && q.Text(0) == definition.fingerprint;
}

// Uppercases the name asked for and compares it with the names as stored. The network keeps
// ownership of the result, and the pointer is good until LoadServers runs again or the network is
// destroyed.
FileServer* Network::Server(std::string_view name) const {
  const std::string upper = UpperCp437(name);
  for (const auto& server : servers_) {
    if (server->Name() == upper) return server.get();
  }
  return nullptr;
}

ServerTime Network::Now() const { return options_.clock ? options_.clock() : HostTime(); }

// Destroys the present FileServer objects before making new ones, so pointers from Server must not
// be kept across a call. The order is that of the definition.
void Network::LoadServers() {
  servers_.clear();
  auto q = db_->Sql("SELECT server, name FROM servers ORDER BY position");
  while (q.Step()) {
    servers_.push_back(
        std::make_unique<FileServer>(*this, static_cast<ObjectId>(q.Int(0)), q.Text(1)));
  }
}

// Frees the numbers of sessions that are gone. Stores that span hosts go by the lease, as
// processes elsewhere cannot be probed; others go by the owning process. Standing connections have
// no live owner and are left out in both cases.
void Network::SweepStaleConnections() {
  if (db_->SpansHosts()) {
    {
      // Only read when there is nothing to clear: a start does not queue behind a write.
      auto q = db_->Sql("SELECT 1 FROM connections WHERE standing = 0 AND lease_until < "
                        "network_clock() AND network_clock() >= ? LIMIT 1");
      // If the server has been up since 1000 and a lease lasts 60, nothing is cleared before 1060,
      // which gives live stations time to renew after a restart.
      if (!q.Bind(db_->ServingSince() + options_.leaseSeconds).Step()) return;
    }
    // The delete repeats the whole condition, so a lease renewed between the check and this
    // transaction is kept.
    Transaction t(*db_);
    db_->Sql("DELETE FROM connections WHERE standing = 0 AND lease_until < network_clock() AND "
             "network_clock() >= ?")
        .Bind(db_->ServingSince() + options_.leaseSeconds)
        .Run();
    t.Commit();
    return;
  }
  struct Row {
    int64_t server, number;
    OwnerProcess owner;
  };
  // Collected first and deleted after the query is closed, since a statement still on a row would
  // get in the way of the write.
  std::vector<Row> stale;
  {
    auto q = db_->Sql(
        "SELECT server, number, owner_pid, owner_start FROM connections WHERE standing = 0");
    while (q.Step()) {
      Row row{q.Int(0), q.Int(1), OwnerProcess{q.Int(2), q.Int(3)}};
      // This session's own rows are kept without a probe. The start time is compared along with
      // the pid, because a pid can be given to a later process.
      if (row.owner != options_.owner && !IsRunning(row.owner)) stale.push_back(row);
    }
  }
  if (stale.empty()) return;
  Transaction t(*db_);
  for (const Row& row : stale) {
    // The owner is checked again: a session that took the number since is not touched.
    db_->Sql("DELETE FROM connections WHERE server = ? AND number = ? AND owner_pid = ? AND "
            "owner_start = ? AND standing = 0")
        .Bind(row.server, row.number, row.owner.pid, row.owner.startTime)
        .Run();
  }
  t.Commit();
}

void Network::SeedBindery(const NetworkDefinition& def) {
  // Built in memory and written table by table: a round trip per row would cost a
  // PostgreSQL network seconds. What an object's creation would refuse (a bad name, an id
  // or a type and name taken) is left out, as before.
  Rows objects("objects", {"server", "id", "type", "name", "flag", "security", "password_hash"});
  Rows properties("properties", {"server", "object", "name", "flags", "security"});
  // A set property and its members, addressed by index in sets until the store has given the
  // property its key.
  struct Set {
    int64_t server;
    ObjectId object;
    const char* property;
    std::vector<ObjectId> members;
  };
  std::vector<Set> sets;
  struct Item {
    int64_t server;
    ObjectId object;
    std::string data;
  };
  std::vector<Item> items;
  for (const auto& s : def.servers) {
    // Both checks are per server, so the same id or name may appear in the bindery of another one.
    // The names are views into def, so add must be given strings that live as long as this pass.
    std::unordered_set<ObjectId> ids;
    std::set<std::pair<uint16_t, std::string_view>> names;
    // Queues an object row and reports whether it was accepted. The first holder of an id, or of a
    // type and name, wins; callers skip the properties of a refused object.
    const auto add = [&](uint16_t type, const std::string& name, ObjectId id, uint8_t security,
                         const std::string& hash) {
      if (name.empty() || name.size() > kMaxObjectName ||
          name.find_first_of("*?") != std::string::npos || id == kNoObject ||
          id == kNotLoggedIn || ids.count(id) || names.count({type, name})) {
        return false;
      }
      ids.insert(id);
      names.insert({type, name});
      // No hash is stored as NULL, which Login and Authenticate refuse before any password is
      // checked.
      if (hash.empty()) {
        objects.Add(s.id, id, type, name, 0, security, nullptr);
      } else {
        objects.Add(s.id, id, type, name, 0, security, hash);
      }
      return true;
    };
    const auto property = [&](ObjectId object, const char* name, uint8_t flags) {
      properties.Add(s.id, object, name, flags, security::kReadLoggedWriteSupervisor);
    };
    // Each bindery lists all the servers of the network. They come first, so a user, group or
    // queue with a server's id is the one left out.
    for (const auto& other : def.servers) {
      add(object_type::kFileServer, other.name, other.id, security::kReadAnyoneWriteServer, {});
    }
    // Holds indexes, not pointers, because sets still grows and may move its elements.
    std::unordered_map<std::string_view, size_t> userSets;
    for (const auto& u : s.users) {
      if (!add(object_type::kUser, u.name, u.id, security::kReadLoggedWriteSupervisor,
               u.passwordHash)) {
        continue;
      }
      userSets.emplace(u.name, sets.size());
      sets.push_back(Set{s.id, u.id, kGroupsImIn, {}});
      property(u.id, kGroupsImIn, property_flag::kSet);
      if (!u.fullName.empty()) {
        property(u.id, kIdentification, 0);
        // A name longer than a segment leaves the property without a value.
        if (u.fullName.size() <= kSegmentBytes) {
          std::string data = u.fullName;
          // Padded to a full segment; PropertyText cuts the padding off again at the first NUL.
          data.resize(kSegmentBytes, '\0');
          items.push_back(Item{s.id, u.id, std::move(data)});
        }
      }
    }
    std::vector<std::pair<const GroupDefinition*, size_t>> groups;
    for (const auto& g : s.groups) {
      if (!add(object_type::kGroup, g.name, g.id, security::kReadLoggedWriteSupervisor, {})) {
        continue;
      }
      groups.emplace_back(&g, sets.size());
      sets.push_back(Set{s.id, g.id, kGroupMembers, {}});
      property(g.id, kGroupMembers, property_flag::kSet);
    }
    for (const auto& q : s.queues) {
      add(object_type::kPrintQueue, q.name, q.id, security::kReadLoggedWriteSupervisor, {});
    }
    // Runs once the user and group sets exist, so sets no longer grows and the reference to the
    // user's entry stays valid. Each membership is written both ways: into the group's members and
    // into the user's groups.
    for (const auto& [g, groupSet] : groups) {
      std::unordered_set<ObjectId> members;
      for (const auto& member : g->members) {
        const auto u = userSets.find(member);
        // A member that is no accepted user of this server is passed over.
        if (u == userSets.end()) continue;
        Set& user = sets[u->second];
        // ANN, BOB, ANN gives the group two members, and ANN's own set names the group once.
        if (!members.insert(user.object).second) continue;
        sets[groupSet].members.push_back(user.object);
        user.members.push_back(g->id);
      }
    }
  }
  // Properties are inserted before their keys are read back, and members and values after that,
  // because those rows refer to the keys.
  db_->Insert(objects);
  db_->Insert(properties);
  // The keys the store gave the properties, for their values.
  struct PropertyKey {
    int64_t server, object;
    std::string name;
    bool operator==(const PropertyKey&) const = default;
  };
  struct Hash {
    // Just spreads the entries; two properties with the same hash are still told apart by
    // operator==.
    size_t operator()(const PropertyKey& k) const {
      return std::hash<std::string>()(k.name) ^ std::hash<int64_t>()(k.server * 1000003 + k.object);
    }
  };
  std::unordered_map<PropertyKey, int64_t, Hash> keys;
  {
    auto q = db_->Sql("SELECT server, object, name, key FROM properties");
    while (q.Step()) keys.emplace(PropertyKey{q.Int(0), q.Int(1), q.Text(2)}, q.Int(3));
  }
  const auto keyOf = [&](int64_t server, ObjectId object, const char* name) {
    const auto it = keys.find(PropertyKey{server, object, name});
    // Thrown inside Seed's transaction, so the whole seeding is undone and Open returns the text.
    if (it == keys.end()) throw DatabaseError("network database: a seeded property is missing");
    return it->second;
  };
  Rows members("set_members", {"property", "position", "member"});
  for (const Set& set : sets) {
    // An empty set keeps its property row but has no member rows.
    if (set.members.empty()) continue;
    const int64_t key = keyOf(set.server, set.object, set.property);
    for (size_t i = 0; i < set.members.size(); ++i) {
      members.Add(key, static_cast<int64_t>(i), set.members[i]);
    }
  }
  db_->Insert(members);
  Rows values("property_items", {"property", "segment", "data"});
  for (const Item& item : items) {
    values.Add(keyOf(item.server, item.object, kIdentification), 1, item.data);
  }
  db_->Insert(values);
}

// Replaces the stored definition in one transaction, so other sessions see either the old network
// or the new one. The order matters: old names are read before the objects are deleted, and new
// ids are looked up after they have been rebuilt.
void Network::Seed(const NetworkDefinition& definition) {
  Transaction t(*db_);
  {
    // Checked again under the write lock, as another session may have seeded the same definition
    // since UpToDate looked.
    auto q = db_->Sql("SELECT value FROM meta WHERE key = ?");
    if (q.Bind(kFingerprintKey).Step() && q.Text(0) == definition.fingerprint &&
        !definition.fingerprint.empty()) {
      return;  // the transaction rolls back: nothing was written
    }
  }
  // A copy, because assigning the ids changes the definition.
  NetworkDefinition def = definition;
  AssignObjectIds(def);

  std::set<int64_t> keep;
  for (const auto& s : def.servers) keep.insert(s.id);
  {
    std::vector<int64_t> gone;
    {
      auto q = db_->Sql("SELECT server FROM servers");
      while (q.Step()) {
        if (!keep.count(q.Int(0))) gone.push_back(q.Int(0));
      }
    }
    for (int64_t id : gone) db_->Sql("DELETE FROM servers WHERE server = ?").Bind(id).Run();
  }
  // Logged-in connections follow their object by type and name: ids handed out in file
  // order move when an object before them goes.
  // Jobs follow their queue and their owner the same way; a job whose owner is gone keeps
  // no owner, so that no user who takes the old id sees it as theirs.
  struct Follower {
    int64_t server, key, type;
    std::string name;
  };
  std::vector<Follower> loggedIn;
  {
    auto q = db_->Sql("SELECT c.server, c.number, o.type, o.name FROM connections c JOIN objects o "
                     "ON o.server = c.server AND o.id = c.object WHERE c.standing = 0");
    while (q.Step()) loggedIn.push_back(Follower{q.Int(0), q.Int(1), q.Int(2), q.Text(3)});
  }
  std::vector<Follower> queues;
  {
    auto q = db_->Sql("SELECT DISTINCT j.server, j.queue, o.name FROM jobs j JOIN objects o ON "
                     "o.server = j.server AND o.id = j.queue");
    while (q.Step()) queues.push_back(Follower{q.Int(0), q.Int(1), 0, q.Text(2)});
  }
  std::vector<Follower> owners;
  {
    auto q = db_->Sql("SELECT DISTINCT j.server, j.owner, o.name FROM jobs j JOIN objects o ON "
                      "o.server = j.server AND o.id = j.owner AND o.type = ?");
    q.Bind(object_type::kUser);
    while (q.Step()) owners.push_back(Follower{q.Int(0), q.Int(1), object_type::kUser, q.Text(2)});
  }
  // Finds the id an object has now, so it is of use just after the bindery has been rebuilt; no
  // value means the object is gone.
  const auto newId = [&](const Follower& f, int64_t type) -> std::optional<int64_t> {
    auto q = db_->Sql("SELECT id FROM objects WHERE server = ? AND type = ? AND name = ?");
    if (!q.Bind(f.server, type, f.name).Step()) return std::nullopt;
    return q.Int(0);
  };
  db_->Sql("UPDATE connections SET object = NULL").Run();
  db_->Sql("DELETE FROM objects").Run();
  for (size_t i = 0; i < def.servers.size(); ++i) {
    const auto& s = def.servers[i];
    // A renamed server keeps its row; a name another server had moves with the definition.
    db_->Sql("DELETE FROM servers WHERE name = ? AND server <> ?").Bind(s.name, s.id).Run();
    db_->Sql("INSERT INTO servers(server, name, position, version, subversion, max_connections) "
            "VALUES(?, ?, ?, ?, ?, ?) ON CONFLICT(server) DO UPDATE SET name = excluded.name, "
            "position = excluded.position, version = excluded.version, "
            "subversion = excluded.subversion, max_connections = excluded.max_connections")
        .Bind(s.id, s.name, static_cast<int64_t>(i), s.version, s.subversion, s.maxConnections)
        .Run();
  }
  LoadServers();
  SeedBindery(def);
  for (size_t i = 0; i < def.servers.size(); ++i) {
    const auto& s = def.servers[i];
    std::unordered_map<std::string_view, ObjectId> userIds;
    for (const auto& u : s.users) userIds.emplace(u.name, u.id);
    // Standing connections are rebuilt from the definition below. Numbers above the limit go too:
    // if it falls to 50, connection 51 is removed.
    db_->Sql("DELETE FROM connections WHERE server = ? AND (standing = 1 OR number > ?)")
        .Bind(s.id, s.maxConnections)
        .Run();
    for (const auto& c : s.connections) {
      const auto u = userIds.find(c.user);
      // A user the server does not define gives kNoObject, which matches no seeded object, so
      // Connection reports the station as attached.
      const ObjectId user = u == userIds.end() ? kNoObject : u->second;
      const std::string network(c.station.network.begin(), c.station.network.end());
      const std::string node(c.station.node.begin(), c.station.node.end());
      // A standing connection replaces whatever held its number, message and all.
      db_->Sql("INSERT INTO connections(server, number, object, login_time, network, node, "
               "owner_pid, owner_start, standing, refuses) VALUES(?, ?, ?, ?, ?, ?, 0, 0, 1, ?) "
               "ON CONFLICT(server, number) DO UPDATE SET object = excluded.object, "
               "login_time = excluded.login_time, network = excluded.network, "
               "node = excluded.node, owner_pid = 0, owner_start = 0, standing = 1, "
               "refuses = excluded.refuses, message = NULL")
          .Bind(s.id, c.number, user, EncodeTime(Now()), network, node, c.refusesMessages)
          .Run();
    }
  }
  // Stays ahead of the lookups below, since newId finds just what is in the table by then.
  RestoreAdminObjects();
  // A connection logged in as an object the new definition lacks stays attached.
  for (const Follower& c : loggedIn) {
    if (const auto id = newId(c, c.type)) {
      db_->Sql("UPDATE connections SET object = ? WHERE server = ? AND number = ?")
          .Bind(*id, c.server, c.key)
          .Run();
    } else {
      db_->Sql("UPDATE connections SET login_time = NULL WHERE server = ? AND number = ?")
          .Bind(c.server, c.key)
          .Run();
    }
  }
  // Through negative ids, so that a queue moving onto another's old id takes no jobs along.
  for (const Follower& q : queues) {
    const auto id = newId(q, object_type::kPrintQueue);
    // If queue A moves from 5 to 6 and B from 6 to 7, a direct update would carry A's jobs on to
    // 7. As -6 and -7 they no longer match an old id. A queue that is gone gives 0.
    db_->Sql("UPDATE jobs SET queue = ? WHERE server = ? AND queue = ?")
        .Bind(id ? -*id : int64_t{0}, q.server, q.key)
        .Run();
  }
  // Turns the ids positive again once every queue has been moved.
  db_->Sql("UPDATE jobs SET queue = -queue WHERE queue < 0").Run();
  for (const Follower& o : owners) {
    const auto id = newId(o, object_type::kUser);
    db_->Sql("UPDATE jobs SET owner = ? WHERE server = ? AND owner = ?")
        .Bind(id ? -*id : int64_t{0}, o.server, o.key)
        .Run();
  }
  // Owners found again were stored as negative ids and are turned back. Whatever is still positive
  // was no user before the rebuild and becomes 0, so its old id cannot match a new user.
  db_->Sql("UPDATE jobs SET owner = CASE WHEN owner < 0 THEN -owner ELSE 0 END").Run();
  // Clears the jobs whose queue did not come back, after the remaining jobs have received their
  // new queue ids.
  db_->Sql("DELETE FROM jobs WHERE NOT EXISTS (SELECT 1 FROM objects o WHERE "
          "o.server = jobs.server AND o.id = jobs.queue AND o.type = ?)")
      .Bind(object_type::kPrintQueue)
      .Run();
  // Stored in the same transaction as the contents, so a seeding that fails leaves the old
  // fingerprint and the next start tries again.
  db_->Sql("INSERT INTO meta(key, value) VALUES(?, ?) ON CONFLICT(key) DO UPDATE SET "
           "value = excluded.value")
      .Bind(kFingerprintKey, definition.fingerprint)
      .Run();
  t.Commit();
}

}  // namespace fileserver
