#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/fileserver/postgres_store.h"
#include "platform/fileserver/sqlite_store.h"
#include "tests/platform/fileserver/test_network.h"

namespace fileserver::test {
namespace {

using namespace std::chrono_literals;

TEST(StoreLocation, PasswordsNeverShow) {
  struct Case {
    const char* given;
    const char* shown;
  };
  const Case cases[] = {
      {"postgresql://netz:geheim@db:5432/netware", "postgresql://netz:***@db:5432/netware"},
      {"postgres://netz:ge:h@im@db/netware", "postgres://netz:***@db/netware"},
      {"postgresql://netz@db/netware", "postgresql://netz@db/netware"},
      {"postgresql://db:5432/netware?user=netz&password=geheim&sslmode=require",
       "postgresql://db:5432/netware?user=netz&password=***&sslmode=require"},
      {"postgresql://netz:geheim@db", "postgresql://netz:***@db"},
      {"/var/lib/netz/network.db", "/var/lib/netz/network.db"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShownLocation(c.given), c.shown);
    EXPECT_EQ(HidePasswords(std::string("--set network.database=") + c.given + " und mehr"),
              std::string("--set network.database=") + c.shown + " und mehr");
  }
  EXPECT_TRUE(IsPostgresLocation("postgres://x"));
  EXPECT_FALSE(IsPostgresLocation("netz/postgresql://x")) << "a path that merely contains one";
  const auto bad = CheckPostgresLocation("postgresql://netz:geheim@db/n?unbekannt=geheim");
  ASSERT_TRUE(bad.has_value());
  EXPECT_EQ(bad->find("geheim"), std::string::npos) << *bad;
  EXPECT_FALSE(CheckPostgresLocation("postgresql://netz:geheim@db:5432/netware?sslmode=require"));
}

TEST(StoreLocation, StatementsAreTranslatedForPostgres) {
  struct Case {
    const char* sqlite;
    const char* postgres;
  };
  const Case cases[] = {
      {"SELECT a FROM t WHERE b = ? AND c > ? LIMIT ?",
       "SELECT a FROM t WHERE b = $1 AND c > $2 LIMIT $3"},
      {"SELECT o.id FROM objects o INDEXED BY objects_by_type WHERE o.type = ?",
       "SELECT o.id FROM objects o WHERE o.type = $1"},
      {"SELECT '?', ? FROM t", "SELECT '?', $1 FROM t"},
  };
  for (const Case& c : cases) EXPECT_EQ(PostgresStore::Translate(c.sqlite), c.postgres);
}

// Everything a seeding writes, in one order both stores share: a row per line.
std::vector<std::string> SeededRows(Store& db) {
  std::vector<std::string> rows;
  const auto add = [&](Query& q, const char* kinds) {
    while (q.Step()) {
      std::string row;
      for (int c = 0; kinds[c] != '\0'; ++c) {
        row += q.IsNull(c) ? "NULL" : kinds[c] == 'i' ? std::to_string(q.Int(c)) : q.Text(c);
        row += '|';
      }
      rows.push_back(row);
    }
  };
  auto objects = db.Sql("SELECT server, id, type, name, flag, security, password_hash FROM objects "
                        "ORDER BY server, id");
  add(objects, "iiitiit");
  auto properties = db.Sql("SELECT server, object, name, flags, security FROM properties ORDER "
                           "BY server, object, key");
  add(properties, "iitii");
  auto members = db.Sql("SELECT p.server, p.object, p.name, s.position, s.member FROM set_members "
                        "s JOIN properties p ON p.key = s.property ORDER BY p.server, p.object, "
                        "p.name, s.position");
  add(members, "iitii");
  auto items = db.Sql("SELECT p.server, p.object, p.name, i.segment, i.data FROM property_items i "
                      "JOIN properties p ON p.key = i.property ORDER BY p.server, p.object, "
                      "p.name, i.segment");
  add(items, "iitit");
  return rows;
}

TEST(SeedingOnBothStores, AChangedDefinitionLeavesTheSameRowsInEach) {
  std::string why;
  PostgresServer* postgres = PostgresServer::Shared(&why);
  if (postgres == nullptr) GTEST_SKIP() << "PostgreSQL skipped: " << why;
  char folder[] = "/tmp/fileserver_test_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string first = TestDefinitionText(
      "[[server.group]]\nname = \"ALLE\"\nmembers = [\"CLAUDIA\", \"ANNA\", \"BERND\", "
      "\"ANNA\"]\n");
  // FS2 gets users and a group; a third server comes; ANNA leaves FS1, so ids move.
  const std::string second =
      TestDefinitionText() + "[[server.user]]\nname = \"ANNA\"\nfull_name = \"Anna Zwei\"\n"
      "[[server.user]]\nname = \"EMIL\"\n[[server.group]]\nname = \"TEAM\"\n"
      "members = [\"EMIL\", \"ANNA\"]\n[[server.queue]]\nname = \"DRUCKER\"\n"
      "[[server]]\nname = \"FS3\"\n[[server.user]]\nname = \"FRIDA\"\n";
  const std::string locations[] = {std::string(folder) + "/network.db", postgres->NewSchema()};
  std::vector<std::string> seeded[2][2];
  for (int store = 0; store < 2; ++store) {
    for (int round = 0; round < 2; ++round) {
      auto opened = Network::Open(locations[store], Parse(round == 0 ? first : second));
      ASSERT_TRUE(std::holds_alternative<std::unique_ptr<Network>>(opened))
          << std::get<std::string>(opened);
      seeded[store][round] = SeededRows(std::get<std::unique_ptr<Network>>(opened)->Db());
    }
  }
  std::filesystem::remove_all(folder);
  for (int round = 0; round < 2; ++round) EXPECT_EQ(seeded[0][round], seeded[1][round]);
  const auto has = [&](int round, const std::string& row) {
    return std::count(seeded[0][round].begin(), seeded[0][round].end(), row) == 1;
  };
  // FS1's ALLE (00010007): its members in file order, the repeated ANNA once; ANNA's groups.
  EXPECT_TRUE(has(0, "65537|65543|GROUP_MEMBERS|0|65540|"));
  EXPECT_TRUE(has(0, "65537|65543|GROUP_MEMBERS|1|1006632978|"));
  EXPECT_TRUE(has(0, "65537|65543|GROUP_MEMBERS|2|65539|"));
  EXPECT_FALSE(has(0, "65537|65543|GROUP_MEMBERS|3|1006632978|"));
  EXPECT_TRUE(has(0, "65537|1006632978|GROUPS_I'M_IN|1|65543|"));
  // FS2's TEAM once; every server knows FS2 (and FS3).
  EXPECT_EQ(std::count_if(seeded[0][1].begin(), seeded[0][1].end(),
                          [](const std::string& r) { return r.find("|TEAM|") != std::string::npos; }),
            1);
  EXPECT_TRUE(has(1, "65537|65538|4|FS2|0|64|NULL|"));
  EXPECT_TRUE(has(1, "65538|65538|4|FS2|0|64|NULL|"));
  EXPECT_GT(seeded[0][1].size(), seeded[0][0].size());
}

class SchemaTest : public BothStoresTest {};
INSTANTIATE_ON_BOTH_STORES(SchemaTest);

TEST_P(SchemaTest, AFreshStoreHasTheCurrentVersionAndANewerOneIsRefused) {
  {
    auto network = Open();
    ASSERT_TRUE(network);
    EXPECT_EQ(network->StoredSchemaVersion(), Network::SchemaVersion());
    EXPECT_EQ(network->Db().Kind(), GetParam() == Backend::kSqlite ? "SQLite" : "PostgreSQL");
    Transaction t(network->Db());
    network->Db().Sql("UPDATE meta SET value = ? WHERE key = ?").Bind("99", "schema_version").Run();
    t.Commit();
  }
  // A changed definition makes the start write, so it looks at the version first.
  auto opened = Network::Open(dbPath_, Parse(TestDefinitionText("[[server.user]]\nname = \"DORA\"\n")));
  ASSERT_TRUE(std::holds_alternative<std::string>(opened));
  EXPECT_NE(std::get<std::string>(opened).find("unbekannte Schemaversion (99)"), std::string::npos)
      << std::get<std::string>(opened);
}

// A database from the builds before the version row: the tables of the first step, jobs
// without their later columns, a fingerprint row. It is upgraded in place, its jobs kept.
TEST(SqliteSchema, ADatabaseFromBeforeTheVersionRowIsUpgradedInPlace) {
  char folder[] = "/tmp/fileserver_test_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::filesystem::path path = std::filesystem::path(folder) / "network.db";
  {
    SqliteStore old(path);
    old.Exec("CREATE TABLE meta(key TEXT PRIMARY KEY, value BLOB NOT NULL);"
             "INSERT INTO meta VALUES('schema', 'c0ffee');"
             "CREATE TABLE servers(server INTEGER PRIMARY KEY, name BLOB NOT NULL UNIQUE, "
             "position INTEGER NOT NULL, version INTEGER NOT NULL, subversion INTEGER NOT NULL, "
             "max_connections INTEGER NOT NULL, peak_connections INTEGER NOT NULL DEFAULT 0);"
             "CREATE TABLE jobs(server INTEGER NOT NULL REFERENCES servers ON DELETE CASCADE, "
             "queue INTEGER NOT NULL, number INTEGER NOT NULL, owner INTEGER NOT NULL, "
             "banner BLOB NOT NULL, copies INTEGER NOT NULL, form INTEGER NOT NULL, "
             "data BLOB NOT NULL, PRIMARY KEY(server, queue, number)) WITHOUT ROWID;");
  }
  NetworkOptions options;
  {
    auto opened = Network::Open(path, Parse(TestDefinitionText()), options);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<Network>>(opened))
        << std::get<std::string>(opened);
    auto& network = *std::get<std::unique_ptr<Network>>(opened);
    EXPECT_EQ(network.StoredSchemaVersion(), Network::SchemaVersion());
    FileServer* fs1 = network.Server("FS1");
    const ConnectionNumber c = *fs1->Attach(Station(1)).value;
    ASSERT_EQ(fs1->LoginAtBoot(c, object_type::kUser, "ANNA"), Code::kOk);
    ASSERT_TRUE(fs1->CreateJob(c, 0x05000010, PrintJobRequest{"A", 1, 0, "x"}).Ok());
    EXPECT_EQ(fs1->SetJobHeld(0x05000010, 1, true), Code::kOk) << "the later columns are there";
  }
  std::filesystem::remove_all(folder);
}

