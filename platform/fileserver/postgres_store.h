#pragma once
// The PostgreSQL store: one network for stations on several hosts. Writes serialise on one
// advisory lock taken at their start, as SQLite's BEGIN IMMEDIATE does on one host, so a
// request's reads stay true until its commit; a read request's statements each see the
// latest commits.
// Other sessions' commits arrive as notifications, so an idle station's change check
// needs no round trip. A lost server throws DatabaseError; the next request reconnects
// (without blocking the station for long) and goes on.

#include <libpq-fe.h>

#include <chrono>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/fileserver/store.h"

namespace fileserver {

class PostgresStore;

class PostgresStatement final : public Statement {
 public:
  PostgresStatement(PostgresStore& store, std::string sql, std::string name)
      : store_(store), sql_(std::move(sql)), name_(std::move(name)) {}
  ~PostgresStatement() override { PQclear(result_); }

  bool Step() override;
  int64_t Int(int column) const override;
  std::string Text(int column) const override;
  bool IsNull(int column) const override;
  void Reset() override;

 protected:
  void Clear() override;
  void BindInt(int index, int64_t v) override;
  void BindBytes(int index, std::string_view v) override;
  void BindNull(int index) override;

 private:
  friend class PostgresStore;
  void Slot(int index);
  void Execute();

  PostgresStore& store_;
  std::string sql_;
  std::string name_;
  std::vector<std::string> values_;
  std::vector<bool> nulls_;
  std::vector<Oid> types_;
  // The connection and the parameter types it was prepared for.
  int64_t preparedFor_ = -1;
  std::vector<Oid> preparedTypes_;
  PGresult* result_ = nullptr;
  int row_ = -1;
  bool executed_ = false;
};

class PostgresStore final : public Store {
 public:
  // Connects at once: a server that does not answer throws DatabaseError with a German
  // sentence that names the location without its password.
  PostgresStore(const std::string& uri, int busyTimeoutMs);
  ~PostgresStore() override;

  void Exec(const char* sql) override;
  // One COPY in binary: integers are sent as BIGINT, texts as BYTEA, the only types the
  // schema has.
  void Insert(const Rows& rows) override;
  int64_t Changes() const override { return changes_; }
  Stamp ChangeStamp() override;
  bool InTransaction() const override;
  void BeginWrite() override;
  // None: two round trips saved on every read request.
  bool BeginRead() override { return false; }
  void Commit() override;
  void Rollback() override;
  std::string Kind() const override { return "PostgreSQL"; }
  std::string Location() const override { return shown_; }
  bool SpansHosts() const override { return true; }
  int SchemaSteps() const override;
  void RunSchemaStep(int step) override;
  bool HasTable(std::string_view name) override;
  // The server's start: a restart is a break in which nobody could renew.
  int64_t ServingSince() override;

  // The SQL text as PostgreSQL reads it: `$1…` for `?`, without SQLite's index hints.
  static std::string Translate(const char* sql);

 protected:
  Statement& Prepared(const char* sql) override;

 private:
  friend class PostgresStatement;
  // The live connection; reconnects when it was lost. Throws while the server is away.
  PGconn* Connection();
  // Goes on with connecting for at most `waitMs`; true once connected. `first`: the start,
  // which keeps a failed attempt for its message.
  bool TryConnect(int waitMs, bool first);
  void Begin(const char* sql);
  void SetUp(PGconn* conn);
  // After a failed call: when the connection is gone, forgets it and says so.
  [[noreturn]] void Fail(const char* what, const PGresult* result);
  void Drop();
  std::string Scrub(std::string message) const;

  std::string uri_;
  std::string shown_;
  std::string password_;
  int busyTimeoutMs_;
  PGconn* conn_ = nullptr;
  PGconn* pending_ = nullptr;
  PostgresPollingStatusType pendingState_ = PGRES_POLLING_WRITING;
  std::chrono::steady_clock::time_point nextAttempt_{};
  // Moves at every new connection, so statements prepare again.
  int64_t generation_ = 0;
  int64_t changes_ = 0;
  int64_t ownChanges_ = 0;
  int64_t notifications_ = 0;
  int64_t servingSince_ = -1;  // -1: not read on this connection yet
  int nextName_ = 0;
  std::unordered_map<const char*, std::unique_ptr<PostgresStatement>> statements_;
};

}  // namespace fileserver
