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
#include "tests/platform/fileserver/postgres_server.h"

namespace {

namespace fs = std::filesystem;
using fileserver::PrintJobRequest;
using ::testing::HasSubstr;
using ::testing::Not;

// These repeat the ids that Definition() gives LASER_1 and MATRIX_2, so the two places must change
// together.
constexpr fileserver::ObjectId kLaser = 0x05000010, kMatrix = 0x05000020;

// The network that the tests start from: three users, one group, two queues, and a connection 9
// for BERND that refuses messages. ANNA's fixed id matters beyond her own row, since the ids
// expected for objects made later, 3C000013 and 3C000014, follow on from her 3C000012.
std::string Definition() {
  // Every call hashes three passwords anew, and every test calls this at least once, so the
  // minimal cost keeps the set-up short.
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

// Gives each test its own folder with a definition, a configuration and an open network database.
// The command runs in the test's process through netadmin::Run, while network_ keeps the same
// database open. A test can therefore cause something through fs1_ and see it in the command's
// output, or run the command and look at the result through fs1_.
class NetAdmin : public ::testing::Test {
 protected:
  NetAdmin() {
    // The process id and the test's name keep tests that run at the same time out of each other's
    // folders; the removal below clears what an aborted run may have left.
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
    // std::get throws if the definition did not load or the database did not open, so no test body
    // runs on a half-built fixture.
    network_ = std::move(std::get<std::unique_ptr<fileserver::Network>>(opened));
    fs1_ = network_->Servers().front().get();
    // The order matters: the tests name ANNA's connection as 1 and BERND's as 2 in their command
    // lines.
    anna_ = Station("ANNA", 1);
    bernd_ = Station("BERND", 2);
  }
  ~NetAdmin() override {
    // The database is closed before the folder it lies in is deleted.
    network_.reset();
    fs::remove_all(root_);
  }

  // Attaches a station whose address is zero but for the last node byte, and logs the user in
  // without a password. Node 1 shows up in the listings as 00000000:000000000001. The returned
  // connection number is given out by the server and is not taken from the node.
  fileserver::ConnectionNumber Station(const char* user, uint8_t node) {
    fileserver::StationAddress s;
    s.node[5] = node;
    const auto n = *fs1_->Attach(s).value;
    EXPECT_EQ(fs1_->LoginAtBoot(n, fileserver::object_type::kUser, user), fileserver::Code::kOk);
    return n;
  }
  // Puts a job into LASER_1 and returns its number. Numbers count within a queue, so the first job
  // of a test is 1 there whatever the other queues hold.
  uint32_t Job(fileserver::ConnectionNumber owner, const char* banner) {
    return *fs1_->CreateJob(owner, kLaser, PrintJobRequest{banner, 1, 0, "x"}).value;
  }

  struct Ran {
    int status;
    std::string out, err;
    // The texts of all prompts, joined without a separator; empty when the command asked nothing.
    std::string prompt;
  };
  // `password`: what the prompt is answered with; the caller is not the database's owner
  // whenever one is given.
  Ran Run(std::vector<std::string> args, std::optional<std::string> password = std::nullopt) {
    netadmin::Io io;
    std::string prompt;
    // Every prompt gets the same answer, so commands that ask for different things need
    // RunAnswering.
    io.readPassword = [&](const std::string& p) {
      prompt += p;
      return password;
    };
    // The test's own uid owns the database files it has just created. Any other number makes the
    // caller a stranger who has to give a password, and adding one is enough for that.
    io.uid = password ? ::getuid() + 1 : ::getuid();
    // The configuration goes in front, so the options and the command word in a test's own list
    // stay together behind it.
    args.insert(args.begin(), {"--config", (root_ / "w.toml").string()});
    const int status = netadmin::Run(args, "", io);
    return Ran{status, io.out, io.err, prompt};
  }

  // Each prompt takes the next answer; `owner`: the caller owns the database.
  Ran RunAnswering(std::vector<std::string> args, std::vector<std::string> answers, bool owner = true) {
    netadmin::Io io;
    std::string prompt;
    size_t next = 0;
    io.readPassword = [&](const std::string& p) -> std::optional<std::string> {
      prompt += p;
      // A prompt beyond the prepared answers gets none, so a command that asks too often neither
      // hangs nor reads past the list.
      if (next >= answers.size()) return std::nullopt;
      return answers[next++];
    };
    io.uid = owner ? ::getuid() : ::getuid() + 1;
    // The command may hash a new password here, which Run does not provide for.
    io.hashCost = fileserver::HashCost::kMinimal;
    args.insert(args.begin(), {"--config", (root_ / "w.toml").string()});
    const int status = netadmin::Run(args, "", io);
    return Ran{status, io.out, io.err, prompt};
  }
  // The definition changed on disk, and the next start re-seeds from it.
  void Reseed(const std::string& extra) {
    // Closes the database, rewrites the definition and opens the same database file again. The
    // servers belong to network_, so the old fs1_ is invalid from here until it is fetched anew
    // below. ANNA and BERND are not logged in again, and anna_ and bernd_ keep their old numbers.
    network_.reset();
    // The extra text follows the last table of Definition(), so it has to open with a table header
    // of its own; a bare key would become part of connection 9.
    std::ofstream(root_ / "net.toml") << Definition() << extra;
    auto parsed = fileserver::LoadNetworkDefinition(root_ / "net.toml");
    auto opened = fileserver::Network::Open(root_ / "state" / "network.db",
                                            std::get<fileserver::NetworkDefinition>(parsed));
    network_ = std::move(std::get<std::unique_ptr<fileserver::Network>>(opened));
    fs1_ = network_->Servers().front().get();
  }

  fs::path root_;
  std::unique_ptr<fileserver::Network> network_;
  // Points into network_, which owns the server.
  fileserver::FileServer* fs1_ = nullptr;
  fileserver::ConnectionNumber anna_ = 0, bernd_ = 0;
};

TEST_F(NetAdmin, ListsAsTablesAndJson) {
  Job(anna_, "ANNA");
  const Ran users = Run({"benutzer"});
  EXPECT_EQ(users.status, 0) << users.err;
  // Column widths count characters, not bytes. "Anna Müller" has 11 characters but 12 bytes in
  // UTF-8, and it is followed by the same two blanks as the 11 characters of "Voller Name" in the
  // heading.
  EXPECT_THAT(users.out, HasSubstr("ANNA        3C000012  Anna Müller  BUCHHALTUNG  Netzdefinition\n"));
  EXPECT_THAT(users.out, HasSubstr("Benutzer    ID        Voller Name  Gruppen      Herkunft\n"));

  const Ran groups = Run({"--json", "gruppen"});
  EXPECT_EQ(groups.out, "[\n {\"name\": \"BUCHHALTUNG\", \"id\": \"00010004\", "
                        "\"mitglieder\": [\"ANNA\",\"BERND\"]}\n]\n");
  const Ran queues = Run({"--json", "warteschlangen"});
  // The one job is the one queued for ANNA at the start of the test.
  EXPECT_THAT(queues.out, HasSubstr("{\"name\": \"LASER_1\", \"id\": \"05000010\", \"auftraege\": 1, \"ausgabe\": \"text\", "
                                    "\"herkunft\": \"Netzdefinition\"}"));
  EXPECT_THAT(queues.out, HasSubstr("{\"name\": \"MATRIX_2\", \"id\": \"05000020\", \"auftraege\": 0, \"ausgabe\": \"text\""));

  const Ran connections = Run({"--json", "verbindungen"});
  EXPECT_THAT(connections.out, HasSubstr("{\"nummer\": 1, \"station\": \"00000000:000000000001\", "
                                         "\"benutzer\": \"ANNA\", \"anmeldezeit\": \""));
  // This connection comes from the definition and not from Station(), which is why its network
  // number is 1 and not 0.
  EXPECT_THAT(connections.out, HasSubstr("{\"nummer\": 9, \"station\": \"00000001:000000000009\", "
                                         "\"benutzer\": \"BERND\""));
  // Logging out does not detach the station: connection 2 stays in the list, with null for its
  // user and login time.
  fs1_->Logout(bernd_);
  EXPECT_THAT(Run({"--json", "verbindungen"}).out,
              HasSubstr("{\"nummer\": 2, \"station\": \"00000000:000000000002\", \"benutzer\": null, "
                        "\"anmeldezeit\": null}"));
  EXPECT_THAT(Run({"auftraege", "MATRIX_2"}).out, HasSubstr("(keine)"));
}

// Checks who may do what: the owner of the database without a password, SUPERVISOR with one, and
// an ordinary user, who is limited to their own jobs.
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
  // The cases share one database and run in order. Only the fourth changes anything, by logging
  // off connection 2; the checks after the loop show that the refused ones left connection 1 and
  // both jobs alone.
  for (const Case& c : cases) {
    const Ran r = Run(c.args, c.password);
    EXPECT_EQ(r.status, c.status) << c.args.back() << r.err;
    // Success is told on standard output and refusal on standard error, so the two are joined to
    // let one column of the table serve both.
    EXPECT_THAT(r.out + r.err, HasSubstr(c.says)) << c.args.back();
  }
  EXPECT_EQ(fs1_->Connection(2).state, fileserver::ConnectionState::kAttached);
  EXPECT_EQ(fs1_->Connection(1).state, fileserver::ConnectionState::kLoggedIn);
  // BERND's job survived ANNA's attempt. She was told that there is no such job, the same words as
  // for a number that does not exist.
  EXPECT_EQ(fs1_->Jobs(kLaser).size(), 2u);
  // Without --benutzer the command asks for SUPERVISOR's password.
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

// Takes one job through holding, releasing, moving and deleting, with calls that must fail in
// between.
TEST_F(NetAdmin, ChangesJobs) {
  const uint32_t first = Job(anna_, "A");
  Job(anna_, "B");
  // The queue is given in lower case and still found.
  EXPECT_EQ(Run({"halten", "laser_1", std::to_string(first)}).status, 0);
  EXPECT_TRUE(fs1_->ReadJob(kLaser, first).value->held);
  EXPECT_THAT(Run({"auftraege"}).out, HasSubstr("LASER_1        1   ANNA      A       1       0         ja"));
  EXPECT_EQ(Run({"freigeben", "LASER_1", std::to_string(first)}).status, 0);
  EXPECT_FALSE(fs1_->ReadJob(kLaser, first).value->held);

  // This job takes number 1 in MATRIX_2, so the moved one has to get a new number there, 2, and
  // cannot keep its own 1.
  fs1_->CreateJob(anna_, kMatrix, PrintJobRequest{"M", 1, 0, "m"});
  const Ran moved = Run({"--json", "verschieben", "LASER_1", std::to_string(first), "MATRIX_2"});
  EXPECT_EQ(moved.out, "{\"auftrag\": 1, \"ergebnis\": \"verschoben nach MATRIX_2 als Nummer 2\"}\n");
  ASSERT_EQ(fs1_->Jobs(kMatrix).size(), 2u);
  // The banner shows that number 2 is the moved job and not another new one.
  EXPECT_EQ(fs1_->ReadJob(kMatrix, 2).value->banner, "A");
  EXPECT_EQ(fs1_->Jobs(kLaser).size(), 1u);

  // Status 1 answers a well-formed request for a job or queue that is not there. Status 2 answers
  // a command line that cannot be carried out: a missing or unknown word, a job number that is no
  // number, or an unknown server.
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
  // The failed calls left job 2, with banner B, in its place. It keeps its number although job 1
  // has gone, and is deleted under it next.
  EXPECT_EQ(fs1_->Jobs(kLaser).size(), 1u);
  EXPECT_EQ(Run({"loeschen", "LASER_1", "2"}).status, 0);
  EXPECT_TRUE(fs1_->Jobs(kLaser).empty());
}

TEST_F(NetAdmin, SendsMessages) {
  const Ran one = Run({"nachricht", "1", "Server fährt um 18 Uhr herunter"});
  EXPECT_EQ(one.status, 0) << one.err;
  // The command line is UTF-8, but a station receives code page 437, where ä is the byte 0x84. The
  // escape ends at the h; a letter from a to f after it would be read as part of the number.
  // Taking the message also empties ANNA's slot for the next one.
  EXPECT_EQ(fs1_->TakeMessage(anna_), "Server f\x84hrt um 18 Uhr herunter");

  const Ran all = Run({"--json", "nachricht", "alle", "Hallo"});
  // One station that refuses messages does not stop the others from getting theirs; each
  // connection has its own result.
  EXPECT_EQ(all.out, "[\n {\"nummer\": 1, \"ergebnis\": \"zugestellt\"},\n"
                     " {\"nummer\": 2, \"ergebnis\": \"zugestellt\"},\n"
                     " {\"nummer\": 9, \"ergebnis\": \"nimmt keine Nachrichten an\"}\n]\n");
  // Only BERND's message is taken here. ANNA's stays waiting, and the first case below depends on
  // that.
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
  // Still the earlier message: the refused one did not replace it.
  EXPECT_EQ(fs1_->TakeMessage(anna_), "Hallo");
}

// Follows a user and a queue made by the command from creation to removal, and checks that objects
// from the definition cannot be changed this way.
TEST_F(NetAdmin, MakesUsersAndQueuesBesideTheDefinition) {
  // The name is typed in lower case and stored as DORA.
  const Ran made = Run({"benutzer-anlegen", "dora"});
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_THAT(made.out, HasSubstr("DORA angelegt, ohne Passwort"));
  // A new password is asked for twice, and both readings must agree.
  const Ran set = RunAnswering({"passwort", "DORA"}, {"Tür zu", "Tür zu"});
  EXPECT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(set.prompt, "Neues Passwort für DORA: Noch einmal: ");
  // The password must not appear in the output.
  EXPECT_THAT(set.out + set.err, Not(HasSubstr("Tür")));
  // What was typed as UTF-8 is checked as code page 437, where ü is 0x81.
  EXPECT_TRUE(fs1_->Authenticate(fileserver::object_type::kUser, "DORA", "T\x81r zu").Ok());
  // Two different readings end with status 1, and the old password still works afterwards.
  EXPECT_EQ(RunAnswering({"passwort", "DORA"}, {"eins", "zwei"}).status, 1);
  EXPECT_TRUE(fs1_->Authenticate(fileserver::object_type::kUser, "DORA", "T\x81r zu").Ok()) << "unchanged";

  const Ran queue = Run({"--json", "warteschlange-anlegen", "FAX_3", "pdf", "seitenzeilen=40"});
  EXPECT_EQ(queue.out, "{\"name\": \"FAX_3\", \"ergebnis\": \"angelegt (pdf seitenzeilen=40)\"}\n");
  // Users and queues draw on one sequence of ids: DORA took 3C000013, so the queue made after her
  // has 3C000014.
  EXPECT_THAT(Run({"warteschlangen"}).out, HasSubstr("FAX_3          3C000014  0         pdf seitenzeilen=40  netadmin\n"));
  EXPECT_THAT(Run({"benutzer"}).out, HasSubstr("DORA        3C000013                            netadmin\n"));

  struct Case {
    std::vector<std::string> args;
    // Empty braces leave this without a value, so Run calls as the owner; "anna" makes the caller
    // a stranger who logs in with it.
    std::optional<std::string> password;  // as someone other than the database's owner
    int status;
    std::string says;
  } cases[] = {
      {{"benutzer-anlegen", "ANNA"}, {}, 1, "Benutzer ANNA gibt es schon (in der Netzdefinition)"},
      {{"benutzer-anlegen", "DORA"}, {}, 1, "Benutzer DORA gibt es schon"},
      {{"benutzer-entfernen", "ANNA"}, {}, 1, "ANNA legt die Netzdefinition fest"},
      {{"benutzer-umbenennen", "ANNA", "ANKE"}, {}, 1, "ANNA legt die Netzdefinition fest"},
      {{"benutzer-umbenennen", "DORA", "BERND"}, {}, 1, "BERND legt die Netzdefinition fest"},
      {{"passwort", "ANNA"}, {}, 1, "sein Passwort steht dort als password_hash"},
      {{"warteschlange-entfernen", "LASER_1"}, {}, 1, "LASER_1 legt die Netzdefinition fest"},
      {{"warteschlange-entfernen", "NIRGENDS"}, {}, 1, "keine Warteschlange NIRGENDS"},
      {{"benutzer-entfernen", "NIEMAND"}, {}, 1, "kein Benutzer NIEMAND"},
      {{"benutzer-anlegen", "A B"}, {}, 2, "kein gültiger Name A B"},
      {{"benutzer-anlegen", std::string(48, 'X')}, {}, 2, "länger als 47 Zeichen"},
      {{"benutzer-anlegen"}, {}, 2, "Aufruf: netadmin benutzer-anlegen NAME"},
      {{"warteschlange-anlegen", "FAX", "fax"}, {}, 2, "kennt text, pdf, drucker=NAME"},
      {{"warteschlange-anlegen", "FAX", "drucker=-o"}, {}, 2, "Druckernamen"},
      {{"warteschlange-anlegen", "FAX", "drucker=a;b"}, {}, 2, "Druckernamen"},
      {{"warteschlange-anlegen", "FAX", "pdf", "seitenzeilen=5"}, {}, 2, "10 bis 200"},
      {{"warteschlange-anlegen", "FAX", "seitenzeilen=50"}, {}, 2, "nur mit pdf"},
      {{"--benutzer", "anna", "benutzer-anlegen", "X"}, "anna", 1, "nur SUPERVISOR"},
      {{"--benutzer", "anna", "warteschlange-anlegen", "X"}, "anna", 1, "nur SUPERVISOR"},
      {{"--benutzer", "anna", "benutzer-entfernen", "DORA"}, "anna", 1, "nur SUPERVISOR"},
      {{"--benutzer", "anna", "benutzer-umbenennen", "DORA", "X"}, "anna", 1, "nur SUPERVISOR"},
      {{"--benutzer", "anna", "passwort", "DORA"}, "anna", 1, "nur SUPERVISOR"},
  };
  for (const Case& c : cases) {
    const Ran r = Run(c.args, c.password);
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.says)) << c.args[0];
  }
  // Three users from the definition and DORA, two queues and FAX_3: none of the refused calls made
  // or removed anything.
  EXPECT_EQ(fs1_->Objects(fileserver::object_type::kUser).size(), 4u);
  EXPECT_EQ(fs1_->Objects(fileserver::object_type::kPrintQueue).size(), 3u);