class PostgresTest : public BothStoresTest {};
INSTANTIATE_TEST_SUITE_P(, PostgresTest, ::testing::Values(Backend::kPostgres), BackendName);

TEST_P(PostgresTest, AServerThatDoesNotAnswerAtStartIsNamedWithoutItsPassword) {
  const std::string uri =
      "postgresql://netware:" + postgres_->Password() + "@127.0.0.1:" + std::to_string(1) + "/postgres";
  auto opened = Network::Open(uri, Parse(TestDefinitionText()));
  ASSERT_TRUE(std::holds_alternative<std::string>(opened));
  const std::string& why = std::get<std::string>(opened);
  EXPECT_NE(why.find("der PostgreSQL-Server postgresql://netware:***@127.0.0.1:1/postgres ist "
                     "nicht erreichbar"),
            std::string::npos)
      << why;
  EXPECT_EQ(why.find(postgres_->Password()), std::string::npos) << why;
  // A wrong password: the server answers, and refuses.
  auto refused = Network::Open(
      "postgresql://netware:falsch@127.0.0.1:" + std::to_string(postgres_->Port()) + "/postgres",
      Parse(TestDefinitionText()));
  ASSERT_TRUE(std::holds_alternative<std::string>(refused));
  EXPECT_NE(std::get<std::string>(refused).find("password authentication failed"), std::string::npos)
      << std::get<std::string>(refused);
  EXPECT_EQ(std::get<std::string>(refused).find("falsch"), std::string::npos);
}

