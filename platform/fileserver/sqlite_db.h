#pragma once
// A thin layer over SQLite: prepared statements that bind every value, kept per connection
// so a hot request does not parse SQL again, and IMMEDIATE transactions so that sessions in
// other processes wait (busy timeout) instead of failing half way.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace fileserver {

class Statement {
 public:
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }

  // Binds values from index 1 in order; resets a statement left from a previous use.
  template <typename... Args>
  Statement& Bind(const Args&... args) {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    int index = 1;
    (BindOne(index++, args), ...);
    return *this;
  }
  // True while there is a row.
  bool Step();
  // Runs a statement that returns no rows.
  void Run();

  int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::string Text(int column) const;
  bool IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  // Ends the statement's implicit read transaction; a statement left on a row would keep
  // this process on an old snapshot of the other sessions' writes.
  void Reset() { sqlite3_reset(stmt_); }

 private:
  void BindOne(int index, int64_t v);
  void BindOne(int index, int v) { BindOne(index, static_cast<int64_t>(v)); }
  void BindOne(int index, uint32_t v) { BindOne(index, static_cast<int64_t>(v)); }
  void BindOne(int index, uint16_t v) { BindOne(index, static_cast<int64_t>(v)); }
  void BindOne(int index, uint8_t v) { BindOne(index, static_cast<int64_t>(v)); }
  void BindOne(int index, bool v) { BindOne(index, static_cast<int64_t>(v ? 1 : 0)); }
  void BindOne(int index, std::string_view v);  // bound as a blob: names are CP437 bytes
  void BindOne(int index, const std::string& v) { BindOne(index, std::string_view(v)); }
  void BindOne(int index, const char* v) { BindOne(index, std::string_view(v)); }
  void BindOne(int index, std::nullptr_t);
  void Check(int rc) const;

  sqlite3_stmt* stmt_;
};

// A statement in use; resets it when it goes out of scope.
class Query {
 public:
  explicit Query(Statement& s) : s_(s) {}
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;
  ~Query() { s_.Reset(); }
  template <typename... Args>
  Query& Bind(const Args&... args) {
    s_.Bind(args...);
    return *this;
  }
  bool Step() { return s_.Step(); }
  void Run() { s_.Run(); }
  int64_t Int(int column) const { return s_.Int(column); }
  std::string Text(int column) const { return s_.Text(column); }
  bool IsNull(int column) const { return s_.IsNull(column); }

 private:
  Statement& s_;
};

class Database {
 public:
  // Opens (creating when missing) in WAL mode with a busy timeout. Failures throw
  // DatabaseError: the database is outside input the session cannot run without.
  static constexpr int kDefaultBusyTimeoutMs = 10000;
  // `busyTimeoutMs`: how long a call waits for another session's lock before it fails.
  explicit Database(const std::filesystem::path& path,
                    int busyTimeoutMs = kDefaultBusyTimeoutMs);
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // The statement for this SQL text (a literal: the cache is keyed by its address),
  // prepared once.
  Query Sql(const char* sql) { return Query(Prepared(sql)); }
  void Exec(const char* sql);
  int64_t Changes() const { return sqlite3_changes64(db_); }
  // Moves whenever the database may have changed: another connection committed (SQLite's
  // data_version) or this one changed rows. Equal stamps mean nothing changed in between.
  struct Stamp {
    int64_t others = -1;
    int64_t own = -1;
    bool operator==(const Stamp&) const = default;
  };
  Stamp ChangeStamp();
  bool InTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

 private:
  Statement& Prepared(const char* sql);

  sqlite3* db_ = nullptr;
  std::unordered_map<const char*, std::unique_ptr<Statement>> statements_;
};

class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// BEGIN IMMEDIATE ... COMMIT, rolled back when left without Commit(). Inside another
// transaction it is a savepoint, so a step that fails half way leaves nothing behind.
class Transaction {
 public:
  explicit Transaction(Database& db);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();
  void Commit();

 private:
  Database& db_;
  bool nested_ = false;
  bool done_ = false;
};

// One read snapshot for the statements of a request: SQLite takes its file locks once per
// transaction, not once per statement. Inside a transaction it does nothing.
class ReadScope {
 public:
  explicit ReadScope(Database& db);
  ReadScope(const ReadScope&) = delete;
  ReadScope& operator=(const ReadScope&) = delete;
  ~ReadScope();

 private:
  Database& db_;
  bool owner_ = false;
};

}  // namespace fileserver
