// The drivers as a session boots them and as DOS programs meet them: the expanded memory
// check through the device EMMXXXX0, and MEM's lines.

#include <gtest/gtest.h>

#include <string>

#include "platform/utilities/utilities.h"
#include "tests/platform/command/command_fixture.h"

namespace {

namespace fs = std::filesystem;

// Adds the memory check program to the drive and, through a hook on the booted session, notes
// which drivers exist and which devices DOS lists. The tests set the memory sizes in the
// configuration before Run, since the session is booted from it.
class SessionMemoryTest : public command_test::CommandFixture {
 protected:
  SessionMemoryTest() {
    session::Session::WriteProgramFile(root / "c" / "TOOLS", utilities::kEmsCheckFile);
    beforeRun = [this](session::Session& s) {
      utilities::RegisterUtilities(s.Dos().Programs());
      ems = s.Ems();
      xms = s.Xms();
      const pc::Memory& mem = s.Dos().Mem();
      // A device header starts with a far pointer to the next one, and offset FFFFh marks the end
      // of the chain.
      for (pc::FarPtr at = s.Dos().DeviceHeader("NUL"); at.Offset() != 0xFFFF;
           at = mem.ReadFarPtr(at.ToLinear())) {
        // The name is at offset 10, eight bytes padded with blanks, so NUL reads as "NUL" and five
        // blanks.
        chain.push_back(mem.ReadString(at.ToLinear() + 10, 8));
      }
    };
  }

