#include "platform/fileserver/network.h"

#include <cstdio>
#include <ctime>
#include <string_view>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>

#include "platform/fileserver/bindery_name.h"
#include "platform/fileserver/stored_time.h"

namespace fileserver {
namespace {

constexpr char kSchema[] = R"sql(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS servers(
  server INTEGER PRIMARY KEY,
  name BLOB NOT NULL UNIQUE,
  position INTEGER NOT NULL,
  version INTEGER NOT NULL,
  subversion INTEGER NOT NULL,
  max_connections INTEGER NOT NULL,
  peak_connections INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS objects(
  server INTEGER NOT NULL REFERENCES servers ON DELETE CASCADE,
  id INTEGER NOT NULL,
  type INTEGER NOT NULL,
  name BLOB NOT NULL,
  flag INTEGER NOT NULL,
  security INTEGER NOT NULL,
  password_hash TEXT,
  PRIMARY KEY(server, id),
  UNIQUE(server, type, name)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS objects_by_type ON objects(server, type, id);
CREATE TABLE IF NOT EXISTS properties(
  key INTEGER PRIMARY KEY,
  server INTEGER NOT NULL,
  object INTEGER NOT NULL,
  name BLOB NOT NULL,
  flags INTEGER NOT NULL,
  security INTEGER NOT NULL,
  UNIQUE(server, object, name),
  FOREIGN KEY(server, object) REFERENCES objects(server, id) ON DELETE CASCADE);
CREATE TABLE IF NOT EXISTS property_items(
  property INTEGER NOT NULL REFERENCES properties ON DELETE CASCADE,
  segment INTEGER NOT NULL,
  data BLOB NOT NULL,
  PRIMARY KEY(property, segment)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS set_members(
  property INTEGER NOT NULL REFERENCES properties ON DELETE CASCADE,
  position INTEGER NOT NULL,
  member INTEGER NOT NULL,
  PRIMARY KEY(property, position)) WITHOUT ROWID;
CREATE UNIQUE INDEX IF NOT EXISTS set_members_by_member ON set_members(property, member);
CREATE TABLE IF NOT EXISTS connections(
  server INTEGER NOT NULL REFERENCES servers ON DELETE CASCADE,
  number INTEGER NOT NULL,
  object INTEGER,
  login_time BLOB,
  network BLOB NOT NULL,
  node BLOB NOT NULL,
  owner_pid INTEGER NOT NULL,
  owner_start INTEGER NOT NULL,
  standing INTEGER NOT NULL DEFAULT 0,
  refuses INTEGER NOT NULL DEFAULT 0,
  message BLOB,
  PRIMARY KEY(server, number)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS jobs(
  server INTEGER NOT NULL REFERENCES servers ON DELETE CASCADE,
  queue INTEGER NOT NULL,
  number INTEGER NOT NULL,
  owner INTEGER NOT NULL,
  banner BLOB NOT NULL,
  copies INTEGER NOT NULL,
  form INTEGER NOT NULL,
  data BLOB NOT NULL,
  held INTEGER NOT NULL DEFAULT 0,
  error BLOB,
  token TEXT,
  PRIMARY KEY(server, queue, number)) WITHOUT ROWID;
)sql";

constexpr char kFingerprintKey[] = "definition";
constexpr char kSchemaKey[] = "schema";

// Tells a database made by this schema text from one an older build made.
std::string SchemaFingerprint() {
  constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ULL, kFnvPrime = 0x100000001b3ULL;
  uint64_t hash = kFnvOffset;
  for (const char c : std::string_view(kSchema)) {
    hash = (hash ^ static_cast<uint8_t>(c)) * kFnvPrime;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

ServerTime HostTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return ServerTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                    local.tm_min,         local.tm_sec,     local.tm_wday};
}

}  // namespace

Network::Network(const std::filesystem::path& database, NetworkOptions options)
    : db_(database, options.busyTimeoutMs), options_(std::move(options)) {}

Network::~Network() = default;

std::variant<std::unique_ptr<Network>, std::string> Network::Open(
    const std::filesystem::path& database, const NetworkDefinition& definition,
    NetworkOptions options) {
  if (definition.servers.empty()) return std::string("the network definition has no server");
  try {
    std::unique_ptr<Network> network(new Network(database, std::move(options)));
    // A start with nothing to change only reads: it does not queue behind another
    // session's write.
    if (!network->UpToDate(definition)) {
      network->CreateSchema();
      network->Seed(definition);
    }
    network->LoadServers();
    network->SweepStaleConnections();
    return network;
  } catch (const DatabaseError& error) {
    return std::string(error.what());
  }
}

void Network::CreateSchema() {
  Transaction t(db_);
  db_.Exec(kSchema);
  // A database an older build made keeps its jobs table; it gains the newer columns.
  bool held = false, error = false, token = false;
  {
    auto q = db_.Sql("SELECT name FROM pragma_table_info('jobs')");
    while (q.Step()) {
      held = held || q.Text(0) == "held";
      error = error || q.Text(0) == "error";
      token = token || q.Text(0) == "token";
    }
  }
  if (!held) db_.Exec("ALTER TABLE jobs ADD COLUMN held INTEGER NOT NULL DEFAULT 0");
  if (!error) db_.Exec("ALTER TABLE jobs ADD COLUMN error BLOB");
  if (!token) db_.Exec("ALTER TABLE jobs ADD COLUMN token TEXT");
  db_.Sql("INSERT OR REPLACE INTO meta(key, value) VALUES(?, ?)")
      .Bind(kSchemaKey, SchemaFingerprint())
      .Run();
  t.Commit();
}

bool Network::UpToDate(const NetworkDefinition& definition) {
  if (definition.fingerprint.empty()) return false;
  try {
    ReadScope snapshot(db_);
    auto q = db_.Sql("SELECT value FROM meta WHERE key = ?");
    if (!q.Bind(kSchemaKey).Step() || q.Text(0) != SchemaFingerprint()) return false;
    return q.Bind(kFingerprintKey).Step() && q.Text(0) == definition.fingerprint;
  } catch (const DatabaseError&) {
    return false;  // a new database has no meta table yet; the writes find out the rest
  }
}

FileServer* Network::Server(std::string_view name) const {
  const std::string upper = UpperCp437(name);
  for (const auto& server : servers_) {
    if (server->Name() == upper) return server.get();
  }
  return nullptr;
}

ServerTime Network::Now() const { return options_.clock ? options_.clock() : HostTime(); }

void Network::LoadServers() {
  servers_.clear();
  auto q = db_.Sql("SELECT server, name FROM servers ORDER BY position");
  while (q.Step()) {
    servers_.push_back(
        std::make_unique<FileServer>(*this, static_cast<ObjectId>(q.Int(0)), q.Text(1)));
  }
}

void Network::SweepStaleConnections() {
  struct Row {
    int64_t server, number;
    OwnerProcess owner;
  };
  std::vector<Row> stale;
  {
    auto q = db_.Sql(
        "SELECT server, number, owner_pid, owner_start FROM connections WHERE standing = 0");
    while (q.Step()) {
      Row row{q.Int(0), q.Int(1), OwnerProcess{q.Int(2), q.Int(3)}};
      if (row.owner != options_.owner && !IsRunning(row.owner)) stale.push_back(row);
    }
  }
  if (stale.empty()) return;
  Transaction t(db_);
  for (const Row& row : stale) {
    // The owner is checked again: a session that took the number since is not touched.
    db_.Sql("DELETE FROM connections WHERE server = ? AND number = ? AND owner_pid = ? AND "
            "owner_start = ? AND standing = 0")
        .Bind(row.server, row.number, row.owner.pid, row.owner.startTime)
        .Run();
  }
  t.Commit();
}

void Network::Seed(const NetworkDefinition& definition) {
  Transaction t(db_);
  {
    auto q = db_.Sql("SELECT value FROM meta WHERE key = ?");
    if (q.Bind(kFingerprintKey).Step() && q.Text(0) == definition.fingerprint &&
        !definition.fingerprint.empty()) {
      return;  // the transaction rolls back: nothing was written
    }
  }
  NetworkDefinition def = definition;
  AssignObjectIds(def);

  std::set<int64_t> keep;
  for (const auto& s : def.servers) keep.insert(s.id);
  {
    std::vector<int64_t> gone;
    {
      auto q = db_.Sql("SELECT server FROM servers");
      while (q.Step()) {
        if (!keep.count(q.Int(0))) gone.push_back(q.Int(0));
      }
    }
    for (int64_t id : gone) db_.Sql("DELETE FROM servers WHERE server = ?").Bind(id).Run();
  }
  // Logged-in connections follow their object by type and name: ids handed out in file
  // order move when an object before them goes.
  // Jobs follow their queue the same way.
  struct Follower {
    int64_t server, key, type;
    std::string name;
  };
  std::vector<Follower> loggedIn;
  {
    auto q = db_.Sql("SELECT c.server, c.number, o.type, o.name FROM connections c JOIN objects o "
                     "ON o.server = c.server AND o.id = c.object WHERE c.standing = 0");
    while (q.Step()) loggedIn.push_back(Follower{q.Int(0), q.Int(1), q.Int(2), q.Text(3)});
  }
  std::vector<Follower> queues;
  {
    auto q = db_.Sql("SELECT DISTINCT j.server, j.queue, o.name FROM jobs j JOIN objects o ON "
                     "o.server = j.server AND o.id = j.queue");
    while (q.Step()) queues.push_back(Follower{q.Int(0), q.Int(1), 0, q.Text(2)});
  }
  const auto newId = [&](const Follower& f, int64_t type) -> std::optional<int64_t> {
    auto q = db_.Sql("SELECT id FROM objects WHERE server = ? AND type = ? AND name = ?");
    if (!q.Bind(f.server, type, f.name).Step()) return std::nullopt;
    return q.Int(0);
  };
  db_.Sql("UPDATE connections SET object = NULL").Run();
  db_.Sql("DELETE FROM objects").Run();
  for (size_t i = 0; i < def.servers.size(); ++i) {
    const auto& s = def.servers[i];
    // A renamed server keeps its row; a name another server had moves with the definition.
    db_.Sql("DELETE FROM servers WHERE name = ? AND server <> ?").Bind(s.name, s.id).Run();
    db_.Sql("INSERT INTO servers(server, name, position, version, subversion, max_connections) "
            "VALUES(?, ?, ?, ?, ?, ?) ON CONFLICT(server) DO UPDATE SET name = excluded.name, "
            "position = excluded.position, version = excluded.version, "
            "subversion = excluded.subversion, max_connections = excluded.max_connections")
        .Bind(s.id, s.name, static_cast<int64_t>(i), s.version, s.subversion, s.maxConnections)
        .Run();
  }
  LoadServers();
  for (size_t i = 0; i < def.servers.size(); ++i) {
    const auto& s = def.servers[i];
    FileServer& server = *servers_[i];
    for (const auto& other : def.servers) {
      server.CreateObject(object_type::kFileServer, other.name, other.id,
                          security::kReadAnyoneWriteServer);
    }
    for (const auto& u : s.users) {
      server.CreateObject(object_type::kUser, u.name, u.id);
      if (!u.passwordHash.empty()) server.SetPasswordHash(u.id, u.passwordHash);
      if (!u.fullName.empty()) {
        server.CreateProperty(u.id, kIdentification, 0);
        server.WriteProperty(u.id, kIdentification, 1, u.fullName);
      }
    }
    for (const auto& g : s.groups) server.CreateObject(object_type::kGroup, g.name, g.id);
    for (const auto& q : s.queues) server.CreateObject(object_type::kPrintQueue, q.name, q.id);
    std::unordered_map<std::string_view, ObjectId> userIds;
    for (const auto& u : s.users) userIds.emplace(u.name, u.id);
    for (const auto& g : s.groups) {
      for (const auto& member : g.members) {
        if (const auto u = userIds.find(member); u != userIds.end()) {
          server.AddGroupMember(g.id, u->second);
        }
      }
    }
    db_.Sql("DELETE FROM connections WHERE server = ? AND (standing = 1 OR number > ?)")
        .Bind(s.id, s.maxConnections)
        .Run();
    for (const auto& c : s.connections) {
      const auto u = userIds.find(c.user);
      const ObjectId user = u == userIds.end() ? kNoObject : u->second;
      const std::string network(c.station.network.begin(), c.station.network.end());
      const std::string node(c.station.node.begin(), c.station.node.end());
      db_.Sql("INSERT OR REPLACE INTO connections(server, number, object, login_time, network, "
              "node, owner_pid, owner_start, standing, refuses) VALUES(?, ?, ?, ?, ?, ?, 0, 0, "
              "1, ?)")
          .Bind(s.id, c.number, user, EncodeTime(Now()), network, node, c.refusesMessages)
          .Run();
    }
  }
  // A connection logged in as an object the new definition lacks stays attached.
  for (const Follower& c : loggedIn) {
    if (const auto id = newId(c, c.type)) {
      db_.Sql("UPDATE connections SET object = ? WHERE server = ? AND number = ?")
          .Bind(*id, c.server, c.key)
          .Run();
    } else {
      db_.Sql("UPDATE connections SET login_time = NULL WHERE server = ? AND number = ?")
          .Bind(c.server, c.key)
          .Run();
    }
  }
  // Through negative ids, so that a queue moving onto another's old id takes no jobs along.
  for (const Follower& q : queues) {
    const auto id = newId(q, object_type::kPrintQueue);
    db_.Sql("UPDATE jobs SET queue = ? WHERE server = ? AND queue = ?")
        .Bind(id ? -*id : int64_t{0}, q.server, q.key)
        .Run();
  }
  db_.Sql("UPDATE jobs SET queue = -queue WHERE queue < 0").Run();
  db_.Sql("DELETE FROM jobs WHERE NOT EXISTS (SELECT 1 FROM objects o WHERE "
          "o.server = jobs.server AND o.id = jobs.queue AND o.type = ?)")
      .Bind(object_type::kPrintQueue)
      .Run();
  db_.Sql("INSERT OR REPLACE INTO meta(key, value) VALUES(?, ?)")
      .Bind(kFingerprintKey, definition.fingerprint)
      .Run();
  t.Commit();
}

}  // namespace fileserver
