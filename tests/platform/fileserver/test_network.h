#pragma once
// A small network for the file server tests, in a fresh folder per test. Passwords are
// hashed with the minimal argon2 cost so that logins stay fast.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/fileserver/network.h"
#include "platform/fileserver/password.h"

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

class NetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/fileserver_test_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    dbPath_ = folder_ / "network.db";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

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
  std::filesystem::path dbPath_;
};

}  // namespace fileserver::test
