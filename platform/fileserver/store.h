#pragma once
// Where the file servers keep their state: one interface, written against by the server
// logic once, and two stores behind it, SQLite (one host, no server to run) and PostgreSQL
// (stations on several hosts). Statements are SQL texts in the part of SQLite's dialect
// that PostgreSQL reads as well; `?` marks every value, and every value is bound.
//
// A fault of the store itself (disk, corruption, a lost server) throws DatabaseError. The
// server logic lets it pass, so a request fails whole: nothing is half written.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fileserver {

class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One prepared statement of a store, kept by it between requests.
class Statement {
 public:
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  virtual ~Statement() = default;

  // Binds values from the first `?` on; resets a statement left from a previous use.
  template <typename... Args>
  void Bind(const Args&... args) {
    Clear();
    int index = 0;
    (BindOne(index++, args), ...);
  }
  // True while there is a row.
  virtual bool Step() = 0;
  // Runs a statement that returns no rows.
  void Run() {
    while (Step()) {
    }
  }
  // NULL reads as 0 and as an empty text.
  virtual int64_t Int(int column) const = 0;
  virtual std::string Text(int column) const = 0;
  virtual bool IsNull(int column) const = 0;
  // Done with the rows; a statement left on a row may hold a read snapshot.
  virtual void Reset() = 0;

 protected:
  virtual void Clear() = 0;
  virtual void BindInt(int index, int64_t v) = 0;
  // Texts are bound as bytes: names are CP437, never converted.
  virtual void BindBytes(int index, std::string_view v) = 0;
  virtual void BindNull(int index) = 0;

 private:
  void BindOne(int index, int64_t v) { BindInt(index, v); }
  void BindOne(int index, int v) { BindInt(index, v); }
  void BindOne(int index, uint32_t v) { BindInt(index, v); }
  void BindOne(int index, uint16_t v) { BindInt(index, v); }
  void BindOne(int index, uint8_t v) { BindInt(index, v); }
  void BindOne(int index, bool v) { BindInt(index, v ? 1 : 0); }
  void BindOne(int index, std::string_view v) { BindBytes(index, v); }
  void BindOne(int index, const std::string& v) { BindBytes(index, v); }
  void BindOne(int index, const char* v) { BindBytes(index, v); }
  void BindOne(int index, std::nullptr_t) { BindNull(index); }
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

// Rows for one table, for Store::Insert. Integers go to integer columns, texts (bytes) to
// text and blob columns, nullptr is NULL; table and column names are literals of ours.
class Rows {
 public:
  Rows(const char* table, std::vector<const char*> columns)
      : table_(table), columns_(std::move(columns)) {}

  template <typename... Args>
  void Add(const Args&... args) {
    static_assert(sizeof...(args) > 0);
    if (sizeof...(args) != columns_.size()) throw std::logic_error("a row of the wrong width");
    (Put(args), ...);
    ++count_;
  }

  struct Value {
    enum class Kind { kNull, kInt, kBytes } kind = Kind::kNull;
    int64_t number = 0;
    std::string bytes;
  };
  const char* Table() const { return table_; }
  const std::vector<const char*>& Columns() const { return columns_; }
  size_t Count() const { return count_; }
  // Row by row, in column order.
  const std::vector<Value>& Values() const { return values_; }

 private:
  void Put(int64_t v) { values_.push_back(Value{Value::Kind::kInt, v, {}}); }
  void Put(int v) { Put(int64_t{v}); }
  void Put(uint32_t v) { Put(int64_t{v}); }
  void Put(uint16_t v) { Put(int64_t{v}); }
  void Put(uint8_t v) { Put(int64_t{v}); }
  void Put(std::string_view v) { values_.push_back(Value{Value::Kind::kBytes, 0, std::string(v)}); }
  void Put(const std::string& v) { Put(std::string_view(v)); }
  void Put(const char* v) { Put(std::string_view(v)); }
  void Put(std::nullptr_t) { values_.push_back(Value{}); }

