// The connection table and the broadcast messages of one file server.

#include "platform/fileserver/bindery_name.h"
#include "platform/fileserver/network.h"
#include "platform/fileserver/password.h"
#include "platform/fileserver/stored_time.h"

namespace fileserver {
namespace {

// Turns an address array into a string of raw bytes for binding; ToArray is the way back.
std::string Bytes(const auto& array) { return std::string(array.begin(), array.end()); }

// A short string leaves zeros at the end and bytes past N are dropped, so a stored value of
// another length cannot run past the array.
template <size_t N>
std::array<uint8_t, N> ToArray(const std::string& bytes) {
  std::array<uint8_t, N> out{};
  for (size_t i = 0; i < N && i < bytes.size(); ++i) out[i] = static_cast<uint8_t>(bytes[i]);
  return out;
}

}  // namespace

// Packs a time into eight bytes, the year first as high and low byte: 1995 is 0x07CB, stored as 7
// and 203. DecodeTime reads the same order, so the two change together.
std::string EncodeTime(const ServerTime& t) {
  const int fields[] = {t.year >> 8, t.year & 0xFF, t.month, t.day,
                        t.hour,      t.minute,      t.second, t.weekday};
  std::string out;
  for (int f : fields) out.push_back(static_cast<char>(f));
  return out;
}

ServerTime DecodeTime(const std::string& bytes) {
  // A value that is not exactly eight bytes long gives a default ServerTime instead of a partly
  // filled one.
  if (bytes.size() != 8) return ServerTime{};
  // Goes through uint8_t because char may be signed: the low year byte 203 would otherwise come
  // back as -53, where 7 * 256 + 203 gives 1995.
  const auto b = [&](size_t i) { return static_cast<int>(static_cast<uint8_t>(bytes[i])); };
  return ServerTime{b(0) * 256 + b(1), b(2), b(3), b(4), b(5), b(6), b(7)};
}

// Gives 0 when the server has no row, which makes Attach refuse the first number it tries.
uint16_t FileServer::MaxConnections() {
  auto q = db_.Sql("SELECT max_connections FROM servers WHERE server = ?");
  return q.Bind(id_).Step() ? static_cast<uint16_t>(q.Int(0)) : uint16_t{0};
}

ServerInfo FileServer::Information() {
  // Both queries read from one snapshot, so the limits and the count belong to the same moment.
  ReadScope snapshot(db_);
  ServerInfo info;
  info.name = name_;
  {
    auto q = db_.Sql("SELECT version, subversion, max_connections, peak_connections FROM servers "
                     "WHERE server = ?");
    if (q.Bind(id_).Step()) {
      info.version = static_cast<uint8_t>(q.Int(0));
      info.subversion = static_cast<uint8_t>(q.Int(1));
      info.maxConnections = static_cast<uint16_t>(q.Int(2));
      info.peakConnectionsUsed = static_cast<uint16_t>(q.Int(3));
    }
  }
  auto q = db_.Sql("SELECT COUNT(*) FROM connections WHERE server = ?");
  q.Bind(id_).Step();
  info.connectionsInUse = static_cast<uint16_t>(q.Int(0));
  // Attach raises the stored peak, but the standing connections that Network::Seed inserts do not.
  // Taking the larger value keeps the reported peak from falling below the number in use.
  info.peakConnectionsUsed = std::max(info.peakConnectionsUsed, info.connectionsInUse);
  return info;
}

Result<ConnectionNumber> FileServer::Attach(const StationAddress& station) {
  // Runs before the transaction because it opens one of its own; the numbers it clears are then
  // free for the search below.
  network_.SweepStaleConnections();
  Transaction t(db_);
  const uint16_t max = MaxConnections();
  int64_t number = 1;
  {
    // Numbers in use come in order; the first gap is the lowest free number.
    auto q = db_.Sql("SELECT number FROM connections WHERE server = ? ORDER BY number");
    q.Bind(id_);
    while (q.Step() && q.Int(0) == number) ++number;
  }
  // Rows 1, 2 and 4 stop the search at 3; without a gap it ends one past the last row. With a
  // maximum of 3 and rows 1 to 3, number is 4 and the station is refused.
  if (number > max) return Result<ConnectionNumber>::Fail(Code::kNoFreeConnection);
  const OwnerProcess& owner = network_.Owner();
  db_.Sql("INSERT INTO connections(server, number, object, network, node, owner_pid, "
          "owner_start, lease_until) VALUES(?, ?, NULL, ?, ?, ?, ?, network_clock() + ?)")
      .Bind(id_, number, Bytes(station.network), Bytes(station.node), owner.pid, owner.startTime,
            network_.LeaseSeconds())
      .Run();
  db_.Sql("UPDATE servers SET peak_connections = (SELECT COUNT(*) FROM connections WHERE "
          "server = ?) WHERE server = ? AND peak_connections < (SELECT COUNT(*) FROM "
          "connections WHERE server = ?)")
      .Bind(id_, id_, id_)
      .Run();
  t.Commit();
  // Comes after the commit: the lease keeper works on a database connection of its own and could
  // not see the row before.
  network_.KeepLease(id_, static_cast<ConnectionNumber>(number));
  return Result<ConnectionNumber>::Of(static_cast<ConnectionNumber>(number));
}

// Looks up the object, checks the password, then hands over to MarkLoggedIn. An unknown name, an
// object without a stored hash and a wrong password give the same kFailure, so the caller cannot
// tell them apart. The connection may vanish while the hash is checked; MarkLoggedIn then finds no
// row and reports it.
Code FileServer::Login(ConnectionNumber connection, uint16_t type, std::string_view name,
                       std::string_view password) {
  if (!CallerState(connection).exists) return Code::kNoSuchConnection;
  if (name.empty() || name.size() > kMaxObjectName) return Code::kFailure;
  ObjectId object = kNoObject;
  std::string hash;
  {
    auto q = db_.Sql("SELECT id, password_hash FROM objects WHERE server = ? AND type = ? AND "
                     "name = ?");
    if (!q.Bind(id_, type, UpperCp437(name)).Step() || q.IsNull(1)) return Code::kFailure;
    object = static_cast<ObjectId>(q.Int(0));
    hash = q.Text(1);
  }
  // Verified outside any transaction: argon2 takes its time and must not hold the lock.
  if (!VerifyPassword(hash, password)) return Code::kFailure;
  return MarkLoggedIn(connection, object);
}

// The same lookup and password check as Login, but it needs no connection and writes nothing: the
// caller just gets the object's id.
Result<ObjectId> FileServer::Authenticate(uint16_t type, std::string_view name,
                                          std::string_view password) {
  using R = Result<ObjectId>;
  if (name.empty() || name.size() > kMaxObjectName) return R::Fail(Code::kFailure);
  ObjectId object = kNoObject;
  std::string hash;
  {
    auto q = db_.Sql("SELECT id, password_hash FROM objects WHERE server = ? AND type = ? AND "
                     "name = ?");
    if (!q.Bind(id_, type, UpperCp437(name)).Step() || q.IsNull(1)) return R::Fail(Code::kFailure);
    object = static_cast<ObjectId>(q.Int(0));
    hash = q.Text(1);
  }
  if (!VerifyPassword(hash, password)) return R::Fail(Code::kFailure);
  return R::Of(object);
}

// Takes no password and does not read the hash, so an object without one can be logged in here,
// though Login refuses it.
Code FileServer::LoginAtBoot(ConnectionNumber connection, uint16_t type, std::string_view name) {
  if (!CallerState(connection).exists) return Code::kNoSuchConnection;
  if (name.empty() || name.size() > kMaxObjectName) return Code::kFailure;
  ObjectId object = kNoObject;
  {
    // Done with before the write: a statement still on a row would hold a read snapshot,
    // and SQLite answers a write from one busy at once instead of waiting.
    auto q = db_.Sql("SELECT id FROM objects WHERE server = ? AND type = ? AND name = ?");
    if (!q.Bind(id_, type, UpperCp437(name)).Step()) return Code::kFailure;
    object = static_cast<ObjectId>(q.Int(0));
  }
  return MarkLoggedIn(connection, object);
}

// Shared last step of Login and LoginAtBoot. It overwrites whatever object the connection had, so
// logging in again needs no Logout first.
Code FileServer::MarkLoggedIn(ConnectionNumber connection, ObjectId object) {
  Transaction t(db_);
  db_.Sql("UPDATE connections SET object = ?, login_time = ? WHERE server = ? AND number = ?")
      .Bind(object, EncodeTime(network_.Now()), id_, connection)
      .Run();
  // Read before the commit, while the count still belongs to the UPDATE above.
  const bool changed = db_.Changes() > 0;
  t.Commit();
  return changed ? Code::kOk : Code::kNoSuchConnection;
}

// The row stays, so the station keeps its number and remains attached. A waiting message and the
// refuse setting are left as they are.
Code FileServer::Logout(ConnectionNumber connection) {
  db_.Sql("UPDATE connections SET object = NULL, login_time = NULL WHERE server = ? AND "
          "number = ?")
      .Bind(id_, connection)
      .Run();
  return db_.Changes() > 0 ? Code::kOk : Code::kNoSuchConnection;
}

Code FileServer::Detach(ConnectionNumber connection) {
  // The lease goes first, so that later rounds of the keeper no longer renew a number about to be
  // freed.
  network_.DropLease(id_, connection);
  db_.Sql("DELETE FROM connections WHERE server = ? AND number = ?").Bind(id_, connection).Run();
  return db_.Changes() > 0 ? Code::kOk : Code::kNoSuchConnection;
}

// A number without a row gives the default ConnectionInfo. The LEFT JOIN still returns a row when
// no object matches, so an attached station is told apart from a missing one.
ConnectionInfo FileServer::Connection(ConnectionNumber connection) {
  ConnectionInfo info;
  auto q = db_.Sql("SELECT c.object, c.login_time, c.network, c.node, c.refuses, o.type, o.name "
                   "FROM connections c LEFT JOIN objects o ON o.server = c.server AND "
                   "o.id = c.object WHERE c.server = ? AND c.number = ?");
  if (!q.Bind(id_, connection).Step()) return info;
  info.station.network = ToArray<4>(q.Text(2));
  info.station.node = ToArray<6>(q.Text(3));
  info.refusesMessages = q.Int(4) != 0;
  // An object id that matches no object counts as not logged in, just like NULL; Seed stores such
  // an id for a standing connection whose user is unknown.
  if (q.IsNull(0) || q.IsNull(5)) {
    info.state = ConnectionState::kAttached;
    info.objectId = kNotLoggedIn;
    return info;
  }
  info.state = ConnectionState::kLoggedIn;
  info.objectId = static_cast<ObjectId>(q.Int(0));
  info.loginTime = DecodeTime(q.Text(1));
  info.objectType = static_cast<uint16_t>(q.Int(5));
  info.objectName = q.Text(6);
  return info;
}

std::vector<ConnectionNumber> FileServer::ObjectConnections(ConnectionNumber caller,
                                                            uint16_t type,
                                                            std::string_view name) {
  std::vector<ConnectionNumber> out;
  if (name.empty() || name.size() > kMaxObjectName) return out;
  ReadScope snapshot(db_);
  // The lookup is made with the caller's state, and an object it does not give ends in the same
  // empty list as one without connections.
  const auto object = LookUp(CallerState(caller), type, name);
  if (!object) return out;
  auto q = db_.Sql("SELECT number FROM connections WHERE server = ? AND object = ? ORDER BY "
                   "number");
  q.Bind(id_, object->id);
  while (q.Step()) out.push_back(static_cast<ConnectionNumber>(q.Int(0)));
  return out;
}

// Gives one result per entry of the list, in its order. Each check sees the writes before it:
// sending to 3 and 3 with an empty slot gives kDelivered, then kSlotFull. Refusal is tested first,
// so a refusing station with a waiting message reports kRefuses.
std::vector<BroadcastResult> FileServer::SendBroadcast(ConnectionNumber from,
                                                       const std::vector<ConnectionNumber>& to,
                                                       std::string_view message) {
  (void)from;  // NetWare shows no sender; kept for the shell's request log
  std::vector<BroadcastResult> results;
  results.reserve(to.size());
  Transaction t(db_);
  for (ConnectionNumber number : to) {
    BroadcastResult result = BroadcastResult::kNoSuchConnection;
    {
      auto q = db_.Sql("SELECT refuses, message IS NOT NULL FROM connections WHERE server = ? "
                       "AND number = ?");
      if (q.Bind(id_, number).Step()) {
        result = q.Int(0) != 0   ? BroadcastResult::kRefuses
                 : q.Int(1) != 0 ? BroadcastResult::kSlotFull
                                 : BroadcastResult::kDelivered;
      }
    }
    if (result == BroadcastResult::kDelivered) {
      db_.Sql("UPDATE connections SET message = ? WHERE server = ? AND number = ?")
          .Bind(message, id_, number)
          .Run();
    }
    results.push_back(result);
  }
  t.Commit();
  return results;
}

bool FileServer::HasMessage(ConnectionNumber connection) {
  auto q = db_.Sql("SELECT 1 FROM connections WHERE server = ? AND number = ? AND message IS NOT "
                   "NULL");
  return q.Bind(id_, connection).Step();
}

// Reads and clears the slot in one transaction, so two callers cannot both get the message;
// afterwards SendBroadcast can fill the slot again.
std::optional<std::string> FileServer::TakeMessage(ConnectionNumber connection) {
  Transaction t(db_);
  std::optional<std::string> message;
  {
    auto q = db_.Sql("SELECT message FROM connections WHERE server = ? AND number = ? AND "
                     "message IS NOT NULL");
    if (!q.Bind(id_, connection).Step()) return std::nullopt;
    message = q.Text(0);
  }
  db_.Sql("UPDATE connections SET message = NULL WHERE server = ? AND number = ?")
      .Bind(id_, connection)
      .Run();
  t.Commit();
  return message;
}

// Affects later broadcasts; a message already in the slot stays there for TakeMessage.
Code FileServer::SetRefusesMessages(ConnectionNumber connection, bool refuses) {
  db_.Sql("UPDATE connections SET refuses = ? WHERE server = ? AND number = ?")
      .Bind(refuses, id_, connection)
      .Run();
  return db_.Changes() > 0 ? Code::kOk : Code::kNoSuchConnection;
}

}  // namespace fileserver