TEST_P(PostgresTest, ALostServerFailsTheRequestAndTheFirstOneAfterItsReturnWorks) {
  auto network = Open();
  ASSERT_TRUE(network);
  FileServer* fs1 = network->Server("FS1");
  const ConnectionNumber own = *fs1->Attach(Station(1)).value;
  ASSERT_EQ(fs1->LoginAtBoot(own, object_type::kUser, "ANNA"), Code::kOk);
  const Store::Stamp before = fs1->ChangeStamp();

  ASSERT_TRUE(postgres_->Stop());
  EXPECT_THROW(fs1->FindObject(own, object_type::kUser, "BERND"), DatabaseError);
  EXPECT_THROW(fs1->SendBroadcast(own, {own}, "weg"), DatabaseError);
  EXPECT_NE(fs1->ChangeStamp(), before) << "a look while away must go to the store";
  for (int i = 0; i < 10; ++i) {
    fs1->ChangeStamp();
    EXPECT_THROW(fs1->Connection(own), DatabaseError);
    std::this_thread::sleep_for(200ms);
  }
  ASSERT_TRUE(postgres_->Start());

  EXPECT_EQ(fs1->Connection(own).objectName, "ANNA");
  EXPECT_TRUE(fs1->FindObject(own, object_type::kUser, "BERND").Ok());
  EXPECT_FALSE(fs1->HasMessage(own)) << "the broadcast that failed wrote nothing";
}

