/*
 * Checks what sessions share through one stored network: the connection tables, logins, message
 * slots, print jobs and objects made by administration. Some tests keep two networks open at once
 * and read through one what the other wrote; others close a network and open the next, fork a
 * child that is killed, or race threads against each other. Opening is itself under test, because
 * it clears connections whose owner process is gone, applies a changed definition and upgrades an
 * older database. The order of opens and closes in a test therefore matters as much as the calls
 * between them.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/fileserver/sqlite_store.h"
#include "tests/platform/fileserver/test_network.h"

namespace fileserver::test {
namespace {

// Two sessions on one database, as two workstations on one host.
class TwoSessionsTest : public BothStoresTest {
 protected:
  void SetUp() override {
    BothStoresTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    a_ = Open();
    b_ = Open();
    ASSERT_TRUE(a_ && b_);
    fsA_ = a_->Server("FS1");
    fsB_ = b_->Server("FS1");
    // The order of the two attaches matters: the tests count on A having number 1 and B number 2.
    connA_ = *fsA_->Attach(Station(0xA)).value;
    connB_ = *fsB_->Attach(Station(0xB)).value;
  }

  // The FileServer pointers are obtained from these networks, so both have to stay open as long as
  // the pointers are used.
  std::unique_ptr<Network> a_, b_;
  FileServer* fsA_ = nullptr;
  FileServer* fsB_ = nullptr;
  ConnectionNumber connA_ = 0, connB_ = 0;
};

INSTANTIATE_ON_BOTH_STORES(TwoSessionsTest);

TEST_P(TwoSessionsTest, EachSeesTheOthersConnection) {
  EXPECT_EQ(connA_, 1);  // 5 is BERND's standing connection
  EXPECT_EQ(connB_, 2);
  ASSERT_EQ(fsA_->Login(connA_, object_type::kUser, "anna", "anna"), Code::kOk);

  // Asking through B for A's connection shows that the login went into the shared store and is not
  // just held in A's memory.
  const ConnectionInfo seen = fsB_->Connection(connA_);
  EXPECT_EQ(seen.state, ConnectionState::kLoggedIn);
  EXPECT_EQ(seen.objectId, 0x3C000012u);
  EXPECT_EQ(seen.objectType, object_type::kUser);
  EXPECT_EQ(seen.objectName, "ANNA");
  EXPECT_EQ(seen.station, Station(0xA));
  // Fixed values can be expected here only because the login time does not come from the machine's
  // clock. The year is held with all four digits.
  EXPECT_EQ(seen.loginTime.minute, 15);
  EXPECT_EQ(seen.loginTime.year, 1994);

  const ConnectionInfo own = fsB_->Connection(connB_);
  EXPECT_EQ(own.state, ConnectionState::kAttached);
  // An attached connection without a login has the marker kNotLoggedIn as its object id, and no
  // name.
  EXPECT_EQ(own.objectId, kNotLoggedIn);
  EXPECT_TRUE(own.objectName.empty());
  EXPECT_EQ(fsB_->Connection(3).state, ConnectionState::kFree);

  ASSERT_EQ(fsB_->Login(connB_, object_type::kUser, "BERND", "bernd"), Code::kOk);
  // BERND now has two connections, his new login on 2 and the standing one on 5, listed in rising
  // order.
  EXPECT_EQ(fsA_->ObjectConnections(connA_, object_type::kUser, "BERND"),
            (std::vector<ConnectionNumber>{2, 5}));
  const ServerInfo info = fsA_->Information();
  EXPECT_EQ(info.name, "FS1");
  EXPECT_EQ(info.maxConnections, 10);
  // Connections 1 and 2 and the standing 5 make three; a standing connection takes up a place like
  // any other.
  EXPECT_EQ(info.connectionsInUse, 3);
}

TEST_P(TwoSessionsTest, LoginChecksThePasswordAndAnswersOneCodeForEveryRefusal) {
  struct Case {
    const char* user;
    const char* password;
    Code code;
  };
  // A wrong password, an unknown user and a user without a password all get kFailure, so the
  // answer does not tell which names exist. ANNA with the password ANNA fails because passwords,
  // unlike names, keep their case. The successful row has to stay last: the refused ones expect
  // the connection to be attached but not logged in.
  const Case cases[] = {
      {"ANNA", "falsch", Code::kFailure}, {"ANNA", "", Code::kFailure},
      {"OTTO", "anna", Code::kFailure},   {"CLAUDIA", "", Code::kFailure},  // no password set
      {"ANNA", "ANNA", Code::kFailure},   {"ANNA", "anna", Code::kOk},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fsA_->Login(connA_, object_type::kUser, c.user, c.password), c.code)
        << c.user << "/" << c.password;
    if (c.code != Code::kOk) {
      EXPECT_EQ(fsB_->Connection(connA_).state, ConnectionState::kAttached) << c.user;
    }
  }
  EXPECT_EQ(fsB_->Connection(connA_).objectName, "ANNA");
  // Logout gives up the user but keeps the connection number; only Detach frees it.
  EXPECT_EQ(fsA_->Logout(connA_), Code::kOk);
  EXPECT_EQ(fsB_->Connection(connA_).state, ConnectionState::kAttached);
  // Number 9 was not attached, and that is reported before any question of user or password.
  EXPECT_EQ(fsA_->Login(9, object_type::kUser, "ANNA", "anna"), Code::kNoSuchConnection);
  EXPECT_EQ(fsA_->Detach(connA_), Code::kOk);
  EXPECT_EQ(fsB_->Connection(connA_).state, ConnectionState::kFree);
  // The number freed by session A can be handed out by session B, since both work on the same
  // table.
  EXPECT_EQ(*fsB_->Attach(Station(0xC)).value, connA_) << "the lowest free number is reused";
}

TEST_P(TwoSessionsTest, TheBootLoginNeedsAKnownUserButNoPassword) {
  EXPECT_EQ(fsA_->LoginAtBoot(connA_, object_type::kUser, "OTTO"), Code::kFailure);
  EXPECT_EQ(fsB_->Connection(connA_).state, ConnectionState::kAttached);
  // CLAUDIA has no password, so Login refuses her, yet the boot login takes her. The unknown OTTO
  // is still refused and leaves the connection as it was.
  EXPECT_EQ(fsA_->LoginAtBoot(connA_, object_type::kUser, "claudia"), Code::kOk);
  EXPECT_EQ(fsB_->Connection(connA_).objectName, "CLAUDIA");
  EXPECT_EQ(fsA_->LoginAtBoot(9, object_type::kUser, "ANNA"), Code::kNoSuchConnection);
}

TEST_P(TwoSessionsTest, BroadcastsGiveOneResultPerConnectionInRequestOrder) {
  // The high bytes are CP437 umlauts; the text has to arrive byte for byte as it was sent.
  const std::string text = "Bitte ausloggen \x84\x94\x81!";
  // Four targets, four outcomes by position: B is attached, which is enough to receive without a
  // login; 5 is set to refuse; 9 is free; 200 lies beyond the ten numbers of the table and is
  // answered like a free one.
  EXPECT_EQ(fsA_->SendBroadcast(connA_, {connB_, 5, 9, 200}, text),
            (std::vector<BroadcastResult>{BroadcastResult::kDelivered, BroadcastResult::kRefuses,
                                          BroadcastResult::kNoSuchConnection,
                                          BroadcastResult::kNoSuchConnection}));
  EXPECT_TRUE(fsB_->HasMessage(connB_));
  EXPECT_FALSE(fsA_->HasMessage(connA_));
  // The slot holds one message until it is taken.
  EXPECT_EQ(fsA_->SendBroadcast(connA_, {connB_}, "zweite"),
            (std::vector<BroadcastResult>{BroadcastResult::kSlotFull}));
  // Taking the message empties the slot, so the second take returns nothing and the next broadcast
  // gets through.
  EXPECT_EQ(fsB_->TakeMessage(connB_), text);
  EXPECT_FALSE(fsB_->TakeMessage(connB_));
  EXPECT_EQ(fsA_->SendBroadcast(connA_, {connB_}, "zweite"),
            (std::vector<BroadcastResult>{BroadcastResult::kDelivered}));
  EXPECT_EQ(fsB_->SetRefusesMessages(connB_, true), Code::kOk);
  // Refusing stops new messages only: the one already waiting can still be taken. The slot is
  // empty after that, so the next result comes from the refusal and not from a full slot.
  EXPECT_EQ(fsB_->TakeMessage(connB_), "zweite");
  EXPECT_EQ(fsA_->SendBroadcast(connA_, {connB_}, "dritte"),
            (std::vector<BroadcastResult>{BroadcastResult::kRefuses}));
}

class OneNetworkTest : public BothStoresTest {};
INSTANTIATE_ON_BOTH_STORES(OneNetworkTest);

TEST_P(OneNetworkTest, TheConnectionTableIsFullAtTheMaximum) {
  auto network = Open();
  FileServer* fs1 = network->Server("FS1");
  std::vector<int> numbers;
  // Nine attaches and the standing connection fill the ten places, which is why 5 is left out of
  // the numbers below. One station may hold several connections.
  for (int i = 0; i < 9; ++i) numbers.push_back(*fs1->Attach(Station(1)).value);
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4, 6, 7, 8, 9, 10}));
  EXPECT_EQ(fs1->Attach(Station(1)).code, Code::kNoFreeConnection);
  // The peak includes the standing connection and is not raised by the attach that was refused.
  EXPECT_EQ(fs1->Information().peakConnectionsUsed, 10);
}

TEST_F(NetworkTest, AConnectionWhoseOwnerIsGoneIsClearedAtTheNextOpen) {
  // A connection belongs to a process, known by its pid and its start time together. Giving a
  // made-up owner lets the test leave behind the connection of a process that does not exist.
  NetworkOptions ghost;
  ghost.owner = OwnerProcess{0x7FFFFFF0, 1};  // above any pid_max
  {
    auto dead = Open(Parse(TestDefinitionText()), ghost);
    ASSERT_EQ(*dead->Server("FS1")->Attach(Station(1)).value, 1);
  }
  // Closing a network does not give back its connections. It is this open that looks for the
  // owner, finds none and clears number 1.
  auto live = Open();
  FileServer* fs1 = live->Server("FS1");
  EXPECT_EQ(fs1->Connection(1).state, ConnectionState::kFree);
  EXPECT_EQ(fs1->Connection(5).state, ConnectionState::kLoggedIn) << "standing connections stay";
  // A live owner with the right start time keeps its connection; a reused pid does not.
  ASSERT_EQ(*fs1->Attach(Station(2)).value, 1);
  NetworkOptions reused;
  // The pid is alive, being this process, but the start time differs, as it would if the system
  // had given the number to a newer process.
  reused.owner = OwnerProcess{getpid(), CurrentProcess().startTime + 1};
  {
    auto other = Open(Parse(TestDefinitionText()), reused);
    ASSERT_EQ(*other->Server("FS1")->Attach(Station(3)).value, 2);
  }
  auto again = Open();
  // Number 1 belongs to this running process and stays, while number 2, with the same pid but the
  // other start time, is cleared.
  EXPECT_EQ(again->Server("FS1")->Connection(1).state, ConnectionState::kAttached);
  EXPECT_EQ(again->Server("FS1")->Connection(2).state, ConnectionState::kFree);
}

TEST_F(NetworkTest, ASessionKilledWithSigkillLeavesNoStaleConnection) {
  const NetworkDefinition definition = Parse(TestDefinitionText());
  // The child reports its connection number through this pipe, so the parent does not go on before
  // the child has attached.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // The test opens its own networks only after the fork, because an SQLite connection must not be
  // carried into a child process.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    auto opened = Network::Open(dbPath_, definition);
    auto* network = std::get_if<std::unique_ptr<Network>>(&opened);
    // One byte is enough for the number. 0 stands for a failed open or attach, and the parent's
    // check for 1 then fails.
    const char number =
        network ? static_cast<char>((*network)->Server("FS1")->Attach(Station(7)).value.value_or(0))
                : 0;
    // _exit ends the child without running the exit handlers it inherited from the test program.
    if (write(ready[1], &number, 1) != 1) _exit(1);
    // The child keeps its network open until it is killed. SIGKILL cannot be caught, so no
    // destructor or handler gets to detach.
    for (;;) pause();
  }
  // The parent has to close its copy of the write end: otherwise read would block for good if the
  // child died without writing.
  close(ready[1]);
  char number = 0;
  ASSERT_EQ(read(ready[0], &number, 1), 1);
  close(ready[0]);
  ASSERT_EQ(number, 1);
  {
    // An open while the child is alive must leave its connection alone; the station shows that it
    // is the child's.
    auto watching = Open(definition);
    EXPECT_EQ(watching->Server("FS1")->Connection(1).station, Station(7));
  }
  kill(child, SIGKILL);
  int status = 0;
  // Until it is waited for, a killed child remains as a zombie and its pid still exists. The next
  // open comes after this, so that the owner is really gone.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  auto next = Open(definition);
  EXPECT_EQ(next->Server("FS1")->Connection(1).state, ConnectionState::kFree);
  EXPECT_EQ(next->Server("FS1")->Information().connectionsInUse, 1);  // BERND's standing one
}

TEST_P(OneNetworkTest, AChangedDefinitionIsAppliedAndTheConnectionTableStays) {
  ConnectionNumber anna = 0;
  {
    auto first = Open();
    FileServer* fs1 = first->Server("FS1");
    anna = *fs1->Attach(Station(1)).value;
    ASSERT_EQ(fs1->Login(anna, object_type::kUser, "ANNA", "anna"), Code::kOk);
    ASSERT_EQ(*fs1->Attach(Station(2)).value, 2);
    ASSERT_EQ(fs1->Login(2, object_type::kUser, "BERND", "bernd"), Code::kOk);
    ASSERT_TRUE(fs1->CreateJob(anna, 0x05000010, PrintJobRequest{"A", 1, 0, "x"}).Ok());
  }
  // BERND is gone from the new definition, DORA is new.
  std::string text = TestDefinitionText("[[server.user]]\nname = \"DORA\"\n");
  const size_t bernd = text.find("[[server.user]]\nname = \"BERND\"");
  // Cuts from BERND's table header up to the header of the next user, so another user has to
  // follow him in the text.
  text.erase(bernd, text.find("[[server.user]]", bernd + 1) - bernd);
  // The standing connection is his and goes as well. 24 is the length of the searched line with
  // its line break, so the cut ends just behind it.
  text.erase(text.find("[[server.connection]]"), text.find("refuses_messages = true\n") + 24 -
                                                     text.find("[[server.connection]]"));
  auto second = Open(Parse(text));
  ASSERT_TRUE(second);
  FileServer* fs1 = second->Server("FS1");
  // The connection keeps its number and its user across the change, because ANNA is in both
  // definitions.
  EXPECT_EQ(fs1->Connection(anna).objectName, "ANNA");
  // Connection 2 was logged in as BERND. The user is gone, so the login is dropped, but the
  // station stays attached.
  EXPECT_EQ(fs1->Connection(2).state, ConnectionState::kAttached);
  EXPECT_EQ(fs1->Connection(5).state, ConnectionState::kFree) << "the standing connection left";
  EXPECT_TRUE(fs1->FindObject(anna, object_type::kUser, "DORA").Ok());
  EXPECT_EQ(fs1->FindObject(anna, object_type::kUser, "BERND").code, Code::kNoSuchObject);
  EXPECT_EQ(fs1->Jobs(0x05000010).size(), 1u);
}

// What the administration command made is put back after every re-seeding, and the
// definition's own objects always stand.
class AdminObjectsTest : public BothStoresTest {};
INSTANTIATE_ON_BOTH_STORES(AdminObjectsTest);

TEST_P(AdminObjectsTest, SurviveReseedingAndGiveWayToTheDefinition) {
  // SetAdminPassword takes a finished hash, while Login and Authenticate take the plain password.
  // The minimal cost keeps the test quick.
  const std::string dora = *HashPassword("dora", HashCost::kMinimal);
  // Builds the definition without BERND and his standing connection, which name each other's user;
  // the optional text is handed on to TestDefinitionText.
  const auto withoutBernd = [](const std::string& extraFs1 = "") {
    std::string text = TestDefinitionText(extraFs1);
    const size_t bernd = text.find("[[server.user]]\nname = \"BERND\"");
    text.erase(bernd, text.find("[[server.user]]", bernd + 1) - bernd);
    const size_t standing = text.find("[[server.connection]]");
    text.erase(standing, text.find("refuses_messages = true\n") + 24 - standing);
    return text;
  };
  // These two carry DORA's connection and id from the first block into the later ones. Each block
  // closes its network at the end, so whatever the next one sees comes from the store.
  ConnectionNumber doras = 0;
  ObjectId doraId = 0;
  {
    auto first = Open();
    ASSERT_TRUE(first);
    FileServer* fs1 = first->Server("FS1");
    QueueOutput fax;
    fax.text = false;
    fax.pdf = true;
    fax.pageLines = 40;
    const auto queue = fs1->AddAdminObject(object_type::kPrintQueue, "FAX_3", fax);
    const auto user = fs1->AddAdminObject(object_type::kUser, "DORA");
    ASSERT_TRUE(queue.Ok() && user.Ok());
    doraId = *user.value;
    // The administration calls act only on objects they made. A name already in use cannot be
    // added again, and ANNA, who comes from the definition, counts as no such object for removal
    // and for a new password.
    EXPECT_EQ(fs1->AddAdminObject(object_type::kUser, "ANNA").code, Code::kFailure);
    EXPECT_EQ(fs1->AddAdminObject(object_type::kUser, "DORA").code, Code::kFailure);
    EXPECT_EQ(fs1->RemoveAdminObject(object_type::kUser, "ANNA"), Code::kNoSuchObject);
    EXPECT_EQ(fs1->SetAdminPassword("ANNA", dora), Code::kNoSuchObject);
    ASSERT_EQ(fs1->SetAdminPassword("DORA", dora), Code::kOk);
    doras = *fs1->Attach(Station(1)).value;
    ASSERT_EQ(fs1->Login(doras, object_type::kUser, "DORA", "dora"), Code::kOk);
    ASSERT_TRUE(fs1->CreateJob(doras, *queue.value, PrintJobRequest{"D", 1, 0, "x"}).Ok());
    const ConnectionNumber bernds = *fs1->Attach(Station(2)).value;
    ASSERT_EQ(fs1->Login(bernds, object_type::kUser, "BERND", "bernd"), Code::kOk);
    // This job in a queue of the definition belongs to BERND, and the next block needs it to see
    // what happens to an owner who disappears.
    ASSERT_TRUE(fs1->CreateJob(bernds, 0x05000010, PrintJobRequest{"B", 1, 0, "x"}).Ok());
    ASSERT_EQ(fs1->Logout(bernds), Code::kOk);
  }
  {
    // BERND leaves the definition, so CLAUDIA gets his id.
    auto second = Open(Parse(withoutBernd()));
    ASSERT_TRUE(second);
    FileServer* fs1 = second->Server("FS1");
    // Authenticate checks a name and password without any connection and returns the user's id.
    const auto found = fs1->Authenticate(object_type::kUser, "DORA", "dora");
    ASSERT_TRUE(found.Ok());
    EXPECT_EQ(*found.value, doraId) << "its id was free, so it kept it";
    // The connection made in the first block is still logged in as DORA, so it can be used for the
    // lookups that follow.
    EXPECT_EQ(fs1->Connection(doras).objectName, "DORA");
    const auto fax = fs1->FindObject(doras, object_type::kPrintQueue, "FAX_3");
    ASSERT_TRUE(fax.Ok());
    ASSERT_EQ(fs1->Jobs(fax.value->id).size(), 1u);
    EXPECT_EQ(fs1->Jobs(fax.value->id)[0].owner, doraId);
    const auto claudia = fs1->FindObject(doras, object_type::kUser, "CLAUDIA");
    // Ids given out for the definition move up when an entry leaves, so 0x00010003 now means
    // another user than before.
    ASSERT_EQ(claudia.value->id, 0x00010003u);
    ASSERT_EQ(fs1->Jobs(0x05000010).size(), 1u);
    // An owner kept as a bare number would now point at CLAUDIA. The job itself stays, but its
    // owner is cleared; DORA's job above keeps its owner, as she is still there.
    EXPECT_EQ(fs1->Jobs(0x05000010)[0].owner, kNoObject) << "BERND's job is not CLAUDIA's";
    const auto made = fs1->AdminObjects();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].name, "DORA");
    EXPECT_TRUE(made[0].hasPassword);
    EXPECT_EQ(made[1].name, "FAX_3");
    EXPECT_FALSE(made[1].output.text);
    EXPECT_TRUE(made[1].output.pdf);
    EXPECT_EQ(made[1].output.pageLines, 40);
  }
  {
    // The definition now defines a DORA of its own, without a password: hers stands.
    auto third = Open(Parse(withoutBernd("[[server.user]]\nname = \"DORA\"\n")));
    FileServer* fs1 = third->Server("FS1");
    // The name now belongs to the definition's DORA. She has no password, so the password of the
    // administration's DORA must not open her account.
    EXPECT_EQ(fs1->Authenticate(object_type::kUser, "DORA", "dora").code, Code::kFailure);
    // The entry made by administration stays in the list with no id in the bindery, until the name
    // is free again.
    EXPECT_EQ(fs1->AdminObjects()[0].id, kNoObject) << "waits, not lost";
    ASSERT_EQ(fs1->RenameAdminObject(object_type::kPrintQueue, "FAX_3", "FAX_4"), Code::kOk);
    // A rename is held to the same rule as an addition: LASER_1 is a queue of the definition and
    // cannot be taken.
    EXPECT_EQ(fs1->RenameAdminObject(object_type::kPrintQueue, "FAX_4", "LASER_1"), Code::kFailure);
  }
  {
    auto fourth = Open(Parse(withoutBernd()));
    FileServer* fs1 = fourth->Server("FS1");
    // With the definition's DORA gone, the waiting entry takes its place again, and its password
    // hash was kept meanwhile.
    EXPECT_TRUE(fs1->Authenticate(object_type::kUser, "DORA", "dora").Ok()) << "back with her password";
    const ConnectionNumber c = *fs1->Attach(Station(3)).value;
    // FindObject shows users and queues only to a connection that is logged in, hence this login
    // before the lookups.
    ASSERT_EQ(fs1->LoginAtBoot(c, object_type::kUser, "ANNA"), Code::kOk);
    EXPECT_EQ(fs1->FindObject(c, object_type::kPrintQueue, "FAX_3").code, Code::kNoSuchObject);
    const auto fax = fs1->FindObject(c, object_type::kPrintQueue, "FAX_4");
    ASSERT_TRUE(fax.Ok());
    EXPECT_EQ(fs1->Jobs(fax.value->id).size(), 1u) << "the job followed its renamed queue";
    ASSERT_EQ(fs1->RemoveAdminObject(object_type::kUser, "DORA"), Code::kOk);
    EXPECT_EQ(fs1->FindObject(c, object_type::kUser, "DORA").code, Code::kNoSuchObject);
  }
  // The last open uses the full definition again: the removed DORA must not return with another
  // re-seeding, and the renamed queue is the one entry left.
  auto fifth = Open(Parse(TestDefinitionText()));
  FileServer* fs1 = fifth->Server("FS1");
  EXPECT_EQ(fs1->Authenticate(object_type::kUser, "DORA", "dora").code, Code::kFailure);
  ASSERT_EQ(fs1->AdminObjects().size(), 1u);
}

// A database the first builds made: its jobs table lacks the columns added since, and it
// records no schema version. The upgrade keeps its jobs, and they work like new ones.
TEST_F(NetworkTest, AnOlderDatabaseGainsTheNewJobColumnsAndKeepsItsJobs) {
  {
    auto first = Open();
    FileServer* fs1 = first->Server("FS1");
    const ConnectionNumber anna = *fs1->Attach(Station(1)).value;
    ASSERT_EQ(fs1->LoginAtBoot(anna, object_type::kUser, "ANNA"), Code::kOk);
    ASSERT_TRUE(fs1->CreateJob(anna, 0x05000010, PrintJobRequest{"ANNA", 2, 1, "alt\r\n"}).Ok());
  }
  {
    // Opens the file as a bare store, without Network::Open, whose upgrade would otherwise work
    // against the changes made here.
    SqliteStore older(dbPath_);
    // SQLite does not treat a blob as equal to a text, so the cast lets the comparison find the
    // key whichever way it is stored.
    older.Exec("ALTER TABLE jobs DROP COLUMN token; ALTER TABLE jobs DROP COLUMN error; "
               "ALTER TABLE jobs DROP COLUMN held; ALTER TABLE connections DROP COLUMN lease_until; "
               "DROP TABLE admin_objects; DELETE FROM meta WHERE CAST(key AS TEXT) = 'schema_version'");
  }
  auto upgraded = Open();
  ASSERT_TRUE(upgraded);
  FileServer* fs1 = upgraded->Server("FS1");
  auto jobs = fs1->Jobs(0x05000010);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].owner, 0x3C000012u);
  EXPECT_EQ(jobs[0].banner, "ANNA");
  EXPECT_EQ(jobs[0].copies, 2);
  EXPECT_EQ(jobs[0].form, 1);
  // Jobs from before the upgrade get plain defaults in the added columns: not held, no error and
  // an empty token.
  EXPECT_FALSE(jobs[0].held);
  EXPECT_EQ(jobs[0].error, "");
  EXPECT_EQ(jobs[0].token, "");
  EXPECT_EQ(fs1->ReadJob(0x05000010, 1).value->data, "alt\r\n");
  // Writing to the old job shows that the added columns can be used for it and not merely read.
  EXPECT_EQ(fs1->SetJobState(0x05000010, 1, true, "Papier"), Code::kOk);
  jobs = fs1->Jobs(0x05000010);
  EXPECT_TRUE(jobs[0].held);
  EXPECT_EQ(jobs[0].error, "Papier");
  // A job made after the upgrade has its token again.
  const ConnectionNumber anna = *fs1->Attach(Station(2)).value;
  ASSERT_EQ(fs1->LoginAtBoot(anna, object_type::kUser, "ANNA"), Code::kOk);
  ASSERT_TRUE(fs1->CreateJob(anna, 0x05000010, PrintJobRequest{"ANNA", 1, 0, "neu"}).Ok());
  EXPECT_EQ(fs1->Jobs(0x05000010).back().token.size(), 16u);
  // Closes the upgraded network first, so the last open is a true second start. Adding a column
  // that is already there would be an error in SQLite.
  upgraded.reset();
  EXPECT_TRUE(Open()) << "a second start finds the columns there";
}

// Sessions that start at the same moment, each logging its user in at boot: the store makes
// them wait for each other, none of them fails.
TEST_P(OneNetworkTest, EightSessionsStartingAtOnceAllLogIn) {
  constexpr int kSessions = 8, kRounds = 20;
  const NetworkDefinition definition = Parse(TestDefinitionText());
  // The returned network is closed at once. It only makes sure that the threads meet a finished
  // database and do not race to create it.
  Open(definition);  // created once, as the first start of the demo does
  std::atomic<int> failed{0};
  for (int round = 0; round < kRounds; ++round) {
    // A simple barrier: each thread counts itself in and spins until all eight have arrived, so
    // that the opens fall together as closely as possible.
    std::atomic<int> waiting{kSessions};
    std::vector<std::thread> sessions;
    for (int i = 0; i < kSessions; ++i) {
      // i is captured by value because the loop goes on changing it; the counters are shared by
      // reference and are atomic.
      sessions.emplace_back([&, i] {
        --waiting;
        while (waiting > 0) std::this_thread::yield();
        try {
          auto opened = Network::Open(dbPath_, definition);
          auto* network = std::get_if<std::unique_ptr<Network>>(&opened);
          if (network == nullptr) {
            ++failed;
            return;
          }
          FileServer* fs1 = (*network)->Server("FS1");
          const auto attached = fs1->Attach(Station(static_cast<uint8_t>(i + 1)));
          // The detach is needed for the next round. Eight sessions and BERND's standing
          // connection make 9 of 10 places, and since this process stays alive no later open would
          // clear them.
          if (!attached.Ok() ||
              fs1->LoginAtBoot(*attached.value, object_type::kUser, "ANNA") != Code::kOk ||
              fs1->Detach(*attached.value) != Code::kOk) {
            ++failed;
          }
        } catch (const DatabaseError&) {
          // An exception that left the thread's function would end the whole program, so it is
          // counted as a failure here.
          ++failed;
        }
      });
    }
    // Joining within the round keeps the barrier, which the threads hold by reference, alive until
    // they are done with it.
    for (std::thread& t : sessions) t.join();
  }
  EXPECT_EQ(failed, 0);
  auto check = Open(definition);
  if (GetParam() == Backend::kSqlite) {
    auto q = check->Db().Sql("PRAGMA integrity_check");
    ASSERT_TRUE(q.Step());
    EXPECT_EQ(q.Text(0), "ok");
  }
  EXPECT_EQ(check->Server("FS1")->Information().connectionsInUse, 1) << "all but BERND's left";
}


// A start that finds its definition stored only reads, so a session holding a write does
// not keep it from starting; a changed definition has to wait for the write lock.
TEST_F(NetworkTest, AStartWithNothingToChangeDoesNotWaitForAnotherSessionsWrite) {
  const NetworkDefinition definition = Parse(TestDefinitionText());
  // Stores the definition first, so that the same one later finds nothing to change.
  ASSERT_TRUE(Open(definition));
  SqliteStore holder(dbPath_);
  // BEGIN IMMEDIATE takes the write lock at once and not at the first write; it is held until the
  // COMMIT at the end.
  holder.Exec("BEGIN IMMEDIATE");
  NetworkOptions impatient;
  // A short wait, so the open that is expected to fail does so quickly.
  impatient.busyTimeoutMs = 20;
  auto same = Network::Open(dbPath_, definition, impatient);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<Network>>(same))
      << std::get<std::string>(same);
  EXPECT_EQ(std::get<std::unique_ptr<Network>>(same)->Server("FS1")->Connection(5).objectName,
            "BERND");
  auto changed = Network::Open(dbPath_, Parse(TestDefinitionText("[[server.user]]\nname = \"DORA\"\n")),
                               impatient);
  // The added user has to be written, the lock does not come free within 20 ms, and Open answers
  // with an error text in place of a network.
  EXPECT_TRUE(std::holds_alternative<std::string>(changed));
  holder.Exec("COMMIT");
}


// One session re-seeds changed definitions again and again while another works: the
// working one never fails and never sees the bindery half rebuilt.
TEST_P(OneNetworkTest, ReseedingWhileAnotherSessionWorksIsNeverHalfSeen) {
  const NetworkDefinition a = Parse(TestDefinitionText());
  const NetworkDefinition b = Parse(TestDefinitionText("[[server.user]]\nname = \"DORA\"\n"));
  auto working = Open(a);
  ASSERT_TRUE(working);
  FileServer* fs1 = working->Server("FS1");
  const ConnectionNumber own = *fs1->Attach(Station(1)).value;
  // CLAUDIA is in both definitions, so her login outlasts every re-seeding even when her id
  // changes.
  ASSERT_EQ(fs1->LoginAtBoot(own, object_type::kUser, "CLAUDIA"), Code::kOk);
  // started holds the other thread back until this one has gone through its loop once, so the
  // calls and the re-seeding really overlap; done ends the loop.
  std::atomic<bool> done{false}, started{false};
  std::atomic<int> reseeds{0};
  std::thread reseeding([&] {
    while (!started) std::this_thread::yield();
    for (int i = 0; i < 30; ++i) {
      // Alternating makes each open find a definition other than the stored one: a is stored at
      // the start, so the even turns bring b. Opening the same one twice would change nothing.
      auto opened = Network::Open(dbPath_, i % 2 == 0 ? b : a);
      if (std::holds_alternative<std::unique_ptr<Network>>(opened)) ++reseeds;
    }
    done = true;
  });
  // Only this thread touches these counters, so they can be plain integers, unlike those shared
  // with the other thread.
  int calls = 0, missing = 0, failures = 0;
  while (!done) {
    try {
      // ANNA is in both definitions: she may get a new id, but she is never gone.
      if (!fs1->FindObject(own, object_type::kUser, "ANNA").Ok()) ++missing;
      // A write on each turn makes this session compete for the write lock too, and the changing
      // value avoids setting the same state twice in a row.
      if (fs1->SetRefusesMessages(own, calls % 2 == 0) != Code::kOk) ++failures;
    } catch (const DatabaseError&) {
      ++failures;
    }
    ++calls;
    // Set after the catch, so that a failing first call still releases the other thread, which
    // would otherwise spin without end.
    started = true;
  }
  reseeding.join();
  // Every one of the 30 opens must have succeeded; otherwise the checks for missing objects would
  // have run against fewer rebuilds than intended.
  EXPECT_EQ(reseeds, 30);
  EXPECT_GT(calls, 0);
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace fileserver::test
