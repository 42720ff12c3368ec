// The administration command against a real network database: what it prints, what it
// refuses, and what the database holds afterwards.

#include "apps/netadmin/netadmin.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/fileserver/network.h"
#include "platform/fileserver/password.h"

namespace {

namespace fs = std::filesystem;
using fileserver::PrintJobRequest;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr fileserver::ObjectId kLaser = 0x05000010, kMatrix = 0x05000020;

std::string Definition() {
  const auto hash = [](const char* p) { return *fileserver::HashPassword(p, fileserver::HashCost::kMinimal); };
  return "[[server]]\nname = \"FS1\"\n"
         "[[server.user]]\nname = \"SUPERVISOR\"\npassword_hash = \"" + hash("geheim") + "\"\n"
         "[[server.user]]\nname = \"ANNA\"\nid = 0x3C000012\nfull_name = \"Anna Müller\"\n"
         "password_hash = \"" + hash("anna") + "\"\n"
         "[[server.user]]\nname = \"BERND\"\npassword_hash = \"" + hash("bernd") + "\"\n"
         "[[server.group]]\nname = \"BUCHHALTUNG\"\nmembers = [\"ANNA\", \"BERND\"]\n"
         "[[server.queue]]\nname = \"LASER_1\"\nid = 0x05000010\n"
         "[[server.queue]]\nname = \"MATRIX_2\"\nid = 0x05000020\n"
         "[[server.connection]]\nnumber = 9\nuser = \"BERND\"\nnode = \"000000000009\"\n"
         "refuses_messages = true\n";
}

class NetAdmin : public ::testing::Test {
 protected:
  NetAdmin() {
    root_ = fs::temp_directory_path() / ("netadmin_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "state");
    fs::create_directories(root_ / "c");
    std::ofstream(root_ / "net.toml") << Definition();
    std::ofstream(root_ / "w.toml") << "state = \"state\"\n[drives]\nC = \"c\"\n[network]\ndefinition = \"net.toml\"\n";
    auto parsed = fileserver::LoadNetworkDefinition(root_ / "net.toml");
    auto opened = fileserver::Network::Open(root_ / "state" / "network.db",
                                            std::get<fileserver::NetworkDefinition>(parsed));
    network_ = std::move(std::get<std::unique_ptr<fileserver::Network>>(opened));
    fs1_ = network_->Servers().front().get();
    anna_ = Station("ANNA", 1);
    bernd_ = Station("BERND", 2);
  }
  ~NetAdmin() override {
    network_.reset();
    fs::remove_all(root_);
  }

  fileserver::ConnectionNumber Station(const char* user, uint8_t node) {
    fileserver::StationAddress s;
    s.node[5] = node;
    const auto n = *fs1_->Attach(s).value;
    EXPECT_EQ(fs1_->LoginAtBoot(n, fileserver::object_type::kUser, user), fileserver::Code::kOk);
    return n;
  }
  uint32_t Job(fileserver::ConnectionNumber owner, const char* banner) {
    return *fs1_->CreateJob(owner, kLaser, PrintJobRequest{banner, 1, 0, "x"}).value;
  }

  struct Ran {
    int status;
    std::string out, err;
    std::string prompt;
  };
  // `password`: what the prompt is answered with; the caller is not the database's owner
  // whenever one is given.
  Ran Run(std::vector<std::string> args, std::optional<std::string> password = std::nullopt) {
    netadmin::Io io;
    std::string prompt;
    io.readPassword = [&](const std::string& p) {
      prompt += p;
      return password;
    };
    io.uid = password ? ::getuid() + 1 : ::getuid();
    args.insert(args.begin(), {"--config", (root_ / "w.toml").string()});
    const int status = netadmin::Run(args, "", io);
    return Ran{status, io.out, io.err, prompt};
  }

  fs::path root_;
  std::unique_ptr<fileserver::Network> network_;
  fileserver::FileServer* fs1_ = nullptr;
  fileserver::ConnectionNumber anna_ = 0, bernd_ = 0;
};

TEST_F(NetAdmin, ListsAsTablesAndJson) {
  Job(anna_, "ANNA");
  const Ran users = Run({"benutzer"});
  EXPECT_EQ(users.status, 0) << users.err;
  EXPECT_THAT(users.out, HasSubstr("ANNA        3C000012  Anna Müller  BUCHHALTUNG\n"));
  EXPECT_THAT(users.out, HasSubstr("Benutzer    ID        Voller Name  Gruppen\n"));

  const Ran groups = Run({"--json", "gruppen"});
  EXPECT_EQ(groups.out, "[\n {\"name\": \"BUCHHALTUNG\", \"id\": \"00010004\", "
                        "\"mitglieder\": [\"ANNA\",\"BERND\"]}\n]\n");
  const Ran queues = Run({"--json", "warteschlangen"});
  EXPECT_THAT(queues.out, HasSubstr("{\"name\": \"LASER_1\", \"id\": \"05000010\", \"auftraege\": 1}"));
  EXPECT_THAT(queues.out, HasSubstr("{\"name\": \"MATRIX_2\", \"id\": \"05000020\", \"auftraege\": 0}"));

  const Ran connections = Run({"--json", "verbindungen"});
  EXPECT_THAT(connections.out, HasSubstr("{\"nummer\": 1, \"station\": \"00000000:000000000001\", "
                                         "\"benutzer\": \"ANNA\", \"anmeldezeit\": \""));
  EXPECT_THAT(connections.out, HasSubstr("{\"nummer\": 9, \"station\": \"00000001:000000000009\", "
                                         "\"benutzer\": \"BERND\""));
  fs1_->Logout(bernd_);
  EXPECT_THAT(Run({"--json", "verbindungen"}).out,
              HasSubstr("{\"nummer\": 2, \"station\": \"00000000:000000000002\", \"benutzer\": null, "
                        "\"anmeldezeit\": null}"));
  EXPECT_THAT(Run({"auftraege", "MATRIX_2"}).out, HasSubstr("(keine)"));
}

TEST_F(NetAdmin, RightsOfTheCaller) {
  const uint32_t annas = Job(anna_, "A"), bernds = Job(bernd_, "B");
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> password;
    int status;
    std::string says;
  } cases[] = {
      // The database's owner is SUPERVISOR without a password; anyone else needs it.
      {{"auftraege"}, std::nullopt, 0, "LASER_1        2"},
      {{"auftraege"}, "falsch", 1, "Zugriff verweigert"},
      {{"--benutzer", "NIEMAND", "auftraege"}, "x", 1, "Zugriff verweigert"},
      {{"abmelden", "2"}, "geheim", 0, "Verbindung 2 abgemeldet"},
      {{"--benutzer", "anna", "abmelden", "1"}, "anna", 1, "nur SUPERVISOR"},
      {{"--benutzer", "anna", "halten", "LASER_1", std::to_string(annas)}, "anna", 1, "nur SUPERVISOR"},
      {{"--benutzer", "anna", "loeschen", "LASER_1", std::to_string(bernds)}, "anna", 1, "kein Auftrag"},
  };
  for (const Case& c : cases) {
    const Ran r = Run(c.args, c.password);
    EXPECT_EQ(r.status, c.status) << c.args.back() << r.err;
    EXPECT_THAT(r.out + r.err, HasSubstr(c.says)) << c.args.back();
  }
  EXPECT_EQ(fs1_->Connection(2).state, fileserver::ConnectionState::kAttached);
  EXPECT_EQ(fs1_->Connection(1).state, fileserver::ConnectionState::kLoggedIn);
  EXPECT_EQ(fs1_->Jobs(kLaser).size(), 2u);
  EXPECT_EQ(Run({"auftraege"}, "falsch").prompt, "Passwort für SUPERVISOR: ");

