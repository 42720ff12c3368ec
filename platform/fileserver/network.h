#pragma once
// The stand-in network: its file servers and their state in one store (store.h) that the
// workstation sessions share. Every request reads the store afresh, so a session sees what
// another one did a moment ago; nothing is cached between requests.
//
// One Network belongs to one thread. Failures of the store itself (disk, corruption, a lost
// server) throw DatabaseError; everything a client can get wrong comes back as a NetWare
// completion code.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/fileserver/network_definition.h"
#include "platform/fileserver/owner_process.h"
#include "platform/fileserver/store.h"
#include "platform/fileserver/types.h"

namespace fileserver {

class FileServer;

inline constexpr int kDefaultLeaseSeconds = 60;

class LeaseKeeper;

// A user or print queue that the administration command made. It is kept apart from the
// bindery, which re-seeding rebuilds from the definition, and put back after every seeding
// under its id when that is free, else under a new one. While the definition defines an
// object of the same type and name, that one stands and this one waits.
struct AdminObject {
  uint16_t type = 0;
  std::string name;  // CP437 upper case
  ObjectId id = kNoObject;
  bool hasPassword = false;
  QueueOutput output;  // print queues only
};

struct NetworkOptions {
  // The process that owns the connections this Network attaches (tests give a fake one).
  OwnerProcess owner = CurrentProcess();
  // The servers' clock for login times; the host's local time when empty.
  std::function<ServerTime()> clock;
  // How long a request waits for another session's write before it fails.
  int busyTimeoutMs = Store::kDefaultBusyTimeoutMs;
  // On a store several hosts share: how long a connection outlives its station's last
  // renewal (renewed at a third of it).
  int leaseSeconds = kDefaultLeaseSeconds;
};

class Network {
 public:
  // Opens the store the location names (store.h: a `postgresql://` URI or an SQLite file),
  // creates or upgrades its schema, seeds the bindery from the definition when it changed
  // (the connection table stays), then clears the connections of sessions that are gone.
  // The error is a sentence for the user, without a password.
  static std::variant<std::unique_ptr<Network>, std::string> Open(
      const std::filesystem::path& location, const NetworkDefinition& definition,
      NetworkOptions options = {});
  // The schema version this build writes.
  static int SchemaVersion();

  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;
  ~Network();

  // In definition order. The name is matched in upper case; nullptr when there is none.
  const std::vector<std::unique_ptr<FileServer>>& Servers() const { return servers_; }
  FileServer* Server(std::string_view name) const;

  // Clears every connection whose owner process is gone (on one host) or whose lease ran
  // out (on a store several hosts share). Runs at open and at each attach.
  void SweepStaleConnections();
  // The connections this session holds, whose leases it renews.
  void KeepLease(ObjectId server, ConnectionNumber number);
  void DropLease(ObjectId server, ConnectionNumber number);
  int LeaseSeconds() const { return options_.leaseSeconds; }

  Store& Db() { return *db_; }
  // The schema version the store holds (0: none yet).
  int StoredSchemaVersion();
  const OwnerProcess& Owner() const { return options_.owner; }
  ServerTime Now() const;

 private:
  Network(std::unique_ptr<Store> store, NetworkOptions options, std::string location);
  // Creates or upgrades the schema in one transaction, step by step.
  void UpgradeSchema();
  // Whether the schema and the definition are the ones stored.
  bool UpToDate(const NetworkDefinition& definition);
  void Seed(const NetworkDefinition& definition);
  // The definition's objects, properties and set members, on every server.
  void SeedBindery(const NetworkDefinition& def);
  // Puts the administration command's objects back after the definition's.
  void RestoreAdminObjects();
  void LoadServers();

  std::unique_ptr<Store> db_;
  NetworkOptions options_;
  std::string location_;
  std::unique_ptr<LeaseKeeper> leases_;
  std::vector<std::unique_ptr<FileServer>> servers_;
};

class FileServer {
 public:
  FileServer(Network& network, ObjectId id, std::string name)
      : network_(network), db_(network.Db()), id_(id), name_(std::move(name)) {}

  ObjectId Id() const { return id_; }
  const std::string& Name() const { return name_; }
  ServerInfo Information();

  // Connections. A connection number that is out of range or free answers
  // kNoSuchConnection wherever a connection is needed.
  Result<ConnectionNumber> Attach(const StationAddress& station);
  // Unknown object, no password set and wrong password all answer kFailure.
  Code Login(ConnectionNumber connection, uint16_t type, std::string_view name,
             std::string_view password);
  // The workstation's own configuration logs a user in at boot, as a station that was
  // already logged in; no DOS program can reach this (LOGIN goes through Login).
  Code LoginAtBoot(ConnectionNumber connection, uint16_t type, std::string_view name);
  Code Logout(ConnectionNumber connection);
  Code Detach(ConnectionNumber connection);
  ConnectionInfo Connection(ConnectionNumber connection);
  // The connections where that object is logged in, in connection-number order; empty
  // when the caller cannot see the object.
  std::vector<ConnectionNumber> ObjectConnections(ConnectionNumber caller, uint16_t type,
                                                  std::string_view name);

  // Broadcast messages: one waiting message per connection.
  std::vector<BroadcastResult> SendBroadcast(ConnectionNumber from,
                                             const std::vector<ConnectionNumber>& to,
                                             std::string_view message);
  bool HasMessage(ConnectionNumber connection);
  // Changes whenever a message may have arrived (or anything else changed): a poll that
  // finds the same stamp as last time need not look.
  Store::Stamp ChangeStamp() { return db_.ChangeStamp(); }
  // Takes the waiting message out of the slot.
  std::optional<std::string> TakeMessage(ConnectionNumber connection);
  Code SetRefusesMessages(ConnectionNumber connection, bool refuses);

