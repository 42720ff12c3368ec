/*
 * Checks the DOS file functions by calling them as a program would and comparing registers, guest
 * memory and host files. Most tests use the FileSystemTest fixture with fresh C: and D: folders;
 * the others build their own sessions because they need a small file limit, a folder prepared
 * beforehand or several machines on one folder. Files written straight to the host stand for
 * changes DOS did not make. Attributes are kept in a table inside the drive folder, which is how
 * separate machines come to share them.
 */
#include "platform/dos/file_system.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "platform/pc/cp437.h"
#include "tests/platform/dos/file_system_fixture.h"

namespace {

using namespace pc::literals;

using fs_test::Fixed;
using fs_test::ReadHostFile;
using fs_test::Session;
using fs_test::TempFolder;
using fs_test::WriteHostFile;
namespace attr = dos::attr;
namespace stdfs = std::filesystem;
namespace error = dos::error;

constexpr uint8_t kRead = 0x00, kWrite = 0x01, kReadWrite = 0x02;
// The _cp437 literals hold code page bytes, as a DOS program passes them: Ü is 9Ah, ü is 81h and ß
// is E1h.
constexpr auto kUpperPath = "C:\\JÜRGEN.QUE"_cp437;
constexpr auto kLowerPath = "C:\\jürgen.que"_cp437;
constexpr auto kGroesse = "GRÖßE.TXT"_cp437;

class FileSystemTest : public ::testing::Test {
 protected:
  // Declared before the session, so the folders exist when it is built and outlast it.
  TempFolder c, d;
  Session s{{Fixed('C', c.path), Fixed('D', d.path)}};
};

TEST_F(FileSystemTest, ReadOnlyFileRefusesEveryWriteButOpensForReading) {
  s.MakeFile("C:\\RO.TXT", "keep", attr::kReadOnly);
  struct Case {
    const char* what;
    std::function<pc::Regs()> call;
    bool fails;
  } cases[] = {
      {"open read", [&] { return s.Open("C:\\RO.TXT", kRead); }, false},
      {"open write", [&] { return s.Open("C:\\RO.TXT", kWrite); }, true},
      {"open read-write", [&] { return s.Open("C:\\RO.TXT", kReadWrite); }, true},
      {"create over", [&] { return s.Create("C:\\RO.TXT"); }, true},
      {"delete", [&] { return s.PathCall(0x4100, "C:\\RO.TXT"); }, true},
      {"rename over",
       [&] {
         // The source is made here so that the rename fails because of its target and not for want
         // of a file to move.
         s.MakeFile("C:\\OTHER.TXT", "x");
         return s.PathCall(0x5600, "C:\\OTHER.TXT", 0, "C:\\RO.TXT");
       },
       true},
  };
  for (const Case& k : cases) {
    const pc::Regs r = k.call();
    EXPECT_EQ(r.Carry(), k.fails) << k.what;
    if (k.fails) {
      EXPECT_EQ(r.ax, error::kAccessDenied) << k.what;
    } else {
      s.Close(r.ax);
    }
  }
  EXPECT_EQ(ReadHostFile(c.path / "RO.TXT"), "keep");
  // Creation adds the archive bit to the requested attributes: 01h becomes 21h.
  EXPECT_EQ(s.Attributes("C:\\RO.TXT"), attr::kReadOnly | attr::kArchive);
}

TEST_F(FileSystemTest, AttributesAndStampsSurviveANewMachineOnTheSameFolders) {
  s.MakeFile("C:\\SECRET.DAT", "x", attr::kHidden);
  const pc::Regs o = s.Open("C:\\SECRET.DAT", kRead);
  ASSERT_FALSE(o.Carry());
  // A DOS date packs years since 1980, month and day; a DOS time packs hours, minutes and
  // two-second units. These are 1994-05-17 and 13:44:22, the 11 standing for 22 seconds.
  const uint16_t date = (14 << 9) | (5 << 5) | 17, time = (13 << 11) | (44 << 5) | 11;
  ASSERT_FALSE(s.Call(0x5701, o.ax, time, date).Carry());
  s.Close(o.ax);
  // The new attributes replace the old ones whole, so the archive bit set at creation is gone
  // afterwards.
  ASSERT_FALSE(s.PathCall(0x4301, "C:\\SECRET.DAT", attr::kHidden | attr::kSystem).Carry());

  // A second machine shares no memory with the first, so what it reports must have been stored
  // with the folder.
  Session again{{Fixed('C', c.path)}};
  EXPECT_EQ(again.Attributes("c:\\secret.dat"), attr::kHidden | attr::kSystem);
  const pc::Regs o2 = again.Open("C:\\SECRET.DAT", kRead);
  const pc::Regs stamp = again.Call(0x5700, o2.ax);
  EXPECT_EQ(stamp.dx, date);
  EXPECT_EQ(stamp.cx, time);
}

TEST_F(FileSystemTest, AnEditedAttributeTableGivesOnlyTheBitsDosCanSet) {
  s.MakeFile("C:\\DATA.TXT", "x");
  s.MakeFile("C:\\OTHER.TXT", "y");
  // 1FF sets every bit of nine, including directory (10h) and volume label (08h), which must be
  // masked away; zz is not a hexadecimal number and counts as 0.
  WriteHostFile(c.path / ".dosattr", "1FF\tDATA.TXT\nzz\tOTHER.TXT\n");
  EXPECT_EQ(s.Attributes("C:\\DATA.TXT"), attr::kSettable);
  EXPECT_EQ(s.Attributes("C:\\OTHER.TXT"), 0);
  const pc::Regs found = s.PathCall(0x4E00, "C:\\DATA.TXT", attr::kHidden | attr::kSystem);
  EXPECT_FALSE(found.Carry()) << "a file, not a directory or a volume label";
}

TEST_F(FileSystemTest, WrittenFileIsStampedAtCloseUnlessA5701StampWasSet) {
  pc::DateTime start;
  // Second 31 has no exact DOS stamp, as the field counts in twos; the expected value therefore
  // goes through StampOf too.
  start.year = 1995, start.month = 6, start.day = 2, start.hour = 10, start.minute = 20,
  start.second = 31;
  s.clock.SetStart(start);
  s.MakeFile("C:\\A.TXT", "one");
  // Opens for reading and writes nothing, so asking for the stamp does not change it.
  const auto stampOf = [&](const char* path) {
    const pc::Regs o = s.Open(path, kRead);
    const pc::Regs st = s.Call(0x5700, o.ax);
    s.Close(o.ax);
    return dos::DosStamp{st.dx, st.cx};
  };
  EXPECT_EQ(stampOf("C:\\A.TXT"), dos::StampOf(start));

  // Set a stamp, then rewrite: the close keeps the set stamp.
  const dos::DosStamp set{(12 << 9) | (1 << 5) | 1, (7 << 11) | (0 << 5) | 4};
  const pc::Regs o = s.Open("C:\\A.TXT", kReadWrite);
  ASSERT_FALSE(s.Call(0x5701, o.ax, set.time, set.date).Carry());
  // This write would make the close stamp the file with the clock, were it not for the stamp set
  // on the same handle before it.
  s.Write(o.ax, "two");
  s.Close(o.ax);
  EXPECT_EQ(stampOf("C:\\A.TXT"), set);

  // An open and close without a write changes nothing, even later.
  s.clock.AdvanceTo(std::chrono::hours(30));
  // Opened for writing but not written: the write decides about the stamp, not the open mode. The
  // clock has moved on, so a new stamp would show.
  const pc::Regs o3 = s.Open("C:\\A.TXT", kReadWrite);
  s.Close(o3.ax);
  EXPECT_EQ(stampOf("C:\\A.TXT"), set);
}

TEST_F(FileSystemTest, WriteWithZeroCountTruncatesOrExtendsAtThePosition) {
  s.MakeFile("C:\\T.TXT", "abcdef");
  const pc::Regs o = s.Open("C:\\T.TXT", kReadWrite);
  // Function 42h takes the offset in CX:DX. Writing nothing at 2 cuts abcdef to ab; writing
  // nothing at 4, past the new end, lengthens the file with two zero bytes.
  s.Call(0x4200, o.ax, 0, 2);
  EXPECT_EQ(s.Write(o.ax, "").ax, 0);
  s.Call(0x4200, o.ax, 0, 4);
  s.Write(o.ax, "");
  s.Close(o.ax);
  // The length is given because the text holds zeros; without it the string would end after ab.
  EXPECT_EQ(ReadHostFile(c.path / "T.TXT"), std::string("ab\0\0", 4));
}

TEST_F(FileSystemTest, DuplicatedHandlesShareThePositionAndChildrenInheritHandles) {
  s.MakeFile("C:\\P.TXT", "0123456789");
  const pc::Regs o = s.Open("C:\\P.TXT", kRead);
  // Both handles lead to one open file entry, so reading 3 bytes through each gives 012 and then
  // 345, and handle 0, forced onto it below, goes on with 67.
  const pc::Regs dup = s.Call(0x4500, o.ax);
  ASSERT_FALSE(dup.Carry());
  EXPECT_EQ(s.Read(o.ax, 3), "012");
  EXPECT_EQ(s.Read(dup.ax, 3), "345");
  ASSERT_FALSE(s.Call(0x4600, o.ax, 0).Carry()) << "force stdin onto the file";
  EXPECT_EQ(s.Read(0, 2), "67");

  const uint16_t parent = s.psp;
  // NewProcess also makes the child current, so the next read goes through the child's own handle
  // table under the same number.
  const uint16_t child = s.NewProcess(parent);
  EXPECT_EQ(s.Read(o.ax, 1), "8") << "the child's handle is the parent's entry";
  s.files->ProcessEnded(child);
  // Calls must run for the parent again before its handle can be tested.
  s.dos->SetCurrentPsp(parent);
  EXPECT_EQ(s.Read(o.ax, 1), "9") << "the child's end leaves the parent's handle open";
}

TEST_F(FileSystemTest, RenameMovesBetweenDirectoriesButNotAcrossDrives) {
  ASSERT_FALSE(s.PathCall(0x3900, "C:\\SUB").Carry());
  s.MakeFile("C:\\OLD.TXT", "data", attr::kSystem);
  ASSERT_FALSE(s.PathCall(0x5600, "C:\\OLD.TXT", 0, "C:\\SUB\\NEW.TXT").Carry());
  EXPECT_EQ(ReadHostFile(c.path / "SUB" / "NEW.TXT"), "data");
  EXPECT_EQ(s.Attributes("C:\\SUB\\NEW.TXT"), attr::kSystem | attr::kArchive)
      << "attributes move with it";
  // The file stays on C: after this refusal; the delete below relies on it.
  EXPECT_EQ(s.PathCall(0x5600, "C:\\SUB\\NEW.TXT", 0, "D:\\NEW.TXT").ax, error::kNotSameDevice);
  EXPECT_EQ(s.PathCall(0x5600, "C:\\GONE.TXT", 0, "C:\\X.TXT").ax, error::kFileNotFound);
  ASSERT_FALSE(s.PathCall(0x4100, "C:\\SUB\\NEW.TXT").Carry());
  EXPECT_FALSE(stdfs::exists(c.path / "SUB" / "NEW.TXT"));
  EXPECT_EQ(s.PathCall(0x4100, "C:\\SUB\\NEW.TXT").ax, error::kFileNotFound);
}

TEST_F(FileSystemTest, FindShowsHiddenSystemAndDirectoriesOnlyWhenAsked) {
  s.MakeFile("C:\\PLAIN.TXT", "12345");
  s.MakeFile("C:\\HIDDEN.TXT", "", attr::kHidden);
  s.MakeFile("C:\\SYS.TXT", "", attr::kSystem);
  s.PathCall(0x3900, "C:\\DIR.TXT");
  // Spaces and length keep this from being an 8.3 name, so no search may list it.
  WriteHostFile(c.path / "long host name.txt", "invisible");
  const auto find = [&](const char* pattern, uint16_t attributes) {
    std::vector<std::string> names;
    pc::Regs r = s.PathCall(0x4E00, pattern, attributes);
    // The search keeps its state in the DTA between 4Eh and 4Fh. The name found stands at 1Eh, 13
    // bytes with its zero: 8 + 1 + 3 + 1.
    const uint32_t dta = s.dos->Dta().ToLinear();
    while (!r.Carry()) {
      names.push_back(s.machine.Mem().ReadAsciiz(dta + 0x1E, 13));
      r = s.Call(0x4F00);
    }
    // A search that finds nothing at all fails with another code than one that has run out of
    // matches.
    EXPECT_EQ(r.ax, names.empty() ? error::kFileNotFound : error::kNoMoreFiles) << pattern;
    return names;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(find("C:\\*.TXT", 0), V({"PLAIN.TXT"}));
  // Asking for hidden files adds them to the plain ones; the system file and the directory stay
  // out.
  EXPECT_EQ(find("C:\\*.*", attr::kHidden), V({"HIDDEN.TXT", "PLAIN.TXT"}));
  EXPECT_EQ(find("C:\\*.TXT", attr::kHidden | attr::kSystem | attr::kDirectory),
            V({"DIR.TXT", "HIDDEN.TXT", "PLAIN.TXT", "SYS.TXT"}));
  EXPECT_EQ(find("C:\\P?AIN.*", 0), V({"PLAIN.TXT"}));
  EXPECT_EQ(find("C:\\NONE.*", 0), V{});
  // An empty subdirectory still has its two dot entries, which count as directories.
  EXPECT_EQ(find("C:\\DIR.TXT\\*.*", attr::kDirectory), V({".", ".."}));

  s.PathCall(0x4E00, "C:\\PLAIN.TXT", 0);
  const uint32_t dta = s.dos->Dta().ToLinear();
  // The found entry has its size as a doubleword at 1Ah and its attributes at 15h.
  EXPECT_EQ(s.machine.Mem().Read32(dta + 0x1A), 5u);
  EXPECT_EQ(s.machine.Mem().Read8(dta + 0x15), attr::kArchive);
}

TEST_F(FileSystemTest, ErrorCodesAsDosGivesThem) {
  // Several cases need this file. TH*.TXT would match it, yet open does not expand wildcards and
  // reports it missing.
  s.MakeFile("C:\\THERE.TXT", "x");
  struct Case {
    const char* what;
    uint16_t ax;
    std::string path;
    uint16_t expected;
  } cases[] = {
      {"open missing file", 0x3D00, "C:\\MISSING.TXT", error::kFileNotFound},
      {"open in missing directory", 0x3D00, "C:\\NODIR\\X.TXT", error::kPathNotFound},
      {"open wildcard", 0x3D00, "C:\\TH*.TXT", error::kFileNotFound},
      {"create with bad character", 0x3C00, "C:\\A+B.TXT", error::kPathNotFound},
      {"create with a pipe", 0x3C00, "C:\\A|B", error::kPathNotFound},
      {"create in missing directory", 0x3C00, "C:\\NODIR\\X.TXT", error::kPathNotFound},
      {"create new over existing", 0x5B00, "C:\\THERE.TXT", error::kFileExists},
      {"chdir to a file", 0x3B00, "C:\\THERE.TXT", error::kPathNotFound},
      {"mkdir existing", 0x3900, "C:\\THERE.TXT", error::kAccessDenied},
      {"rmdir missing", 0x3A00, "C:\\NODIR", error::kPathNotFound},
      {"unknown drive", 0x3D00, "Q:\\X.TXT", error::kPathNotFound},
      {"bad open mode", 0x3D07, "C:\\THERE.TXT", error::kInvalidAccess},
  };
  for (const Case& k : cases) {
    const pc::Regs r = s.PathCall(k.ax, k.path);
    EXPECT_TRUE(r.Carry()) << k.what;
    EXPECT_EQ(r.ax, k.expected) << k.what;
  }
  // Handle 17 lies inside the table of 20 but is closed, while 200 lies beyond the table; both
  // give the same error.
  EXPECT_EQ(s.Close(17).ax, error::kInvalidHandle);
  EXPECT_EQ(s.Call(0x3F00, 200, 1, 0).ax, error::kInvalidHandle);
  // A refused create must leave nothing on the host.
  EXPECT_FALSE(stdfs::exists(c.path / "NODIR"));
  EXPECT_FALSE(stdfs::exists(c.path / "A+B.TXT"));
}

TEST(FileSystemLimits, FullOpenFileTableAndFullHandleTableGiveError4) {
  TempFolder c;
  Session s{{Fixed('C', c.path)}, {}, {}, 8};  // 3 entries for the standard devices
  s.MakeFile("C:\\F.TXT", "x");
  std::vector<uint16_t> handles;
  pc::Regs r;
  // The assignment in the condition keeps the registers of the failing call for the check below;
  // the bound of 10 ends the loop should no limit apply. With 8 entries and 3 taken, 5 opens
  // succeed.
  for (int i = 0; i < 10 && !(r = s.Open("C:\\F.TXT", kRead)).Carry(); ++i) handles.push_back(r.ax);
  EXPECT_EQ(r.ax, error::kTooManyOpenFiles);
  EXPECT_EQ(handles.size(), 5u);
  // Duplicates share an entry and use up only handles. The 5 standard handles and 5 files leave 10
  // of 20, so the eleventh duplicate fails.
  for (int i = 0; i < 20 && !(r = s.Call(0x4500, handles[0])).Carry(); ++i) {
  }
  EXPECT_EQ(r.ax, error::kTooManyOpenFiles) << "20 handles";
}

TEST_F(FileSystemTest, GermanNamesAreCp437InDosAndUtf8OnTheHost) {
  const std::string upper(kUpperPath);
  const std::string lower(kLowerPath);
  s.MakeFile(upper, "hallo");
  EXPECT_EQ(ReadHostFile(c.path / "JÜRGEN.QUE"), "hallo");
  // Lower-case ü must match the Ü in the stored name, so case folding has to cover the code page
  // and not just A to Z.
  const pc::Regs o = s.Open(lower, kRead);
  ASSERT_FALSE(o.Carry());
  EXPECT_EQ(s.Read(o.ax, 10), "hallo");
  WriteHostFile(c.path / "größe.txt", "x");
  ASSERT_FALSE(s.PathCall(0x4E00, "C:\\GR*.*", 0).Carry());
  EXPECT_EQ(s.machine.Mem().ReadAsciiz(s.dos->Dta().ToLinear() + 0x1E, 13), kGroesse)
      << "ß has no capital in the code page";
}

TEST_F(FileSystemTest, LongNamesAreCutAsDosCutsThem) {
  s.MakeFile("C:\\VERYLONGNAME.TEXT", "x");
  EXPECT_TRUE(stdfs::exists(c.path / "VERYLONG.TEX"));
  // Both spellings are cut to 8 and 3 characters and meet in VERYLONG.TEX.
  EXPECT_FALSE(s.Open("C:\\VERYLONGNAMES.TEX", kRead).Carry());
}

TEST_F(FileSystemTest, DotDotAtTheRootStaysThereAndCurrentDirectoriesArePerDrive) {
  s.PathCall(0x3900, "C:\\WORK");
  s.MakeFile("C:\\ROOT.TXT", "r");
  ASSERT_FALSE(s.PathCall(0x3B00, "C:\\..\\..\\WORK").Carry());
  // This sets the directory of D: without selecting D:, so HERE.TXT below still goes to C:\WORK.
  ASSERT_FALSE(s.PathCall(0x3B00, "D:..").Carry());
  s.MakeFile("HERE.TXT", "h");
  EXPECT_TRUE(stdfs::exists(c.path / "WORK" / "HERE.TXT"));
  EXPECT_FALSE(s.Open("..\\..\\..\\ROOT.TXT", kRead).Carry());
  s.Put(0x200, "");
  // Function 47h wants its buffer at DS:SI, which the shorter Call does not set. DL 0 means the
  // current drive, and the answer has neither drive letter nor leading backslash.
  pc::Regs r;
  r.ax = 0x4700;
  r.dx = 0;
  r.ds = Session::kScratch;
  r.si = 0x200;
  EXPECT_FALSE(s.Call(r).Carry());
  EXPECT_EQ(s.machine.Mem().ReadAsciiz(pc::Linear(Session::kScratch, 0x200)), "WORK");
  // Function 0Eh counts drives from 0, so 3 is D:, which 19h then reports as current.
  EXPECT_EQ(s.Call(0x0E00, 0, 0, 3).AL(), 5) << "LASTDRIVE";
  EXPECT_EQ(s.Call(0x1900).AL(), 3);
}

TEST_F(FileSystemTest, SymlinkOutOfTheDriveFolderIsNotFollowed) {
  WriteHostFile(d.path / "OUT.TXT", "outside");
  stdfs::create_symlink(d.path / "OUT.TXT", c.path / "LINK.TXT");
  stdfs::create_directory_symlink(d.path, c.path / "LINKDIR");
  // A link whose target stays inside the drive folder is followed; the two above lead outside and
  // are answered as if nothing were there.
  stdfs::create_symlink(c.path / "REAL.TXT", c.path / "INSIDE.TXT");
  WriteHostFile(c.path / "REAL.TXT", "inside");
  EXPECT_EQ(s.Open("C:\\LINK.TXT", kRead).ax, error::kFileNotFound);
  EXPECT_EQ(s.Open("C:\\LINKDIR\\OUT.TXT", kRead).ax, error::kPathNotFound);
  const pc::Regs in = s.Open("C:\\INSIDE.TXT", kRead);
  ASSERT_FALSE(in.Carry());
  EXPECT_EQ(s.Read(in.ax, 10), "inside");
}

TEST_F(FileSystemTest, DeviceNamesOpenTheDeviceInAnyDirectory) {
  dos::FileSystemOptions options;
  options.printerFolder = d.path / "printers";
  // The printer folder is an option given at installation, hence a session of its own.
  Session p{{Fixed('C', c.path)}, {}, options};
  for (const char* name : {"CON", "C:\\CON.TXT", "con"}) {
    const pc::Regs o = p.Open(name, kWrite);
    ASSERT_FALSE(o.Carry()) << name;
    p.Write(o.ax, "x");
    // Bit 7 of the information word marks a device, bits 0 and 1 the console's input and output.
    EXPECT_EQ(p.Call(0x4400, o.ax).dx, 0x80D3) << name;
    p.Close(o.ax);
  }
  EXPECT_EQ(p.console.written, "xxx");
  // The directory ANY does not exist, but a device name is recognised regardless of it. NUL
  // accepts all 4 bytes and reads as empty.
  const pc::Regs nul = p.Open("C:\\ANY\\NUL.DAT", kReadWrite);
  EXPECT_EQ(p.Write(nul.ax, "gone").ax, 4);
  EXPECT_EQ(p.Read(nul.ax, 4), "");
  // Handle 4 is the printer a process starts with. It shares LPT1's file, so the two texts join in
  // the order written.
  p.Write(4, "to PRN ");
  const pc::Regs lpt = p.Open("LPT1", kWrite);
  p.Write(lpt.ax, "and LPT1");
  const pc::Regs lpt2 = p.Open("LPT2", kWrite);
  p.Write(lpt2.ax, "second");
  // The printer handles are still open, so output must reach the host file without waiting for a
  // close.
  EXPECT_EQ(ReadHostFile(options.printerFolder / "LPT1.TXT"), "to PRN and LPT1");
  EXPECT_EQ(ReadHostFile(options.printerFolder / "LPT2.TXT"), "second");
  EXPECT_FALSE(stdfs::exists(c.path / "CON.TXT"));
}

TEST_F(FileSystemTest, ClockIsADeviceThatGivesTheDateAndTimeRecord) {
  const pc::Regs o = s.Open("C:\\CLOCK$", kReadWrite);
  ASSERT_FALSE(o.Carry());
  // Bit 3 marks the clock device, bit 7 a device as such.
  EXPECT_EQ(s.Call(0x4400, o.ax).dx, 0x80C8);
  // 1994-03-07 08:00 is day 5179 (143Bh) after 1980-01-01.
  EXPECT_EQ(s.Read(o.ax, 6), std::string("\x3B\x14\x00\x08\x00\x00", 6));
  const pc::Regs w = s.Write(o.ax, "\x3B\x14\x00\x09\x00\x00");
  EXPECT_TRUE(w.Carry()) << "the clock belongs to the host";
  s.Close(o.ax);
  // Create finds the device even with an extension, so it succeeds without making a file.
  const pc::Regs created = s.Create("C:\\CLOCK$.DAT");
  ASSERT_FALSE(created.Carry());
  s.Close(created.ax);
  EXPECT_TRUE(stdfs::is_empty(c.path)) << "no host file named after the device";
}

TEST_F(FileSystemTest, ProgramFileIsReadWithItsFullyQualifiedPath) {
  s.PathCall(0x3900, "C:\\APPS");
  WriteHostFile(c.path / "APPS" / "prog.exe", "contents");
  s.PathCall(0x3B00, "C:\\APPS");
  // The bare name is resolved against the current directory, and the path comes back complete and
  // in capitals although the host name is lower case.
  const auto file = s.files->ReadProgramFile("prog.exe");
  EXPECT_EQ(file.error, 0);
  EXPECT_EQ(file.path, "C:\\APPS\\PROG.EXE");
  EXPECT_EQ(file.contents, "contents");
  EXPECT_EQ(s.files->ReadProgramFile("C:\\NONE.EXE").error, error::kFileNotFound);
}

TEST_F(FileSystemTest, FreeSpaceIsARealGeometryWithin16Bits) {
  // Function 36h counts drives from 1, so 3 is C: here. It returns sectors per cluster in AX, free
  // clusters in BX, bytes per sector in CX and all clusters in DX.
  const pc::Regs r = s.Call(0x3600, 0, 0, 3);
  EXPECT_LE(r.ax, 32);
  EXPECT_GE(r.ax, 1);
  EXPECT_EQ(r.cx, 512);
  EXPECT_LE(r.bx, r.dx);
  EXPECT_GT(r.dx, 0);
  // Drive 9 is I:, which this session does not have; FFFFh in AX says so.
  EXPECT_EQ(s.Call(0x3600, 0, 0, 9).ax, 0xFFFF);
  s.files->SetDiskFull('C', 0);
  EXPECT_EQ(s.Call(0x3600, 0, 0, 3).bx, 0);
  // A set reply is handed out as it stands, taking the place of the computed geometry.
  s.files->SetFreeSpaceReply('C', dos::FreeSpaceReply{1, 2, 3, 4});
  const pc::Regs raw = s.Call(0x3600, 0, 0, 3);
  EXPECT_EQ(raw.ax, 1);
  EXPECT_EQ(raw.dx, 4);
}

TEST_F(FileSystemTest, DiskFullWritesShort) {
  const pc::Regs o = s.Create("C:\\BIG.DAT");
  s.files->SetDiskFull('C', 4);
  // The room runs down with each write: 4 of 6 bytes fit, then none of the next 2. The shortfall
  // shows in the count in AX.
  EXPECT_EQ(s.Write(o.ax, "123456").ax, 4);
  EXPECT_EQ(s.Write(o.ax, "78").ax, 0);
  s.Close(o.ax);
  EXPECT_EQ(ReadHostFile(c.path / "BIG.DAT"), "1234");
}

TEST_F(FileSystemTest, ArmedOpenAndCloseFaults) {
  s.MakeFile("C:\\F.TXT", "x");
  // The 2 picks the second open from now: the first and third succeed. The path matches in any
  // case.
  s.files->FailOpen("c:\\f.txt", 2, error::kSharingViolation);
  const pc::Regs first = s.Open("C:\\F.TXT", kRead);
  EXPECT_FALSE(first.Carry());
  EXPECT_EQ(s.Open("C:\\F.TXT", kRead).ax, error::kSharingViolation);
  const pc::Regs third = s.Open("C:\\F.TXT", kRead);
  EXPECT_FALSE(third.Carry());
  // Here the 2 is a length instead: the next two opens fail and the one after succeeds.
  s.files->HoldFile("C:\\F.TXT", 2, error::kAccessDenied);
  EXPECT_EQ(s.Open("C:\\F.TXT", kRead).ax, error::kAccessDenied);
  EXPECT_EQ(s.Open("C:\\F.TXT", kRead).ax, error::kAccessDenied);
  const pc::Regs after = s.Open("C:\\F.TXT", kRead);
  EXPECT_FALSE(after.Carry()) << "the other station let go";
  // The fault strikes one close and is used up, so the third handle on the same file closes
  // normally.
  s.files->FailClose("C:\\F.TXT", error::kAccessDenied);
  EXPECT_EQ(s.Close(first.ax).ax, error::kAccessDenied);
  EXPECT_EQ(s.Close(first.ax).ax, error::kInvalidHandle) << "the handle is gone all the same";
  EXPECT_FALSE(s.Close(third.ax).Carry());
}

}  // namespace


// Host names that differ only in case are one DOS name: DOS sees the first in byte order
// (the upper-case spelling when there is one) and leaves the others alone.
TEST(CaseTwins, AreOneFileAndOnlyTheChosenOneIsTouched) {
  // Capitals come before small letters in byte order, so README.TXT precedes ReadMe.Txt, which
  // precedes readme.txt. The host must tell case apart for these files to exist side by side.
  struct Case {
    const char* name;
    std::vector<std::string> spellings;
    std::string chosen;
    bool folders;
  } const cases[] = {
      {"with the upper-case spelling", {"readme.txt", "README.TXT", "ReadMe.Txt"}, "README.TXT", false},
      {"without it", {"readme.txt", "ReadMe.Txt"}, "ReadMe.Txt", false},
      {"folders", {"daten", "Daten"}, "Daten", true},
  };
  for (const Case& k : cases) {
    TempFolder folder;
    for (const std::string& spelling : k.spellings) {
      if (k.folders) {
        stdfs::create_directory(folder.path / spelling);
        WriteHostFile(folder.path / spelling / "IN.TXT", spelling);
      } else {
        // Each file holds its own spelling, so the text read back tells which one was opened.
        WriteHostFile(folder.path / spelling, spelling);
      }
    }
    Session s{{Fixed('C', folder.path)}};
    const auto list = [&](const std::string& pattern) {
      std::vector<std::string> names;
      pc::Regs r = s.PathCall(0x4E00, pattern, attr::kDirectory);
      const uint32_t dta = s.dos->Dta().ToLinear();
      while (!r.Carry()) {
        names.push_back(s.machine.Mem().ReadAsciiz(dta + 0x1E, 13));
        r = s.Call(0x4F00);
      }
      return names;
    };
    // DOS shows the chosen name in capitals, whichever spelling the host has.
    const std::string dosName = pc::UpperCp437(k.chosen);
    EXPECT_EQ(list("C:\\*.*"), std::vector<std::string>{dosName}) << k.name;
    EXPECT_EQ(list("C:\\" + dosName), std::vector<std::string>{dosName}) << k.name;
    const std::string path = k.folders ? "C:\\" + dosName + "\\IN.TXT" : "C:\\" + dosName;
    const pc::Regs o = s.Open(path, kRead);
    ASSERT_FALSE(o.Carry()) << k.name;
    EXPECT_EQ(s.Read(o.ax, 100), k.chosen) << k.name;
    s.Close(o.ax);
    ASSERT_FALSE(s.PathCall(0x4100, path).Carry()) << k.name;
    for (const std::string& spelling : k.spellings) {
      const stdfs::path host = k.folders ? folder.path / spelling / "IN.TXT" : folder.path / spelling;
      // The delete may remove the chosen file alone; its twins must remain with their text.
      EXPECT_EQ(stdfs::exists(host), spelling != k.chosen) << k.name << ": " << spelling;
      if (spelling != k.chosen) {
        EXPECT_EQ(ReadHostFile(host), spelling) << k.name;
      }
    }
  }
}

namespace attributes_between_machines {

// Four machines on one folder, each marking its own hundred files: the side table keeps
// every change, none overwrites another's.
TEST(AttributesBetweenMachines, ConcurrentChangesToDifferentFilesAllLast) {
  constexpr int kMachines = 4, kFilesEach = 100;
  TempFolder c;
  for (int m = 0; m < kMachines; ++m) {
    for (int i = 0; i < kFilesEach; ++i) {
      WriteHostFile(c.path / ("F" + std::to_string(m) + "_" + std::to_string(i) + ".TXT"), "x");
    }
  }
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int m = 0; m < kMachines; ++m) {
    // The machine number is captured by value because the loop changes it while threads start;
    // what is captured by reference lives until the join.
    threads.emplace_back([&, m] {
      // Each machine is built and used on its own thread, so the folder is the one thing they
      // share.
      Session s{{Fixed('C', c.path)}};
      for (int i = 0; i < kFilesEach; ++i) {
        const std::string name = "C:\\F" + std::to_string(m) + "_" + std::to_string(i) + ".TXT";
        if (s.PathCall(0x4301, name, attr::kReadOnly | attr::kArchive).Carry()) ++failures;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  // A new machine reads what the folder holds in the end: 4 times 100 files must be read-only.
  Session check{{Fixed('C', c.path)}};
  int readOnly = 0;
  for (int m = 0; m < kMachines; ++m) {
    for (int i = 0; i < kFilesEach; ++i) {
      const std::string name = "C:\\F" + std::to_string(m) + "_" + std::to_string(i) + ".TXT";
      if ((check.Attributes(name) & attr::kReadOnly) != 0) ++readOnly;
    }
  }
  EXPECT_EQ(readOnly, kMachines * kFilesEach);
  for (const auto& e : stdfs::directory_iterator(c.path)) {
    const std::string name = e.path().filename().string();
    // The lock file may stay behind, but any other name starting with the table's name and a dot
    // is a leftover. The table itself has no such dot.
    EXPECT_TRUE(name.rfind(".dosattr.", 0) != 0 || name == dos::AttributeStore::kLockName)
        << "a temporary table was left: " << name;
  }
}

// One machine keeps asking while the table changes under it in every way it can: another
// machine's change of the same size (the table stays as long), the table removed, and the
// table edited in place on the host. Each answer is the table as it stands.
TEST(AttributesBetweenMachines, EveryQuerySeesTheLatestTable) {
  TempFolder c;
  WriteHostFile(c.path / "A.TXT", "x");
  WriteHostFile(c.path / "B.TXT", "x");
  Session asks{{Fixed('C', c.path)}};
  Session changes{{Fixed('C', c.path)}};
  const uint8_t kReadOnly = attr::kReadOnly | attr::kArchive;
  // The cases build on one another and must keep their order; a and b are the attributes expected
  // after the change.
  struct Case {
    const char* name;
    std::function<void()> change;
    uint8_t a, b;
  } const cases[] = {
      {"the other machine sets it",
       [&] { EXPECT_FALSE(changes.PathCall(0x4301, "C:\\A.TXT", kReadOnly).Carry()); }, kReadOnly,
       attr::kArchive},
      {"and clears it again",
       [&] {
         EXPECT_FALSE(
             changes.PathCall(0x4301, "C:\\A.TXT", attr::kArchive | attr::kHidden).Carry());
       },
       attr::kArchive | attr::kHidden, attr::kArchive},
      {"and sets the other file",
       [&] { EXPECT_FALSE(changes.PathCall(0x4301, "C:\\B.TXT", kReadOnly).Carry()); },
       attr::kArchive | attr::kHidden, kReadOnly},
      {"the table removed", [&] { stdfs::remove(c.path / dos::AttributeStore::kFileName); },
       attr::kArchive, attr::kArchive},
      {"the table made anew on the host",
       [&] { WriteHostFile(c.path / dos::AttributeStore::kFileName, "01\tA.TXT\n"); },
       attr::kReadOnly, attr::kArchive},
      {"and edited in place",
       [&] {
         // Opening for input and output overwrites from the start without emptying the file. The
         // new text has 18 bytes and the old one 9, so nothing old remains.
         std::ofstream(c.path / dos::AttributeStore::kFileName, std::ios::in | std::ios::out)
             << "02\tA.TXT\n03\tB.TXT\n";
       },
       attr::kHidden, attr::kReadOnly | attr::kHidden},
  };
  for (const Case& k : cases) {
    // Asked before, so that what it read is at stake.
    asks.Attributes("C:\\A.TXT");
    k.change();
    EXPECT_EQ(asks.Attributes("C:\\A.TXT"), k.a) << k.name;
    EXPECT_EQ(asks.Attributes("C:\\B.TXT"), k.b) << k.name;
    const pc::Regs opened = asks.Open("C:\\A.TXT", kWrite);
    // Opening must consult the current table as well: it is refused exactly when the latest
    // attributes include read-only.
    EXPECT_EQ(opened.Carry(), (k.a & attr::kReadOnly) != 0) << k.name << ": open for writing";
    if (!opened.Carry()) asks.Close(opened.ax);
  }
}

TEST(AttributesBetweenMachines, ATableThatCannotBeChangedFailsTheCall) {
  TempFolder c;
  WriteHostFile(c.path / "A.TXT", "x");
  // A folder where the lock belongs: no change can be made safely.
  stdfs::create_directory(c.path / dos::AttributeStore::kLockName);
  Session s{{Fixed('C', c.path)}};
  const pc::Regs r = s.PathCall(0x4301, "C:\\A.TXT", attr::kReadOnly);
  EXPECT_TRUE(r.Carry());
  EXPECT_EQ(r.ax, error::kAccessDenied);
  EXPECT_EQ(s.Attributes("C:\\A.TXT"), attr::kArchive);
  // The attributes would have to move to the new name in the table. As that fails, the rename must
  // fail whole and leave the host file under its old name.
  const pc::Regs moved = s.PathCall(0x5600, "C:\\A.TXT", 0, "C:\\B.TXT");
  EXPECT_EQ(moved.ax, error::kAccessDenied) << "a rename whose attributes cannot follow";
  EXPECT_TRUE(stdfs::exists(c.path / "A.TXT"));
  EXPECT_FALSE(stdfs::exists(c.path / "B.TXT"));
}

}  // namespace attributes_between_machines
