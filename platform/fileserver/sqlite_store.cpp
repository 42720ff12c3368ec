/*
 * Keeps the network database in a single SQLite file behind the Store interface. The constructor
 * opens the file, sets the connection up and registers network_clock for use in SQL. Repeated
 * statements come from the cache in Prepared, while Insert builds and prepares its own for a batch
 * of rows. RunSchemaStep creates the tables in numbered steps that have to run in order, since
 * step 2 alters a table made by step 1. Errors from SQLite are thrown as DatabaseError.
 */
#include "platform/fileserver/sqlite_store.h"

#include <ctime>

namespace fileserver {
namespace {

// The tables as the first builds made them; later steps add to them.
// What the administration command made, apart from the bindery that re-seeding rebuilds.
constexpr char kAdminObjects[] = R"sql(
CREATE TABLE IF NOT EXISTS admin_objects(
  server_name BLOB NOT NULL,
  type INTEGER NOT NULL,
  name BLOB NOT NULL,
  id INTEGER NOT NULL,
  password_hash TEXT,
  output_text INTEGER NOT NULL DEFAULT 1,
  output_pdf INTEGER NOT NULL DEFAULT 0,
  printer TEXT,
  page_lines INTEGER NOT NULL DEFAULT 66,
  PRIMARY KEY(server_name, type, name)) WITHOUT ROWID;
)sql";

// Deleting a server cascades to its objects, connections and jobs, and from the objects on to
// properties, their items and set members. The columns set_members.member, connections.object,
// jobs.queue and jobs.owner have no foreign key, so deleting an object leaves rows that name it
// there.
constexpr char kFirstSchema[] = R"sql(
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

// The stores share their statements; PostgreSQL has the same function.
void NetworkClock(sqlite3_context* context, int, sqlite3_value**) {
  // Whole seconds since 1970 by this host's clock.
  sqlite3_result_int64(context, static_cast<sqlite3_int64>(std::time(nullptr)));
}

}  // namespace

bool SqliteStatement::Step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // A lock still held after the busy timeout or a broken constraint ends up here as an exception,
  // so false from Step only means that no rows are left.
  Check(rc);
  return false;
}

std::string SqliteStatement::Text(int column) const {
  const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
  const int size = sqlite3_column_bytes(stmt_, column);
  // An empty blob and NULL both arrive as a null pointer and give an empty string.
  return bytes ? std::string(bytes, static_cast<size_t>(size)) : std::string();
}

// Indexes count from 0 here and from 1 in SQLite, so index 0 binds the first `?`.
void SqliteStatement::BindInt(int index, int64_t v) {
  Check(sqlite3_bind_int64(stmt_, index + 1, v));
}

void SqliteStatement::BindBytes(int index, std::string_view v) {
  // A zero-length blob must not be bound from a null pointer: that would read as NULL.
  static const char kEmpty = 0;
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's buffer may go away before Step.
  Check(sqlite3_bind_blob64(stmt_, index + 1, v.empty() ? &kEmpty : v.data(), v.size(),
                            SQLITE_TRANSIENT));
}

// Binds `width` consecutive values to the parameters 0 to width - 1. The kind decides which member
// of a value is read: `number`, `bytes` or, for kNull, neither.
void SqliteStatement::BindRow(const Rows::Value* values, size_t width) {
  Clear();
  for (size_t i = 0; i < width; ++i) {
    const int index = static_cast<int>(i);
    switch (values[i].kind) {
      case Rows::Value::Kind::kNull:
        BindNull(index);
        break;
      case Rows::Value::Kind::kInt:
        BindInt(index, values[i].number);
        break;
      case Rows::Value::Kind::kBytes:
        BindBytes(index, values[i].bytes);
        break;
    }
  }
}

void SqliteStatement::BindNull(int index) { Check(sqlite3_bind_null(stmt_, index + 1)); }

void SqliteStatement::Check(int rc) const {
  if (rc == SQLITE_OK) return;
  // The message belongs to the connection's latest error, so Check has to follow the failed call
  // directly.
  sqlite3* db = sqlite3_db_handle(stmt_);
  throw DatabaseError(std::string("network database: ") + sqlite3_errmsg(db));
}

