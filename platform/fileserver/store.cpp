#include "platform/fileserver/store.h"

#include <libpq-fe.h>

#include "platform/fileserver/postgres_store.h"
#include "platform/fileserver/sqlite_store.h"

namespace fileserver {

Transaction::Transaction(Store& store) : store_(store), nested_(store.InTransaction()) {
  if (nested_) {
    store_.Exec("SAVEPOINT step");
  } else {
    store_.BeginWrite();
  }
}

Transaction::~Transaction() {
  if (done_) return;
  try {
    if (nested_) {
      store_.Exec("ROLLBACK TO step; RELEASE step");
    } else {
      store_.Rollback();
    }
  } catch (const DatabaseError&) {
    // A rollback fails only where the store already undid the transaction (or lost it).
  }
}

void Transaction::Commit() {
  if (nested_) {
    store_.Exec("RELEASE step");
  } else {
    store_.Commit();
  }
  done_ = true;
}

ReadScope::ReadScope(Store& store) : store_(store), owner_(!store.InTransaction()) {
  if (owner_) owner_ = store_.BeginRead();
}

ReadScope::~ReadScope() {
  if (!owner_) return;
  try {
    store_.Commit();
  } catch (const DatabaseError&) {
    // A read transaction has nothing to lose; the store ends it with the connection.
  }
}

bool IsPostgresLocation(std::string_view location) {
  return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

std::string ShownLocation(std::string_view location) {
  if (!IsPostgresLocation(location)) return std::string(location);
  // scheme://user:password@host…: the password runs from the first ':' after the scheme to
  // the last '@' before the path.
  const size_t start = location.find("://") + 3;
  size_t end = location.find_first_of("/?", start);
  if (end == std::string_view::npos) end = location.size();
  const std::string_view authority = location.substr(start, end - start);
  const size_t at = authority.rfind('@');
  const size_t colon = authority.find(':');
  std::string shown;
  if (at != std::string_view::npos && colon != std::string_view::npos && colon < at) {
    shown = std::string(location.substr(0, start + colon + 1)) + "***" +
            std::string(location.substr(start + at));
  } else {
    shown = std::string(location);
  }
  // A password may also stand among the parameters: ?password=…&…
  const size_t query = shown.find('?');
  for (size_t at2 = query; at2 != std::string::npos && at2 < shown.size();) {
    const size_t key = at2 + 1;
    const size_t next = shown.find('&', key);
    const size_t stop = next == std::string::npos ? shown.size() : next;
    if (shown.compare(key, 9, "password=") == 0) {
      shown.replace(key + 9, stop - key - 9, "***");
      at2 = shown.find('&', key);
    } else {
      at2 = next;
    }
  }
  return shown;
}

std::string HidePasswords(std::string_view text) {
  std::string out;
  size_t at = 0;
  for (;;) {
    size_t next = text.find("postgres", at);
    while (next != std::string_view::npos && !IsPostgresLocation(text.substr(next))) {
      next = text.find("postgres", next + 1);
    }
    if (next == std::string_view::npos) break;
    size_t end = text.find_first_of(" \t\n\"'", next);
    if (end == std::string_view::npos) end = text.size();
    out += text.substr(at, next - at);
    out += ShownLocation(text.substr(next, end - next));
    at = end;
  }
  out += text.substr(at);
  return out;
}

std::optional<std::string> CheckPostgresLocation(const std::string& uri) {
  char* error = nullptr;
  PQconninfoOption* parsed = PQconninfoParse(uri.c_str(), &error);
  if (parsed != nullptr) {
    PQconninfoFree(parsed);
    return std::nullopt;
  }
  // libpq's reason may quote a piece of the URI, the password too: only the form is shown.
  PQfreemem(error);
  return std::string("keine gültige PostgreSQL-Adresse (die Form ist postgresql://"
                     "[BENUTZER[:PASSWORT]@]RECHNER[:PORT]/DATENBANK[?OPTIONEN])");
}

std::unique_ptr<Store> OpenStore(const std::string& location, int busyTimeoutMs) {
  if (IsPostgresLocation(location)) return std::make_unique<PostgresStore>(location, busyTimeoutMs);
  return std::make_unique<SqliteStore>(location, busyTimeoutMs);
}

}  // namespace fileserver
