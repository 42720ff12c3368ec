/*
 * Runs the bindery calls of one file server against a seeded test network: object and property
 * scans, group membership, object creation and print jobs. The fixture opens the network and
 * attaches station 1 to FS1 without logging in; tests that need to see users, groups or queues
 * call LogIn first, because what a connection can see depends on it. ScanAll drives the
 * step-by-step scan the way a client does and is shared by several tests. Expected ids and orders
 * are written out as numbers, so they are tied to the seeded definition.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/platform/fileserver/test_network.h"

namespace fileserver::test {
namespace {

class BinderyTest : public BothStoresTest {
 protected:
  void SetUp() override {
    BothStoresTest::SetUp();
    // A skip or a fatal failure in the base SetUp only returns from that function, so it has to be
    // asked for here before anything is opened.
    if (IsSkipped() || HasFatalFailure()) return;
    network_ = Open();
    ASSERT_TRUE(network_);
    // Asking in lower case also shows that server names are found regardless of case; the scans
    // report this one as FS1.
    fs1_ = network_->Server("fs1");
    ASSERT_NE(fs1_, nullptr);
    connection_ = *fs1_->Attach(Station(1)).value;
  }
  // Most scans below expect ANNA's view. Without this login the same connection sees just the two
  // file servers.
  void LogIn() { ASSERT_EQ(fs1_->Login(connection_, object_type::kUser, "ANNA", "anna"), Code::kOk); }

  // The client's scan loop: from kScanStart until the first non-zero code.
  std::vector<std::string> ScanAll(uint16_t type, const std::string& pattern, Code* end = nullptr) {
    std::vector<std::string> names;
    ObjectId last = kScanStart;
    for (;;) {
      // The id of the last hit is the whole scan position, so each step hands it back to the
      // server to get the next higher match.
      const auto step = fs1_->ScanObject(connection_, last, type, pattern);
      if (!step.Ok()) {
        if (end) *end = step.code;
        return names;
      }
      // The loop ends only on an error code, so a server that returned the same id again would
      // keep it running. kScanStart is a marker and not an id to compare with, which is why the
      // first hit is exempt.
      EXPECT_TRUE(last == kScanStart || step.value->id > last) << "ids must rise";
      last = step.value->id;
      names.push_back(step.value->name);
    }
  }

  std::unique_ptr<Network> network_;
  FileServer* fs1_ = nullptr;
  ConnectionNumber connection_ = 0;
};

// Each TEST_P of this fixture runs once per store, so both stores have to give the same codes and
// the same order.
INSTANTIATE_ON_BOTH_STORES(BinderyTest);

TEST_P(BinderyTest, ScanVisitsMatchingObjectsInIdOrderAndEndsWithNoSuchObject) {
  LogIn();
  struct Case {
    uint16_t type;
    const char* pattern;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {object_type::kUser, "*", {"BERND", "CLAUDIA", "ANNA"}},
      {object_type::kAny, "*",
       {"FS1", "FS2", "BERND", "CLAUDIA", "BUCHHALTUNG", "LEER", "LASER_1", "LASERA1", "MATRIX_2",
        "ANNA"}},
      {object_type::kPrintQueue, "LASER_1", {"LASER_1"}},
      {object_type::kPrintQueue, "LASER?1", {"LASER_1", "LASERA1"}},
      {object_type::kAny, "*_*", {"LASER_1", "MATRIX_2"}},
      {object_type::kAny, "?????", {"BERND"}},
      {object_type::kUser, "a*", {"ANNA"}},
      {object_type::kGroup, "*", {"BUCHHALTUNG", "LEER"}},
      {object_type::kFileServer, "*", {"FS1", "FS2"}},
      {object_type::kUser, "X*", {}},
      {7, "*", {}},
  };
  for (const Case& c : cases) {
    // Starting from kOk makes an end code that was not set show up as a failure.
    Code end = Code::kOk;
    EXPECT_EQ(ScanAll(c.type, c.pattern, &end), c.names) << "type " << c.type << " " << c.pattern;
    EXPECT_EQ(end, Code::kNoSuchObject) << "type " << c.type << " " << c.pattern;
  }
  // A scan continues after any id, also one of another type.
  const auto next = fs1_->ScanObject(connection_, 0x00010004, object_type::kUser, "*");
  ASSERT_TRUE(next.Ok());
  // The next user above 0x00010004 is ANNA; CLAUDIA comes before her in id order and is already
  // passed.
  EXPECT_EQ(next.value->id, 0x3C000012u);
  // An empty pattern is refused as an illegal name, which is different from a valid pattern that
  // finds nothing.
  EXPECT_EQ(fs1_->ScanObject(connection_, kScanStart, object_type::kAny, "").code,
            Code::kIllegalName);
}

TEST_P(BinderyTest, BeforeLoginOnlyTheFileServersCanBeSeen) {
  // An any-type scan does not fail on the hidden objects, it skips them.
  EXPECT_EQ(ScanAll(object_type::kAny, "*"), (std::vector<std::string>{"FS1", "FS2"}));
  EXPECT_EQ(ScanAll(object_type::kFileServer, "*"), (std::vector<std::string>{"FS1", "FS2"}));
  Code end = Code::kOk;
  // To a connection without a login, hidden users and groups look exactly like missing ones: the
  // code is kNoSuchObject and not some refusal, for a scan, a lookup by name and a property read
  // alike.
  EXPECT_TRUE(ScanAll(object_type::kUser, "*", &end).empty());
  EXPECT_EQ(end, Code::kNoSuchObject);
  EXPECT_EQ(fs1_->FindObject(connection_, object_type::kUser, "ANNA").code, Code::kNoSuchObject);
  EXPECT_EQ(fs1_->ReadProperty(connection_, object_type::kGroup, "BUCHHALTUNG", 1, kGroupMembers).code,
            Code::kNoSuchObject);
  // BERND does have a standing connection, so the empty list comes from the missing login.
  EXPECT_TRUE(fs1_->ObjectConnections(connection_, object_type::kUser, "BERND").empty());
  // FS2's bindery lists both servers as well.
  FileServer* fs2 = network_->Server("FS2");
  const ConnectionNumber there = *fs2->Attach(Station(2)).value;
  const auto first = fs2->ScanObject(there, kScanStart, object_type::kFileServer, "*");
  ASSERT_TRUE(first.Ok());
  // FS1 comes first at FS2 too: the order follows the ids and does not put the server's own entry
  // in front.
  EXPECT_EQ(first.value->name, "FS1");
}

TEST_P(BinderyTest, AGroupOfSeventyIsReadInThreeSegmentsOf32Ids) {
  LogIn();
  const ObjectId group = *fs1_->CreateObject(object_type::kGroup, "GROSS").value;
  std::vector<ObjectId> members;
  for (int i = 0; i < 70; ++i) {
    // "U%02d" gives U00 to U69, three characters and the final zero, which fits the eight bytes.
    char name[8];
    std::snprintf(name, sizeof name, "U%02d", i);
    members.push_back(*fs1_->CreateObject(object_type::kUser, name).value);
    ASSERT_EQ(fs1_->AddGroupMember(group, members.back()), Code::kOk);
  }
  // Reads segments from 1 upward until the server has no more, and returns the member ids together
  // with the more-follow flag of each segment.
  const auto readAll = [&] {
    std::vector<ObjectId> ids;
    std::vector<bool> more;
    for (uint8_t segment = 1;; ++segment) {
      const auto read = fs1_->ReadProperty(connection_, object_type::kGroup, "gross", segment,
                                           "group_members");
      if (!read.Ok()) {
        EXPECT_EQ(read.code, Code::kNoSuchSegment);
        // At least one segment must have been read, and the last one must have had its flag clear,
        // so a client may stop there without asking for another.
        EXPECT_FALSE(more.empty() || more.back()) << "the last segment said more follow";
        return std::make_pair(ids, more);
      }
      EXPECT_EQ(read.value->flags & property_flag::kSet, property_flag::kSet);
      for (ObjectId id : SegmentIds(*read.value)) {
        // Unfilled places come back as kNoObject and are dropped. Seventy members are thus 32, 32
        // and 6 ids, with the flags true, true, false.
        if (id != kNoObject) ids.push_back(id);
      }
      more.push_back(read.value->moreSegments);
    }
  };
  auto [ids, more] = readAll();
  // Comparing the whole vectors also fixes the order: members are read in the order they were
  // added.
  EXPECT_EQ(ids, members);
  EXPECT_EQ(more, (std::vector<bool>{true, true, false}));

  // GROUPS_I'M_IN follows, both ways.
  const auto groups = fs1_->ReadProperty(connection_, object_type::kUser, "U05", 1, kGroupsImIn);
  ASSERT_TRUE(groups.Ok());
  EXPECT_EQ(SegmentIds(*groups.value)[0], group);
  ASSERT_EQ(fs1_->RemoveGroupMember(group, members[5]), Code::kOk);
  // After the removal U05 still has the property and its first segment can be read; only the place
  // in it is empty.
  EXPECT_EQ(SegmentIds(*fs1_->ReadProperty(connection_, object_type::kUser, "U05", 1, kGroupsImIn)
                          .value)[0],
            kNoObject);
  std::tie(ids, more) = readAll();
  // Taking out a member from the middle must not cut the list short: 69 ids remain and the very
  // last member is still among them.
  EXPECT_EQ(ids.size(), 69u);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), members[5]), 0);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), members[69]), 1);
  EXPECT_EQ(fs1_->AddGroupMember(group, members[6]), Code::kFailure) << "already a member";
  ASSERT_EQ(fs1_->AddGroupMember(group, members[5]), Code::kOk);
  std::tie(ids, more) = readAll();
  ASSERT_EQ(ids.size(), 70u) << "a member added after a removal takes the next dense position";
  // U05 comes back at the end, not at its former sixth place.
  EXPECT_EQ(ids.back(), members[5]);
}

TEST_P(BinderyTest, ANewObjectNeedsAFreeIdAndANameFreeForItsType) {
  LogIn();
  // Counted before anything is made, so the check at the end does not depend on how many users the
  // definition has.
  const size_t users = ScanAll(object_type::kUser, "*").size();
  const ObjectId taken = *fs1_->CreateObject(object_type::kUser, "ERSTER").value;
  struct Case {
    const char* what;
    uint16_t type;
    const char* name;
    // kNoObject leaves the choice of the id to the server; another value asks for just that id.
    ObjectId id;
    bool created;
  } cases[] = {
      {"the id of another object", object_type::kGroup, "ANDERER", taken, false},
      {"a name its type has", object_type::kUser, "ERSTER", kNoObject, false},
      {"a name only another type has", object_type::kGroup, "ERSTER", kNoObject, true},
      {"a new name and a free id", object_type::kUser, "ZWEITER", 0x00770001, true},
  };
  for (const Case& k : cases) {
    const auto made = fs1_->CreateObject(k.type, k.name, k.id);
    EXPECT_EQ(made.Ok(), k.created) << k.what;
  }
  // Refused rows must leave nothing behind. The two extra users are ERSTER, made before the loop,
  // and ZWEITER; the second ERSTER adds none.
  EXPECT_EQ(ScanAll(object_type::kUser, "*").size(), users + 2) << "ERSTER and ZWEITER";
  EXPECT_EQ(ScanAll(object_type::kGroup, "ERSTER").size(), 1u);
}

TEST_P(BinderyTest, PropertiesTellWhetherTheyHoldAValue) {
  LogIn();
  const auto empty = fs1_->ScanProperty(connection_, object_type::kGroup, "LEER", kScanStart,
                                        kGroupMembers);
  ASSERT_TRUE(empty.Ok());
  // LEER has the property but no members, and that is told by hasValue, not by an error.
  EXPECT_FALSE(empty.value->hasValue);
  const auto full = fs1_->ScanProperty(connection_, object_type::kGroup, "BUCHHALTUNG",
                                       kScanStart, kGroupMembers);
  ASSERT_TRUE(full.Ok());
  EXPECT_TRUE(full.value->hasValue);

  // ANNA has GROUPS_I'M_IN and IDENTIFICATION (her full name), scanned in that order.
  const auto first = fs1_->ScanProperty(connection_, object_type::kUser, "ANNA", kScanStart, "*");
  ASSERT_TRUE(first.Ok());
  EXPECT_EQ(first.value->name, kGroupsImIn);
  // The flag lets a client stop after the last property without a further call; the sequence of
  // each hit is what the next step continues from.
  EXPECT_TRUE(first.value->moreProperties);
  const auto second =
      fs1_->ScanProperty(connection_, object_type::kUser, "ANNA", first.value->sequence, "*");
  ASSERT_TRUE(second.Ok());
  EXPECT_EQ(second.value->name, kIdentification);
  EXPECT_FALSE(second.value->moreProperties);
  EXPECT_EQ(fs1_->ScanProperty(connection_, object_type::kUser, "ANNA", second.value->sequence, "*")
                .code,
            Code::kNoSuchProperty);
  const auto name = fs1_->ReadProperty(connection_, object_type::kUser, "ANNA", 1, kIdentification);
  ASSERT_TRUE(name.Ok());
  // EXPECT_STREQ compares up to the first zero byte, so whatever follows the name in the segment
  // does not matter. \x81 is the CP437 ü.
  EXPECT_STREQ(reinterpret_cast<const char*>(name.value->data.data()), "Anna M\x81ller");
  EXPECT_FALSE(name.value->moreSegments);
  // A segment past the end and an unknown property have different codes, so a reader can tell the
  // end of a value from a wrong name.
  EXPECT_EQ(fs1_->ReadProperty(connection_, object_type::kUser, "ANNA", 2, kIdentification).code,
            Code::kNoSuchSegment);
  EXPECT_EQ(fs1_->ReadProperty(connection_, object_type::kUser, "ANNA", 1, "PASSWORT").code,
            Code::kNoSuchProperty);
  // CLAUDIA has no full name: only GROUPS_I'M_IN matches I*.
  EXPECT_EQ(fs1_->ScanProperty(connection_, object_type::kUser, "CLAUDIA", kScanStart, "I*").code,
            Code::kNoSuchProperty);
}

TEST_P(BinderyTest, PrintJobsKeepTheirOwnerOptionsAndData) {
  LogIn();
  EXPECT_EQ(fs1_->CreateJob(connection_, 0x3C000012, PrintJobRequest{}).code, Code::kNoSuchObject)
      << "a user is no queue";
  // The length has to be given: the data ends in a zero byte, which a plain C string would lose.
  // Seven characters, CR, LF, form feed and zero make 11.
  const PrintJobRequest request{"ANNA", 2, 1, std::string("Zeile 1\r\n\x0c\0", 11)};
  const auto first = fs1_->CreateJob(connection_, 0x05000010, request);
  const auto second = fs1_->CreateJob(connection_, 0x05000010, PrintJobRequest{"X", 1, 0, "x"});
  ASSERT_TRUE(first.Ok() && second.Ok());
  // Job numbers start at 1 and count up within the queue, and ReadJob below uses them as the key.
  EXPECT_EQ(*first.value, 1u);
  EXPECT_EQ(*second.value, 2u);
  const auto jobs = fs1_->Jobs(0x05000010);
  ASSERT_EQ(jobs.size(), 2u);
  // The owner is ANNA's object id, taken from the login of the connection; the banner is only text
  // from the request, as the second job's X shows.
  EXPECT_EQ(jobs[0].owner, 0x3C000012u);
  EXPECT_EQ(jobs[0].banner, "ANNA");
  EXPECT_EQ(jobs[0].copies, 2);
  EXPECT_EQ(jobs[0].form, 1);
  const auto read = fs1_->ReadJob(0x05000010, 1);
  ASSERT_TRUE(read.Ok());
  EXPECT_EQ(read.value->data, request.data);
  // Jobs are listed per queue, so those of 0x05000010 must not appear under another id.
  EXPECT_TRUE(fs1_->Jobs(0x05000020).empty());
}

}  // namespace
}  // namespace fileserver::test