  // Bindery reads as the calling connection may see them: only file servers before login.
  // Names and patterns are CP437 and matched in upper case.
  // The next visible object after `last` (kScanStart begins) in id order whose type
  // (object_type::kAny for all) and name match; kNoSuchObject at the end.
  Result<ObjectEntry> ScanObject(ConnectionNumber caller, ObjectId last, uint16_t type,
                                 std::string_view pattern);
  Result<ObjectEntry> FindObject(ConnectionNumber caller, uint16_t type, std::string_view name);
  // The next property after `sequence` (kScanStart begins); kNoSuchProperty at the end.
  Result<PropertyEntry> ScanProperty(ConnectionNumber caller, uint16_t type,
                                     std::string_view objectName, uint32_t sequence,
                                     std::string_view pattern);
  // Segment 1 is the first; past the last one kNoSuchSegment.
  Result<PropertySegment> ReadProperty(ConnectionNumber caller, uint16_t type,
                                       std::string_view objectName, uint8_t segment,
                                       std::string_view property);

  // Bindery changes, made by the definition and by tests and benchmarks; no rights are
  // checked. Names must already be valid bindery names (upper case CP437).
  // kNoObject as id takes the next free one.
  Result<ObjectId> CreateObject(uint16_t type, std::string_view name, ObjectId id = kNoObject,
                                uint8_t security = security::kReadLoggedWriteSupervisor);
  Code CreateProperty(ObjectId object, std::string_view property, uint8_t flags,
                      uint8_t security = security::kReadLoggedWriteSupervisor);
  Code WriteProperty(ObjectId object, std::string_view property, uint8_t segment,
                     std::string_view bytes);
  Code AddToSet(ObjectId object, std::string_view property, ObjectId member);
  Code RemoveFromSet(ObjectId object, std::string_view property, ObjectId member);
  // GROUP_MEMBERS of the group and GROUPS_I'M_IN of the user, changed together.
  Code AddGroupMember(ObjectId group, ObjectId user);
  Code RemoveGroupMember(ObjectId group, ObjectId user);
  Code SetPasswordHash(ObjectId object, std::string_view hash);

  // Print queues.
  Result<uint32_t> CreateJob(ConnectionNumber owner, ObjectId queue, const PrintJobRequest& job);
  // In job-number order, without their data.
  std::vector<PrintJob> Jobs(ObjectId queue);
  Result<PrintJob> ReadJob(ObjectId queue, uint32_t number);
  // The administrator's and the print server's changes; kNoSuchObject for a job that is
  // gone (another one took it first).
  Code DeleteJob(ObjectId queue, uint32_t number);
  Code SetJobHeld(ObjectId queue, uint32_t number, bool held);
  // Empty clears the error.
  Code SetJobError(ObjectId queue, uint32_t number, std::string_view error);
  // Both at once, so that no crash leaves one without the other.
  Code SetJobState(ObjectId queue, uint32_t number, bool held, std::string_view error);
  // In one transaction; the number of jobs that were still there.
  size_t DeleteJobs(ObjectId queue, const std::vector<uint32_t>& numbers);
  // To the end of the other queue, under the next number there.
  Result<uint32_t> MoveJob(ObjectId queue, uint32_t number, ObjectId to);

  // Host-side reads for the administration command: every object of a type in id order,
  // a set property's members, the connections in use, a password check.
  std::vector<ObjectEntry> Objects(uint16_t type);
  std::vector<ObjectId> SetMembers(ObjectId object, std::string_view property);
  std::vector<ConnectionNumber> ConnectionsInUse();
  // An item property's segments joined, without the padding NULs; empty when there is none.
  std::string PropertyText(ObjectId object, std::string_view property);
  // kFailure for an unknown object, no password or a wrong one.
  Result<ObjectId> Authenticate(uint16_t type, std::string_view name, std::string_view password);

  // The administration command's users and queues (AdminObject). Names must be valid
  // bindery names; no rights are checked. Adding answers kFailure when the name is taken;
  // the others kNoSuchObject for an object this command did not make.
  std::vector<AdminObject> AdminObjects();
  Result<ObjectId> AddAdminObject(uint16_t type, std::string_view name, const QueueOutput& output = {});
  Code RemoveAdminObject(uint16_t type, std::string_view name);
  Code RenameAdminObject(uint16_t type, std::string_view name, std::string_view newName);
  Code SetAdminPassword(std::string_view user, std::string_view hash);

 private:
  friend class Network;
  struct Caller {
    bool exists = false;
    bool loggedIn = false;
  };
  struct PropertyRow {
    int64_t key = 0;
    uint8_t flags = 0;
  };
  Caller CallerState(ConnectionNumber connection);
  Code MarkLoggedIn(ConnectionNumber connection, ObjectId object);
  bool Visible(const Caller& caller, uint16_t type) const;
  std::optional<ObjectEntry> LookUp(const Caller& caller, uint16_t type, std::string_view name);
  std::optional<PropertyRow> Property(ObjectId object, std::string_view name);
  Code InsertIntoSet(int64_t propertyKey, ObjectId member);
  Code DeleteFromSet(int64_t propertyKey, ObjectId member);
  uint16_t MaxConnections();

  Network& network_;
  Store& db_;
  ObjectId id_;
  std::string name_;
};

// The 32 ids of a set property's segment, in native order (0 for a free slot).
std::array<ObjectId, kIdsPerSegment> SegmentIds(const PropertySegment& segment);

}  // namespace fileserver