// As on SQLite: a start that finds its definition stored only reads, so another session's
// write (holding the network's write lock) does not hold it up; a changed definition waits
// for the lock and gives up after the busy timeout.
TEST_P(PostgresTest, AStartWithNothingToChangeDoesNotWaitForAnotherSessionsWrite) {
  const NetworkDefinition definition = Parse(TestDefinitionText());
  ASSERT_TRUE(Open(definition));
  PGconn* holder = PQconnectdb(dbPath_.c_str());
  ASSERT_EQ(PQstatus(holder), CONNECTION_OK);
  PGresult* r = PQexec(holder, "BEGIN; SELECT pg_advisory_xact_lock(78207)");
  ASSERT_EQ(PQresultStatus(r), PGRES_TUPLES_OK);
  PQclear(r);
  NetworkOptions impatient;
  impatient.busyTimeoutMs = 50;
  auto same = Network::Open(dbPath_, definition, impatient);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<Network>>(same)) << std::get<std::string>(same);
  EXPECT_EQ(std::get<std::unique_ptr<Network>>(same)->Server("FS1")->Connection(5).objectName, "BERND");
  auto changed = Network::Open(dbPath_, Parse(TestDefinitionText("[[server.user]]\nname = \"DORA\"\n")),
                               impatient);
  ASSERT_TRUE(std::holds_alternative<std::string>(changed));
  EXPECT_NE(std::get<std::string>(changed).find("lock timeout"), std::string::npos)
      << std::get<std::string>(changed);
  PQclear(PQexec(holder, "COMMIT"));
  PQfinish(holder);
  EXPECT_TRUE(Open(Parse(TestDefinitionText("[[server.user]]\nname = \"DORA\"\n")), impatient));
}