  const char* table_;
  std::vector<const char*> columns_;
  std::vector<Value> values_;
  size_t count_ = 0;
};

class Store {
 public:
  static constexpr int kDefaultBusyTimeoutMs = 10000;

  Store() = default;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  virtual ~Store() = default;

  // The statement for this SQL text (a literal: stores key their cache by its address),
  // prepared once.
  Query Sql(const char* sql) { return Query(Prepared(sql)); }
  // Statements without values (schema, transaction control).
  virtual void Exec(const char* sql) = 0;
  // Adds the rows in as few round trips as the store can (a seeding writes tens of
  // thousands).
  virtual void Insert(const Rows& rows) = 0;
  // Rows the last statement changed.
  virtual int64_t Changes() const = 0;
  // Moves whenever the state may have changed: another session committed or this one
  // changed rows. Equal stamps mean nothing changed in between. Cheap: an idle station
  // asks several times a second.
  struct Stamp {
    int64_t others = -1;
    int64_t own = -1;
    bool operator==(const Stamp&) const = default;
  };
  virtual Stamp ChangeStamp() = 0;
  virtual bool InTransaction() const = 0;

  // A write transaction that holds against every other session until it ends: once it
  // has begun, what it reads stays true until its commit.
  virtual void BeginWrite() = 0;
  // One snapshot for the reads of a request, where the store needs one to read fast or
  // consistently; false when it began none (each statement then reads the latest commits,
  // which never show a write half done: every write is one transaction).
  virtual bool BeginRead() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;

  // "SQLite" or "PostgreSQL", and where, without a password.
  virtual std::string Kind() const = 0;
  virtual std::string Location() const = 0;
  // Whether sessions on other hosts share the state: then a connection's owner process
  // cannot be looked up, and a lease tells a live station from a gone one.
  virtual bool SpansHosts() const = 0;
  // The schema's upgrade steps in order; step N takes version N-1 to N. Each runs inside
  // the transaction that writes the new version.
  virtual int SchemaSteps() const = 0;
  virtual void RunSchemaStep(int step) = 0;
  // Since when (on network_clock()) the store has taken writes without a break; a lease
  // runs out only for a station that had the whole lease to renew in. 0: always.
  virtual int64_t ServingSince() = 0;
  // Whether the table exists (a database no build has touched has no meta table).
  virtual bool HasTable(std::string_view name) = 0;

 protected:
  virtual Statement& Prepared(const char* sql) = 0;
};

// A write transaction, rolled back when left without Commit(). Inside another transaction
// it is a savepoint, so a step that fails half way leaves nothing behind.
class Transaction {
 public:
  explicit Transaction(Store& store);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();
  void Commit();

 private:
  Store& store_;
  bool nested_ = false;
  bool done_ = false;
};

// One read snapshot for the statements of a request. Inside a transaction it does nothing.
class ReadScope {
 public:
  explicit ReadScope(Store& store);
  ReadScope(const ReadScope&) = delete;
  ReadScope& operator=(const ReadScope&) = delete;
  ~ReadScope();

 private:
  Store& store_;
  bool owner_ = false;
};

// `postgresql://…` and `postgres://…` name a PostgreSQL network; anything else is the
// path of an SQLite file.
bool IsPostgresLocation(std::string_view location);
// The location as it may be shown or logged: a URI's password replaced by "***".
std::string ShownLocation(std::string_view location);
// Every PostgreSQL URI in a text (a `--set` argument, a message) shown that way.
std::string HidePasswords(std::string_view text);
// Why a PostgreSQL URI cannot be used (German, without the password); nothing when it can.
std::optional<std::string> CheckPostgresLocation(const std::string& uri);
// Opens the store the location names. `busyTimeoutMs`: how long a write waits for another
// session's before it fails. A failure to open throws DatabaseError with a German sentence
// that holds no password.
std::unique_ptr<Store> OpenStore(const std::string& location, int busyTimeoutMs);

}  // namespace fileserver