  // Nothing is lost by a removal: a queue with jobs and a user logged in stay.
  const auto fax = fs1_->Objects(fileserver::object_type::kPrintQueue).back().id;
  // The queue is new, so this is job 1, the number that is deleted further down.
  fs1_->CreateJob(anna_, fax, PrintJobRequest{"A", 1, 0, "x"});
  EXPECT_THAT(Run({"warteschlange-entfernen", "FAX_3"}).err, HasSubstr("hat noch 1 Auftrag"));
  const auto doras = Station("DORA", 3);
  EXPECT_THAT(Run({"benutzer-entfernen", "DORA"}).err,
              HasSubstr("ist an Verbindung " + std::to_string(doras) + " angemeldet"));
  // A user of netadmin's sets their own password with the old one.
  const Ran own = RunAnswering({"--benutzer", "dora", "passwort", "dora"}, {"Tür zu", "neu", "neu"}, false);
  // Three prompts were answered: the old password to log in, then the new one twice. DORA was
  // logged in on a connection meanwhile, which blocks her removal but not this change.
  EXPECT_EQ(own.status, 0) << own.err;
  EXPECT_TRUE(fs1_->Authenticate(fileserver::object_type::kUser, "DORA", "neu").Ok());

  // This logout and the deletion of the job below take away the two reasons for which the removals
  // were refused.
  fs1_->Logout(doras);
  fs1_->DeleteJob(fax, 1);
  EXPECT_EQ(Run({"benutzer-umbenennen", "DORA", "DORIS"}).status, 0);
  // Renaming keeps the password.
  EXPECT_TRUE(fs1_->Authenticate(fileserver::object_type::kUser, "DORIS", "neu").Ok());
  EXPECT_EQ(Run({"warteschlange-entfernen", "FAX_3"}).status, 0);
  EXPECT_EQ(Run({"benutzer-entfernen", "DORIS"}).status, 0);
  EXPECT_EQ(fs1_->Objects(fileserver::object_type::kUser).size(), 3u);
  EXPECT_EQ(fs1_->Objects(fileserver::object_type::kPrintQueue).size(), 2u);
  // With both removed, nothing made by the command is left in the database.
  EXPECT_TRUE(fs1_->AdminObjects().empty());
}

