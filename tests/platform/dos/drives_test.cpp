/*
 * Checks how DOS paths find their host folder. The SingleFloppy tests run a machine whose one
 * floppy drive answers to both A: and B:, and follow the BIOS data byte that says which letter it
 * stands for, the prompt for a disk change and the key press that ends it. The last test uses
 * dos::Drives without a machine and looks at how a path is normalised, refused or matched to a
 * host name.
 */
#include "platform/dos/drives.h"

#include <gtest/gtest.h>

#include "platform/pc/bios_data_area.h"
#include "platform/pc/cp437.h"
#include "tests/platform/dos/file_system_fixture.h"

namespace {

using fs_test::Session;
using fs_test::TempFolder;
using fs_test::WriteHostFile;

class SingleFloppy : public ::testing::Test {
 protected:
  SingleFloppy() {
    s.machine.GetCpu().SetVector(0x16,
                                 s.machine.InstallRomRoutine("test keyboard", [this](pc::Regs& r) {
                                   if (r.AH() == 0x00) ++keyReads;
                                   r.ax = 0x1C0D;
                                 }));
    s.machine.Mem().Write8(pc::bda::kSingleFloppyDrive, 0);
  }
  static pc::MachineOptions OneFloppy() {
    pc::MachineOptions o;
    o.floppyDrives = 1;
    return o;
  }
  static dos::DriveConfig Floppy(const std::filesystem::path& folder) {
    dos::DriveConfig c;
    c.letter = 'A';
    c.hostFolder = folder;
    c.kind = dos::DriveConfig::kFloppy;
    return c;
  }
  TempFolder a, c;
  // Built from a.path and c.path, so the folders have to be declared first.
  Session s{{Floppy(a.path), fs_test::Fixed('C', c.path)}, OneFloppy()};
  int keyReads = 0;
};

TEST_F(SingleFloppy, BIsTheOtherSelfOfAAndAskedForWithTheGermanPrompt) {
  using namespace pc::literals;
  static constexpr auto kPrompt =
      "Legen Sie die Diskette für Laufwerk B: ein\r\nund drücken Sie eine beliebige Taste\r\n"_cp437;
  WriteHostFile(a.path / "DATEN.TXT", "x");
  const pc::Regs o = s.Open("B:\\DATEN.TXT", 0);
  ASSERT_FALSE(o.Carry()) << "B: shows A:'s folder";
  EXPECT_EQ(s.console.written, kPrompt);
  EXPECT_EQ(keyReads, 1);
  EXPECT_EQ(s.machine.Mem().Read8(pc::bda::kSingleFloppyDrive), 1);
  EXPECT_EQ(s.Read(o.ax, 1), "x");
  EXPECT_EQ(keyReads, 1) << "B: stays in the drive";

  // The unit stands for B: now, so going back to A: asks again and the count rises from 1 to 2.
  s.console.written.clear();
  s.Open("A:\\DATEN.TXT", 0);
  EXPECT_EQ(keyReads, 2);
  EXPECT_NE(s.console.written.find("A: ein"), std::string::npos);
  s.Open("C:\\NONE.TXT", 0);
  EXPECT_EQ(keyReads, 2) << "other drives never ask";
}

TEST_F(SingleFloppy, NoPromptWhenAGuardSetTheDriveMapFirst) {
  WriteHostFile(a.path / "DATEN.TXT", "x");
  // BL is the drive, 2 for B:. 440Eh reads the letter the unit stands for and 440Fh sets it, so
  // the open of B: finds nothing to change.
  const pc::Regs get = s.Call(0x440E, 2);
  EXPECT_EQ(get.AL(), 1) << "the unit stands for A:";
  const pc::Regs set = s.Call(0x440F, 2);
  EXPECT_FALSE(set.Carry());
  EXPECT_EQ(s.machine.Mem().Read8(pc::bda::kSingleFloppyDrive), 1);
  EXPECT_FALSE(s.Open("B:\\DATEN.TXT", 0).Carry());
  EXPECT_EQ(keyReads, 0);
  EXPECT_TRUE(s.console.written.empty());
  EXPECT_EQ(s.Call(0x440E, 2).AL(), 2);
  EXPECT_EQ(s.Call(0x440E, 3).AL(), 0) << "C: has one logical drive";
}

// A .. at the root stays at the root. A missing last part is no error, just exists false; a
// missing folder, or a file used as one, is path not found.
TEST(Drives, ResolutionStaysInsideTheDriveAndKeepsHostSpelling) {
  TempFolder c;
  std::filesystem::create_directories(c.path / "Sub");
  WriteHostFile(c.path / "Sub" / "file.txt", "x");
  dos::Drives drives({fs_test::Fixed('C', c.path)}, 'C', false);
  struct Case {
    const char* path;
    uint16_t error;
    const char* dosPath;
    bool exists;
  } cases[] = {
      {"C:\\SUB\\FILE.TXT", 0, "C:\\SUB\\FILE.TXT", true},
      {"c:/sub/./file.txt", 0, "C:\\SUB\\FILE.TXT", true},
      {"\\..\\..\\SUB\\..\\SUB\\FILE.TXT", 0, "C:\\SUB\\FILE.TXT", true},
      {"C:\\SUB\\NEW.TXT", 0, "C:\\SUB\\NEW.TXT", false},
      {"C:\\NOPE\\FILE.TXT", dos::error::kPathNotFound, "", false},
      {"C:\\SUB\\FILE.TXT\\X", dos::error::kPathNotFound, "", false},
  };
  for (const auto& k : cases) {
    const dos::ResolvedPath r = drives.Resolve(k.path);
    EXPECT_EQ(r.error, k.error) << k.path;
    if (k.error != 0) continue;
    EXPECT_EQ(r.DosPath(), k.dosPath) << k.path;
    EXPECT_EQ(r.exists, k.exists) << k.path;
  }
  // The host path keeps "Sub" and "file.txt" as spelled on disk, though the request was in
  // capitals.
  EXPECT_EQ(drives.Resolve("C:\\SUB\\FILE.TXT").host,
            std::filesystem::weakly_canonical(c.path) / "Sub" / "file.txt");
}

}  // namespace
