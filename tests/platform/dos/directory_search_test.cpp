// 4Eh/4Fh as programs use them: several searches at once, DTAs copied, folders that change
// while a search runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "tests/platform/dos/file_system_fixture.h"

namespace {

using fs_test::Fixed;
using fs_test::Session;
using fs_test::TempFolder;
using fs_test::WriteHostFile;
namespace attr = dos::attr;
namespace error = dos::error;
using Names = std::vector<std::string>;

constexpr uint16_t kDtaSegment = 0x9000;
constexpr uint16_t kDtaSize = 43;
// Offset of the found name in the DTA. It takes 13 bytes there, which ends exactly at the 43 bytes
// of kDtaSize.
constexpr uint32_t kFoundName = 0x1E;

class DirectorySearchTest : public ::testing::Test {
 protected:
  // Also called by a test between its cases to bring back files that were deleted.
  void SetUp() override {
    for (const char* name : {"A1.TXT", "A2.TXT", "A3.TXT", "A4.TXT", "B1.DAT", "B2.DAT"}) {
      WriteHostFile(c.path / name, name);
    }
  }

  // The areas lie 64 bytes apart, more than the 43 each one needs, so they cannot overlap.
  static pc::FarPtr Dta(int n) { return pc::FarPtr(kDtaSegment, static_cast<uint16_t>(n * 0x40)); }

  // 4Eh or 4Fh with `dta` as the DTA: the name found, or "" with the error in `error`.
  std::string First(pc::FarPtr dta, const std::string& pattern, uint16_t attributes = 0) {
    s.dos->SetDta(dta);
    return Found(s.PathCall(0x4E00, pattern, attributes), dta);
  }
  std::string Next(pc::FarPtr dta) {
    // 4Fh takes no search as an argument. It continues the one in the current DTA, so that has to
    // be set before each call when searches take turns.
    s.dos->SetDta(dta);
    return Found(s.Call(0x4F00), dta);
  }
  // Runs until the first error, which is left in lastError for the test to check.
  Names Rest(pc::FarPtr dta) {
    Names names;
    for (std::string n = Next(dta); !n.empty(); n = Next(dta)) names.push_back(n);
    return names;
  }

  // Declared before the session, which is built on its path.
  TempFolder c;
  Session s{{Fixed('C', c.path)}};
  uint16_t lastError = 0;

