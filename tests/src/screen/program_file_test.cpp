/*
 * Checks how a program path is cut into directory, file name and base name, how words and far
 * pointers are written in hex, and what a running program learns about itself. The cutting and hex
 * functions are called directly on fixed values. The rest runs inside a rig booted once as DOS 5
 * and once as DOS 2.
 */
#include "src/screen/program_file.h"

#include <gtest/gtest.h>

#include "tests/src/screen/crt_fixture.h"

namespace {

// The directory keeps its closing backslash or colon, so directory and file name joined give the
// path again.
TEST(ProgramFile, PathPartsAndHexForms) {
  const struct {
    const char* path;
    const char* dir;
    const char* file;
    const char* base;
  } cases[] = {
      {"C:\\APPS\\ZELLMAR.EXE", "C:\\APPS\\", "ZELLMAR.EXE", "ZELLMAR"},
      {"A:STAVIN.EXE", "A:", "STAVIN.EXE", "STAVIN"},
      {"NOEXT", "", "NOEXT", "NOEXT"},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(screen::DirectoryPart(c.path), c.dir) << c.path;
    EXPECT_EQ(screen::FileNamePart(c.path), c.file) << c.path;
    EXPECT_EQ(screen::BaseNamePart(c.path), c.base) << c.path;
  }
  EXPECT_EQ(screen::HexWord(0x03af), "03AF");
  EXPECT_EQ(screen::HexWord(0), "0000");
  EXPECT_EQ(screen::HexPointer(pc::FarPtr(0x0012, 0x03AF)), "0012:03AF");
  EXPECT_EQ(screen::HexPointer(pc::FarPtr(0xFFFF, 0xABCD)), "FFFF:ABCD");
}

TEST(ProgramFile, DirAndBaseNameComeFromThePathDosGaveAndAreEmptyUnderDos2) {
  for (uint8_t major : {uint8_t{5}, uint8_t{2}}) {
    pc::MachineOptions machine = harness::DefaultMachineOptions();
    machine.dos = {major, 0};
    crt_test::Rig rig(crt_test::Options(machine), {"USEMOUSE=off"});
    std::string dir, base, mouse;
    rig.Run(
        [&](crt_test::Modules& m) {
          dir = m.crt.ProgramDir();
          base = m.crt.ProgramBaseName();
          // The name is asked for in lower case although the variable was set in upper case, so
          // the lookup must ignore case.
          mouse = screen::EnvironmentValue(m.rt.Mem(), m.rt.Psp(), "usemouse");
          return 0;
        },
        false);
    EXPECT_EQ(dir, major >= 3 ? "C:\\APPS\\" : "") << int{major};
    EXPECT_EQ(base, major >= 3 ? "PROBE" : "") << int{major};
    EXPECT_EQ(mouse, "off");
  }
}

}  // namespace
