/*
 * Runs SQL over one SQLite connection and throws DatabaseError when a call fails. Database opens
 * the file and caches prepared statements, which Sql hands out wrapped in a Query that resets
 * them. Transaction and ReadScope bracket several statements and ask InTransaction first, so
 * either may stand inside an outer transaction.
 */
#include "platform/fileserver/sqlite_db.h"

#include <stdexcept>

namespace fileserver {
bool Statement::Step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Throws for every code but SQLITE_OK, which sqlite3_step does not return.
  Check(rc);
  return false;
}

void Statement::Run() {
  while (Step()) {
  }
}

std::string Statement::Text(int column) const {
  const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
  const int size = sqlite3_column_bytes(stmt_, column);
  // SQLite gives a null pointer for an empty blob as well as for NULL; IsNull tells the two apart.
  return bytes ? std::string(bytes, static_cast<size_t>(size)) : std::string();
}

void Statement::BindOne(int index, int64_t v) { Check(sqlite3_bind_int64(stmt_, index, v)); }

void Statement::BindOne(int index, std::string_view v) {
  // A zero-length blob must not be bound from a null pointer: that would read as NULL.
  static const char kEmpty = 0;
  Check(sqlite3_bind_blob64(stmt_, index, v.empty() ? &kEmpty : v.data(), v.size(),
                            SQLITE_TRANSIENT));
}

void Statement::BindOne(int index, std::nullptr_t) { Check(sqlite3_bind_null(stmt_, index)); }

void Statement::Check(int rc) const {
  if (rc == SQLITE_OK) return;
  sqlite3* db = sqlite3_db_handle(stmt_);
  throw DatabaseError(std::string("network database: ") + sqlite3_errmsg(db));
}

Database::Database(const std::filesystem::path& path, int busyTimeoutMs) {
  const int rc = sqlite3_open_v2(path.c_str(), &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle, which carries the message and has to be closed.
    const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw DatabaseError("cannot open the network database " + path.string() + ": " + message);
  }
  sqlite3_busy_timeout(db_, busyTimeoutMs);
  try {
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=NORMAL");
    Exec("PRAGMA foreign_keys=ON");
  } catch (const DatabaseError&) {
    // No destructor runs for an object whose constructor throws.
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

Database::~Database() {
  // Statements go first: sqlite3_close refuses to close a connection that still has unfinalised
  // ones.
  statements_.clear();
  sqlite3_close(db_);
}

Database::Stamp Database::ChangeStamp() {
  auto q = Sql("PRAGMA data_version");
  const int64_t others = q.Step() ? q.Int(0) : -1;
  return Stamp{others, sqlite3_total_changes64(db_)};
}

Statement& Database::Prepared(const char* sql) {
  auto it = statements_.find(sql);
  if (it != statements_.end()) return *it->second;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
    throw DatabaseError(std::string("network database: ") + sqlite3_errmsg(db_));
  }
  return *statements_.emplace(sql, std::make_unique<Statement>(stmt)).first->second;
}

void Database::Exec(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    // Copied because the next line frees SQLite's buffer.
    const std::string message = error ? error : sqlite3_errmsg(db_);
    sqlite3_free(error);
    throw DatabaseError("network database: " + message);
  }
}

Transaction::Transaction(Database& db) : db_(db), nested_(db.InTransaction()) {
  db_.Exec(nested_ ? "SAVEPOINT step" : "BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
  if (!done_) {
    try {
      // ROLLBACK TO undoes the work but keeps the savepoint open, so RELEASE has to remove it.
      // With nested steps of the same name SQLite picks the innermost.
      db_.Exec(nested_ ? "ROLLBACK TO step; RELEASE step" : "ROLLBACK");
    } catch (const DatabaseError&) {
      // The rollback of a failed transaction can only fail when SQLite already undid it.
    }
  }
}

void Transaction::Commit() {
  // When this throws, done_ stays false and the destructor rolls back.
  db_.Exec(nested_ ? "RELEASE step" : "COMMIT");
  done_ = true;
}

ReadScope::ReadScope(Database& db) : db_(db), owner_(!db.InTransaction()) {
  // DEFERRED takes no lock yet; the snapshot begins with the first read that follows.
  if (owner_) db_.Sql("BEGIN DEFERRED").Run();
}

ReadScope::~ReadScope() {
  if (!owner_) return;
  try {
    db_.Sql("COMMIT").Run();
  } catch (const DatabaseError&) {
    // A read transaction has nothing to lose; SQLite ends it with the connection.
  }
}

}  // namespace fileserver