 private:
  std::string Found(const pc::Regs& r, pc::FarPtr dta) {
    // A success resets the error to 0, so an old one cannot be mistaken for the result of the last
    // call.
    lastError = r.Carry() ? r.ax : 0;
    if (r.Carry()) return {};
    // Eight characters, a dot, three more and the closing zero make 13.
    return s.machine.Mem().ReadAsciiz(dta.ToLinear() + kFoundName, 13);
  }
};

TEST_F(DirectorySearchTest, InterleavedSearchesOnTwoDtasEachGoOnFromTheirOwnPlace) {
  const pc::FarPtr texts = Dta(0), data = Dta(1);
  Names gotTexts{First(texts, "C:\\*.TXT")};
  Names gotData{First(data, "C:\\*.DAT")};
  // Four rounds are one more than the longer search needs and three more than the shorter. The
  // calls past the end of one search must not disturb the other.
  for (int round = 0; round < 4; ++round) {
    if (std::string n = Next(texts); !n.empty()) gotTexts.push_back(n);
    if (std::string n = Next(data); !n.empty()) gotData.push_back(n);
  }
  EXPECT_EQ(gotTexts, Names({"A1.TXT", "A2.TXT", "A3.TXT", "A4.TXT"}));
  EXPECT_EQ(gotData, Names({"B1.DAT", "B2.DAT"}));
}

TEST_F(DirectorySearchTest, ACopiedDtaGoesOnFromWhereItWasCopied) {
  const pc::FarPtr original = Dta(0), copy = Dta(1);
  ASSERT_EQ(First(original, "C:\\A*.*"), "A1.TXT");
  ASSERT_EQ(Next(original), "A2.TXT");
  pc::Memory& mem = s.machine.Mem();
  std::vector<uint8_t> bytes(kDtaSize);
  // A program that saves these 43 bytes must be able to resume from them, so they have to carry
  // the place in the search.
  mem.ReadBlock(original.ToLinear(), bytes.data(), bytes.size());
  mem.WriteBlock(copy.ToLinear(), bytes.data(), bytes.size());

  // The original runs to its end first. Its progress must not move the copy along.
  EXPECT_EQ(Rest(original), Names({"A3.TXT", "A4.TXT"}));
  EXPECT_EQ(Rest(copy), Names({"A3.TXT", "A4.TXT"}));
}

TEST_F(DirectorySearchTest, AfterTheLastEntryEveryNextSaysNoMoreFilesUntilANewFirst) {
  const pc::FarPtr dta = Dta(0);
  ASSERT_EQ(First(dta, "C:\\B*.DAT"), "B1.DAT");
  EXPECT_EQ(Rest(dta), Names({"B2.DAT"}));
  EXPECT_EQ(lastError, error::kNoMoreFiles);
  EXPECT_EQ(Next(dta), "");
  EXPECT_EQ(lastError, error::kNoMoreFiles) << "a second 4Fh past the end";
  EXPECT_EQ(First(dta, "C:\\B*.DAT"), "B1.DAT") << "a new 4Eh starts over";
  // A first call that matches nothing says "file not found", whereas running out of entries later
  // says "no more files".
  EXPECT_EQ(First(dta, "C:\\NONE.*"), "");
  EXPECT_EQ(lastError, error::kFileNotFound);
  EXPECT_EQ(Next(dta), "");
  EXPECT_EQ(lastError, error::kNoMoreFiles);
}

TEST_F(DirectorySearchTest, AFolderThatChangesDuringASearchGivesNoEntryTwiceAndNoneThatIsGone) {
  struct Case {
    const char* what;
    std::function<void()> change;
    Names expected;  // after A1.TXT
  } cases[] = {
      {"a later file deleted", [&] { s.PathCall(0x4100, "C:\\A3.TXT"); }, {"A2.TXT", "A4.TXT"}},
      {"the file just found deleted", [&] { s.PathCall(0x4100, "C:\\A1.TXT"); },
       {"A2.TXT", "A3.TXT", "A4.TXT"}},
      {"a later file hidden", [&] { s.PathCall(0x4301, "C:\\A2.TXT", attr::kHidden); },
       {"A3.TXT", "A4.TXT"}},
      {"a file deleted on the host", [&] { std::filesystem::remove(c.path / "A4.TXT"); },
       {"A2.TXT", "A3.TXT"}},
  };
  for (const Case& k : cases) {
    SetUp();
    // Undoes the hidden attribute of the third case, since writing the file again need not clear
    // it. A search with attributes 0 passes over hidden files.
    s.PathCall(0x4301, "C:\\A2.TXT", 0);
    const pc::FarPtr dta = Dta(0);
    ASSERT_EQ(First(dta, "C:\\A*.TXT"), "A1.TXT") << k.what;
    k.change();
    EXPECT_EQ(Rest(dta), k.expected) << k.what;
  }
}

TEST_F(DirectorySearchTest, FilesAddedDuringASearchNeverMakeAnEntryComeTwice) {
  const pc::FarPtr dta = Dta(0);
  Names found{First(dta, "C:\\*.*")};
  for (std::string n = Next(dta); !n.empty(); n = Next(dta)) {
    found.push_back(n);
    // The two new names sort on either side of the old ones: NEW2.TXT after B2.DAT and 2.TXT
    // before A1.TXT. Whether the search shows them is left open; only duplicates and missing old
    // files count.
    s.MakeFile("C:\\NEW" + std::to_string(found.size()) + ".TXT", "x");
    s.MakeFile("C:\\" + std::to_string(found.size()) + ".TXT", "x");
  }
  const std::set<std::string> unique(found.begin(), found.end());
  EXPECT_EQ(unique.size(), found.size());
  for (const char* old : {"A1.TXT", "A2.TXT", "A3.TXT", "A4.TXT", "B1.DAT", "B2.DAT"}) {
    EXPECT_EQ(unique.count(old), 1u) << old;
  }
}

TEST_F(DirectorySearchTest, ASearchLeftAloneWhileManyOthersRanGoesOnWhereItStood) {
  const pc::FarPtr waiting = Dta(0), busy = Dta(1);
  ASSERT_EQ(First(waiting, "C:\\A*.TXT"), "A1.TXT");
  ASSERT_EQ(Next(waiting), "A2.TXT");
  // Each of these searches is dropped after its first match, with B2.DAT still to come, so 500
  // unfinished searches pile up behind the waiting one.
  for (int i = 0; i < 500; ++i) ASSERT_EQ(First(busy, "C:\\*.DAT"), "B1.DAT");
  // Removes a name the waiting search has already passed. If it went on by position in a fresh
  // listing, the third entry would now be A4.TXT and A3.TXT would be lost.
  s.PathCall(0x4100, "C:\\A1.TXT");
  EXPECT_EQ(Rest(waiting), Names({"A3.TXT", "A4.TXT"}));
}

TEST_F(DirectorySearchTest, ADtaThatNoSearchStartedSaysNoMoreFiles) {
  const pc::FarPtr blank = Dta(2);
  std::vector<uint8_t> zeros(kDtaSize, 0);
  // All zeros is what a program has when it calls 4Fh on cleared memory without a 4Eh before it.
  s.machine.Mem().WriteBlock(blank.ToLinear(), zeros.data(), zeros.size());
  EXPECT_EQ(Next(blank), "");
  EXPECT_EQ(lastError, error::kNoMoreFiles);
  zeros[0] = 3;  // C:, with a folder number and listing nobody gave out
  zeros[0x0F] = 0x34;
  zeros[0x11] = 0x77;
  s.machine.Mem().WriteBlock(blank.ToLinear(), zeros.data(), zeros.size());
  EXPECT_EQ(Next(blank), "");
  EXPECT_EQ(lastError, error::kNoMoreFiles);
}

}  // namespace