// A live session renews its lease from its own thread; one that stopped renewing (its
// process gone) loses its connection once the lease ran out.
TEST_P(PostgresTest, ALeaseKeepsALiveStationAndSweepsAGoneOne) {
  NetworkOptions shortLease;
  shortLease.leaseSeconds = 2;
  auto live = Open(Parse(TestDefinitionText()), shortLease);
  ASSERT_TRUE(live);
  const ConnectionNumber kept = *live->Server("FS1")->Attach(Station(1)).value;
  ConnectionNumber gone = 0;
  {
    auto dying = Open(Parse(TestDefinitionText()), shortLease);
    gone = *dying->Server("FS1")->Attach(Station(2)).value;
  }  // stops renewing, as a killed session does
  FileServer* fs1 = live->Server("FS1");
  EXPECT_EQ(fs1->Connection(gone).state, ConnectionState::kAttached);
  const auto deadline = std::chrono::steady_clock::now() + 6s;
  while (fs1->Connection(gone).state != ConnectionState::kFree &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(fs1->Connection(gone).state, ConnectionState::kFree);
  EXPECT_EQ(fs1->Connection(kept).state, ConnectionState::kAttached) << "renewed in time";
  EXPECT_EQ(fs1->Connection(5).state, ConnectionState::kLoggedIn) << "standing connections stay";
}

// A server that was down longer than the lease: nobody could renew meanwhile, so no live
// station loses its connection when it comes back; a gone one is swept a lease later.
TEST_P(PostgresTest, AnOutageLongerThanTheLeaseSweepsNoLiveStation) {
  // Renewed every 1.3 s: the station that starts right after the return sweeps before the
  // live one's keeper has woken.
  NetworkOptions shortLease;
  shortLease.leaseSeconds = 4;
  auto live = Open(Parse(TestDefinitionText()), shortLease);
  ASSERT_TRUE(live);
  FileServer* fs1 = live->Server("FS1");
  const ConnectionNumber kept = *fs1->Attach(Station(1)).value;
  ConnectionNumber gone = 0;
  {
    auto dying = Open(Parse(TestDefinitionText()), shortLease);
    gone = *dying->Server("FS1")->Attach(Station(2)).value;
  }
  ASSERT_TRUE(postgres_->Stop());
  std::this_thread::sleep_for(5500ms);  // the lease and a whole second of its clock
  ASSERT_TRUE(postgres_->Start());
  // A station that starts now sweeps at once, before the live one's keeper had its turn.
  auto starting = Open(Parse(TestDefinitionText()), shortLease);
  ASSERT_TRUE(starting);
  EXPECT_TRUE(starting->Server("FS1")->Attach(Station(3)).Ok());
  EXPECT_EQ(fs1->Connection(kept).station, Station(1)) << "still the live station's";
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (fs1->Connection(gone).state != ConnectionState::kFree &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(fs1->Connection(gone).state, ConnectionState::kFree) << "swept a lease after the return";
  EXPECT_EQ(fs1->Connection(kept).station, Station(1)) << "renewed since the return";
}

// Two sessions in separate processes: a login and a message across them, a job both see, a
// session killed with SIGKILL swept after its lease, and the server stopped and started
// while the other session waits.
TEST_P(PostgresTest, TwoProcessesShareOneNetwork) {
  const NetworkDefinition definition = Parse(TestDefinitionText());
  NetworkOptions options;
  options.leaseSeconds = 3;
  int up[2];
  ASSERT_EQ(pipe(up), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(up[0]);
    auto opened = Network::Open(dbPath_, definition, options);
    auto* network = std::get_if<std::unique_ptr<Network>>(&opened);
    if (network == nullptr) _exit(1);
    FileServer* fs1 = (*network)->Server("FS1");
    const auto attached = fs1->Attach(Station(7));
    if (!attached.Ok() || fs1->Login(*attached.value, object_type::kUser, "ANNA", "anna") != Code::kOk) {
      _exit(2);
    }
    const char number = static_cast<char>(*attached.value);
    if (write(up[1], &number, 1) != 1) _exit(3);
    // Waits for a message as an idle station does, then prints it.
    for (int i = 0; i < 200; ++i) {
      if (const auto message = fs1->TakeMessage(*attached.value)) {
        if (!fs1->CreateJob(*attached.value, 0x05000010, PrintJobRequest{"ANNA", 1, 0, *message}).Ok()) {
          _exit(4);
        }
        if (write(up[1], "j", 1) != 1) _exit(5);
        break;
      }
      std::this_thread::sleep_for(50ms);
    }
    for (;;) pause();
  }
  close(up[1]);
  char number = 0;
  ASSERT_EQ(read(up[0], &number, 1), 1);

  auto network = Open(definition, options);
  ASSERT_TRUE(network);
  FileServer* fs1 = network->Server("FS1");
  const ConnectionNumber own = *fs1->Attach(Station(8)).value;
  ASSERT_EQ(fs1->Login(own, object_type::kUser, "BERND", "bernd"), Code::kOk);
  const ConnectionNumber theirs = static_cast<ConnectionNumber>(number);
  EXPECT_EQ(fs1->Connection(theirs).objectName, "ANNA");
  EXPECT_EQ(fs1->Connection(theirs).station, Station(7));
  EXPECT_EQ(fs1->SendBroadcast(own, {theirs}, "Bitte drucken"),
            std::vector<BroadcastResult>{BroadcastResult::kDelivered});
  char job = 0;
  ASSERT_EQ(read(up[0], &job, 1), 1);
  close(up[0]);
  const std::vector<PrintJob> jobs = fs1->Jobs(0x05000010);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(fs1->ReadJob(0x05000010, jobs[0].number).value->data, "Bitte drucken");

  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  const auto deadline = std::chrono::steady_clock::now() + 8s;
  while (fs1->Connection(theirs).state != ConnectionState::kFree &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(fs1->Connection(theirs).state, ConnectionState::kFree) << "swept after its lease";

  ASSERT_TRUE(postgres_->Stop());
  std::this_thread::sleep_for(500ms);  // the session waits, as at a DOS prompt
  ASSERT_TRUE(postgres_->Start());
  EXPECT_EQ(fs1->Connection(own).objectName, "BERND") << "the first call after the return";
  EXPECT_EQ(fs1->Jobs(0x05000010).size(), 1u);
}

}  // namespace
}  // namespace fileserver::test
