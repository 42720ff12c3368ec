#pragma once
// The SQLite store: one database file that the sessions on this host share, in WAL mode
// with a busy timeout. Statements are prepared once per connection; writes take the lock
// at their start (BEGIN IMMEDIATE), so a session waits for another's instead of failing
// half way.

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <unordered_map>

#include "platform/fileserver/store.h"

namespace fileserver {

class SqliteStatement final : public Statement {
 public:
  explicit SqliteStatement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~SqliteStatement() override { sqlite3_finalize(stmt_); }

  bool Step() override;
  int64_t Int(int column) const override { return sqlite3_column_int64(stmt_, column); }
  std::string Text(int column) const override;
  bool IsNull(int column) const override {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
  }
  // Also ends the statement's implicit read transaction, which would keep this process on
  // an old snapshot of the other sessions' writes.
  void Reset() override { sqlite3_reset(stmt_); }
  void BindRow(const Rows::Value* values, size_t width);

 protected:
  void Clear() override {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  void BindInt(int index, int64_t v) override;
  void BindBytes(int index, std::string_view v) override;
  void BindNull(int index) override;

 private:
  void Check(int rc) const;

  sqlite3_stmt* stmt_;
};

class SqliteStore final : public Store {
 public:
  // Opens (creating when missing). Failures throw DatabaseError: the database is outside
  // input the session cannot run without.
  explicit SqliteStore(const std::filesystem::path& path,
                       int busyTimeoutMs = kDefaultBusyTimeoutMs);
  ~SqliteStore() override;

  void Exec(const char* sql) override;
  void Insert(const Rows& rows) override;
  int64_t Changes() const override { return sqlite3_changes64(db_); }
  // SQLite's data_version moves when another connection commits.
  Stamp ChangeStamp() override;
  bool InTransaction() const override { return sqlite3_get_autocommit(db_) == 0; }
  void BeginWrite() override { Exec("BEGIN IMMEDIATE"); }
  // SQLite takes its file locks once per transaction, not once per statement.
  bool BeginRead() override {
    Sql("BEGIN DEFERRED").Run();
    return true;
  }
  void Commit() override { Sql("COMMIT").Run(); }
  void Rollback() override { Exec("ROLLBACK"); }
  std::string Kind() const override { return "SQLite"; }
  std::string Location() const override { return path_.string(); }
  bool SpansHosts() const override { return false; }
  int SchemaSteps() const override;
  void RunSchemaStep(int step) override;
  bool HasTable(std::string_view name) override;
  int64_t ServingSince() override { return 0; }

 protected:
  Statement& Prepared(const char* sql) override;

 private:
  std::filesystem::path path_;
  sqlite3* db_ = nullptr;
  std::unordered_map<const char*, std::unique_ptr<SqliteStatement>> statements_;
};

}  // namespace fileserver