// Objects made by the command live in the database and not in the definition, so they must survive
// a start with a changed definition, even one that claims their name for a time.
TEST_F(NetAdmin, WhatItMadeOutlastsAChangedDefinition) {
  ASSERT_EQ(Run({"benutzer-anlegen", "DORA"}).status, 0);
  ASSERT_EQ(RunAnswering({"passwort", "DORA"}, {"dora", "dora"}).status, 0);
  ASSERT_EQ(Run({"warteschlange-anlegen", "FAX_3", "text", "drucker=fax"}).status, 0);

  Reseed("[[server.user]]\nname = \"EMIL\"\n");
  EXPECT_TRUE(fs1_->Authenticate(fileserver::object_type::kUser, "DORA", "dora").Ok());
  const Ran queues = Run({"--json", "warteschlangen"});
  // The queue keeps its id and its output setting across the new start.
  EXPECT_THAT(queues.out, HasSubstr("\"name\": \"FAX_3\", \"id\": \"3C000014\", \"auftraege\": 0, "
                                    "\"ausgabe\": \"text drucker=fax\", \"herkunft\": \"netadmin\"}"));
  EXPECT_EQ(queues.err, "");

  // The definition takes the name: its DORA stands, netadmin's waits and says so.
  Reseed("[[server.user]]\nname = \"DORA\"\n");
  // The definition's DORA has no password_hash, so the password set for the other DORA does not
  // fit her.
  EXPECT_FALSE(fs1_->Authenticate(fileserver::object_type::kUser, "DORA", "dora").Ok());
  const Ran shadowed = Run({"benutzer"});
  // The id tells the two apart: this one is not from the 3C0000xx sequence in which the command's
  // own objects are numbered.
  EXPECT_THAT(shadowed.out, HasSubstr("DORA        00010004                            Netzdefinition\n"));
  EXPECT_THAT(shadowed.err, HasSubstr("Hinweis: Benutzer DORA legt jetzt die Netzdefinition fest"));
  // While the definition holds the name, a password change is refused and does not reach the
  // hidden user.
  EXPECT_THAT(RunAnswering({"passwort", "DORA"}, {"x", "x"}).err, HasSubstr("legt die Netzdefinition fest"));

  Reseed("");
  // Once the definition drops the name, the user made by the command is visible again with the
  // password she had.
  EXPECT_TRUE(fs1_->Authenticate(fileserver::object_type::kUser, "DORA", "dora").Ok()) << "back as it was";
  EXPECT_EQ(Run({"benutzer"}).err, "");

  // Removing the waiting one leaves the definition's alone, and it does not come back.
  Reseed("[[server.user]]\nname = \"DORA\"\n");
  const Ran removed = Run({"benutzer-entfernen", "DORA"});
  EXPECT_EQ(removed.status, 0) << removed.err;
  EXPECT_THAT(removed.out, HasSubstr("der aus der Netzdefinition bleibt"));
  // Three users and the definition's DORA, who is still there after the removal.
  EXPECT_EQ(fs1_->Objects(fileserver::object_type::kUser).size(), 4u);
  Reseed("");
  EXPECT_FALSE(fs1_->Authenticate(fileserver::object_type::kUser, "DORA", "dora").Ok());
  // No DORA comes back this time, neither from the definition nor from the database.
  EXPECT_EQ(fs1_->Objects(fileserver::object_type::kUser).size(), 3u);
}

