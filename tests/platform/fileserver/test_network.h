#pragma once
// A small network for the file server tests, on a fresh store per test: an SQLite file in a
// folder of its own, or a schema of its own on the tests' PostgreSQL server. Passwords are
// hashed with the minimal argon2 cost so that logins stay fast.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/fileserver/network.h"
#include "platform/fileserver/password.h"
#include "tests/platform/fileserver/postgres_server.h"

namespace fileserver::test {

// Ids handed out in file order: FS1 00010001, FS2 00010002, BERND 00010003, CLAUDIA 00010004,
// BUCHHALTUNG 00010005, LEER 00010006.
inline std::string TestDefinitionText(const std::string& extraFs1 = "") {
  static const std::string anna = *HashPassword("anna", HashCost::kMinimal);
  static const std::string bernd = *HashPassword("bernd", HashCost::kMinimal);
  return "[[server]]\nname = \"FS1\"\nmax_connections = 10\n"
         "[[server.user]]\nname = \"ANNA\"\nid = 0x3C000012\nfull_name = \"Anna Müller\"\n"
         "password_hash = \"" + anna + "\"\n"
         "[[server.user]]\nname = \"BERND\"\npassword_hash = \"" + bernd + "\"\n"
         "[[server.user]]\nname = \"CLAUDIA\"\n"
         "[[server.group]]\nname = \"BUCHHALTUNG\"\nmembers = [\"ANNA\", \"CLAUDIA\"]\n"
         "[[server.group]]\nname = \"LEER\"\n"
         "[[server.queue]]\nname = \"LASER_1\"\nid = 0x05000010\n"
         "[[server.queue]]\nname = \"LASERA1\"\nid = 0x05000011\n"
         "[[server.queue]]\nname = \"MATRIX_2\"\nid = 0x05000020\n"
         "[[server.connection]]\nnumber = 5\nuser = \"BERND\"\nnode = \"000000000005\"\n"
         "refuses_messages = true\n" +
         extraFs1 + "[[server]]\nname = \"FS2\"\n";
}

inline NetworkDefinition Parse(const std::string& text) {
  auto parsed = ParseNetworkDefinition(text, "test.toml");
  if (auto* error = std::get_if<DefinitionError>(&parsed)) {
    ADD_FAILURE() << error->ToString();
    return {};
  }
  return std::get<NetworkDefinition>(parsed);
}

inline StationAddress Station(uint8_t last) {
  StationAddress s;
  s.network = {0, 0, 0, 1};
  s.node = {0, 0, 0x1B, 0x2C, 0x3D, last};
  return s;
}

enum class Backend { kSqlite, kPostgres };

inline std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::kSqlite ? "Sqlite" : "Postgres";
}

// Runs on the store the parameter names; NetworkTest alone is SQLite.
class StoreTest : public ::testing::Test {
 protected:
  virtual Backend Store() const { return Backend::kSqlite; }

  void SetUp() override {
    char folder[] = "/tmp/fileserver_test_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    if (Store() == Backend::kSqlite) {
      dbPath_ = folder_ / "network.db";
      return;
    }
    std::string why;
    postgres_ = PostgresServer::Shared(&why);
    if (postgres_ == nullptr) GTEST_SKIP() << "PostgreSQL skipped: " << why;
    dbPath_ = postgres_->NewSchema();
    ASSERT_FALSE(dbPath_.empty()) << "no schema on the test server";
  }
  void TearDown() override {
    std::filesystem::remove_all(folder_);
    // A test that stopped the server leaves it running for the next one.
    if (postgres_ != nullptr) postgres_->Start();
  }

  std::unique_ptr<Network> Open(const NetworkDefinition& definition,
                                NetworkOptions options = {}) {
    if (!options.clock) {
      options.clock = [] { return ServerTime{1994, 3, 7, 8, 15, 30, 1}; };
    }
    auto opened = Network::Open(dbPath_, definition, std::move(options));
    if (auto* error = std::get_if<std::string>(&opened)) {
      ADD_FAILURE() << *error;
      return nullptr;
    }
    return std::move(std::get<std::unique_ptr<Network>>(opened));
  }
  std::unique_ptr<Network> Open() { return Open(Parse(TestDefinitionText())); }

  std::filesystem::path folder_;
  // The store's location: an SQLite file or a PostgreSQL URI.
  std::filesystem::path dbPath_;
  PostgresServer* postgres_ = nullptr;
};

class NetworkTest : public StoreTest {};

// The same tests on both stores.
class BothStoresTest : public StoreTest, public ::testing::WithParamInterface<Backend> {
 protected:
  Backend Store() const override { return GetParam(); }
};

#define INSTANTIATE_ON_BOTH_STORES(suite)                                                  \
  INSTANTIATE_TEST_SUITE_P(, suite, ::testing::Values(Backend::kSqlite, Backend::kPostgres), \
                           BackendName)

}  // namespace fileserver::test