  // A user sees and deletes only their own jobs.
  const Ran list = Run({"--benutzer", "anna", "--json", "auftraege"}, "anna");
  EXPECT_THAT(list.out, HasSubstr("\"besitzer\": \"ANNA\""));
  EXPECT_THAT(list.out, Not(HasSubstr("BERND")));
  EXPECT_EQ(Run({"--benutzer", "anna", "loeschen", "LASER_1", std::to_string(annas)}, "anna").status, 0);
  const auto left = fs1_->Jobs(kLaser);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].number, bernds);
}

TEST_F(NetAdmin, ChangesJobs) {
  const uint32_t first = Job(anna_, "A");
  Job(anna_, "B");
  EXPECT_EQ(Run({"halten", "laser_1", std::to_string(first)}).status, 0);
  EXPECT_TRUE(fs1_->ReadJob(kLaser, first).value->held);
  EXPECT_THAT(Run({"auftraege"}).out, HasSubstr("LASER_1        1   ANNA      A       1       0         ja"));
  EXPECT_EQ(Run({"freigeben", "LASER_1", std::to_string(first)}).status, 0);
  EXPECT_FALSE(fs1_->ReadJob(kLaser, first).value->held);

  fs1_->CreateJob(anna_, kMatrix, PrintJobRequest{"M", 1, 0, "m"});
  const Ran moved = Run({"--json", "verschieben", "LASER_1", std::to_string(first), "MATRIX_2"});
  EXPECT_EQ(moved.out, "{\"auftrag\": 1, \"ergebnis\": \"verschoben nach MATRIX_2 als Nummer 2\"}\n");
  ASSERT_EQ(fs1_->Jobs(kMatrix).size(), 2u);
  EXPECT_EQ(fs1_->ReadJob(kMatrix, 2).value->banner, "A");
  EXPECT_EQ(fs1_->Jobs(kLaser).size(), 1u);

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  } bad[] = {
      {{"loeschen", "LASER_1", "1"}, 1, "kein Auftrag 1"},  // moved away
      {{"loeschen", "DRUCKER", "1"}, 1, "keine Warteschlange DRUCKER"},
      {{"loeschen", "LASER_1", "x"}, 2, "keine Auftragsnummer"},
      {{"verschieben", "LASER_1", "2", "NIRGENDS"}, 1, "keine Warteschlange NIRGENDS"},
      {{"halten", "LASER_1"}, 2, "Aufruf: netadmin halten WARTESCHLANGE NR"},
      {{"drucken"}, 2, "unbekannter Befehl: drucken"},
      {{"--farbe", "benutzer"}, 2, "unbekannte Option --farbe"},
      {{"--server", "FS9", "benutzer"}, 2, "kein Dateiserver FS9"},
      {{}, 2, "kein Befehl"},
  };
  for (const Case& c : bad) {
    const Ran r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.says));
  }
  EXPECT_EQ(fs1_->Jobs(kLaser).size(), 1u);
  EXPECT_EQ(Run({"loeschen", "LASER_1", "2"}).status, 0);
  EXPECT_TRUE(fs1_->Jobs(kLaser).empty());
}

