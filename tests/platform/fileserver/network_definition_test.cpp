#include "platform/fileserver/network_definition.h"

#include <gtest/gtest.h>

#include "platform/fileserver/password.h"

namespace fileserver {
namespace {

const char kHash[] =
    "$argon2id$v=19$m=65536,t=2,p=1$uO2G0G7nqWAZ0dJkK2lP0g$6vly4muE1lcCNwQM3+p+hcxooIV1xhFPIUOH8bwc3pg";

TEST(NetworkDefinition, ErrorsNameTheFileTheLineAndWhatIsWrong) {
  struct Case {
    const char* what;
    std::string text;
    int line;
    const char* says;
  };
  const std::string server = "[[server]]\nname = \"FS1\"\n";  // lines 1-2
  const std::string user = "[[server.user]]\nname = \"ANNA\"\n";
  const Case cases[] = {
      {"password in the clear", server + user + "password = \"anna\"\n", 5,
       "workstation --hash-password"},
      {"duplicate user", server + user + user, 6, "'ANNA' ist doppelt definiert auf FS1"},
      {"duplicate user in another case", server + user + "[[server.user]]\nname = \"anna\"\n", 6,
       "doppelt definiert"},
      {"member that does not exist",
       server + user + "[[server.group]]\nname = \"G\"\nmembers = [\n  \"ANNA\",\n  \"OTTO\",\n]\n",
       9, "'OTTO', das kein Benutzer auf FS1 ist"},
      {"name too long", server + "[[server.user]]\nname = \"" + std::string(48, 'A') + "\"\n", 4,
       "länger als 47"},
      {"not a password hash", server + user + "password_hash = \"geheim\"\n", 5, "argon2id"},
      {"unknown key", server + user + "pasword_hash = \"x\"\n", 5, "unbekannter Schlüssel 'pasword_hash'"},
      {"toml syntax", server + "max_connections = = 3\n", 3, ""},
      {"too many connections", server + "max_connections = 256\n", 3, "von 1 bis 255"},
      {"id given twice",
       server + "[[server.user]]\nname = \"A\"\nid = 7\n[[server.user]]\nname = \"B\"\nid = 7\n", 8,
       "00000007h ist doppelt vergeben"},
      {"standing connection of an unknown user",
       server + user + "[[server.connection]]\nnumber = 3\nuser = \"OTTO\"\nnode = \"000000000001\"\n",
       7, "keinen Benutzer 'OTTO'"},
      {"bad node address",
       server + user + "[[server.connection]]\nnumber = 3\nuser = \"ANNA\"\nnode = \"12\"\n", 8,
       "6 Bytes sedezimal"},
      {"duplicate server", server + server, 4, "Dateiserver 'FS1' ist doppelt definiert"},
  };
  for (const Case& c : cases) {
    const auto parsed = ParseNetworkDefinition(c.text, "net.toml");
    const auto* error = std::get_if<DefinitionError>(&parsed);
    ASSERT_NE(error, nullptr) << c.what << " was accepted";
    EXPECT_EQ(error->line, c.line) << c.what << ": " << error->ToString();
    EXPECT_NE(error->ToString().find("net.toml:" + std::to_string(c.line) + ": "), std::string::npos)
        << c.what << ": " << error->ToString();
    EXPECT_NE(error->message.find(c.says), std::string::npos) << c.what << ": " << error->message;
  }
}

TEST(NetworkDefinition, IdsNotGivenAreHandedOutInFileOrderAroundTheGivenOnes) {
  const std::string text = std::string("[[server]]\nname = \"FS1\"\n") +
                           "[[server.user]]\nname = \"A\"\nid = 0x00010002\n"
                           "[[server.user]]\nname = \"B\"\n"
                           "[[server.queue]]\nname = \"Q\"\n"
                           "[[server]]\nname = \"FS2\"\n";
  const auto parsed = ParseNetworkDefinition(text, "net.toml");
  ASSERT_TRUE(std::holds_alternative<NetworkDefinition>(parsed));
  const auto& def = std::get<NetworkDefinition>(parsed);
  // Servers first (FS1, FS2 skipping the given 00010002), then each server's objects.
  EXPECT_EQ(def.servers[0].id, 0x00010001u);
  EXPECT_EQ(def.servers[1].id, 0x00010003u);
  EXPECT_EQ(def.servers[0].users[0].id, 0x00010002u);
  EXPECT_EQ(def.servers[0].users[1].id, 0x00010004u);
  EXPECT_EQ(def.servers[0].queues[0].id, 0x00010005u);
  const auto again = ParseNetworkDefinition(text, "net.toml");
  EXPECT_EQ(std::get<NetworkDefinition>(again).fingerprint, def.fingerprint);
}

TEST(NetworkDefinition, TheDemoNetworkHasItsFixedIdsAndDocumentedPasswords) {
  const auto parsed = LoadNetworkDefinition(SUITE_SOURCE_DIR "/demo/network.toml");
  if (const auto* error = std::get_if<DefinitionError>(&parsed)) FAIL() << error->ToString();
  const auto& def = std::get<NetworkDefinition>(parsed);
  ASSERT_EQ(def.servers.size(), 2u);
  const ServerDefinition& fs1 = def.servers[0];
  EXPECT_EQ(fs1.name, "FS1");
  EXPECT_EQ(def.servers[1].name, "FS2");
  const auto user = [&](const char* name) {
    for (const auto& u : fs1.users) {
      if (u.name == name) return u;
    }
    ADD_FAILURE() << "no user " << name;
    return UserDefinition{};
  };
  EXPECT_EQ(user("ANNA").id, 0x3C000012u);
  EXPECT_EQ(user("GAST").id, 0x8A000001u);
  EXPECT_TRUE(VerifyPassword(user("ANNA").passwordHash, "anna"));
  EXPECT_TRUE(VerifyPassword(user("GAST").passwordHash, ""));
  ASSERT_EQ(fs1.queues.size(), 2u);
  EXPECT_EQ(fs1.queues[0].name, "LASER_1");
  EXPECT_LT(fs1.queues[0].id, fs1.queues[1].id);
  ASSERT_EQ(fs1.groups.size(), 3u);
  EXPECT_EQ(fs1.groups[0].members.size(), fs1.users.size());
  ASSERT_EQ(fs1.connections.size(), 1u);
  EXPECT_EQ(fs1.connections[0].user, "BERND");
}

TEST(NetworkDefinition, AcceptsAHashAsTheHashToolWritesIt) {
  const std::string text = std::string("[[server]]\nname = \"FS1\"\n[[server.user]]\nname = \"A\"\n") +
                           "password_hash = \"" + kHash + "\"\n";
  EXPECT_TRUE(std::holds_alternative<NetworkDefinition>(ParseNetworkDefinition(text, "n.toml")));
}

}  // namespace
}  // namespace fileserver