  xmem::Ems* ems = nullptr;
  xmem::Xms* xms = nullptr;
  std::vector<std::string> chain;  // the character devices from NUL on
};

TEST_F(SessionMemoryTest, TheExpandedMemoryCheckPassesOnlyWithTheDriver) {
  struct Case {
    uint32_t emsKiB;
    std::string report;
  };
  const Case cases[] = {
      {1024,
       "INT 67h: erstes Byte 0Fh\r\n"
       "3D02h EMMXXXX0: Handle 5\r\n"
       "4400h: DX=80C0h\r\n"
       "4407h: AL=FFh\r\n"
       "440Ah: DX=0000h\r\n"
       "3Eh: geschlossen\r\n"
       "EMS nutzbar.\r\n"},
      {0,
       "INT 67h: erstes Byte CFh\r\n"
       "3D02h EMMXXXX0: Fehler 2\r\n"
       "EMS nicht nutzbar.\r\n"},
  };
  for (const Case& k : cases) {
    config.machine.emsKiB = k.emsKiB;
    output.str("");
    // The hook appends on every boot, so the devices of the previous case have to go first.
    chain.clear();
    Run(" /C EMSCHECK");
    const std::string text = output.str();
    EXPECT_NE(text.find(k.report), std::string::npos) << k.emsKiB << " KB:\n" << text;
    EXPECT_FALSE(fs::exists(root / "c" / "EMMXXXX0")) << "no file is made";
    EXPECT_EQ(ems != nullptr, k.emsKiB != 0);
    ASSERT_GE(chain.size(), 2u);
    EXPECT_EQ(chain[0], "NUL     ");
    EXPECT_EQ(chain[1] == "EMMXXXX0", k.emsKiB != 0) << "a driver's device comes after NUL";
  }
}

TEST_F(SessionMemoryTest, TheDeviceMovesNoBytesEitherWay) {
  config.machine.emsKiB = 64;
  // Neither count starts at 0, so a 0 afterwards can only come from the calls; in the same way the
  // failure flag starts as true and is cleared only if the program runs.
  uint16_t wrote = 0xFFFF, read = 0xFFFF;
  bool failed = true;
  Program("DEVIO.EXE", [&](dos::ProgramContext& c) {
    const uint16_t data = c.DataSegment();
    // Twelve characters and the NUL that ends a DOS path.
    c.mem.WriteBlock(pc::Linear(data, 0), "emmxxxx0.abc", 13);
    pc::Regs r;
    r.ax = 0x3D02;
    r.ds = data;
    c.cpu.Int(0x21, r);
    const uint16_t handle = r.ax;
    failed = r.Carry();
    // First a write of five bytes, then a read of five; both must succeed and report 0 bytes
    // moved.
    for (const uint16_t function : {0x4000, 0x3F00}) {
      r = pc::Regs{};
      r.ax = function;
      r.bx = handle;
      r.cx = 5;
      r.ds = data;
      r.dx = 0x20;
      c.cpu.Int(0x21, r);
      failed |= r.Carry();
      (function == 0x4000 ? wrote : read) = r.ax;
    }
    return 0;
  });
  Run(" /C DEVIO");
  EXPECT_FALSE(failed) << "any case, any extension names the device";
  EXPECT_EQ(wrote, 0);
  EXPECT_EQ(read, 0);
  EXPECT_FALSE(fs::exists(root / "c" / "TOOLS" / "EMMXXXX0.ABC"));
}

TEST_F(SessionMemoryTest, MemShowsTheFreeExpandedAndExtendedMemoryAsProgramsChangeIt) {
  // Kept outside the programs, because TAKE ends before GIVE needs the handles.
  uint16_t emsHandle = 0, xmsHandle = 0;
  // TAKE takes 3 pages and 600 KB and ends, leaving them taken; GIVE gives them back.
  const auto xmsCall = [](dos::ProgramContext& c, uint8_t ah, uint16_t dx) {
    pc::Regs r;
    r.ax = 0x4300;
    c.cpu.Int(0x2F, r);
    if (r.AL() != 0x80) return pc::Regs{};
    r.ax = 0x4310;
    c.cpu.Int(0x2F, r);
    const pc::FarPtr entry(r.es, r.bx);
    r = pc::Regs{};
    r.SetAH(ah);
    r.dx = dx;
    c.cpu.CallFar(entry, r);
    return r;
  };
  Program("TAKE.EXE", [&](dos::ProgramContext& c) {
    pc::Regs r;
    r.SetAH(0x43);
    r.bx = 3;
    c.cpu.Int(0x67, r);
    emsHandle = r.dx;
    // Function 09h takes the size in KB in DX and returns the handle there.
    xmsHandle = xmsCall(c, 0x09, 600).dx;
    return r.AH();
  });
  Program("GIVE.EXE", [&](dos::ProgramContext& c) {
    pc::Regs r;
    r.SetAH(0x45);
    r.dx = emsHandle;
    c.cpu.Int(0x67, r);
    // XMS reports success as 1 in AX, whereas EMS reports it as 0 in AH; 99 marks a failed XMS
    // release.
    return xmsCall(c, 0x0A, xmsHandle).ax == 1 ? r.AH() : 99;
  });
  File("c/STEPS.BAT", "@ECHO OFF\r\nMEM\r\nTAKE\r\nMEM\r\nGIVE\r\nMEM\r\n");

  // Returns each line containing the given tail, cut off right after it. On the first line rfind
  // finds no line feed, and adding 1 to npos gives 0, the start of the text.
  const auto linesOf = [](const std::string& text, const std::string& tail) {
    std::vector<std::string> found;
    for (size_t at = text.find(tail); at != std::string::npos; at = text.find(tail, at + 1)) {
      const size_t start = text.rfind('\n', at) + 1;
      found.push_back(text.substr(start, at - start + tail.size()));
    }
    return found;
  };
  struct Case {
    uint32_t emsKiB, xmsKiB;
    std::vector<std::string> emsLines, xmsLines;
  };
  // Three pages are 49152 bytes, and 1048576 less that is 999424. 600 KB are 614400 bytes, and
  // 4194304 less that is 3579904. With no drivers there must be no such lines at all.
  const Case cases[] = {
      {0, 0, {}, {}},
      {1024, 4096,
       {"   1048576 Bytes EMS frei", "    999424 Bytes EMS frei", "   1048576 Bytes EMS frei"},
       {"   4194304 Bytes XMS größter freier Block", "   3579904 Bytes XMS größter freier Block",
        "   4194304 Bytes XMS größter freier Block"}},
  };
  for (const Case& k : cases) {
    config.machine.emsKiB = k.emsKiB;
    config.machine.xmsKiB = k.xmsKiB;
    output.str("");
    Run(" /C C:\\STEPS.BAT");
    const std::string text = output.str();
    EXPECT_EQ(linesOf(text, " Bytes EMS frei"), k.emsLines) << text;
    EXPECT_EQ(linesOf(text, " Bytes XMS größter freier Block"), k.xmsLines) << text;
    // MEM runs three times, and this tail does not match the XMS lines because "XMS" stands in
    // between there.
    EXPECT_EQ(linesOf(text, " Bytes größter freier Block").size(), 3u) << "MEM's own lines stay";
  }
}

}  // namespace
