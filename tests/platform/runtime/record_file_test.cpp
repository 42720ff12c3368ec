/*
 * Checks typed and untyped record files by running small program bodies against the fake disk and
 * comparing the bytes and values left behind. Bodies put their results in captured variables,
 * which are examined after Run has returned. Positions and sizes count records, not bytes, and an
 * incomplete record is a run-time error.
 */
#include "platform/runtime/record_file.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "runtime_fixture.h"

namespace runtime_test {
namespace {

using runtime::BlockFile;
using runtime::RecordFile;
using runtime::Runtime;

struct Entry {
  uint16_t key;
  std::array<char, 6> name;
};
static_assert(sizeof(Entry) == 8);

Entry Make(uint16_t key, const char* name) {
  Entry e{key, {}};
  // strncpy fills the rest with zeros; a name needs to stay under six characters to keep the
  // terminator that EXPECT_STREQ relies on.
  std::strncpy(e.name.data(), name, e.name.size());
  return e;
}

using RecordFiles = RuntimeTest;

TEST_F(RecordFiles, WriteSeekAndReadBackByRecordNumber) {
  Entry second{};
  uint32_t size = 0, posAfter = 0;
  bool eofInside = true, eofAtEnd = false;
  const uint16_t exit = Run([&](Runtime& rt) {
    RecordFile<Entry> f(rt);
    f.Assign("DATA.DAT");
    f.Rewrite();
    f.Write(Make(1, "one"));
    f.Write(Make(2, "two"));
    f.Write(Make(3, "three"));
    size = f.FileSize();
    // Numbering starts at 0, so this is the second record, and reading it moves the position to 2.
    f.Seek(1);
    f.Read(second);
    posAfter = f.FilePos();
    eofInside = f.Eof();
    f.Seek(3);
    eofAtEnd = f.Eof();
    f.Close();
    return 0;
  });
  EXPECT_EQ(exit, 0);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(second.key, 2);
  EXPECT_STREQ(second.name.data(), "two");
  EXPECT_EQ(posAfter, 2u);
  EXPECT_FALSE(eofInside);
  EXPECT_TRUE(eofAtEnd);
  EXPECT_EQ(disk.files["DATA.DAT"].size(), 24u);
}

TEST_F(RecordFiles, AShortLastRecordIsError100) {
  disk.files["DATA.DAT"] = std::string("AAAABBBBCC");
  int read = 0;
  const uint16_t exit = Run([&](Runtime& rt) {
    RecordFile<uint32_t> f(rt);
    f.Assign("DATA.DAT");
    f.Reset();
    uint32_t value = 0;
    // The count rises after a Read that returns, so failing on the two leftover bytes leaves it at
    // 2.
    for (; read < 3; ++read) f.Read(value);
    return 0;
  });
  EXPECT_EQ(read, 2);
  EXPECT_EQ(exit, runtime::rte::kDiskRead);
}

TEST_F(RecordFiles, RecordsLargerThanTheTransferAreaMoveInPieces) {
  std::string content(3000, '\0');
  // 1000 is not a multiple of 23, so swapped records would show up.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 23);
  disk.files["BIG.DAT"] = content;
  std::string back(3000, '\0');
  Run([&](Runtime& rt) {
    BlockFile f(rt, 1000);
    f.Assign("BIG.DAT");
    f.Reset();
    f.Read(back.data(), 3);
    f.Rewrite();
    f.Write(back.data(), 3);
    f.Close();
    return 0;
  });
  EXPECT_EQ(back, content);
  EXPECT_EQ(disk.files["BIG.DAT"], content);
}

}  // namespace
}  // namespace runtime_test