TEST_F(NetAdmin, SendsMessages) {
  const Ran one = Run({"nachricht", "1", "Server fährt um 18 Uhr herunter"});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(fs1_->TakeMessage(anna_), "Server f\x84hrt um 18 Uhr herunter");

  const Ran all = Run({"--json", "nachricht", "alle", "Hallo"});
  EXPECT_EQ(all.out, "[\n {\"nummer\": 1, \"ergebnis\": \"zugestellt\"},\n"
                     " {\"nummer\": 2, \"ergebnis\": \"zugestellt\"},\n"
                     " {\"nummer\": 9, \"ergebnis\": \"nimmt keine Nachrichten an\"}\n]\n");
  EXPECT_EQ(fs1_->TakeMessage(bernd_), "Hallo");

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  } cases[] = {
      {{"nachricht", "1", "noch eine"}, 1, "eine Nachricht wartet noch"},
      {{"nachricht", "9", "x"}, 1, "nimmt keine Nachrichten an"},
      {{"nachricht", "7", "x"}, 1, "keine solche Verbindung"},
      {{"nachricht", "0", "x"}, 2, "keine Verbindungsnummer"},
      {{"nachricht", "1", std::string(56, 'x')}, 2, "länger als 55 Zeichen"},
      {{"nachricht", "1"}, 2, "Aufruf"},
  };
  for (const Case& c : cases) {
    const Ran r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_THAT(r.out + r.err, HasSubstr(c.says));
  }
  EXPECT_EQ(fs1_->TakeMessage(anna_), "Hallo");
}

}  // namespace