SqliteStore::SqliteStore(const std::filesystem::path& path, int busyTimeoutMs) : path_(path) {
  const int rc = sqlite3_open_v2(path.c_str(), &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  if (rc != SQLITE_OK) {
    // Taken before the close, which frees the handle the message comes from.
    const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw DatabaseError("cannot open the network database " + path.string() + ": " + message);
  }
  sqlite3_busy_timeout(db_, busyTimeoutMs);
  try {
    Exec("PRAGMA journal_mode=WAL");
    // Under WAL this can lose the latest commits in a power cut but does not corrupt the file.
    Exec("PRAGMA synchronous=NORMAL");
    // SQLite keeps this setting per connection; without it the REFERENCES and ON DELETE CASCADE
    // clauses of the schema would have no effect.
    Exec("PRAGMA foreign_keys=ON");
    // Functions too belong to one connection, and a statement that calls network_clock cannot be
    // prepared before this.
    if (sqlite3_create_function(db_, "network_clock", 0, SQLITE_UTF8, nullptr, NetworkClock,
                                nullptr, nullptr) != SQLITE_OK) {
      throw DatabaseError(std::string("network database: ") + sqlite3_errmsg(db_));
    }
  } catch (const DatabaseError&) {
    // No destructor runs for an object whose constructor throws.
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

SqliteStore::~SqliteStore() {
  // Cached statements have to be finalised before the close, or SQLite refuses it.
  statements_.clear();
  sqlite3_close(db_);
}

Store::Stamp SqliteStore::ChangeStamp() {
  auto q = Sql("PRAGMA data_version");
  const int64_t others = q.Step() ? q.Int(0) : -1;
  // data_version does not move for this connection's own commits, so its changed rows are counted
  // separately.
  return Stamp{others, sqlite3_total_changes64(db_)};
}

Statement& SqliteStore::Prepared(const char* sql) {
  // The lookup compares addresses, not text. A buffer reused for other SQL would find the old
  // statement, so callers pass literals.
  auto it = statements_.find(sql);
  if (it != statements_.end()) return *it->second;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
    throw DatabaseError(std::string("network database: ") + sqlite3_errmsg(db_));
  }
  return *statements_.emplace(sql, std::make_unique<SqliteStatement>(stmt)).first->second;
}

void SqliteStore::Exec(const char* sql) {
  char* error = nullptr;
  // Runs all statements in the string, as the schema texts need, and stops at the first that
  // fails. Those before it stay done unless a transaction is open.
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error ? error : sqlite3_errmsg(db_);
    sqlite3_free(error);
    throw DatabaseError("network database: " + message);
  }
}

// Opens no transaction itself: when a row fails, the earlier ones stay unless the caller rolls
// them back.
void SqliteStore::Insert(const Rows& rows) {
  if (rows.Count() == 0) return;
  // Table and column names cannot be bound, so they go into the text; the values are bound.
  // Columns a and b of table t give `INSERT INTO t(a, b) VALUES(?, ?)`.
  std::string sql = std::string("INSERT INTO ") + rows.Table() + "(";
  std::string marks;
  for (const char* column : rows.Columns()) {
    // `marks` is empty only at the first column, so one test places the commas of both lists.
    if (!marks.empty()) {
      sql += ", ";
      marks += ", ";
    }
    sql += column;
    marks += "?";
  }
  sql += ") VALUES(" + marks + ")";
  sqlite3_stmt* raw = nullptr;
  // Prepared would not do here: its cache goes by address, and this text lives only until the
  // return.
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
    throw DatabaseError(std::string("network database: ") + sqlite3_errmsg(db_));
  }
  // One prepared statement run per row: SQLite has no round trips to save.
  SqliteStatement statement(raw);
  const size_t width = rows.Columns().size();
  const auto& values = rows.Values();
  for (size_t row = 0; row < rows.Count(); ++row) {
    // Values lie row after row in one flat list: with a width of 3, row 2 starts at index 6.
    statement.BindRow(&values[row * width], width);
    statement.Run();
  }
}

bool SqliteStore::HasTable(std::string_view name) {
  // The name is cast because SQLite never finds a blob equal to a text.
  auto q = Sql("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = CAST(? AS TEXT)");
  return q.Bind(std::string(name)).Step();
}

// The highest step RunSchemaStep knows; it ignores other numbers, so a new step needs a branch
// there and a higher count here.
int SqliteStore::SchemaSteps() const { return 3; }

void SqliteStore::RunSchemaStep(int step) {
  if (step == 1) {
    Exec(kFirstSchema);
    // A database from before held, error and token keeps its jobs table; it gains them.
    bool held = false, error = false, token = false;
    {
      // The block ends `q` before the ALTERs change the table it describes.
      auto q = Sql("SELECT name FROM pragma_table_info('jobs')");
      while (q.Step()) {
        held = held || q.Text(0) == "held";
        error = error || q.Text(0) == "error";
        token = token || q.Text(0) == "token";
      }
    }
    // SQLite adds a NOT NULL column only with a default that is not NULL; existing jobs get 0. In
    // a new database the column is already there and this is skipped.
    if (!held) Exec("ALTER TABLE jobs ADD COLUMN held INTEGER NOT NULL DEFAULT 0");
    if (!error) Exec("ALTER TABLE jobs ADD COLUMN error BLOB");
    if (!token) Exec("ALTER TABLE jobs ADD COLUMN token TEXT");
  } else if (step == 2) {
    // Not repeatable, unlike the other steps: SQLite rejects a column that already exists.
    // Existing connections get 0.
    Exec("ALTER TABLE connections ADD COLUMN lease_until INTEGER NOT NULL DEFAULT 0");
  } else if (step == 3) {
    // These rows are keyed by server name and reference no other table, so deleting a server does
    // not cascade to them.
    Exec(kAdminObjects);
  }
}

}  // namespace fileserver