// Stops the database server while the command waits at a prompt, and checks the message, the
// status and what the database holds afterwards.
TEST_F(NetAdmin, ALostPostgresServerEndsTheCommandWithNothingHalfChanged) {
  std::string why;
  auto* postgres = fileserver::test::PostgresServer::Shared(&why);
  // Without a usable server the test is skipped and gives the reason.
  if (postgres == nullptr) GTEST_SKIP() << "PostgreSQL skipped: " << why;
  // The server is shared with other tests, so it has to run again when this one ends, also when an
  // ASSERT leaves the test while it is stopped.
  struct Restart {
    fileserver::test::PostgresServer* server;
    ~Restart() { server->Start(); }
  } restart{postgres};
  // A schema of its own keeps this test's objects apart from those of other tests on the same
  // server.
  const std::string uri = postgres->NewSchema();
  ASSERT_FALSE(uri.empty());
  const auto on = [&](std::vector<std::string> words) {
    // Overrides the database for this call, so the command works on PostgreSQL and not on the file
    // that the fixture keeps open.
    words.insert(words.begin(), {"--set", "network.database=" + uri});
    return words;
  };
  ASSERT_EQ(RunAnswering(on({"benutzer-anlegen", "CARL"}), {"geheim"}, false).status, 0);
  // The first answer logs SUPERVISOR in; the other two are CARL's new password.
  ASSERT_EQ(RunAnswering(on({"passwort", "CARL"}), {"geheim", "alt", "alt"}, false).status, 0);

  // The server goes away at a prompt: before the caller is checked, or between the two
  // readings of a new password, just before the change.
  const struct {
    std::vector<std::string> words;
    // The number of the prompt at which the server stops. For passwort, 1 asks for the caller's
    // password, 2 for the new one and 3 for its repetition.
    size_t stopAt;
    const char* says;
  } cases[] = {
      {{"benutzer-anlegen", "DORA"}, 1, "; nichts geändert\n"},
      {{"passwort", "CARL"}, 3, "; die Änderung ist ganz oder gar nicht geschehen"},
  };
  for (const auto& c : cases) {
    netadmin::Io io;
    io.uid = ::getuid() + 1;
    io.hashCost = fileserver::HashCost::kMinimal;
    size_t asked = 0;
    io.readPassword = [&](const std::string&) -> std::optional<std::string> {
      // The server stops before the answer is returned, so the command goes on with a good answer
      // and meets the loss at its next use of the database.
      if (++asked == c.stopAt) {
        EXPECT_TRUE(postgres->Stop());
      }
      return asked == 1 ? "geheim" : "neu";
    };
    std::vector<std::string> args = on(c.words);
    args.insert(args.begin(), {"--config", (root_ / "w.toml").string()});
    // A lost database ends the command with the same status as a wrong command line.
    EXPECT_EQ(netadmin::Run(args, "", io), netadmin::kUsage) << c.words[0];
    EXPECT_THAT(io.err, HasSubstr("netadmin: die Netzdatenbank: der PostgreSQL-Server postgresql://netware:***@"));
    EXPECT_THAT(io.err, HasSubstr(c.says));
    // The address is shown with its password masked; the real one must not turn up anywhere else
    // in the message.
    EXPECT_EQ(io.err.find(postgres->Password()), std::string::npos) << io.err;
    // The next case, and the checks after the loop, need the server again.
    ASSERT_TRUE(postgres->Start());
  }
  // DORA was not created.
  EXPECT_THAT(RunAnswering(on({"benutzer"}), {"geheim"}, false).out, Not(HasSubstr("DORA")));
  // CARL's old password still logs him in and the new one does not, so the interrupted change did
  // not happen at all.
  EXPECT_EQ(RunAnswering(on({"--benutzer", "carl", "benutzer"}), {"alt"}, false).status, 0);
  EXPECT_EQ(RunAnswering(on({"--benutzer", "carl", "benutzer"}), {"neu"}, false).status, 1);
}

}  // namespace
